/*
 * Helpers for the Windows end-to-end tests, which run under Wine and reach host folders through
 * the Z: drive. They start programs, run velpack with its output captured, make and delete
 * temporary folders, write and check files, and end processes left behind: ProcessReaper ends
 * those of the executables it watches when it is destroyed, and a listener registered at start-up
 * ends, after every test, each process whose image lies under the temp folder. TempDir gives each
 * test its own folder, optionally with a named subfolder reached by its short path.
 */
#include "e2e/harness.h"
#include "net/Http.h"

#include "support/Process.h"
#include "support/ProcessViewer.h"
#include "support/PipeList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace e2e {

// For example "/tmp/out" becomes "Z:\tmp\out".
std::string WinePath(const std::string& unixPath) {
  std::string win = "Z:" + unixPath;
  for (char& c : win)
    if (c == '/') c = '\\';
  return win;
}

std::string OutDir() {
  const char* env = std::getenv("VEL_OUT_DIR");
  // A non-empty VEL_OUT_DIR overrides the build-time folder.
  return WinePath(env && *env ? env : VEL_OUT_DIR);
}

std::string FixturePath(const std::string& name) {
  return WinePath(VEL_FIXTURE_DIR) + "\\" + name + ".exe";
}

DWORD StartProgram(const std::string& cmdline) {
  return StartProgramW(Widen(cmdline));
}

DWORD StartProgramW(const std::wstring& cmdline, HANDLE* process) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring cl = cmdline;
  // CreateProcessW may write into the command-line buffer, hence the copy.
  if (!CreateProcessW(nullptr, cl.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return 0;
  CloseHandle(pi.hThread);
  // When process is given the caller owns the handle and must close it.
  if (process)
    *process = pi.hProcess;
  else
    CloseHandle(pi.hProcess);
  return pi.dwProcessId;
}

std::wstring Widen(const std::string& ansi) {
  // Each ANSI byte gives at most one UTF-16 unit, so the input size is enough room.
  std::wstring w(ansi.size(), L'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), w.data(),
                                    static_cast<int>(w.size()));
  w.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return w;
}

std::string Utf8(const std::wstring& units) {
  // Four bytes per unit is more than any UTF-8 form of a unit needs.
  std::string s(units.size() * 4, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, units.data(), static_cast<int>(units.size()),
                                    s.data(), static_cast<int>(s.size()), nullptr, nullptr);
  s.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return s;
}

bool CloseStubWindow(const std::string& exePath) {
  // The window may not be created yet when the process has just started.
  if (!WaitFor([&] { return PostToProgramWindow(exePath, true, WM_CLOSE, 0, 0); }, 10000))
    return false;
  // A pause before the window is looked up again.
  PumpFor(300);
  // The second close is sent again while the window is still there: a
  // single post that missed the window (it is looked up by its program
  // anew each time) would leave the stub running until the test's time-out.
  WaitFor([&] { return !PostToProgramWindow(exePath, true, WM_CLOSE, 0, 0); }, 10000);
  // True once the first close reached a window, whether or not the window went away during the
  // second wait.
  return true;
}

namespace {
// Terminates a process and waits for it; false when it cannot be opened.
bool EndProcess(DWORD pid) {
  HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (!h) return false;
  TerminateProcess(h, 1);
  WaitForSingleObject(h, 5000);
  CloseHandle(h);
  return true;
}
} // namespace

ProcessReaper::~ProcessReaper() {
  for (const std::string& path : paths_) {
    DWORD pid;
    // Keeps ending processes of this path until none is left; the break stops an endless loop on
    // one that cannot be opened.
    while ((pid = ProcessIdOfExe(path, true)) != 0)
      if (!EndProcess(pid)) break;
  }
}

std::string StubPath() {
  return OutDir() + "\\velstub.exe";
}
std::string VelpackPath() {
  return OutDir() + "\\velpack.exe";
}

int Velpack(const std::string& args, std::string* output) {
  // Output goes to a file: a pipe would need a reader thread.
  char tmp[MAX_PATH], file[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  // GetTempFileNameA creates the file, which the child then overwrites.
  GetTempFileNameA(tmp, "vpk", 0, file);
  // The handle is inheritable, so with inheritance on in CreateProcessA the child writes its
  // stdout and stderr into it.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE h = CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = h;
  si.hStdError = h;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  std::string cl = "\"" + VelpackPath() + "\" " + args;
  // Stays -1 when velpack could not be started.
  int rc = -1;
  if (CreateProcessA(nullptr, cl.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    // After two minutes the exit code is read whether or not the process has ended.
    WaitForSingleObject(pi.hProcess, 120000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    rc = static_cast<int>(code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(h);
  if (output) {
    output->clear();
    if (FILE* f = std::fopen(file, "rb")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        output->append(buf, n);
      std::fclose(f);
    }
  }
  // The file is removed whether or not output was wanted.
  DeleteFileA(file);
  return rc;
}

TempDir::TempDir(const std::wstring& leaf) {
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  static unsigned counter = 0;
  // The counter keeps rising until a folder is newly created, so names left from earlier runs are
  // skipped, for example vele2e_1234_1 then vele2e_1234_2.
  for (;;) {
    char name[64];
    std::snprintf(name, sizeof name, "vele2e_%lu_%u", GetCurrentProcessId(), ++counter);
    base_ = path_ = std::string(tmp) + name;
    if (CreateDirectoryA(path_.c_str(), nullptr)) break;
  }
  // base_ stays the top folder, so the destructor removes the subfolder along with it.
  wide_ = Widen(path_);
  if (leaf.empty()) return;
  wide_ += L"\\" + leaf;
  CreateDirectoryW(wide_.c_str(), nullptr);
  wchar_t shortPath[MAX_PATH];
  // A short path of MAX_PATH or more units, or none at all, gives len 0.
  const DWORD n = GetShortPathNameW(wide_.c_str(), shortPath, MAX_PATH);
  char ansi[MAX_PATH * 2];
  BOOL lost = FALSE;
  const int len = n > 0 && n < MAX_PATH ? WideCharToMultiByte(CP_ACP, 0, shortPath, -1, ansi,
                                                              sizeof ansi, nullptr, &lost)
                                        : 0;
  // path_ ends up empty when there is no short name or the ANSI code page cannot represent it;
  // AgentCycle's SetUp asserts against this.
  path_ = len > 0 && !lost ? ansi : "";
}

TempDir::~TempDir() {
  DeleteTreeForTest(base_);
}

namespace {
// Wide, as names the ANSI code page lacks would not be found.
void DeleteTreeW(const std::wstring& path) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring n = fd.cFileName;
      if (n == L"." || n == L"..") continue;
      const std::wstring full = path + L"\\" + n;
      // Clears read-only and similar attributes, which would make the deletion fail.
      SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        DeleteTreeW(full);
      else
        DeleteFileW(full.c_str());
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  // The folder itself goes last, once its contents are gone.
  RemoveDirectoryW(path.c_str());
}
} // namespace

void DeleteTreeForTest(const std::string& path) {
  // An empty path is ignored rather than turned into a search of the root.
  if (!path.empty()) DeleteTreeW(Widen(path));
}

bool WriteFileText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // False when the write was short or closing failed.
  return std::fclose(f) == 0 && ok;
}

void SkipUnlessOffline() {
  std::string why;
  if (!IsInternetConnected(why)) return;
  // Asking with no buffer returns a non-zero size for any set variable, even an empty one, so
  // merely setting VEL_EXPECT_OFFLINE turns the skip into a failure.
  if (GetEnvironmentVariableA("VEL_EXPECT_OFFLINE", nullptr, 0) != 0)
    FAIL() << "the system reports an internet connection";
  GTEST_SKIP() << "the system reports an internet connection here";
}

bool FileExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  // Directories do not count as files.
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool CopyFileTo(const std::string& from, const std::string& to) {
  // FALSE lets an existing target be overwritten.
  return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

std::string LinesOfProcess(const std::string& trace, DWORD pid) {
  std::string prefix = std::to_string(pid);
  std::string out;
  size_t pos = 0;
  while (pos < trace.size()) {
    size_t end = trace.find('\n', pos);
    if (end == std::string::npos) end = trace.size();
    std::string line = trace.substr(pos, end - pos);
    // Keeps each line that begins with the id's digits; a last line without a newline still gets
    // one.
    if (line.compare(0, prefix.size(), prefix) == 0) out += line + "\n";
    pos = end + 1;
  }
  return out;
}

} // namespace e2e

namespace {

std::string Upper(std::string s) {
  // Both sides are upper-cased so the temp-folder prefix test ignores case.
  CharUpperBuffA(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

class StrayReaper : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override {
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    const std::string temp = Upper(tmp);
    std::string names, ids;
    PipeList::SplitPairs(ProcessListPsapi(true), names, ids);
    for (int i = 0; i < PipeList::Count(names); ++i) {
      const std::string path = Upper(PipeList::Item(names, i));
      const DWORD pid = static_cast<DWORD>(PipeList::ItemInt(ids, i, 0));
      // The test process itself is spared, as is any entry without an id.
      if (pid != 0 && pid != GetCurrentProcessId() && path.rfind(temp, 0) == 0)
        e2e::EndProcess(pid);
    }
  }
};

const bool g_strayReaper = [] {
  // Runs during static initialisation, before any test; gtest takes ownership of the appended
  // listener.
  testing::UnitTest::GetInstance()->listeners().Append(new StrayReaper);
  return true;
}();

} // namespace
