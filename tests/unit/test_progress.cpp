#include "ui/Progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

uint32_t g_now = 0;
uint32_t TestClock() {
  return g_now;
}

bool HasRate(const std::string& text) {
  return text.find("KB/Sec") != std::string::npos;
}

TEST(BytesRate, NoRateUntilTheFifthSample) {
  g_now = 10000;
  TBytesRate rate(false, false, &TestClock);
  for (int i = 0; i < 4; ++i) {
    g_now += 1000;
    EXPECT_FALSE(HasRate(rate.ProgressText(50000, 4096 * (i + 1), 4096))) << i;
  }
  g_now += 1000;
  // The four newest samples (16384 bytes) over the four intervals (4 s).
  EXPECT_EQ(rate.ProgressText(50000, 20480, 4096), "20480/50000 BytesArr   -   4.00 KB/Sec");

  rate.Reset();
  g_now += 1000;
  EXPECT_EQ(rate.ProgressText(50000, 0, 4096), "0/50000 BytesArr");
}

TEST(BytesRate, UnitFollowsTheTotal) {
  struct Case {
    uint64_t total;
    std::string text;
  } cases[] = {
      {50000, "50000/50000 BytesArr"},    {102400, "102400/102400 BytesArr"},
      {102401, "100.0/100.0 KB"},         {200000, "195.3/195.3 KB"},
      {10485760, "10,240.0/10,240.0 KB"}, {10485761, "10.0/10.0 MB"},
      {20971520, "20.0/20.0 MB"},         {1294467072, "1,234.5/1,234.5 MB"},
  };
  g_now = 5000;
  for (const auto& c : cases) {
    TBytesRate rate = TBytesRate::ForTotal(c.total, &TestClock);
    const int64_t n = static_cast<int64_t>(c.total);
    EXPECT_EQ(rate.ProgressText(n, n, 0), c.text) << c.total;
  }
}

TEST(BytesRate, NoBytesGiveZeroRate) {
  g_now = 1;
  TBytesRate rate(true, false, &TestClock);
  std::string text;
  for (int i = 0; i < 5; ++i) {
    g_now += 700;
    text = rate.RateText(0);
  }
  EXPECT_EQ(text, "0.00");
}

TEST(BytesRate, TextChangesAtMostTwiceASecond) {
  g_now = 1000;
  TBytesRate rate(true, false, &TestClock);
  for (int i = 0; i < 5; ++i) {
    g_now += 250;
    rate.RateText(1024);
  }
  // 4 KB over 1 s, first rate at 2250.
  ASSERT_EQ(rate.RateText(0), "4.00") << "the sixth sample is only 250 ms later";
  g_now = 2250 + 500;
  EXPECT_EQ(rate.RateText(1024000), "4.00");
  g_now = 2250 + 501;
  EXPECT_NE(rate.RateText(0), "4.00");
}

struct Event {
  int kind;
  uint64_t max, pos, step;
  std::string text;
  bool operator==(const Event&) const = default;
};
std::vector<Event> g_events;
void RecordingSink(int kind, uint64_t max, uint64_t pos, uint64_t step, const std::string& text) {
  g_events.push_back({kind, max, pos, step, text});
}

TEST(ProgBar, ForwardsStartAndStepButNotCaption) {
  g_events.clear();
  TProgBar bar(&RecordingSink);
  bar.Start(11, 1);
  bar.Caption("setup.exe");
  bar.Step("5/50 BytesArr");
  const std::vector<Event> expected = {{kProgStart, 11, 1, 1, ""},
                                       {kProgStep, 0, 0, 0, "5/50 BytesArr"}};
  EXPECT_EQ(g_events, expected);
}

TEST(MainBars, ActivityCyclesAndKeepsCountingAcrossTransfers) {
  TMainBars bars;
  bars.Event(kProgStart, 10, 0, 1);
  std::vector<int> seen;
  for (int i = 0; i < 7; ++i) {
    bars.Event(kProgStep, 0, 0, 0);
    seen.push_back(bars.Activity());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 0, 1}));
  EXPECT_EQ(bars.Pos(), 7u);

  bars.Event(kProgStart, 4, 1, 2);
  EXPECT_EQ(bars.Activity(), 0);
  bars.Event(kProgStep, 0, 0, 0);
  EXPECT_EQ(bars.Activity(), 2);
  EXPECT_EQ(bars.Pos(), 3u);
  // Past the end the bar stays full instead of starting over.
  bars.Event(kProgStep, 0, 0, 0);
  bars.Event(kProgStep, 0, 0, 0);
  EXPECT_EQ(bars.Pos(), 7u);
  EXPECT_EQ(bars.ControlPos(), 4);
}

TEST(MainBars, LargeRangesFitTheControl) {
  TMainBars bars;
  // A 512 MB download in 8 KB blocks: beyond a 16-bit range.
  bars.Event(kProgStart, 65537, 1, 1);
  EXPECT_EQ(bars.ControlMax(), 65537);
  EXPECT_EQ(bars.ControlPos(), 1);

  const uint64_t big = 6000000000ull;
  bars.Event(kProgStart, big, big / 2, 1);
  EXPECT_LE(bars.ControlMax(), INT32_MAX);
  EXPECT_GT(bars.ControlMax(), INT32_MAX / 2);
  EXPECT_EQ(bars.ControlPos(), bars.ControlMax() / 2);
  bars.Event(kProgStart, big, big, 1);
  EXPECT_EQ(bars.ControlPos(), bars.ControlMax());
}

TEST(MainBars, SinkIgnoresOtherKinds) {
  MainWinProgress(kProgStart, 20, 3, 1, "");
  MainWinProgress(7, 99, 99, 99, "");
  EXPECT_EQ(MainBars().Max(), 20u);
  EXPECT_EQ(MainBars().Pos(), 3u);
}

} // namespace
