// An agent installed for the whole machine, in a folder its users cannot
// write: run by tests/e2e/permachine.sh, which has this test install the
// product (VEL_PERMACHINE=install), makes the folder read-only and runs it
// again without the capabilities that let root write anyway
// (VEL_PERMACHINE=run). Two users take turns: the second one's local
// application data is another folder (the shell folder in the registry;
// Wine resets LOCALAPPDATA from there).
#include "e2e/agent_cycle.h"
#include "support/ProcessViewer.h"

#include <shlobj.h>

#include <cstdlib>
#include <map>

using namespace e2e;

namespace {

constexpr const char* kRoot = "C:\\permachine";
constexpr const char* kProduct = "C:\\permachine\\Product";
constexpr const char* kOffer = "C:\\permachine\\offer";
constexpr const char* kUserB = "C:\\permachine\\UserB";
constexpr const char* kRollback = "C:\\permachine\\Rollback";
constexpr const char* kRollbackOffer = "C:\\permachine\\offer2";
constexpr const char* kShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

std::string In(const char* folder, const std::string& name) {
  return std::string(folder) + "\\" + name;
}

// name -> content of the files of a folder.
std::map<std::string, std::string> Files(const std::string& folder) {
  std::map<std::string, std::string> files;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return files;
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      files[fd.cFileName] = ReadAll(folder + "\\" + fd.cFileName);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return files;
}

// The one folder under parent whose name starts with prefix; "" when none
// or more.
std::string OnlyFolder(const std::string& parent, const std::string& prefix) {
  std::string found;
  int n = 0;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((parent + "\\" + prefix + "*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return "";
  do {
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      found = parent + "\\" + fd.cFileName;
      ++n;
    }
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return n == 1 ? found : "";
}

PackFile FileOf(const std::string& name, const std::string& content) {
  PackFile f;
  f.name = name;
  f.content = std::make_shared<MemReadFile>(content);
  return f;
}

std::string LocalAppData() {
  char path[MAX_PATH] = {};
  SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, path);
  return path;
}

class AgentPerMachine : public AgentCycle {
protected:
  void SetUp() override {
    const char* phase = std::getenv("VEL_PERMACHINE");
    phase_ = phase ? phase : "";
    if (phase_.empty()) GTEST_SKIP() << "run by tests/e2e/permachine.sh";
    AgentCycle::SetUp();
    ASSERT_EQ(RegGetValueA(HKEY_CURRENT_USER, kShellFolders, "Local AppData",
                           RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, userA_, &userASize_),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    if (phase_.empty()) return;
    for (const char* name : {"VEL_ENGINE_INSTALL", "VEL_PRODUCT_AGENT", "VEL_PRODUCT_HEALTH"})
      SetEnvironmentVariableA(name, nullptr);
    if (*userA_) UseLocalAppData(userA_);
    AgentCycle::TearDown();
  }
  // The user whose agent starts next: their local application data.
  void UseLocalAppData(const char* folder) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kShellFolders, 0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    RegSetValueExA(key, "Local AppData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder),
                   static_cast<DWORD>(strlen(folder) + 1));
    RegCloseKey(key);
  }
  // The running X_ copy of the user whose agent folder that is.
  static HWND AgentIn(const std::string& folder) {
    return FindWindowOfProgram(kAgentClass, folder + "\\X_Agent.exe");
  }
  void RunAgent(const std::string& args, const char* folder = kProduct) {
    ASSERT_TRUE(RunProgram("\"" + In(folder, "Agent.exe") + "\"" + args, 60000).started);
  }

  std::string phase_;
  char userA_[MAX_PATH] = {};
  DWORD userASize_ = sizeof userA_;
};

} // namespace

TEST_F(AgentPerMachine, EachUserOfAReadOnlyInstallHasAnAgentOfTheirOwn) {
  if (phase_ == "install") {
    for (const char* folder : {kProduct, kOffer, kUserB})
      ASSERT_TRUE(CreateDirectoryA(folder, nullptr)) << folder;
    PackageInput input = BaseInput();
    input.autoUpdateProg = 1;
    input.flags |= kFlagAgentLog;
    input.address[0] = kOffer; // the INFO file comes from a folder
    ASSERT_TRUE(CopyFileTo(MakePackage(dir, "Agent.exe", input), In(kProduct, "Agent.exe")));
    ASSERT_TRUE(CopyFileTo(product, In(kProduct, "Product.exe")));
    Ini(original, "Directories", "TargetDir", kProduct);
    ASSERT_TRUE(CopyFileTo(original, In(kProduct, "Info.original")));
    return;
  }
  const std::string installed = In(kProduct, "Info.original");
  // The folder is read-only for this user, as Program Files is.
  HANDLE probe = CreateFileA(In(kProduct, "probe.tmp").c_str(), GENERIC_WRITE, 0, nullptr,
                             CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_EQ(probe, INVALID_HANDLE_VALUE) << "the install folder is writable";
  const std::map<std::string, std::string> before = Files(kProduct);

  reaper.Watch(In(kProduct, "Agent.exe"));
  const std::string appDataA = LocalAppData();
  DeleteTreeForTest(appDataA + "\\Velkor");
  DeleteTreeForTest(std::string(kUserB) + "\\Velkor");

  // Version 2 on offer; its setup installs version 2 into the folder (it
  // runs elevated on Windows: the fake engine may lift the read-only mode).
  // Every start is refused for elevation once, as Windows refuses a setup
  // that requires administrators: it goes through the shell.
  SetEnvironmentVariableA("VELSTUB_START_TEST", "740");
  EngineEnv engine(updates, "0", "1");
  SetEnvironmentVariableA("VEL_ENGINE_VERSION", (installed + "|2").c_str());
  OfferUpdate(server.Url("/upd"));
  Ini(info, "NewSetup", "RequestConfirmationBeforeInstall", "1");
  ASSERT_TRUE(CopyFileTo(info, In(kOffer, "Info.txt")));
  server.Serve("/upd/Update.exe", {.body = ReadAll(update)});

  // User A: the agent works in a folder of A's own, asks, and the update
  // runs; then the agent restarts.
  RunAgent("");
  std::string folderA;
  ASSERT_TRUE(WaitFor(
      [&] { return !(folderA = OnlyFolder(appDataA + "\\Velkor", "Product ")).empty(); }, 15000))
      << viewer.Text();
  reaper.Watch(folderA + "\\X_Agent.exe");
  ASSERT_TRUE(WaitFor([&] { return AgentIn(folderA) != nullptr; }, 15000)) << viewer.Text();
  const HWND firstA = AgentIn(folderA);
  Answer("Install Fake Product now?", "&Yes");
  ASSERT_TRUE(WaitFor(
      [&] { return IniValue(installed, "OriginalSetup", "VersionOriginal") == "2"; }, 60000))
      << viewer.Text();
  ASSERT_TRUE(WaitFor([&] { return engine.Read().count("end") > 0; }, 10000));
  // The update setup itself went through the shell, as a refused start
  // does, and its engine, extracted by that setup, too.
  bool setupByShell = false, engineByShell = false;
  for (const std::string& line : Lines(viewer.Text())) {
    setupByShell |= Has(line, " ==== ShellExecuteEx: " + folderA + "\\Update.exe");
    engineByShell |= Has(line, " ==== ShellExecuteEx: ") && Has(line, "\\Engine.exe");
  }
  EXPECT_TRUE(setupByShell) << viewer.Text();
  EXPECT_TRUE(engineByShell) << viewer.Text();
  EXPECT_EQ(engine.Read()["version"], "1");
  const std::string cmdline = engine.Read()["cmdline"];
  EXPECT_TRUE(Has(cmdline, " /OriginalInfoFile=\"" + folderA + "\\Info.txt\"")) << cmdline;
  EXPECT_TRUE(Has(cmdline, " /InstallFolder=\"" + std::string(kProduct) + "\"")) << cmdline;
  ASSERT_TRUE(WaitFor([&] { return AgentIn(folderA) && AgentIn(folderA) != firstA; }, 40000))
      << viewer.Text();
  const std::string logA = ReadAll(folderA + "\\X_Agent.log");
  EXPECT_TRUE(Has(logA, "GetOkToPerformAU = 6 - OK")) << logA;
  EXPECT_TRUE(Has(logA, "PerformAutoUpdate() - END    Result=TRUE")) << logA;
  EXPECT_TRUE(Has(logA, "The setup ended with exit code 0")) << logA;
  EXPECT_EQ(Gets("/upd/Update.exe"), 1u);
  // A's state is A's: kept in A's folder, without the version.
  const std::string stateA = folderA + "\\Info.original";
  EXPECT_EQ(IniValue(stateA, "OriginalSetup", "Stamp"), "2");
  EXPECT_NE(IniValue(stateA, "OriginalSetup", "ProbeSecondsLast"), "");
  EXPECT_NE(IniValue(stateA, "OriginalSetup", "InstallNumber"), "");
  EXPECT_EQ(IniValue(stateA, "OriginalSetup", "VersionOriginal"), "");
  EXPECT_TRUE(FileExists(folderA + "\\Info.txt"));
  // The setup that ran is kept in A's folder as the installed version's.
  EXPECT_FALSE(FileExists(folderA + "\\Update.exe"));
  EXPECT_EQ(ReadAll(folderA + "\\I_Update.exe"), ReadAll(update));
  EXPECT_EQ(IniValue(stateA, "OriginalSetup", "KeptSetupVersion"), "2");

  // User B: an agent of B's own sees the version the machine has now and
  // offers nothing, while A's runs on.
  UseLocalAppData(kUserB);
  RunAgent("");
  std::string folderB;
  ASSERT_TRUE(WaitFor(
      [&] { return !(folderB = OnlyFolder(std::string(kUserB) + "\\Velkor", "Product ")).empty(); },
      15000))
      << viewer.Text();
  reaper.Watch(folderB + "\\X_Agent.exe");
  EXPECT_EQ(folderB.substr(folderB.rfind('\\')), folderA.substr(folderA.rfind('\\')));
  ASSERT_TRUE(WaitFor(
      [&] { return Has(ReadAll(folderB + "\\X_Agent.log"), "GetOkToPerformAU = 3"); }, 30000))
      << viewer.Text();
  const HWND a = AgentIn(folderA), b = AgentIn(folderB);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(Gets("/upd/Update.exe"), 1u);
  EXPECT_NE(IniValue(folderB + "\\Info.original", "OriginalSetup", "ProbeSecondsLast"), "");

  // B's stop ends B's agent only.
  RunAgent(" /_ZZ=99 /STOP=0");
  ASSERT_TRUE(WaitFor([&] { return AgentIn(folderB) == nullptr; }, 15000)) << viewer.Text();
  EXPECT_TRUE(WaitFor([&] { return !FileExists(folderB + "\\X_Agent.exe"); }, 15000));
  PumpFor(1000);
  EXPECT_EQ(AgentIn(folderA), a);
  UseLocalAppData(userA_);
  RunAgent(" /_ZZ=99 /STOP=0");
  EXPECT_TRUE(WaitFor([&] { return AgentIn(folderA) == nullptr; }, 15000)) << viewer.Text();

  // Nothing was written into the install folder but the version its setup
  // installed.
  std::map<std::string, std::string> expected = before;
  std::string& settings = expected["Info.original"];
  const size_t at = settings.find("VersionOriginal=1");
  ASSERT_NE(at, std::string::npos);
  settings[at + 16] = '2';
  EXPECT_EQ(Files(kProduct), expected);
}

// The first setup of a machine's install left itself there for the agent
// (LeaveSetupForAgent): a user's agent undoes a bad first update with it,
// from the install folder the user cannot write, started as a program of
// its own as any update of such an install is.
TEST_F(AgentPerMachine, ABadFirstUpdateIsRolledBackWithTheSetupTheInstallLeft) {
  const std::string installed = In(kRollback, "Info.original");
  if (phase_ == "install") {
    for (const char* folder : {kRollback, kRollbackOffer})
      ASSERT_TRUE(CreateDirectoryA(folder, nullptr)) << folder;
    PackageInput agent = BaseInput();
    agent.autoUpdateProg = 1;
    agent.flags |= kFlagAgentLog;
    agent.address[0] = kRollbackOffer;
    ASSERT_TRUE(CopyFileTo(MakePackage(dir, "Agent.exe", agent), In(kRollback, "Agent.exe")));
    ASSERT_TRUE(CopyFileTo(product, In(kRollback, "Product.exe")));
    Ini(original, "Directories", "TargetDir", kRollback);
    EngineEnv engine(dir, "0", "1");
    PackageInput setup1 = EngineInput("", kFlagLeaveSetup);
    setup1.files.push_back(FileOf("Info.original", ReadAll(original)));
    SetEnvironmentVariableA("VEL_ENGINE_INSTALL", kRollback);
    const StubRun run = RunStub(MakePackage(dir, "Setup1.exe", setup1), "");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(FileExists(In(kRollback, "I_Setup1.exe")));
    EXPECT_EQ(IniValue(installed, "OriginalSetup", "KeptSetupVersion"), "1");
    return;
  }
  for (const char* name : {"Agent.exe", "Product.exe"})
    reaper.Watch(In(kRollback, name));
  const std::string appData = LocalAppData();
  DeleteTreeForTest(appData + "\\Velkor");

  // Version 2 raises the machine's version and ends at once when started.
  EngineEnv engine(updates, "0", "1");
  SetEnvironmentVariableA("VEL_ENGINE_INSTALL", kRollback);
  SetEnvironmentVariableA("VEL_PRODUCT_AGENT", kAgentClass);
  SetEnvironmentVariableA("VEL_PRODUCT_HEALTH", (installed + "|2|0").c_str());
  OfferUpdate(server.Url("/upd"));
  PackageInput setup2 = EngineInput();
  setup2.files.push_back(FileOf("Info.original", "[OriginalSetup]\r\nVersionOriginal=2\r\n"));
  MakePackage(updates, "Update.exe", setup2);
  Ini(info, "NewSetup", "SizeOfUpdateFile", std::to_string(ReadAll(update).size()));
  Ini(info, "NewSetup", "RestartProcess", "1");
  Ini(info, "NewSetup", "HealthCheckSeconds", "5");
  ASSERT_TRUE(CopyFileTo(info, In(kRollbackOffer, "Info.txt")));
  server.Serve("/upd/Update.exe", {.body = ReadAll(update)});
  ASSERT_NE(StartProgram("\"" + In(kRollback, "Product.exe") + "\""), 0u);
  RunAgent("", kRollback);

  std::string folder;
  ASSERT_TRUE(WaitFor(
      [&] { return !(folder = OnlyFolder(appData + "\\Velkor", "Rollback ")).empty(); }, 15000))
      << viewer.Text();
  reaper.Watch(folder + "\\X_Agent.exe");
  const std::string log = folder + "\\X_Agent.log";
  ASSERT_TRUE(WaitFor([&] { return Has(ReadAll(log), "rolled back from 2 to 1"); }, 90000))
      << ReadAll(log) << viewer.Text();
  Answer("was set back to its previous version", "&OK");
  EXPECT_EQ(IniValue(installed, "OriginalSetup", "VersionOriginal"), "1");
  EXPECT_TRUE(Has(ReadAll(log), "The setup ended with exit code 0")) << ReadAll(log);
  // The left setup ran from where the install put it; the bad version is
  // this user's to remember.
  EXPECT_TRUE(Has(viewer.Text(), In(kRollback, "I_Setup1.exe"))) << viewer.Text();
  EXPECT_EQ(IniValue(folder + "\\Info.original", "OriginalSetup", "BadVersion"), "2");
  EXPECT_EQ(Count(ReadAll(engine.log), "cmdline="), 2u);
  EXPECT_TRUE(FileExists(In(kRollback, "I_Setup1.exe")));

  ASSERT_TRUE(WaitFor([&] { return Agent() != nullptr; }, 40000)) << viewer.Text();
  RunAgent(" /_ZZ=99 /STOP=0", kRollback);
  EXPECT_TRUE(WaitFor([&] { return Agent() == nullptr; }, 15000)) << viewer.Text();
}
