// The fakeapp fixture for the process and pipe tests. Each run uses its own
// copy under a unique name, so name-based lookups find only that process.
#pragma once
#include <windows.h>

#include <string>

namespace fakeapp {

// Windows path of a fixture program built into VEL_FIXTURE_DIR.
inline std::string FixturePath(const std::string& name) {
  std::string path = std::string("Z:") + VEL_FIXTURE_DIR + "/" + name + ".exe";
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// A copy of fakeapp.exe in the temporary folder, deleted again on scope
// exit (after every process started from it has ended).
class Copy {
public:
  Copy() {
    static int serial = 0;
    char dir[MAX_PATH];
    GetTempPathA(sizeof(dir), dir);
    path_ = std::string(dir) + "vfakeapp_" + std::to_string(GetCurrentProcessId()) + "_" +
            std::to_string(++serial) + ".exe";
    ok_ = CopyFileA(FixturePath("fakeapp").c_str(), path_.c_str(), FALSE) != FALSE;
  }
  ~Copy() {
    // A just-ended process may hold its image a moment longer.
    for (int i = 0; i < 50 && !DeleteFileA(path_.c_str()); ++i)
      Sleep(100);
  }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;
  bool ok() const { return ok_; }
  const std::string& Path() const { return path_; }
  std::string Name() const { return path_.substr(path_.find_last_of('\\') + 1); }

private:
  std::string path_;
  bool ok_ = false;
};

// A started process, terminated on scope exit if it still runs.
class Process {
public:
  Process(const std::string& exe, const std::string& args) {
    std::string line = "\"" + exe + "\" " + args;
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                       &pi)) {
      CloseHandle(pi.hThread);
      process_ = pi.hProcess;
      id_ = pi.dwProcessId;
    }
  }
  ~Process() {
    if (!process_) return;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 10000);
    CloseHandle(process_);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return process_ != nullptr; }
  DWORD id() const { return id_; }
  HANDLE handle() const { return process_; }
  // The exit code once the process has ended within ms; STILL_ACTIVE else.
  DWORD ExitCode(DWORD ms) const {
    DWORD code = STILL_ACTIVE;
    if (process_ && WaitForSingleObject(process_, ms) == WAIT_OBJECT_0)
      GetExitCodeProcess(process_, &code);
    return code;
  }

private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

} // namespace fakeapp
