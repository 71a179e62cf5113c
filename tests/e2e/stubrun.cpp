/*
 * Runs the real stub with the fake engine as its launch target. EngineInput puts the engine into
 * the base package, PrimaryFolderOf works out the stub's primary temporary folder, and RunStub
 * starts the stub, polls for its main window and its message box (BoxOf, ClickButton), and gathers
 * the result into a StubRun.
 */
#include "e2e/stubrun.h"

#include "setup/StubSetup.h"

namespace e2e {

PackageInput EngineInput(const std::string& launchArgs, uint8_t flags) {
  PackageInput input = BaseInput();
  input.files[0].content = std::make_shared<MemReadFile>(ReadAll(FixturePath("fakeengine")));
  input.files[0].launchArgs = launchArgs;
  input.flags = flags;
  return input;
}

std::string PrimaryFolderOf(const std::string& exe) {
  WIN32_FILE_ATTRIBUTE_DATA fa;
  GetFileAttributesExA(exe.c_str(), GetFileExInfoStandard, &fa);
  FILETIME local;
  WORD date = 0, time = 0;
  // The folder name comes from the local DOS time of the file's last write; only the time part is
  // used.
  FileTimeToLocalFileTime(&fa.ftLastWriteTime, &local);
  FileTimeToDosDateTime(&local, &date, &time);
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  return std::string(tmp) + PrimaryTempFolderName(time);
}

HWND BoxOf(DWORD pid) {
  HWND w = nullptr;
  // Walks every top-level VMsgBox window; only a visible one owned by the process counts.
  while ((w = FindWindowExA(nullptr, w, "VMsgBox", nullptr)) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == pid && IsWindowVisible(w)) return w;
  }
  return nullptr;
}

bool ClickButton(HWND box, const std::string& caption) {
  HWND b = FindWindowExA(box, nullptr, "Button", caption.c_str());
  if (!b) return false;
  // Posted, not sent, so the caller is not blocked while the box handles the click.
  PostMessageA(b, BM_CLICK, 0, 0);
  return true;
}

StubRun RunStub(const std::string& exe, const std::string& args, const std::string& answer,
                DWORD timeoutMs) {
  StubRun r;
  // Any stub process still running from exe is ended when RunStub returns, also after a timeout.
  ProcessReaper reaper;
  reaper.Watch(exe);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::string cl = "\"" + exe + "\"" + (args.empty() ? "" : " " + args);
  if (!CreateProcessA(nullptr, cl.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return r;
  CloseHandle(pi.hThread);
  bool answered = false;
  const DWORD start = GetTickCount();
  while (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
    if (GetTickCount() - start > timeoutMs) {
      TerminateProcess(pi.hProcess, 1);
      break;
    }
    // The stub's main window is looked up by a class name equal to the exe path.
    HWND main = FindWindowA(exe.c_str(), nullptr);
    if (main && IsWindowVisible(main)) r.windowShown = true;
    if (!answered) {
      if (HWND box = BoxOf(pi.dwProcessId)) {
        PumpFor(300);
        r.boxShown = true;
        // When the button is not found, answered stays false and the next pass tries again.
        answered = answer.empty() || ClickButton(box, answer);
      }
    }
    PumpFor(30);
  }
  r.endTick = GetTickCount();
  // After a timeout the process was terminated with code 1, and finished is false because the
  // elapsed time exceeds timeoutMs.
  r.finished =
      WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0 && GetTickCount() - start <= timeoutMs;
  GetExitCodeProcess(pi.hProcess, &r.exitCode);
  CloseHandle(pi.hProcess);
  return r;
}

} // namespace e2e
