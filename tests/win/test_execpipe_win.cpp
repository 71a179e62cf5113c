/*
 * Runs a helper program through RunAndCapture and checks what it captures: the output, the exit
 * code and the error text. The cases cover large output gathered whole or passed chunk by chunk to
 * a callback, OEM output turned into ANSI, a missing program, a command that is too long, and a
 * callback that aborts the child. Each callback gets the caller's pointer back as self, plus a
 * flag it may set to stop the run. A copied program is also started through the shell, found again
 * by its process status, and ended when the test is done.
 */
#include "support/ExecPipe.h"
#include "support/Process.h"
#include "support/ProcessViewer.h"

#include "tests/fixtures/fakeapp/lines.h"
#include "win/fake_app.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using fakeapp::FixturePath;

// Callback context that counts the calls and joins the chunks in the order they arrive, so the
// joined text can be compared with the out string RunAndCapture fills.
struct Chunks {
  int calls = 0;
  std::string text;
  static void Collect(void* self, const std::string& chunk, bool&) {
    auto* c = static_cast<Chunks*>(self);
    ++c->calls;
    c->text += chunk;
  }
};

TEST(ExecPipe, LargeOutputArrivesCompleteOverSeveralPasses) {
  const std::string expected = Lines(20000); // 260000 bytes
  std::string out, err;
  uint32_t code = 99;
  EXPECT_TRUE(RunAndCapture(FixturePath("fakeapp"), "/lines=20000 /errlines=3", SW_HIDE, nullptr,
                            nullptr, 1, out, err, code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(out.size(), expected.size());
  EXPECT_TRUE(out == expected);
  EXPECT_EQ(err, Lines(3));

  // With a line procedure every chunk passes through it, at most 30000
  // bytes each.
  Chunks chunks;
  EXPECT_TRUE(RunAndCapture(FixturePath("fakeapp"), "/lines=20000", SW_HIDE, &Chunks::Collect,
                            &chunks, 1, out, err, code));
  EXPECT_TRUE(out == expected);
  EXPECT_TRUE(chunks.text == expected);
  // 260000 bytes in chunks of at most 30000 need at least nine calls, since eight would carry only
  // 240000.
  EXPECT_GE(chunks.calls, 9);
}

TEST(ExecPipe, ExitCodesAreReported) {
  for (uint32_t exit : {0u, 1u, 3u, 1603u, 259u}) {
    std::string out, err;
    uint32_t code = 12345;
    const bool ok = RunAndCapture(FixturePath("fakeapp"), "/lines=2 /exit=" + std::to_string(exit),
                                  SW_HIDE, nullptr, nullptr, 1, out, err, code);
    // Only exit code 0 counts as success, yet out still holds the child's lines when the code is
    // not zero.
    EXPECT_EQ(ok, exit == 0) << exit;
    // 259 is also the code of a running process; the run still ends.
    EXPECT_EQ(code, exit);
    EXPECT_EQ(out, Lines(2));
  }
}

TEST(ExecPipe, OemOutputArrivesAsAnsi) {
  std::string out, err;
  uint32_t code = 1;
  ASSERT_TRUE(
      RunAndCapture(FixturePath("fakeapp"), "/oem", SW_HIDE, nullptr, nullptr, 1, out, err, code));
  std::string expected = "\x82\x8A\x81\r\n";
  // The expected text goes through the system's own OEM-to-ANSI table, so this check holds under
  // any pair of code pages; the fixed bytes below are checked for one pair only.
  OemToCharBuffA(expected.data(), expected.data(), static_cast<DWORD>(expected.size()));
  EXPECT_EQ(out, expected);
  if (GetOEMCP() == 437 && GetACP() == 1252) {
    EXPECT_EQ(out, "\xE9\xE8\xFC\r\n");
  }
}

TEST(ExecPipe, MissingProgramGivesCode21AndTheCommandLine) {
  const std::string program = "Z:\\no such folder\\vel_missing.exe";
  std::string out = "old", err;
  uint32_t code = 0;
  Chunks chunks;
  EXPECT_FALSE(RunAndCapture(program, "/x", SW_HIDE, &Chunks::Collect, &chunks, 1, out, err, code));
  // When the program cannot start, out is cleared and err holds the quoted program, the arguments,
  // a separator and a further message; the line procedure receives that same text followed by a
  // line break.
  EXPECT_EQ(code, 21u);
  EXPECT_EQ(out, "");
  const std::string prefix = "\"Z:\\no such folder\\vel_missing.exe\" /x --- ";
  EXPECT_EQ(err.substr(0, prefix.size()), prefix);
  EXPECT_GT(err.size(), prefix.size());
  EXPECT_EQ(chunks.text, err + "\r\n");

  // Only the first 256 characters of a long command line are quoted.
  EXPECT_FALSE(
      RunAndCapture(program, std::string(1000, 'a'), SW_HIDE, nullptr, nullptr, 1, out, err, code));
  // With 1000 characters of arguments the separator sits at 256, so the command line quoted in err
  // is cut there.
  EXPECT_EQ(err.find(" --- "), 256u);

  // An existing program with 40000 characters of arguments is refused before it starts, with code
  // 21 and a fixed message instead of the quoted command.
  EXPECT_FALSE(RunAndCapture(FixturePath("fakeapp"), std::string(40000, 'a'), SW_HIDE, nullptr,
                             nullptr, 1, out, err, code));
  EXPECT_EQ(code, 21u);
  EXPECT_EQ(err, "Command line is too long");
}

// Opens the child named in its "pid=" line so the test can see how it ended,
// and asks to abort at the first chunk.
struct AbortAtFirstChunk {
  HANDLE child = nullptr;
  ~AbortAtFirstChunk() {
    if (!child) return;
    if (WaitForSingleObject(child, 0) == WAIT_TIMEOUT) TerminateProcess(child, 1);
    CloseHandle(child);
  }
  // Runs for each chunk. The first chunk that begins with pid= gives the child's id, which is
  // opened so the test can wait on the child and read its code. abort is set on every call, so the
  // run stops at the first chunk.
  static void Proc(void* self, const std::string& chunk, bool& abort) {
    auto* a = static_cast<AbortAtFirstChunk*>(self);
    if (!a->child && chunk.rfind("pid=", 0) == 0) {
      const DWORD pid = std::strtoul(chunk.c_str() + 4, nullptr, 10);
      a->child =
          OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
    }
    abort = true;
  }
};

TEST(ExecPipe, AbortedChildEndsWith255) {
  AbortAtFirstChunk guard;
  std::string out, err;
  uint32_t code = 0;
  EXPECT_FALSE(RunAndCapture(FixturePath("fakeapp"), "/pid /hang=60000", SW_HIDE,
                             &AbortAtFirstChunk::Proc, &guard, 1, out, err, code));
  EXPECT_EQ(code, 255u);
  ASSERT_NE(guard.child, nullptr);
  // The child was told to hang for 60 s, so ending within 5 s with code 255 shows that the abort
  // ended it with that code.
  EXPECT_EQ(WaitForSingleObject(guard.child, 5000), WAIT_OBJECT_0);
  DWORD childCode = 0;
  GetExitCodeProcess(guard.child, &childCode);
  EXPECT_EQ(childCode, 255u);
}

// Ends a process known by its id on scope exit.
struct ProcessGuard {
  HANDLE process = nullptr;
  // A zero id opens nothing, which leaves the destructor nothing to end.
  explicit ProcessGuard(uint32_t pid)
      : process(pid ? OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid) : nullptr) {}
  ~ProcessGuard() {
    if (!process) return;
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
  }
  ProcessGuard(const ProcessGuard&) = delete;
  ProcessGuard& operator=(const ProcessGuard&) = delete;
};

TEST(ExecPipe, ShellStartsAProgram) {
  fakeapp::Copy exe;
  ASSERT_TRUE(exe.ok());
  // The child ends by itself after 30 s should the lookup below fail.
  ASSERT_TRUE(OpenWithShell(exe.Path(), "/hang=30000", SW_HIDE));
  uint32_t pid = 0;
  // Up to 200 tries 50 ms apart, about ten seconds, for the process started by the shell to show
  // up under its path.
  for (int i = 0; i < 200 && pid == 0; ++i) {
    pid = ProcessIdByProcessStatus(exe.Path(), true);
    if (pid == 0) Sleep(50);
  }
  ProcessGuard guard(pid);
  EXPECT_NE(guard.process, nullptr);

  EXPECT_FALSE(OpenWithShell("Z:\\no such folder\\vel_missing.exe", "", SW_HIDE));
}

} // namespace
