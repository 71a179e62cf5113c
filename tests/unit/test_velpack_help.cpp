// velpack COMMAND --help, as command-line tools answer it.
#include "tools/velpack/Velpack.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The exit code and what RunVelpack wrote to each of its two streams.
struct Outcome {
  int code;
  std::string out, err;
};

Outcome Velpack(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = RunVelpack(args, "", out, err);
  return {code, out.str(), err.str()};
}

const char* const kCommands[] = {"build",  "inspect", "extract",   "token", "inform",
                                 "keygen", "sign",    "sign-info", "verify"};

} // namespace

TEST(VelpackHelp, EveryCommandPrintsItsUsageAndExitsZero) {
  const std::string all = Velpack({"--help"}).out;
  // Every command must answer each of the four help forms with kVelpackOk, output starting with
  // its usage line and an empty error stream. It must also be listed by the general --help.
  for (const std::string cmd : kCommands) {
    SCOPED_TRACE(cmd);
    const std::string usage = "usage: velpack " + cmd + " ";
    // Also among other arguments, as "velpack sign-info --key k --help".
    for (const auto& args : std::vector<std::vector<std::string>>{
             {cmd, "--help"}, {cmd, "-h"}, {cmd, "--key", "k.key", "--help"}, {"help", cmd}}) {
      const Outcome r = Velpack(args);
      EXPECT_EQ(r.code, kVelpackOk);
      EXPECT_EQ(r.out.rfind(usage, 0), 0u) << r.out;
      EXPECT_EQ(r.err, "");
    }
    EXPECT_NE(all.find("velpack " + cmd + " "), std::string::npos) << "missing in --help";
  }
}

TEST(VelpackHelp, MistakesStayErrorsWithOneLine) {
  // After "--", --help is a file name.
  Outcome r = Velpack({"inspect", "--", "--help"});
  EXPECT_EQ(r.code, kVelpackError);
  EXPECT_EQ(r.out, "");
  // A missing operand says the usage on one line.
  for (const char* cmd : {"sign-info", "verify", "build", "extract"}) {
    SCOPED_TRACE(cmd);
    r = Velpack({cmd, "--", "a", "b", "c"});
    EXPECT_EQ(r.code, kVelpackError);
    // The error must start with 'velpack: error: ' and hold one line feed, at its very end.
    EXPECT_EQ(r.err.rfind("velpack: error: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  // Help for an unknown command or for two commands, and --help after an unknown command, are
  // errors that print nothing to the output stream.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"help", "nosuch"}, {"help", "sign", "verify"}, {"nosuch", "--help"}}) {
    r = Velpack(args);
    EXPECT_EQ(r.code, kVelpackError) << args[0] << " " << args[1];
    EXPECT_EQ(r.out, "");
  }
}
