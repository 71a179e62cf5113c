/*
 * Implements the Windows lookups behind the process helpers: process ids by program, image paths,
 * the main window of a process, and name=pid process lists. Process ids come from one of three
 * sources chosen by release: the tasklist tool, psapi (bound at run time from the system folder),
 * or a Toolhelp snapshot. FindMainWindow resolves a program to a process id and then lets
 * TAnalizer collect, score and pick that process's top-level windows; these calls must come in
 * that order. BuildWindowTable walks the top-level windows once, keeps the first window of each
 * executable name, and ProcessListFromWindows joins its names and ids into pairs.
 */
#include "support/ProcessViewer.h"
#include "support/ScopedHandle.h"

#include "support/AnsiPath.h"
#include "support/ExecPipe.h"
#include "support/Files.h"
#include "support/OsInfo.h"
#include "support/SysLib.h"
#include "support/Utils.h"
#include "support/PipeList.h"

#include <tlhelp32.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// psapi.dll is bound at run time so that it always comes from the system
// folder.
struct PsapiApi {
  using EnumProcessesFn = BOOL(WINAPI*)(DWORD*, DWORD, DWORD*);
  using EnumProcessModulesFn = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, DWORD*);
  using ModuleTextFn = DWORD(WINAPI*)(HANDLE, HMODULE, LPSTR, DWORD);
  using ModuleUnitsFn = DWORD(WINAPI*)(HANDLE, HMODULE, LPWSTR, DWORD);
  // Any of these stays null when psapi or the export cannot be found. Ready does not ask for
  // fileNameUnits, which is optional.
  EnumProcessesFn enumProcesses = nullptr;
  EnumProcessModulesFn enumModules = nullptr;
  ModuleUnitsFn fileNameUnits = nullptr;
  ModuleTextFn fileName = nullptr;
  ModuleTextFn baseName = nullptr;
  bool Ready() const { return enumProcesses && enumModules && fileName && baseName; }
};

const PsapiApi& Psapi() {
  // The local static is bound on first use, once per process.
  static const PsapiApi api = [] {
    PsapiApi a;
    HMODULE lib = LoadSystemLibrary("psapi.dll");
    a.enumProcesses = BindProc<PsapiApi::EnumProcessesFn>(lib, "EnumProcesses");
    a.enumModules = BindProc<PsapiApi::EnumProcessModulesFn>(lib, "EnumProcessModules");
    a.fileNameUnits = BindProc<PsapiApi::ModuleUnitsFn>(lib, "GetModuleFileNameExW");
    a.fileName = BindProc<PsapiApi::ModuleTextFn>(lib, "GetModuleFileNameExA");
    a.baseName = BindProc<PsapiApi::ModuleTextFn>(lib, "GetModuleBaseNameA");
    return a;
  }();
  return api;
}

// Every process id. The buffer grows while the system fills it completely,
// since a full buffer may mean ids were left out.
std::vector<DWORD> AllProcessIds() {
  std::vector<DWORD> ids;
  const PsapiApi& api = Psapi();
  if (!api.Ready()) return ids;
  // The buffer grows by 1024 bytes up to 4 MiB. A reply that fills it exactly may have left ids
  // out, so only a shorter reply ends the loop.
  for (DWORD bytes = 1024; bytes <= 4 * 1024 * 1024; bytes += 1024) {
    ids.assign(bytes / sizeof(DWORD), 0);
    DWORD returned = 0;
    if (!api.enumProcesses(ids.data(), bytes, &returned)) {
      ids.clear();
      return ids;
    }
    if (returned < bytes) {
      ids.resize(returned / sizeof(DWORD));
      return ids;
    }
  }
  return ids;
}

std::string ModuleText(PsapiApi::ModuleTextFn fn, HANDLE process, HMODULE module, DWORD size) {
  std::string buf(size, '\0');
  const DWORD n = fn(process, module, buf.data(), size);
  // A result that fills the buffer may be cut off, so it is dropped, as a failure (0) is.
  buf.resize(n < size ? n : 0);
  return buf;
}

// A process's program path in a form the ANSI calls reach: the system's
// ANSI text turns a name outside the code page into "?".
std::string ModulePath(const PsapiApi& api, HANDLE process, HMODULE module) {
  if (api.fileNameUnits) {
    std::u16string units(MAX_PATH * 2, u'\0');
    const DWORD n = api.fileNameUnits(process, module, reinterpret_cast<wchar_t*>(units.data()),
                                      static_cast<DWORD>(units.size()));
    // n at or above the buffer size means the path was cut off, so the ANSI call is used instead.
    if (n > 0 && n < units.size()) {
      units.resize(n);
      const std::string path = ReachableAnsiPath(units);
      if (!path.empty()) return path;
    }
  }
  return ModuleText(api.fileName, process, module, 256);
}

// Walks a process snapshot; stops when visit returns false.
template <class Visit> void WalkSnapshot(Visit visit) {
  ScopedHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL ok = Process32First(snap.Get(), &entry); ok; ok = Process32Next(snap.Get(), &entry)) {
    // Ensures the name is terminated before it is used as a C string.
    entry.szExeFile[sizeof(entry.szExeFile) - 1] = '\0';
    if (!visit(entry)) return;
  }
}

std::string SnapshotExeName(DWORD pid) {
  std::string name;
  WalkSnapshot([&](const PROCESSENTRY32& e) {
    // Returning true keeps walking; the first entry with that pid ends the walk.
    if (e.th32ProcessID != pid) return true;
    name = ExtractFileName(e.szExeFile);
    return false;
  });
  return name;
}

BOOL CALLBACK AddWindow(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  // TRUE keeps EnumWindows going, so every top-level window is listed.
  return TRUE;
}

std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> windows;
  EnumWindows(&AddWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::string ListText(const std::vector<std::string>& items) {
  const std::string list = PipeList::FromArray(items);
  // FromArray gives "" for no items; "|" keeps the empty form that TWindowTable starts with.
  return list.empty() ? std::string("|") : list;
}

} // namespace

std::string ShortPathOf(const std::string& path) {
  if (Trim(path).empty()) return std::string();
  char buf[MAX_PATH * 2];
  const DWORD n = GetShortPathNameA(path.c_str(), buf, sizeof(buf));
  // The call returns the size it needs when the buffer is too small, so n at or above the buffer
  // size is treated as failure.
  if (n == 0 || n >= sizeof(buf)) return std::string();
  return std::string(buf, n);
}

std::string LongPathOf(const std::string& path) {
  if (Trim(path).empty()) return std::string();
  char full[MAX_PATH * 2];
  // A relative path is first made full, so that GetLongPathNameA gets a full path to expand.
  DWORD n = GetFullPathNameA(path.c_str(), sizeof(full), full, nullptr);
  if (n == 0 || n >= sizeof(full)) return std::string();
  char buf[MAX_PATH * 2];
  n = GetLongPathNameA(full, buf, sizeof(buf));
  if (n == 0 || n >= sizeof(buf)) return std::string();
  return std::string(buf, n);
}

bool SamePath(const std::string& a, const std::string& b) {
  if (Trim(a).empty() || Trim(b).empty()) return false;
  if (SameTextTrimmed(a, b)) return true;
  // A program started by its 8.3 name reports that name as its own path,
  // while the system reports its process by the long one.
  const std::string longA = LongPathOf(a), longB = LongPathOf(b);
  if (!longA.empty() && SameTextTrimmed(longA, longB)) return true;
  const std::string shortA = ShortPathOf(a), shortB = ShortPathOf(b);
  return !shortA.empty() && SameTextTrimmed(shortA, shortB);
}

std::string ProcessImagePath(DWORD processId) {
  // Vista and later: any process of the user, elevated ones included.
  using QueryFn = BOOL(WINAPI*)(HANDLE, DWORD, LPSTR, PDWORD);
  // Bound once; the export is missing on older releases, and then only the psapi route is left.
  static const QueryFn query =
      BindProc<QueryFn>(GetModuleHandleA("kernel32.dll"), "QueryFullProcessImageNameA");
  if (query) {
    const ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    char buf[MAX_PATH * 2];
    DWORD size = sizeof(buf);
    // On input size is the buffer size; on output it is the path length without the terminator.
    if (process && query(process.Get(), 0, buf, &size) && size > 0 && size < sizeof(buf))
      return std::string(buf, size);
  }
  const PsapiApi& api = Psapi();
  if (!api.Ready()) return std::string();
  const ScopedHandle process(
      OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
  // A null module asks for the process's main executable.
  return process ? ModuleText(api.fileName, process.Get(), nullptr, MAX_PATH * 2) : std::string();
}

HWND FindWindowOfProgram(const std::string& className, const std::string& program) {
  if (className.empty() || Trim(program).empty()) return nullptr;
  HWND window = nullptr;
  // Bounded: a window list that keeps changing must not hold us here.
  for (int i = 0; i < 10000; ++i) {
    // Each call continues after the previous window, so the loop visits every top-level window of
    // that class in turn.
    window = FindWindowExA(nullptr, window, className.c_str(), nullptr);
    if (!window) return nullptr;
    DWORD pid = 0;
    // A window whose program cannot be read is not taken for ours: the
    // switches must never reach another install's agent.
    if (GetWindowThreadProcessId(window, &pid) && pid != 0 &&
        SamePath(ProcessImagePath(pid), program))
      return window;
  }
  return nullptr;
}

std::string WindowClassName(HWND window) {
  if (!window) return std::string();
  // Room for 1024 characters and the terminator.
  char buf[1025];
  const int n = GetClassNameA(window, buf, sizeof(buf));
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string WindowTextOf(HWND window) {
  if (!window) return std::string();
  // The length may be reported larger than the text, never smaller.
  int len = GetWindowTextLengthA(window);
  if (len <= 0) return std::string();
  // Caps the buffer at 102400 characters; a longer title is cut to that length.
  if (len > 102400) len = 102400;
  std::string buf(static_cast<size_t>(len) + 1, '\0');
  const int n = GetWindowTextA(window, buf.data(), len + 1);
  // The copied count, not the reported length, sets the size.
  buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return buf;
}

POINT CenterInWorkArea(int width, int height) {
  RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  // The screen size is the fallback when the work area cannot be read.
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  const WindowOrigin o = CenterInArea(area.left, area.top, area.right, area.bottom, width, height);
  return POINT{o.left, o.top};
}

HWND TopOwnerWindow(HWND window) {
  // Owner chains cannot loop, but a bound costs nothing.
  for (int i = 0; window && i < 10000; ++i) {
    HWND owner = GetWindow(window, GW_OWNER);
    if (!owner) break;
    window = owner;
  }
  return window;
}

std::string ExeNameOfWindow(HWND window) {
  DWORD pid = 0;
  if (!window || !GetWindowThreadProcessId(window, &pid) || pid == 0) return std::string();
  return SnapshotExeName(pid);
}

BOOL CALLBACK TAnalizer::Record(HWND window, LPARAM self) {
  auto* a = reinterpret_cast<TAnalizer*>(self);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  // Windows of other processes are skipped without stopping the enumeration.
  if (pid != a->processId_) return TRUE;
  // FALSE stops EnumWindows once the arrays are full.
  if (a->count_ >= Capacity) return FALSE;
  a->handles_[a->count_++] = window;
  return TRUE;
}

void TAnalizer::Collect() {
  // Collect can run again; each run starts a fresh list.
  count_ = 0;
  EnumWindows(&TAnalizer::Record, reinterpret_cast<LPARAM>(this));
}

void TAnalizer::Score() {
  // Computes each window's top owner once, so the count below costs no further GetWindow calls.
  std::vector<HWND> top(count_);
  for (uint32_t i = 0; i < count_; ++i)
    top[i] = TopOwnerWindow(handles_[i]);
  for (uint32_t i = 0; i < count_; ++i) {
    uint32_t owned = 0;
    for (uint32_t j = 0; j < count_; ++j)
      if (top[j] == handles_[i]) ++owned;
    uint32_t score = owned * 4;
    if (!WindowTextOf(handles_[i]).empty()) score += 2;
    if (IsWindowVisible(handles_[i])) score += 1;
    scores_[i] = static_cast<uint16_t>(score);
  }
}

HWND TAnalizer::Best() const {
  HWND best = nullptr;
  uint16_t bestScore = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    // Strictly greater: on a tie the earlier window is kept, and a window that scores 0 is never
    // chosen.
    if (scores_[i] > bestScore) {
      bestScore = scores_[i];
      best = handles_[i];
    }
  }
  return best;
}

HWND FindMainWindow(const std::string& program, bool fullPathOnly) {
  const uint32_t pid = ProcessIdOfExe(program, fullPathOnly);
  if (pid == 0) return nullptr;
  // The heap allocation keeps the roughly 20 KB of arrays off the stack.
  auto analizer = std::make_unique<TAnalizer>(pid);
  analizer->Collect();
  analizer->Score();
  return analizer->Best();
}

uint32_t ProcessIdByTaskList(const std::string& program) {
  // By full path: a "tasklist.exe" planted beside a downloaded setup must
  // not be the one that runs.
  char dir[MAX_PATH];
  const UINT len = GetSystemDirectoryA(dir, sizeof(dir));
  if (len == 0 || len >= sizeof(dir)) return 0;
  const std::string tool = SetTrailingBackslash(std::string(dir, len), true) + "tasklist.exe";
  std::string output, errors;
  uint32_t exitCode = 0;
  RunAndCapture(tool, "/FO csv", SW_HIDE, nullptr, nullptr, 1, output, errors, exitCode);
  return ProcessIdFromTaskList(output, program);
}

uint32_t ProcessIdByProcessStatus(const std::string& program, bool fullPathOnly) {
  const PsapiApi& api = Psapi();
  if (!api.Ready() || Trim(program).empty()) return 0;
  const std::vector<DWORD> ids = AllProcessIds();
  const std::string programShort = ShortPathOf(program);
  // Ids are examined from the last one returned to the first.
  for (size_t k = ids.size(); k-- > 0;) {
    ScopedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[k]));
    if (!process) continue;
    HMODULE module = nullptr;
    DWORD needed = 0;
    // A one-handle buffer receives only the first module, the process's executable.
    if (!api.enumModules(process.Get(), &module, sizeof(module), &needed) || needed == 0) continue;
    const std::string fullPath = ModulePath(api, process.Get(), module);
    // Full path first, then the base name (unless fullPathOnly), then the short forms of both
    // paths.
    if (!fullPath.empty() && SameTextTrimmed(program, fullPath)) return ids[k];
    if (!fullPathOnly) {
      const std::string baseName = ModuleText(api.baseName, process.Get(), module, 256);
      if (!baseName.empty() && SameTextTrimmed(program, baseName)) return ids[k];
    }
    if (!programShort.empty() && !fullPath.empty()) {
      const std::string moduleShort = ShortPathOf(fullPath);
      if (!moduleShort.empty() && SameTextTrimmed(programShort, moduleShort)) return ids[k];
    }
  }
  return 0;
}

uint32_t ProcessIdBySnapshot(const std::string& program, bool fullPathOnly) {
  if (Trim(program).empty()) return 0;
  const std::string programShort = ShortPathOf(program);
  uint32_t found = 0;
  WalkSnapshot([&](const PROCESSENTRY32& e) {
    const std::string exe = e.szExeFile;
    bool match = SameTextTrimmed(program, exe) ||
                 (!fullPathOnly && SameTextTrimmed(program, ExtractFileName(exe)));
    if (!match && !programShort.empty()) {
      const std::string exeShort = ShortPathOf(exe);
      match = !exeShort.empty() && SameTextTrimmed(programShort, exeShort);
    }
    // The walk does not stop at a match, so the last matching process wins.
    if (match) found = e.th32ProcessID;
    return true;
  });
  return found;
}

uint32_t ProcessIdOfExe(const std::string& program, bool fullPathOnly) {
  // Windows 8 and later also count as NT, so that check must come first.
  if (IsWin8OrLater()) return ProcessIdByTaskList(program);
  if (IsWinNT()) return ProcessIdByProcessStatus(program, fullPathOnly);
  return ProcessIdBySnapshot(program, fullPathOnly);
}

TWindowTable BuildWindowTable() {
  std::vector<std::string> pids, names, classes, handles, threads, titles, visible;
  // A process's name is looked up once per table, not once per window (a
  // lookup takes a snapshot of every process); few processes own windows.
  std::vector<std::pair<DWORD, std::string>> nameOfPid;
  for (HWND window : TopLevelWindows()) {
    DWORD pid = 0;
    const DWORD thread = GetWindowThreadProcessId(window, &pid);
    if (thread == 0) continue; // gone meanwhile
    auto it = std::find_if(nameOfPid.begin(), nameOfPid.end(),
                           [pid](const auto& known) { return known.first == pid; });
    // Each new pid is looked up once and cached, even when its name is empty.
    if (it == nameOfPid.end()) it = nameOfPid.emplace(nameOfPid.end(), pid, SnapshotExeName(pid));
    const std::string& name = it->second;
    if (name.empty()) continue;
    bool known = false;
    // Executable names are compared without regard to case, so a second process of the same
    // program adds no row; the row comes from the first window met.
    for (const std::string& n : names)
      if (SameTextTrimmed(n, name)) {
        known = true;
        break;
      }
    if (known) continue;
    pids.push_back(std::to_string(pid));
    names.push_back(name);
    classes.push_back(WindowClassName(window));
    // The handle is written as a decimal number.
    handles.push_back(std::to_string(reinterpret_cast<uintptr_t>(window)));
    threads.push_back(std::to_string(thread));
    titles.push_back(WindowTextOf(window));
    visible.push_back(IsWindowVisible(window) ? "1" : "0");
  }
  TWindowTable t;
  t.processIds = ListText(pids);
  t.exeNames = ListText(names);
  t.classNames = ListText(classes);
  t.handles = ListText(handles);
  t.threadIds = ListText(threads);
  t.titles = ListText(titles);
  t.visible = ListText(visible);
  return t;
}

std::string ProcessListFromWindows() {
  const TWindowTable t = BuildWindowTable();
  const std::string list = PipeList::JoinPairs(t.exeNames, t.processIds);
  // JoinPairs gives "" when no window yielded a name.
  return list.empty() ? std::string("|") : list;
}

std::string ProcessListPsapi(bool fullPath) {
  std::vector<std::string> items;
  const PsapiApi& api = Psapi();
  for (DWORD pid : AllProcessIds()) {
    std::string name;
    // Id 0 cannot be opened, so it gets a fixed name.
    if (pid == 0) {
      name = "System Idle Process";
    } else {
      ScopedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
      // Processes that cannot be opened for reading are left out of the list.
      if (!process) continue;
      name = ModuleText(api.fileName, process.Get(), nullptr, MAX_PATH);
      if (!fullPath) name = ExtractFileName(name);
    }
    if (!name.empty()) items.push_back(name + "=" + std::to_string(pid));
  }
  return ListText(items);
}

std::string ProcessList(bool fullPath) {
  // On XP the list comes from psapi; on other releases it comes from windows, so a program without
  // a top-level window is missing from it.
  return IsWinXP() ? ProcessListPsapi(fullPath) : ProcessListFromWindows();
}
