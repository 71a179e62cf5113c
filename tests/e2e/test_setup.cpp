// The setup road end to end: the real velstub.exe extracts a package whose
// launch target is the fake engine, starts it, waits for it and passes its
// exit code on. The engine writes what it saw into VEL_ENGINE_LOG.
#include "e2e/harness.h"

#include "e2e/packages.h"
#include "e2e/stubrun.h"
#include "setup/StubSetup.h"
#include "tests/fixtures/folder_dacl.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace e2e;

TEST(Setup, HiddenRunStartsTheEngineWithItsCommandLineAndPassesItsExitCode) {
  DebugViewer viewer;
  TempDir dir;
  const std::string exe = MakePackage(dir, "Setup.exe", EngineInput());
  EngineEnv env(dir, "42");
  const StubRun r = RunStub(exe, "/hide alpha beta");
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 42u);
  EXPECT_FALSE(r.windowShown);
  EXPECT_FALSE(r.boxShown);

  auto log = env.Read();
  const std::string folder = PrimaryFolderOf(exe);
  const std::string head = folder + "\\Engine.exe /hide alpha beta /TH_ID=_";
  const std::string tail = " /OriginExe=\"" + exe + "\"";
  const std::string& cmd = log["cmdline"];
  ASSERT_EQ(cmd.compare(0, head.size(), head), 0) << cmd;
  ASSERT_GT(cmd.size(), head.size() + tail.size());
  EXPECT_EQ(cmd.substr(cmd.size() - tail.size()), tail) << cmd;
  const std::string tid = cmd.substr(head.size(), cmd.size() - head.size() - tail.size());
  EXPECT_EQ(tid.find_first_not_of("0123456789"), std::string::npos) << cmd;
  EXPECT_EQ(log["show"], "0");
  EXPECT_EQ(log["atom"], "1");
  EXPECT_EQ(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES) << folder;
  // The stub removed the atom the engine left.
  EXPECT_EQ(GlobalFindAtomA(SetupAtomName("_" + tid).c_str()), 0);
  EXPECT_NE(viewer.Text().find("========= ForegroundOp=FALSE =========="), std::string::npos);
  EXPECT_NE(viewer.Text().find("AtomRemoved=FALSE"), std::string::npos);
  EXPECT_EQ(viewer.Text().find("RemoveSetupShortcuts"), std::string::npos);
}

TEST(Setup, LaunchArgumentsAndOwnOriginExeArePassedOnOnce) {
  TempDir dir;
  // The hide flag of the address list runs the setup in the background too.
  PackageInput input = EngineInput("/S /lang=en");
  input.address[4] = "1";
  const std::string exe = MakePackage(dir, "Setup.exe", input);
  EngineEnv env(dir);
  DebugViewer viewer;
  const StubRun r = RunStub(exe, "x /SpanCdLvl=1 /SpanDiskFName1=\"" + exe +
                                     "\" /OriginExe=\"C:\\orig\\Setup.exe\" y");
  ASSERT_TRUE(r.finished) << viewer.Text();
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_FALSE(r.windowShown);
  const std::string cmd = env.Read()["cmdline"];
  const std::string args =
      cmd.substr(cmd.find("Engine.exe ") + 11, cmd.find(" /TH_ID=") - cmd.find("Engine.exe ") - 11);
  EXPECT_EQ(args, "x /OriginExe=\"C:\\orig\\Setup.exe\" y /S /lang=en") << cmd;
  EXPECT_EQ(cmd.find("/OriginExe=", cmd.find("/TH_ID=")), std::string::npos) << cmd;
}

TEST(Setup, ForegroundAsksAboutTheTempDriveWhenThePackageSaysSo) {
  TempDir dir;
  const std::string exe = MakePackage(dir, "Setup.exe", EngineInput("", kFlagAlwaysShowTempDrive));
  {
    SCOPED_TRACE("Yes");
    EngineEnv env(dir, "7", "1");
    DebugViewer viewer;
    const StubRun r = RunStub(exe, "", "&Yes");
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 7u);
    EXPECT_TRUE(r.windowShown);
    EXPECT_TRUE(r.boxShown);
    EXPECT_NE(viewer.Text().find("Velkor will extract files to your Temp Drive (C:)"),
              std::string::npos)
        << viewer.Text();
    EXPECT_NE(viewer.Text().find("Continue with Setup?"), std::string::npos);
    auto log = env.Read();
    EXPECT_EQ(log["show"], "5");
    EXPECT_EQ(log["atom"], "1");
    // The engine reported success: the shortcut removal runs.
    EXPECT_NE(viewer.Text().find("AtomRemoved=TRUE"), std::string::npos);
    EXPECT_NE(viewer.Text().find("RemoveSetupShortcuts"), std::string::npos);
  }
  {
    SCOPED_TRACE("No");
    EngineEnv env(dir, "7");
    const StubRun r = RunStub(exe, "", "&No");
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1602u);
    EXPECT_TRUE(r.boxShown);
    EXPECT_FALSE(env.Ran());
    EXPECT_EQ(GetFileAttributesA(PrimaryFolderOf(exe).c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

// Wine never refuses a start for elevation; VELSTUB_START_TEST makes the
// stub's start see that answer.
TEST(Setup, EngineThatNeedsElevationStartsThroughTheShellOrEndsDeclined) {
  TempDir dir;
  const std::string exe = MakePackage(dir, "Setup.exe", EngineInput());
  struct Restore {
    ~Restore() { SetEnvironmentVariableA("VELSTUB_START_TEST", nullptr); }
  } restore;
  {
    SCOPED_TRACE("prompt accepted");
    SetEnvironmentVariableA("VELSTUB_START_TEST", "740");
    EngineEnv env(dir, "42", "1");
    DebugViewer viewer;
    const StubRun r = RunStub(exe, "/hide alpha");
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 42u);
    const std::string folder = PrimaryFolderOf(exe);
    EXPECT_NE(viewer.Text().find(" ==== ShellExecuteEx: " + folder + "\\Engine.exe\n"),
              std::string::npos)
        << viewer.Text();
    auto log = env.Read();
    // The shell quotes the program (Wine adds a blank); the arguments are the same.
    const std::string& cmd = log["cmdline"];
    EXPECT_EQ(cmd.rfind("\"" + folder + "\\Engine.exe\" ", 0), 0u) << cmd;
    EXPECT_NE(cmd.find(" /hide alpha /TH_ID=_"), std::string::npos) << cmd;
    EXPECT_EQ(log["show"], "0");
    EXPECT_NE(viewer.Text().find("AtomRemoved=TRUE"), std::string::npos);
    EXPECT_EQ(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES) << folder;
  }
  {
    SCOPED_TRACE("prompt declined");
    SetEnvironmentVariableA("VELSTUB_START_TEST", "1223");
    EngineEnv env(dir, "42");
    DebugViewer viewer;
    const StubRun r = RunStub(exe, "/hide");
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1602u);
    EXPECT_FALSE(env.Ran());
    EXPECT_NE(viewer.Text().find(" ==== engine did not start: 1223 (elevation declined)"),
              std::string::npos)
        << viewer.Text();
    EXPECT_EQ(GetFileAttributesA(PrimaryFolderOf(exe).c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

namespace {

// Runs a program with this process's limited twin token, as a standard
// user's programs run; its exit code, or -1.
long RunUnelevated(std::string cmdline) {
  HANDLE own = nullptr;
  TOKEN_LINKED_TOKEN linked{};
  DWORD n = 0;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own)) return -1;
  const BOOL got = GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &n);
  CloseHandle(own);
  if (!got) return -1;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessAsUserA(linked.LinkedToken, nullptr, cmdline.data(), nullptr,
                                            nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(linked.LinkedToken);
  if (!started) return -1;
  DWORD code = 0;
  const bool ended = WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return ended ? static_cast<long>(code) : -1;
}

bool Elevated() {
  HANDLE own = nullptr;
  TOKEN_ELEVATION e{};
  DWORD n = 0;
  const bool ok = OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own) &&
                  GetTokenInformation(own, TokenElevation, &e, sizeof e, &n);
  if (own) CloseHandle(own);
  return ok && e.TokenIsElevated;
}

} // namespace

// Wine runs every process elevated, and maps a folder's rules onto its Unix
// mode: the mode's bits for others read back as an entry for Everyone (WD),
// so a folder of mode 0750 has none, one of 0755 has WD read and run.
TEST(Setup, ElevatedSetupExtractsIntoAFolderOthersCannotWrite) {
  ASSERT_TRUE(Elevated());
  TempDir dir;
  const std::string exe = MakePackage(dir, "Setup.exe", EngineInput());
  struct Restore {
    ~Restore() { SetEnvironmentVariableA("VEL_ENGINE_DACL", nullptr); }
  } restore;
  SetEnvironmentVariableA("VEL_ENGINE_DACL", "1");
  {
    SCOPED_TRACE("elevated");
    EngineEnv env(dir, "5");
    const StubRun r = RunStub(exe, "/hide");
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 5u);
    const std::string dacl = env.Read()["dacl"];
    EXPECT_NE(dacl.find("(A;OICI;FA;;;SY)"), std::string::npos) << dacl;
    EXPECT_EQ(dacl.find(";WD)"), std::string::npos) << dacl;
  }
  {
    // The folder as any folder the user makes: unchanged.
    SCOPED_TRACE("not elevated");
    EngineEnv env(dir, "6");
    EXPECT_EQ(RunUnelevated("\"" + exe + "\" /hide"), 6);
    const std::string dacl = env.Read()["dacl"];
    EXPECT_EQ(dacl, FolderDaclText(dir.Path()));
    EXPECT_NE(dacl.find("(A;OICI;0x1200a9;;;WD)"), std::string::npos) << dacl;
  }
}

TEST(Setup, DialogWindowThatOutlivesTheEngineKeepsTheStubWaiting) {
  TempDir dir;
  const std::string exe = MakePackage(dir, "Setup.exe", EngineInput());
  EngineEnv env(dir, "3", "", "3000");
  const StubRun r = RunStub(exe, "/hide");
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 3u);
  auto log = env.Read();
  ASSERT_FALSE(log["dialog_closed"].empty()) << ReadAll(env.log);
  const DWORD engineEnd = std::stoul(log["end"]);
  const DWORD dialogClosed = std::stoul(log["dialog_closed"]);
  EXPECT_GE(dialogClosed - engineEnd, 2500u);
  EXPECT_GE(r.endTick, dialogClosed);
}

TEST(Setup, DamagedPackageShowsBadCrcAndStartsNoEngine) {
  TempDir dir;
  PackageInput input = EngineInput();
  PackFile data;
  data.name = "data.txt";
  std::string text;
  for (int i = 0; i < 2000; ++i)
    text += "line " + std::to_string(i) + " of the payload\r\n";
  data.content = std::make_shared<MemReadFile>(text);
  input.files.push_back(data);
  std::string bytes;
  PackageReport report;
  ASSERT_EQ(BuildPackage(ReadAll(StubPath()), input, bytes, &report), "");
  ASSERT_EQ(report.records.back().headerName, "data.txt");
  // The middle of the last record, just before the trailer.
  const size_t at =
      static_cast<size_t>(report.packageEnd - kTrailerSize - report.records.back().packedSize / 2);
  bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
  const std::string exe = dir / "Setup.exe";
  ASSERT_TRUE(WriteFileText(exe, bytes));

  EngineEnv env(dir);
  DebugViewer viewer;
  const StubRun r = RunStub(exe, "/hide", "&OK");
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 1603u);
  EXPECT_TRUE(r.boxShown);
  EXPECT_NE(viewer.Text().find("Bad CRC!"), std::string::npos) << viewer.Text();
  EXPECT_FALSE(env.Ran());
  EXPECT_EQ(GetFileAttributesA(PrimaryFolderOf(exe).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Setup, PackageWithoutLaunchTargetEndsAsFatal) {
  TempDir dir;
  PackageInput input = EngineInput();
  input.files[0].launch = false;
  const std::string exe = MakePackage(dir, "Setup.exe", input);
  EngineEnv env(dir);
  const StubRun r = RunStub(exe, "/hide");
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 1603u);
  EXPECT_FALSE(r.boxShown);
  EXPECT_FALSE(env.Ran());
}

namespace {

// Engine on disk 1, a.bin alone on disk 2, b.bin on disk 3: random bytes do
// not compress, and a record never spans two disk files.
std::string MakeThreeDisks(const TempDir& dir) {
  PackageInput input = EngineInput();
  const size_t base =
      ReadAll(StubPath()).size() + ReadAll(FixturePath("fakeengine")).size() + 100000;
  // Each blob fits a later disk, two do not.
  std::string bytes(base * 6 / 10, '\0');
  uint32_t x = 12345;
  for (char& c : bytes)
    c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  for (const char* name : {"a.bin", "b.bin"}) {
    PackFile f;
    f.name = name;
    f.content = std::make_shared<MemReadFile>(bytes);
    input.files.push_back(f);
  }
  input.diskSize = static_cast<int64_t>(base);
  const std::string exe = MakePackage(dir, "Setup.exe", input);
  EXPECT_TRUE(FileExists(exe + ".002"));
  EXPECT_TRUE(FileExists(exe + ".003"));
  EXPECT_FALSE(FileExists(exe + ".004"));
  return exe;
}

} // namespace

TEST(Setup, SpannedPackageReadsEveryDiskFile) {
  DebugViewer viewer;
  TempDir dir;
  EngineEnv env(dir, "5");
  const std::string exe = MakeThreeDisks(dir);
  const StubRun r = RunStub(exe, "/hide");
  ASSERT_TRUE(r.finished);
  EXPECT_FALSE(r.boxShown);
  EXPECT_EQ(r.exitCode, 5u) << viewer.Text();
  EXPECT_TRUE(env.Ran());
}

TEST(Setup, CancelledPromptForAMissingDiskStartsNoEngine) {
  DebugViewer viewer;
  TempDir dir;
  EngineEnv env(dir, "5");
  const std::string exe = MakeThreeDisks(dir);
  ASSERT_TRUE(DeleteFileA((exe + ".003").c_str()));
  const StubRun r = RunStub(exe, "/hide", "&Cancel");
  ASSERT_TRUE(r.finished);
  EXPECT_TRUE(r.boxShown);
  EXPECT_EQ(r.exitCode, 1602u) << viewer.Text();
  EXPECT_FALSE(env.Ran());
}

TEST(Setup, AnErrorOfTheLibraryEndsTheProgramWith1603) {
  // The stub's own entry and window, built as the stub is, with a setup job
  // that meets an error of the C++ library: a number that does not parse,
  // and memory that is not there; and the number again, in the main.
  const struct {
    const char* mode;
    const char* method;
    const char* errMsg;
  } cases[] = {{"", "Method = SetupJob", "ErrMsg = stoi"},
               {"memory", "Method = SetupJob", "ErrMsg = out of memory"},
               {"main", "Method = StubMain", "ErrMsg = stoi"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    DebugViewer viewer;
    TempDir dir;
    const std::string exe = dir / "Setup.exe";
    ASSERT_TRUE(CopyFileTo(FixturePath("throwingstub"), exe));
    SetEnvironmentVariableA("VEL_FAILING_JOB", c.mode);
    const StubRun r = RunStub(exe, "/hide");
    SetEnvironmentVariableA("VEL_FAILING_JOB", nullptr);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1603u);
    EXPECT_NE(viewer.Text().find(c.method), std::string::npos) << viewer.Text();
    EXPECT_NE(viewer.Text().find(c.errMsg), std::string::npos) << viewer.Text();
    EXPECT_NE(viewer.Text().find("==== STUB END ====>"), std::string::npos);
  }
}
