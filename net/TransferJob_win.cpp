// The job of a transfer: started, waited for and given up by the calling
// thread.
#include "net/TransferJob_win.h"

#include "support/DownloadAbort.h"
#include "support/Process.h"
#include "support/ProgressListener.h"
#include "support/Utils.h"
#include "support/VDebug.h"
#include "support/VDebugPlatform.h"

namespace netjob {

volatile LONG g_liveWorkers = 0;

void Release(NetJob* j) {
  if (InterlockedDecrement(&j->refs) == 0) delete j;
}

void CloseInet(HINTERNET h) {
  if (h && Inet().closeHandle) Inet().closeHandle(h);
}

DWORD WINAPI CloseProc(void* param) {
  NetJob* j = static_cast<NetJob*>(param);
  CloseInet(j->cut);
  {
    JobLock lock(*j);
    j->cutClosed = true;
  }
  WakeAllConditionVariable(&j->closed);
  Release(j);
  InterlockedDecrement(&g_liveWorkers);
  return 0;
}

// Closing a request can take long: the library may first read what is left
// of the body (Wine does, even 200 MB of it), and Wine closes a handle only
// once its call returned. It is done on a thread of its own, never on the
// thread that gave up waiting.
void CloseLater(NetJob& j) {
  InterlockedIncrement(&g_liveWorkers);
  InterlockedIncrement(&j.refs);
  HANDLE t =
      CreateThread(nullptr, 64 * 1024, &CloseProc, &j, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (t) {
    CloseHandle(t);
    return;
  }
  CloseProc(&j);
}

void Cancel(NetJob& j) {
  bool cut;
  {
    JobLock lock(j);
    if (j.cancel) return;
    j.cancel = true;
    j.cut = j.inCall;
    j.inCall = nullptr;
    j.cutInCall = j.cut != nullptr;
    for (Slot slot : {&NetJob::req, &NetJob::conn, &NetJob::inet})
      if (j.*slot == j.cut) j.*slot = nullptr;
    cut = j.cutInCall;
  }
  SetEvent(j.go);
  WakeAllConditionVariable(&j.room);
  if (cut) CloseLater(j);
}

void Report(NetJob& j) {
  SetEvent(j.wake);
}

TTransferLimits Effective(TTransferLimits limits) {
  std::string text;
  if (ReadEnvironment("VELSTUB_NET_LIMITS", text)) ShortenLimits(text, limits);
  return limits;
}

NetJob* StartJob(JobKind kind, const std::string& url, const TTransferLimits& limits, bool prime,
                 DWORD readSize, const SignIn& signIn, const std::string& headers) {
  Inet(); // bound here, on the calling thread, once
  NetJob* j = new NetJob;
  j->kind = kind;
  j->url = url;
  j->limits = limits;
  j->prime = prime;
  j->headers = headers;
  j->signIn = signIn;
  j->readSize = readSize;
  // A small stack: a worker left behind on a stalled call costs little.
  InterlockedIncrement(&g_liveWorkers);
  HANDLE t = j->wake && j->go ? CreateThread(nullptr, 256 * 1024, &JobProc, j,
                                             STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr)
                              : nullptr;
  if (!t) {
    InterlockedDecrement(&g_liveWorkers);
    delete j;
    return nullptr;
  }
  CloseHandle(t);
  return j;
}

void Pump(IProgressListener* progress) {
  if (progress)
    progress->Pump();
  else
    PumpMessagesThrottled();
}

void WaitPumping(HANDLE wake, IProgressListener* progress, uint32_t ms) {
  MsgWaitForMultipleObjects(wake ? 1 : 0, &wake, FALSE, ms, QS_ALLINPUT);
  Pump(progress);
}

bool Stopped() {
  MSG m;
  return DownloadAborted() || PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE);
}

TLimitHit WaitForAnswer(NetJob& j, TTransferWatch& watch, IProgressListener* progress,
                        bool& aborted) {
  for (;;) {
    {
      JobLock lock(j);
      if (j.answered || j.finished) return TLimitHit::None;
    }
    if (Stopped()) {
      aborted = true;
      return TLimitHit::None;
    }
    const uint32_t now = GetTickCount();
    const TLimitHit hit = watch.Check(now);
    if (hit != TLimitHit::None) return hit;
    WaitPumping(j.wake, progress, watch.WaitMs(now, kLookMs));
  }
}

} // namespace netjob

using namespace netjob;

int64_t HTTP_GetFileSize(const std::string& url) {
  const TTransferLimits limits = Effective(LargeFileLimits());
  JobRef job(StartJob(JobKind::Size, url, limits, false, 0, SignIn()));
  int64_t size = -1;
  if (job) {
    TTransferWatch watch(limits, GetTickCount());
    bool aborted = false;
    const TLimitHit hit = WaitForAnswer(*job, watch, nullptr, aborted);
    JobLock lock(*job);
    if (job->answered) size = job->size;
    if (hit != TLimitHit::None)
      DebugWriteln({"HTTP_GetFileSize: ", LimitText(hit, limits, 0), "  ", url});
  }
  DebugWriteln({"HTTP_GetFileSize=", std::to_string(size), "  ", url});
  return size;
}

bool TransferWorkersRunning() {
  return g_liveWorkers > 0;
}
