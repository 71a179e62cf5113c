/*
 * Checks the command-line switch helpers. ArgsOfCommandLine drops the program name, quoted or not,
 * and the blanks around the rest. GetSwitch finds a named switch without regard to case and
 * returns its value or the given default. GetSwitchInt turns that value into an integer, and
 * HasSwitch tests for a bare switch.
 */
#include "support/Switches.h"

#include <gtest/gtest.h>

namespace {

TEST(SwitchArgs, ProgramNameRemoved) {
  struct Case {
    std::string cmdline, args;
  } cases[] = {
      {"\"C:\\My Apps\\setup.exe\" /hide /WAIT=5", "/hide /WAIT=5"},
      {"C:\\Apps\\setup.exe   /STOP=3  ", "/STOP=3"},
      {"setup.exe", ""},
      {"\"C:\\My Apps\\setup.exe\"", ""},
      {"  \"C:\\a b\\s.exe\"/x", "/x"},
      {"\"unterminated /x", ""},
      {"", ""},
      {"s.exe\t/TEST=2", "/TEST=2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ArgsOfCommandLine(c.cmdline), c.args) << c.cmdline;
}

TEST(SwitchValue, ReadsValuesByName) {
  // A value ends only at a blank followed by the name's own switch character, so ' -dash=d' stays
  // in the TRANSIENTx value. A blank before '=' is dropped, as '/STOP =7' and 'A = 1' show, and
  // quotes around a value are removed.
  const std::string args =
      "/SpanCdLvl=2 /OriginExe=\"C:\\My Apps\\s.exe\" /TRANSIENT=|A = 1|B=x y| /empty= "
      "/TRANSIENTx=tx -dash=d /STOP =7 /url=http://127.0.0.1/a/b.exe";
  struct Case {
    std::string name, expected;
  } cases[] = {
      {"/spancdlvl=", "2"},
      {"/SPANCDLVL=", "2"},
      {"/OriginExe=", "C:\\My Apps\\s.exe"},
      {"/TRANSIENT=", "|A= 1|B=x y|"},
      {"/TRANSIENTx=", "tx -dash=d"},
      {"/empty=", ""},
      {"/missing=", "def"},
      {"/STOP=", "7"},
      {"/STOP", "7"},
      {"/url=", "http://127.0.0.1/a/b.exe"},
      {"/TRANS=", "def"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetSwitch(args, c.name, "def"), c.expected) << c.name;
}

TEST(SwitchValue, DashSwitchCharacter) {
  const std::string args = "-wait=5 -OriginExe=C:\\x-y\\s.exe /x=1";
  EXPECT_EQ(GetSwitch(args, "-WAIT=", "def"), "5");
  // A value runs to the next blank + "-" only: " /x=1" belongs to it.
  EXPECT_EQ(GetSwitch(args, "-OriginExe=", "def"), "C:\\x-y\\s.exe /x=1");
  EXPECT_EQ(GetSwitch(args, "/x=", "def"), "1");
}

TEST(SwitchValue, FirstSwitchAndEdges) {
  // Of duplicates the first wins. An empty value stays empty instead of taking the default, and a
  // name glued to earlier text ('x/WAIT=3') is not found.
  EXPECT_EQ(GetSwitch("/WAIT=1 /WAIT=2", "/WAIT=", "d"), "1");
  EXPECT_EQ(GetSwitch("", "/WAIT=", "d"), "d");
  EXPECT_EQ(GetSwitch("/WAIT=", "/WAIT=", "d"), "");
  EXPECT_EQ(GetSwitch("/WAIT=    /X=1", "/WAIT=", "d"), "");
  EXPECT_EQ(GetSwitch("x/WAIT=3", "/WAIT=", "d"), "d");
  EXPECT_EQ(GetSwitch("/WM_MSG=\"12 : 34\"", "/WM_MSG=", "d"), "12 : 34");
}

TEST(SwitchValue, Numbers) {
  const std::string args = "/STOP=12 /TEST=abc /WAIT= /SleepX=-3 /big=99999999999999999999";
  EXPECT_EQ(GetSwitchInt(args, "/STOP=", -1), 12);
  EXPECT_EQ(GetSwitchInt(args, "/stop=", -1), 12);
  EXPECT_EQ(GetSwitchInt(args, "/TEST=", -1), -1);
  EXPECT_EQ(GetSwitchInt(args, "/WAIT=", 0), 0);
  EXPECT_EQ(GetSwitchInt(args, "/WAIT=", 9), 9);
  EXPECT_EQ(GetSwitchInt(args, "/SleepX=", -1), -3);
  EXPECT_EQ(GetSwitchInt(args, "/big=", -1), -1);
  EXPECT_EQ(GetSwitchInt(args, "/SpanCdLvl=", 1), 1);
}

TEST(SwitchFlag, PresentAbsent) {
  struct Case {
    std::string args;
    bool present;
  } cases[] = {
      {"/hide", true},        {"/HIDE /WAIT=1", true}, {"/WAIT=1 /Hide", true},
      {"/hidex", false},      {"/hide=1", false},      {"", false},
      {"/WAIT=1/hide", true}, {"hide", false},
  };
  // A longer name or one with a value does not count, but a switch glued to the previous value
  // does, and case is ignored.
  for (const auto& c : cases)
    EXPECT_EQ(HasSwitch(c.args, "/hide"), c.present) << c.args;
  EXPECT_TRUE(HasSwitch("/AutoUpdateProg", "/AUTOUPDATEPROG"));
}

} // namespace
