/*
 * Checks the agent's probe timing rules. ShotTimeStatusOf decides from one TShotInput whether a
 * tick probes, and AdvanceTickCounters steps the counters in TAgentState once per tick.
 * RequestCheckNow lets a product or user request end the start-up delay. A negative
 * AutoUpdateTimerCount is that delay, and InteractiveCheck moves from requested to running when a
 * tick takes it up. The last test covers the text builders that substitute PROG_NAME and choose
 * notice, failure and report wording.
 */
#include "autoupdate/AgentState.h"
#include "autoupdate/AgentTexts.h"
#include "autoupdate/ProbeRules.h"

#include <gtest/gtest.h>

TEST(ProbeTimer, ShotTimeStatus) {
  const int64_t now = 1000000;
  struct Case {
    const char* name;
    TShotInput in;
    TShotStatus status;
  };
  // Fields in order: automatic probing on/off, a check request, interval, last probe, now, test
  // mode. Interval -1 never probes and 0 gives one probe reported as shLastProbe. A check request
  // overrides both -1 and the off flag. Test mode probes after 5 seconds whatever the interval.
  const Case cases[] = {
      {"never probed, a day's interval", {true, false, 86400, 0, now, false}, shProbe},
      {"probed an hour ago", {true, false, 86400, now - 3600, now, false}, shNone},
      {"interval just over", {true, false, 3600, now - 3600, now, false}, shProbe},
      {"interval 0: the one probe", {true, false, 0, 0, now, false}, shLastProbe},
      {"interval 0, probed in the future", {true, false, 0, now + 10, now, false}, shNone},
      {"interval -1: never", {true, false, -1, 0, now, false}, shNone},
      {"interval -1, but asked to check", {true, true, -1, 0, now, false}, shProbe},
      {"automatic probing off", {false, false, 60, 0, now, false}, shNone},
      {"automatic probing off, asked", {false, true, 86400, now, now, false}, shProbe},
      {"test mode: five seconds", {true, false, 86400, now - 5, now, true}, shProbe},
      {"test mode: four seconds", {true, false, 86400, now - 4, now, true}, shNone},
      {"test mode with interval 0", {true, false, 0, now - 5, now, true}, shLastProbe},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShotTimeStatusOf(c.in), c.status) << c.name;
}

TEST(ProbeTimer, TickCounters) {
  // The start-up delay: the fourth tick may probe first.
  TAgentState s;
  // Three ticks wait; the fourth is the first that may probe.
  for (int tick = 1; tick <= 3; ++tick)
    EXPECT_FALSE(AdvanceTickCounters(s).mayProbe) << tick;
  EXPECT_TRUE(AdvanceTickCounters(s).mayProbe);
  EXPECT_EQ(s.LifetimeTicks, -1); // unlimited stays so

  // Lifetime 3: the quit comes on the fourth following tick.
  s = TAgentState{};
  s.LifetimeTicks = 3;
  // With a lifetime of 3, three ticks count down and the fourth quits.
  for (int tick = 1; tick <= 3; ++tick)
    EXPECT_FALSE(AdvanceTickCounters(s).quit) << tick;
  EXPECT_TRUE(AdvanceTickCounters(s).quit);

  // A user's check during the start-up delay: the counter jumps to 1 and
  // the check runs; the request becomes a running check.
  s = TAgentState{};
  s.AutoUpdateTimerCount = -30;
  s.InteractiveCheck = ucRequested;
  const TTickStep step = AdvanceTickCounters(s);
  EXPECT_TRUE(step.mayProbe);
  EXPECT_EQ(s.AutoUpdateTimerCount, 1);
  EXPECT_EQ(s.InteractiveCheck, ucRunning);
}

TEST(ProbeTimer, RequestCheckNowEndsTheStartUpDelay) {
  TAgentState s;
  s.AutoUpdateTimerCount = -20;
  // cnProbe only ends the delay and flags the request; InteractiveCheck stays ucNone because no
  // user asked.
  RequestCheckNow(s, cnProbe);
  EXPECT_TRUE(s.CheckNowRequest);
  EXPECT_EQ(s.AutoUpdateTimerCount, 1);
  EXPECT_EQ(s.InteractiveCheck, ucNone);
  RequestCheckNow(s, cnUserCheck);
  EXPECT_EQ(s.InteractiveCheck, ucRequested);
  // A counter already past the delay is left as it is.
  s.AutoUpdateTimerCount = 9;
  RequestCheckNow(s, cnProbe);
  EXPECT_EQ(s.AutoUpdateTimerCount, 9);
}

TEST(UpdateTexts, NoticesBoxesAndReports) {
  // The replacement is case-sensitive, so prog_name is kept.
  EXPECT_EQ(ReplaceProgName("PROG_NAME and PROG_NAME, not prog_name", "Acme"),
            "Acme and Acme, not prog_name");
  // s23 names the location: left out for a drive path.
  EXPECT_EQ(CheckNoticeText("A PROG_NAME.", "B.", "C.", "http://h/u", false, "Acme"),
            "A Acme.B.C.");
  // The second text is dropped for a drive path and for a bare name alike.
  EXPECT_EQ(CheckNoticeText("A.", "B.", "C.", "D:\\updates", false, ""), "A.C.");
  EXPECT_EQ(CheckNoticeText("A.", "B.", "C.", "x", false, ""), "A.C.");
  // A UNC path keeps the second text; test mode appends its note after the third.
  EXPECT_EQ(CheckNoticeText("A.", "B.", "C.", "\\\\srv\\u", true, ""),
            "A.B.C.<P><P><T><B>PLEASE NOTE</B> - You are now running in <B>Test Mode</B>!");

  TUpdateTexts t{"11 PROG_NAME ", "12", "13", "14 PROG_NAME", "18", "19", "20"};
  // The first text is always used, then one of four chosen by the two flags: 12, 13, 18 or 19 in
  // the order shown.
  EXPECT_EQ(PreDownloadText(t, false, false, "Acme"), "11 Acme 12");
  EXPECT_EQ(PreDownloadText(t, true, false, "Acme"), "11 Acme 13");
  EXPECT_EQ(PreDownloadText(t, false, true, "Acme"), "11 Acme 18");
  EXPECT_EQ(PreDownloadText(t, true, true, "Acme"), "11 Acme 19");
  EXPECT_EQ(PreInstallText(t, false, "Acme"), "14 Acme");
  // With the flag set the seventh text replaces the fourth entirely.
  EXPECT_EQ(PreInstallText(t, true, "Acme"), "20");

  // With the first flag the third argument is returned alone; otherwise a URL takes the fifth and
  // a drive or UNC path the fourth, each followed by <P><P> and the location.
  EXPECT_EQ(DownloadFailureText(true, "http://h/S.exe", "s3", "s4", "s5"), "s3");
  EXPECT_EQ(DownloadFailureText(false, "http://h/S.exe", "s3", "s4", "s5"),
            "s5<P><P>http://h/S.exe");
  EXPECT_EQ(DownloadFailureText(false, "C:\\Updates\\S.exe", "s3", "s4", "s5"),
            "s4<P><P>C:\\Updates\\S.exe");
  EXPECT_EQ(DownloadFailureText(false, "\\\\srv\\u\\S.exe", "s3", "s4", "s5"),
            "s4<P><P>\\\\srv\\u\\S.exe");

  EXPECT_EQ(NoUpdateReport("None.", false, dcNotNewer, "x"), "None.");
  // The second flag appends the decision's number and reason in parentheses, followed by three
  // blanks.
  EXPECT_EQ(NoUpdateReport("None.", true, dcNotNewer, "New version is not higher then old version"),
            "None.<P><P>(3 - New version is not higher then old version)   ");

  EXPECT_EQ(ShutDownMethodOf("Issue a Message Box"), TShutDown::AskUser);
  EXPECT_EQ(ShutDownMethodOf("Using WM_CLOSE"), TShutDown::Close);
  EXPECT_EQ(ShutDownMethodOf("Using WM_QUIT"), TShutDown::Quit);
  EXPECT_EQ(ShutDownMethodOf("Using Terminate Process"), TShutDown::Terminate);
  EXPECT_EQ(ShutDownMethodOf("Don't Shut Down"), TShutDown::DontShutDown);
  // Only exact, case-sensitive names match; anything else, empty included, maps to Wait.
  EXPECT_EQ(ShutDownMethodOf("using wm_close"), TShutDown::Wait); // case matters
  EXPECT_EQ(ShutDownMethodOf(""), TShutDown::Wait);
}
