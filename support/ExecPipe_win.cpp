#include "support/ExecPipe.h"

#include "support/Process.h"
#include "support/ScopedHandle.h"
#include "support/Utils.h"

#include <windows.h>

#include <shellapi.h>

namespace {

constexpr DWORD ChunkSize = 30000;
// Room for a whole task list, so a short-lived child rarely waits for us.
constexpr DWORD PipeSize = 65536;
constexpr size_t MaxCommandLine = 32766;

struct Pipe {
  ScopedHandle read;
  ScopedHandle write;
  bool Create(DWORD size, bool childReads) {
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &sa, size)) return false;
    read.Reset(r);
    write.Reset(w);
    // Only the child's end is inherited; our end stays ours.
    SetHandleInformation(childReads ? w : r, HANDLE_FLAG_INHERIT, 0);
    return true;
  }
};

// Reads what the pipe holds, up to one chunk; true when more is left.
bool ReadPipeChunk(HANDLE pipe, std::string& collected, bool& abort, TPipeLineProc lineProc,
                   void* userData) {
  DWORD available = 0;
  if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0)
    return false;
  std::string text(available < ChunkSize ? available : ChunkSize, '\0');
  DWORD got = 0;
  if (!ReadFile(pipe, text.data(), static_cast<DWORD>(text.size()), &got, nullptr) || got == 0)
    return false;
  text.resize(got);
  // Console programs write in the OEM code page.
  OemToCharBuffA(text.data(), text.data(), got);
  collected += text;
  if (lineProc) lineProc(userData, text, abort);
  return available > got;
}

} // namespace

bool RunAndCapture(const std::string& program, const std::string& parameters, int showMode,
                   TPipeLineProc lineProc, void* userData, uint32_t finalWaitMs,
                   std::string& output, std::string& errors, uint32_t& exitCode) {
  const std::string commandLine = BuildCommandLine(program, parameters);
  output.clear();
  errors.clear();

  Pipe in, out, err;
  if (!in.Create(0, true) || !out.Create(PipeSize, false) || !err.Create(PipeSize, false))
    return false;

  const TStdHandles handles{in.read.Get(), out.write.Get(), err.write.Get()};
  ScopedHandle process;
  const bool started =
      commandLine.size() <= MaxCommandLine &&
      StartProgram("", commandLine, showMode, &process, &handles, IDLE_PRIORITY_CLASS);
  if (!started) {
    exitCode = 21;
    errors = commandLine.size() > MaxCommandLine
                 ? std::string("Command line is too long")
                 : commandLine.substr(0, 256) + " --- " + LastErrorText();
    if (lineProc) {
      bool ignored = false;
      lineProc(userData, errors + "\r\n", ignored);
    }
    return false;
  }
  // Nothing is ever written to the child: a child that reads its input sees
  // the end at once instead of waiting forever.
  in.write.Reset(nullptr);

  DWORD slice = lineProc ? 1 : 100;
  bool abort = false;
  DWORD code = STILL_ACTIVE;
  for (;;) {
    if (!output.empty() && slice > 10) slice = slice > 20 ? slice - 10 : 10;
    WaitForSingleObject(process.Get(), slice);
    const bool moreOut = ReadPipeChunk(out.read.Get(), output, abort, lineProc, userData);
    const bool moreErr = ReadPipeChunk(err.read.Get(), errors, abort, lineProc, userData);
    if (abort) TerminateProcess(process.Get(), 255);
    GetExitCodeProcess(process.Get(), &code);
    // Whether the child runs is asked of the process itself: a child may
    // well end with the code that otherwise means "still active".
    const bool running = WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT;
    if (!running && !moreOut && !moreErr) break;
  }
  GetExitCodeProcess(process.Get(), &code);

  WaitPumping(0, finalWaitMs);
  // What came in after the last pass; the pipe may hold more than a chunk.
  for (int i = 0; i < 1000 && ReadPipeChunk(out.read.Get(), output, abort, lineProc, userData);
       ++i) {
  }
  for (int i = 0; i < 1000 && ReadPipeChunk(err.read.Get(), errors, abort, lineProc, userData);
       ++i) {
  }
  exitCode = code;
  return code == 0;
}

bool OpenWithShell(const std::string& fileOrAddress, const std::string& parameters, int showMode) {
  HINSTANCE r = ShellExecuteA(GetDesktopWindow(), nullptr, fileOrAddress.c_str(),
                              parameters.empty() ? nullptr : parameters.c_str(), nullptr, showMode);
  return reinterpret_cast<INT_PTR>(r) > 32;
}
