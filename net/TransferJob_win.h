// A transfer's job: the worker thread that makes the blocking calls into
// the internet library, and what it shares with the thread that waits for
// it (which keeps pumping its messages and the limits).
#pragma once
#include "net/Http.h"
#include "net/WinInet_win.h"

#include <string>

class IProgressListener;

namespace netjob {

// A proxy's sign-in, as the user typed it: for this process only.
struct SignIn {
  std::string user, password;
};

// --- Transfers on a worker thread ----------------------------------------
//
// The worker makes the blocking calls and only moves bytes: the thread that
// waits for it keeps pumping its messages, writes the body where it goes,
// shows progress and keeps the limits. Giving up never waits for the
// worker: Windows ends a blocking call when its handle is closed, Wine does
// not, and then the call ends on the worker's own thread when the server
// lets it.

enum class JobKind { Get, Size };

// The answer's status and headers, as the worker read them.
struct Answer {
  DWORD status = 0;
  uint64_t length = kUnknownLength;
  uint32_t dosTime = 0;
  std::string head; // the start of an error page
  std::string retryAfter, date, contentRange;
  TValidators validators;
};

// What the worker and the waiting thread share. Each holds a reference; the
// last one out frees it, so a worker that wakes late writes nowhere but
// here.
//
// Every internet handle the worker opens is held here, and only the worker
// closes one, with a single exception: a cancel closes the handle whose
// call is running (Windows ends a blocking call that way). The worker opens
// one chain at a time (internet, connection, request) and calls only on
// the deepest handle, so that close takes no handle the worker still
// holds; a handle a cancelled call returns went with its parent. The
// library hands a freed handle number out again: a late worker must never
// close or use one it no longer owns.
struct NetJob {
  LONG refs = 2;
  CRITICAL_SECTION cs;
  HANDLE wake = nullptr;                             // auto reset: the worker has news
  HANDLE go = nullptr;                               // manual reset: read the body, or stop
  CONDITION_VARIABLE room = CONDITION_VARIABLE_INIT; // the waiter took the bytes
  // Set before the worker starts.
  JobKind kind = JobKind::Get;
  std::string url;
  TTransferLimits limits;
  bool prime = false;
  std::string headers; // of the request
  SignIn signIn;
  DWORD readSize = 8192;
  // Under cs from here on.
  bool cancel = false;
  bool cutInCall = false; // the cancel closes the handle of a running call, cut
  bool cutClosed = false;
  HINTERNET cut = nullptr;
  CONDITION_VARIABLE closed = CONDITION_VARIABLE_INIT; // cut is closed
  bool readBody = false;
  HINTERNET inet = nullptr, conn = nullptr, req = nullptr;
  HINTERNET inCall = nullptr; // the handle of the library call running
  bool answered = false;
  bool finished = false;
  bool noLibrary = false;
  DWORD openError = 0;
  Answer answer;
  std::string bytes;  // received, not taken yet
  bool woken = false; // the waiter was told of them
  bool readFailed = false;
  std::string readError;
  int64_t size = -1; // JobKind::Size

  NetJob() {
    InitializeCriticalSection(&cs);
    wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  ~NetJob() {
    for (HANDLE h : {wake, go})
      if (h) CloseHandle(h);
    DeleteCriticalSection(&cs);
  }
  NetJob(const NetJob&) = delete;
  NetJob& operator=(const NetJob&) = delete;
};

using Slot = HINTERNET NetJob::*;

// At most this much waits for the waiting thread: a fast server and a slow
// disk never fill memory.
constexpr size_t kMaxQueued = 256 * 1024;
// A stream at full speed wakes the waiter once this much is there.
constexpr size_t kWakeBytes = 128 * 1024;

class JobLock {
public:
  explicit JobLock(NetJob& j) : cs_(j.cs) { EnterCriticalSection(&cs_); }
  ~JobLock() { LeaveCriticalSection(&cs_); }
  JobLock(const JobLock&) = delete;
  JobLock& operator=(const JobLock&) = delete;

private:
  CRITICAL_SECTION& cs_;
};

// Bytes per first read: eight blocks of the largest size (NextReadSize
// makes them larger while the stream keeps up).
constexpr DWORD kReadSize = 8 * 8192;

// How often the waiter looks at the abort flag, at most.
constexpr uint32_t kLookMs = 50;

// Workers that have not ended: the library stays loaded while one may
// still be inside it.
extern volatile LONG g_liveWorkers;

void Release(NetJob* j);
void Report(NetJob& j);
void CloseInet(HINTERNET h);
// The waiter gives up: the handle of a running call is closed (Windows
// cancels the call that way); the worker stops before its next call and
// closes the rest.
void Cancel(NetJob& j);
// The worker thread.
DWORD WINAPI JobProc(void* param);

// The limits in force: the caller's, or shorter ones a test asked for.
TTransferLimits Effective(TTransferLimits limits);
// A started job; nullptr when no thread could be made.
NetJob* StartJob(JobKind kind, const std::string& url, const TTransferLimits& limits, bool prime,
                 DWORD readSize, const SignIn& signIn, const std::string& headers = "");

// The waiting thread's reference.
class JobRef {
public:
  explicit JobRef(NetJob* j) : j_(j) {}
  ~JobRef() {
    if (!j_) return;
    Cancel(*j_);
    Release(j_);
  }
  JobRef(const JobRef&) = delete;
  JobRef& operator=(const JobRef&) = delete;
  NetJob* operator->() const { return j_; }
  NetJob& operator*() const { return *j_; }
  explicit operator bool() const { return j_ != nullptr; }

private:
  NetJob* j_;
};

// Dispatches the thread's pending messages (at most every few ms), through
// the progress listener when there is one.
void Pump(IProgressListener* progress);
// Waits for at most ms (or until wake, when given, is set), then pumps.
void WaitPumping(HANDLE wake, IProgressListener* progress, uint32_t ms);
// The abort flag, or the end of the program: a quit posted while a
// transfer waits is put back for the main loop, which only gets it once
// the transfer has ended.
bool Stopped();
// Waits until the worker answered (or finished). The limit that ended the
// wait, TLimitHit::None otherwise; aborted when the flag was set.
TLimitHit WaitForAnswer(NetJob& j, TTransferWatch& watch, IProgressListener* progress,
                        bool& aborted);

} // namespace netjob
