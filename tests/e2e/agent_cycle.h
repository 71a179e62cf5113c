// The installed product with its agent, shared by the agent's end-to-end
// tests: a fake product that keeps a titled window and registers as the
// agent's client, the agent folder with its settings, and the loopback
// server or a test folder that offers the update.
#pragma once
#include "autoupdate/AgentProtocol.h"
#include "e2e/packages.h"
#include "e2e/stubrun.h"
#include "http/TestHttpServer.h"
#include "net/Http.h"
#include "ui/StubWin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <vector>

namespace e2e {

inline constexpr const char* kAgentClass = ".AutoUpdate.X_Agent";
inline constexpr const char* kTestModeKey = "Software\\Orlintec\\Velkor\\AutoUpdate";

inline bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

inline size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

// The trace lines of a tick's verdict and of a decision.
inline std::string ShotTrace(TShotStatus status) {
  return " ShotTimeStatus=" + std::to_string(status) + "\n";
}
inline std::string DecisionTrace(TDecisionCode code) {
  return " GetOkToPerformAU=" + std::to_string(code);
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

inline std::string Today() {
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  SYSTEMTIME t;
  GetLocalTime(&t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%s-%04d", t.wDay, kMonths[t.wMonth - 1], t.wYear);
  return buf;
}

inline void SetRegValue(const char* name, const std::string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kTestModeKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
}

inline void Ini(const std::string& file, const char* section, const char* key,
                const std::string& v) {
  WritePrivateProfileStringA(section, key, v.c_str(), file.c_str());
}

inline std::string IniValue(const std::string& file, const char* section, const char* key) {
  char buf[512] = {};
  GetPrivateProfileStringA(section, key, "", buf, sizeof buf, file.c_str());
  return buf;
}

// An installed product with its agent: the agent folder holds Agent.exe,
// its Info.original and the product; updates come from a second folder
// (test mode) or from the loopback server.
class AgentCycle : public testing::Test {
protected:
  AgentCycle() = default;
  // Installed in a folder of that name, started by its real (long) path.
  explicit AgentCycle(const std::wstring& leaf) : dir(leaf), byLongPath_(true) {}

  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty()) << "no short name for the installation folder";
    ASSERT_TRUE(server.Ok());
    product = dir / "Product.exe";
    productLog = product + ".log";
    monitor = dir / "Monitor.exe";
    monitorLog = monitor + ".log";
    ASSERT_TRUE(CopyFileTo(FixturePath("fakeproduct"), product));
    ASSERT_TRUE(CopyFileTo(FixturePath("fakeproduct"), monitor));
    for (const std::string& p : {dir / "Agent.exe", dir / "X_Agent.exe", product, monitor})
      reaper.Watch(p);
    original = dir / "Info.original";
    Ini(original, "OriginalSetup", "VersionOriginal", "1");
    Ini(original, "OriginalSetup", "Stamp", "1");
    Ini(original, "OriginalSetup", "ProbeSecondsInterval", "3600");
    // The tests probe at the start: no random first delay.
    Ini(original, "OriginalSetup", "ProbeSpreadSeconds", "0");
    Ini(original, "OriginalSetup", "ProgramName", "Fake Product");
    Ini(original, "Directories", "TargetDir", dir.Path());
    Ini(original, "AutoUpdate", "s11", "A new version of PROG_NAME is there. ");
    Ini(original, "AutoUpdate", "s12", "Download it?");
    Ini(original, "AutoUpdate", "s13", "Download it? You will be asked before it installs.");
    Ini(original, "AutoUpdate", "s14", "Install PROG_NAME now?");
    Ini(original, "AutoUpdate", "s16", "PROG_NAME is up to date.");
    Ini(original, "AutoUpdate", "s21", "There is no update.");
    info = updates / "Info.txt";
    update = updates / "Update.exe";
  }
  void TearDown() override {
    SetRegValue("TestMode", "0");
    SetRegValue("TestModeURL", "");
  }

  // The offered setup: the fake engine, which reports success.
  void OfferUpdate(const std::string& updateUrl) {
    MakePackage(updates, "Update.exe", EngineInput());
    Ini(info, "NewSetup", "DownloadURL_UPDATE", updateUrl);
    Ini(info, "NewSetup", "NameOfUpdateFile", "Update.exe");
    Ini(info, "NewSetup", "SizeOfUpdateFile", std::to_string(ReadAll(update).size()));
    Ini(info, "NewSetup", "VersionNew", "2");
    Ini(info, "NewSetup", "Stamp", "2");
    // The product's path as an installation writes it.
    Ini(info, "NewSetup", "RunningProcess", "<InstallDir>Product.exe");
    Ini(info, "NewSetup", "ShutDownMethod", "Using WM_CLOSE");
    Ini(info, "NewSetup", "ProgramName", "Fake Product");
  }
  // News instead of an update (inform mode): the INFORM file served as
  // News.txt beside the INFO file.
  void OfferInform(const std::string& informText, const std::string& informUrl) {
    Ini(info, "General", "AutoInform", "1");
    Ini(info, "NewSetup", "DownloadURL_UPDATE", server.Url("/upd"));
    Ini(info, "NewSetup", "VersionNew", "2");
    Ini(info, "NewSetup", "Stamp", "2");
    Ini(info, "AutoInform", "NameOfInformFile", "News.txt");
    Ini(info, "AutoInform", "SizeOfInformFile", std::to_string(informText.size()));
    Ini(info, "AutoInform", "DownloadURL_INFORM", informUrl);
    server.Serve("/upd/Info.txt", {.body = ReadAll(info)});
    server.Serve("/upd/News.txt", {.body = informText});
  }
  // The agent's inform dialog, once it turns up; nullptr when none came.
  HWND WaitInformDialog() {
    HWND dlg = nullptr;
    WaitFor([&] { return (dlg = FindWindowA("VRichEditBox", nullptr)) != nullptr; }, 30000);
    return dlg;
  }
  void UseTestFolder() {
    SetRegValue("TestMode", "1");
    SetRegValue("TestModeDate", Today());
    SetRegValue("TestModeURL", updates.Path());
  }
  void InstallAgent(const std::string& location, uint8_t flags = 0) {
    PackageInput input = BaseInput();
    input.autoUpdateProg = 1;
    input.flags |= flags;
    input.address[0] = location;
    MakePackage(dir, "Agent.exe", input);
  }
  void StartProduct(const std::string& extra = "") {
    if (byLongPath_)
      ASSERT_NE(StartProgramW(L"\"" + dir.Wide("Product.exe") + L"\"" + Widen(extra)), 0u);
    else
      ASSERT_NE(StartProgram("\"" + product + "\"" + extra), 0u);
    ASSERT_TRUE(WaitFor([&] { return Has(ProductLog(), "start"); }, 10000));
  }
  // A client of the agent that outlives the product: it hears the whole
  // cycle (the product's own window is gone before the setup runs).
  void StartMonitor() {
    ASSERT_NE(StartProgram("\"" + monitor + "\" /agent=" + kAgentClass), 0u);
    ASSERT_TRUE(WaitFor([&] { return Has(ReadAll(monitorLog), "start"); }, 10000));
  }
  void StartAgent(const std::string& args) {
    if (byLongPath_) {
      HANDLE h = nullptr;
      ASSERT_NE(StartProgramW(L"\"" + dir.Wide("Agent.exe") + L"\"" + Widen(args), &h), 0u);
      WaitFor([&] { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }, 60000);
      CloseHandle(h);
      return;
    }
    const RunResult r = RunProgram("\"" + (dir / "Agent.exe") + "\"" + args, 60000);
    ASSERT_TRUE(r.started);
  }
  std::string ProductLog() const { return ReadAll(productLog); }
  // The agent log of the X_ copy (packages built with kFlagAgentLog).
  std::string AgentLog() const { return ReadAll(dir / "X_Agent.log"); }
  // The running agent's window and process.
  HWND Agent() const { return FindWindowA(kAgentClass, nullptr); }
  DWORD AgentPid() const {
    DWORD pid = 0;
    if (HWND w = Agent()) GetWindowThreadProcessId(w, &pid);
    return pid;
  }
  // Waits for the agent's next box whose text holds part; nullptr when none
  // came. Boxes are traced as " MsgBox [caption] text".
  HWND NextBox(const std::string& part, DWORD ms = 30000) {
    HWND box = nullptr;
    WaitFor(
        [&] {
          const size_t at = viewer.Text().find(" MsgBox [", seen_);
          if (at == std::string::npos) return false;
          const size_t end = viewer.Text().find('\n', at);
          if (end == std::string::npos) return false;
          const std::string line = viewer.Text().substr(at, end - at);
          box = BoxOf(AgentPid());
          // Not the box answered last, which may still be on its way out.
          if (!box || box == lastBox_) return false;
          lastBox_ = box;
          seen_ = end;
          if (Has(line, part)) return true;
          // Out of the way, or the agent would wait for it forever.
          ADD_FAILURE() << "unexpected box: " << line;
          PostMessageA(box, WM_KEYDOWN, VK_ESCAPE, 1);
          box = nullptr;
          return false;
        },
        ms);
    return box;
  }
  void Answer(const std::string& part, const std::string& button) {
    HWND box = NextBox(part);
    ASSERT_NE(box, nullptr) << "no box with " << part << "\n" << viewer.Text();
    // A box that just turned up may not have its buttons yet.
    EXPECT_TRUE(
        WaitFor([&] { return FindWindowExA(box, nullptr, "Button", nullptr) != nullptr; }, 10000));
    if (button == "Escape")
      PostMessageA(box, WM_KEYDOWN, VK_ESCAPE, 1);
    else
      EXPECT_TRUE(WaitFor([&] { return ClickButton(box, button); }, 10000)) << button;
  }
  // The agent traced that many probes so far.
  size_t Probes() const { return Count(viewer.Text(), " Fire  "); }
  void WaitProbeDone(size_t n) {
    // The n-th decision was taken, and a yes has run its course.
    ASSERT_TRUE(WaitFor(
        [&] {
          const std::string& t = viewer.Text();
          return Count(t, " GetOkToPerformAU=") >= n &&
                 Count(t, DecisionTrace(dcOk)) == Count(t, " ==== PerformShot-2 ====");
        },
        60000))
        << viewer.Text();
  }
  void ServeOffer() {
    server.Serve("/upd/Info.txt", {.body = ReadAll(info)});
    server.Serve("/upd/Update.exe", {.body = ReadAll(update)});
  }
  size_t Gets(const std::string& path) const {
    size_t n = 0;
    for (const std::string& r : server.Requests())
      n += r == "GET " + path;
    return n;
  }
  std::string Version() const { return IniValue(original, "OriginalSetup", "VersionOriginal"); }

  DebugViewer viewer;
  TempDir dir, updates;
  ProcessReaper reaper;
  testhttp::Server server;
  std::string product, productLog, monitor, monitorLog, original, info, update;
  size_t seen_ = 0;
  HWND lastBox_ = nullptr;
  bool byLongPath_ = false;
};

} // namespace e2e
