// Downloads: the attempts of one transfer, each a request and its answer
// into a sink, with progress, limits, resume and the proxy's sign-in.
#include "net/Http.h"

#include "support/DownloadAbort.h"
#include "net/TransferJob_win.h"
#include "support/BytesRate.h"
#include "support/ProgressListener.h"
#include "support/Utils.h"
#include "support/VDebug.h"

#include <algorithm>
#include <memory>

using namespace netjob;

namespace {

SignIn g_signIn;
TAskSignIn g_askSignIn;

// One download: what the caller asked for, the same in each attempt.
struct Transfer {
  void* showWindow;
  const std::string& url;
  IProgressListener* progress;
  TTransferLimits wanted;
  const TValidators& ifChanged;
};

// Waits for the answer to the job's request: what came of it, with the
// answer's headers, and what the result reports of them.
TAnswerFacts AwaitAnswer(NetJob* job, TTransferWatch& watch, const Transfer& t, Answer& answer,
                         TNetResult& result) {
  TAnswerFacts a;
  a.url = t.url;
  a.conditional = !t.ifChanged.empty();
  a.library = job != nullptr;
  if (!job) return a;
  a.limit = WaitForAnswer(*job, watch, t.progress, a.aborted);
  {
    JobLock lock(*job);
    a.answered = job->answered;
    answer = job->answer;
    if (!a.answered && job->noLibrary) {
      a.library = false;
    } else if (!a.answered && job->openError) {
      result.cause = ReadErrorText(job->openError);
      result.reason = "error " + std::to_string(job->openError);
    }
  }
  a.cause = result.cause;
  a.status = answer.status;
  a.length = answer.length;
  a.htmlBody = IsHtmlText(answer.head);
  result.status = answer.status;
  result.retryAfter = answer.retryAfter;
  result.date = answer.date;
  result.validators = answer.validators;
  return a;
}

// The body, taken from the worker into the sink, with progress, the limits
// and the abort flag.
class Receiver {
public:
  // The bar starts; a resumed file's where the file stands (offset).
  Receiver(NetJob& job, const Transfer& t, IDownloadSink& sink, TTransferWatch& watch,
           TransferFacts& facts, uint64_t length, uint64_t offset)
      : job_(job), t_(t), sink_(sink), watch_(watch), facts_(facts), length_(length), done_(offset),
        block_(DownloadBlockSize(length)), rate_(TBytesRate::ForTotal(length)) {
    stepped_ = offset / block_;
    if (t_.progress) {
      t_.progress->Start(RangeMax(), 1 + stepped_);
      t_.progress->Caption(UrlFileName(t_.url));
    }
  }

  // The body, to its end or a stop; the bytes received, in all.
  uint64_t Run() {
    {
      JobLock lock(job_);
      job_.readBody = true;
    }
    SetEvent(job_.go);
    Loop();
    if (t_.progress) t_.progress->Flush();
    return done_;
  }
  uint32_t Block() const { return block_; }
  uint64_t RangeMax() const { return DownloadRangeMax(length_, block_); }

private:
  void Loop() {
    std::string bytes;
    uint32_t lastLook = GetTickCount();
    for (bool going = true; going;) {
      bool finished, wasFull;
      {
        JobLock lock(job_);
        wasFull = job_.bytes.size() >= kMaxQueued;
        bytes.swap(job_.bytes);
        job_.woken = false;
        finished = job_.finished;
        facts_.readFailed = job_.readFailed;
        facts_.readError = job_.readError;
      }
      if (wasFull) WakeConditionVariable(&job_.room);
      const bool took = !bytes.empty();
      for (size_t at = 0; going && at < bytes.size(); at += kReadSize)
        going = Take(bytes.data() + at, std::min<size_t>(kReadSize, bytes.size() - at));
      bytes.clear();
      if (!going || finished) break;
      const uint32_t now = GetTickCount();
      // While bytes flow the loop does not wait; it still looks for the
      // end of the program, the limits and messages every few ms.
      if ((!took || now - lastLook >= kLookMs) && Stopped()) {
        facts_.aborted = true;
        break;
      }
      facts_.limit = watch_.Check(now);
      if (facts_.limit != TLimitHit::None) break;
      if (took) {
        if (now - lastLook >= kLookMs) lastLook = now;
        Pump(t_.progress);
      } else {
        lastLook = now;
        WaitPumping(job_.wake, t_.progress, watch_.WaitMs(now, kLookMs));
      }
    }
  }

  // What arrived is taken in pieces of one read: the bar steps, and an
  // abort or a limit is seen, as often as when the reads were here.
  bool Take(const char* data, size_t n) {
    const uint32_t now = GetTickCount();
    watch_.Received(now, n);
    done_ += n;
    if (watch_.Check(now) == TLimitHit::TooLarge) {
      facts_.limit = TLimitHit::TooLarge;
      return false;
    }
    if (!sink_.Write(data, n)) {
      facts_.writeFailed = true;
      facts_.writePath = sink_.Where();
      return false;
    }
    if (t_.progress) {
      const int64_t total = length_ == kUnknownLength ? int64_t(done_) : int64_t(length_);
      const std::string text =
          rate_.ProgressText(total, static_cast<int64_t>(done_), static_cast<uint32_t>(n));
      for (const uint64_t due = (done_ + block_ - 1) / block_; stepped_ < due; ++stepped_)
        t_.progress->Step(text);
    }
    if (DownloadAborted()) {
      facts_.aborted = true;
      return false;
    }
    return true;
  }

  NetJob& job_;
  const Transfer& t_;
  IDownloadSink& sink_;
  TTransferWatch& watch_;
  TransferFacts& facts_;
  uint64_t length_, done_, stepped_ = 0;
  uint32_t block_;
  TBytesRate rate_;
};

// Opens the sink for the answer: a resumed partial, or a new file whose
// validator is kept for a later resume. False with startOver when the
// partial is not the answer's file after all.
bool OpenSink(IDownloadSink& sink, const TNetResult& result, uint64_t length, uint32_t dosTime,
              uint64_t resumeAt, bool& startOver) {
  if (resumeAt > 0) {
    startOver = !sink.Resume(length, dosTime, resumeAt);
    return !startOver;
  }
  if (!sink.Open(length, dosTime)) return false;
  // ETag, else the date: what a later range request is made on.
  sink.KeepValidator(result.validators.etag.empty() ? result.validators.lastModified
                                                    : result.validators.etag);
  return true;
}

// The verdict on a received body; a complete one replaces the target.
void Conclude(TNetResult& result, TransferFacts& facts, IDownloadSink& sink, bool opened,
              const TTransferLimits& limits) {
  if (facts.limit != TLimitHit::None)
    facts.limitText = LimitText(facts.limit, limits, facts.received);
  if (opened && !sink.Flush() && !facts.writeFailed) {
    facts.writeFailed = true;
    facts.writePath = sink.Where();
  }
  const TransferVerdict verdict = JudgeTransfer(facts);
  result.fail = verdict.fail;
  result.message = verdict.message;
  if (verdict.complete) {
    result.message = sink.Commit(facts.received, UrlFileName(facts.url));
    if (!result.message.empty()) result.fail = TNetFail::Write;
  }
}

// A failed transfer: its cause, and the sink keeps what a cut left.
void Fail(TNetResult& result, const TransferFacts& facts, IDownloadSink& sink) {
  if (result.cause.empty())
    result.cause = result.fail == TNetFail::Limit  ? facts.limitText
                   : result.fail == TNetFail::Read ? facts.readError
                                                   : NetFailReason(result.fail, 0, facts.status);
  // A cut transfer keeps what arrived, to go on from there.
  if (IsCut(result))
    sink.KeepPartial();
  else
    sink.Discard();
  DebugWriteln({DebugPid(), " HTTP_DownloadFile_Incremental: ", result.message,
                result.reason.empty() ? "" : " (" + result.reason + ")"});
}

// The answer to a range request: the rest (its offset), or the whole file
// (0). False: nothing that fits the partial; ask again without it.
bool JudgeRange(const TAnswerFacts& a, const std::string& contentRange, uint64_t offset,
                uint64_t& length, uint64_t& resumeAt) {
  uint64_t total = 0;
  const std::string pid = DebugPid();
  const TResume how = JudgeResume(a.status, contentRange, offset, total);
  if (how == TResume::Retry) {
    DebugWriteln({pid, " ==== resume refused (HTTP ", std::to_string(a.status), " ", contentRange,
                  "): from the start"});
    return false;
  }
  if (how == TResume::Append) {
    length = total;
    resumeAt = offset;
    DebugWriteln({pid, " ==== resuming at ", std::to_string(offset), " of ", std::to_string(total),
                  ": ", a.url});
  }
  return true;
}

// The limit the answer ran into: the wait's, or a length announced too
// large (an abort takes whatever limit there is).
void NoteLimit(TAnswerFacts& a, TTransferWatch& watch, const TTransferLimits& limits) {
  if (a.answered) watch.Answered(GetTickCount(), a.length);
  const TLimitHit announced = watch.Check(GetTickCount());
  if (a.limit == TLimitHit::None && (a.aborted || announced == TLimitHit::TooLarge))
    a.limit = announced;
  a.limitText = LimitText(a.limit, limits, 0);
}

void LogDownloaded(const TransferFacts& facts, const Receiver& receiver, DWORD startTick) {
  DebugWriteln({DebugPid(), " ==== Downloaded ", facts.url, ": ", std::to_string(facts.received),
                " bytes in blocks of ", std::to_string(receiver.Block()), ", range ",
                std::to_string(receiver.RangeMax()), ", ",
                std::to_string(GetTickCount() - startTick), " ms"});
}

void ShowTransferWindow(void* showWindow) {
  HWND wnd = static_cast<HWND>(showWindow);
  if (reinterpret_cast<uintptr_t>(wnd) > 10) {
    ShowWindow(wnd, SW_SHOW);
    UpdateWindow(wnd);
  }
}

// One request and its answer into the sink. startOver: the partial did not
// fit the answer; ask again without it.
TNetResult DownloadOnce(const Transfer& t, IDownloadSink& sink, bool prime, bool& startOver) {
  TNetResult result;
  const TTransferLimits limits = Effective(t.wanted);
  const DWORD startTick = GetTickCount();
  TTransferWatch watch(limits, startTick);
  // A partial file of a cut transfer: only the rest is asked for, and only
  // if the server's file is still the one it came from.
  uint64_t offset = 0;
  std::string validator;
  const std::string range =
      sink.Partial(offset, validator) ? RangeHeaders(offset, validator) : std::string();
  // Large files are read eight blocks at a time (fewer calls into the
  // library); the bar still moves one step per block.
  JobRef job(Inet().open ? StartJob(JobKind::Get, RequestUrl(t.url), limits, prime, kReadSize,
                                    g_signIn, ConditionalHeaders(t.ifChanged) + range)
                         : nullptr);
  Answer answer;
  TAnswerFacts a = AwaitAnswer(job ? &*job : nullptr, watch, t, answer, result);
  uint64_t resumeAt = 0;
  // No status line is a cut connection; a proxy that wants a sign-in has
  // not answered for the file yet.
  if (a.answered && a.status != 0 && !range.empty() && a.status != 407 &&
      !JudgeRange(a, answer.contentRange, offset, a.length, resumeAt)) {
    startOver = true;
    return result;
  }
  NoteLimit(a, watch, limits);
  TransferFacts facts = FactsOf(a);
  const TransferVerdict verdict = JudgeAnswer(a);
  if (verdict.fail != TNetFail::None) {
    result.fail = verdict.fail;
    result.message = verdict.message;
  } else {
    ShowTransferWindow(t.showWindow);
    const bool opened = OpenSink(sink, result, a.length, answer.dosTime, resumeAt, startOver);
    if (startOver) return result;
    Receiver receiver(*job, t, sink, watch, facts, a.length, resumeAt);
    facts.received = resumeAt;
    if (opened) {
      facts.received = receiver.Run();
    } else {
      facts.writeFailed = true;
      facts.writePath = sink.Where();
    }
    Conclude(result, facts, sink, opened, limits);
    if (result.message.empty()) LogDownloaded(facts, receiver, startTick);
  }
  result.limit = facts.limit;
  if (!result.message.empty()) Fail(result, facts, sink);
  return result;
}

// The proxy's sign-in, asked for on this thread (the window's); refused:
// the proxy refused the last one.
bool AskProxySignIn(const std::string& user, bool refused) {
  if (!g_askSignIn) return false;
  SignIn typed{user, ""};
  if (!g_askSignIn(refused, typed.user, typed.password)) return false;
  g_signIn = typed;
  return true;
}

// No sign-in the proxy took: the result says why.
void SignInFailed(TNetResult& r, const std::string& url, bool signedIn, bool asked) {
  r.fail = signedIn ? TNetFail::ProxyRefused : TNetFail::ProxySignIn;
  r.cause = NetFailReason(r.fail, 0, 407);
  r.message =
      Cat({url, " --- ", r.cause, asked || signedIn ? "" : "; not asked in the background"});
  DebugWriteln({DebugPid(), " HTTP_DownloadFile_Incremental: ", r.message});
}

// A pause that grows before the rest of a cut file is asked for; false
// when the program or the user stopped it.
bool PauseBeforeResume(const Transfer& t, int cut) {
  const uint32_t pause = ResumePauseMs(cut, Effective(t.wanted).resumePauseMs);
  DebugWriteln({DebugPid(), " ==== cut; resuming in ", std::to_string(pause), " ms: ", t.url});
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < pause) {
    WaitPumping(nullptr, t.progress, kLookMs);
    if (Stopped()) return false;
  }
  return true;
}

// The attempts of one download, as NextAttempt says: into the given sink,
// or a file sink for target made afresh for each attempt.
TNetResult Download(const Transfer& t, IDownloadSink* given, const std::string& target, bool prime,
                    int maxCuts) {
  TAttempts so;
  so.maxCuts = maxCuts;
  so.canAsk = static_cast<bool>(g_askSignIn);
  for (;;) {
    std::unique_ptr<TFileSink> file;
    if (!given) file = std::make_unique<TFileSink>(target);
    IDownloadSink& sink = given ? *given : *file;
    const bool signedIn = !g_signIn.user.empty();
    bool startOver = false;
    TNetResult r = DownloadOnce(t, sink, prime, startOver);
    prime = false; // the first request only
    if (startOver) {
      sink.DropPartial();
      continue;
    }
    const TNextAttempt next = NextAttempt(r, so);
    if (r.fail == TNetFail::HttpStatus && r.status == 407) {
      // A sign-in the proxy refused is not sent again.
      const std::string user = g_signIn.user;
      if (signedIn) g_signIn = SignIn();
      if (next == TNextAttempt::AskSignIn && AskProxySignIn(user, signedIn)) {
        ++so.asks;
        continue;
      }
      SignInFailed(r, t.url, signedIn, next == TNextAttempt::AskSignIn);
      return r;
    }
    if (next != TNextAttempt::Resume) return r;
    file.reset();
    if (!PauseBeforeResume(t, so.cuts)) return r;
    ++so.cuts;
  }
}

} // namespace

void SetProxySignIn(TAskSignIn ask) {
  g_askSignIn = std::move(ask);
}

TNetResult HTTP_Download(void* showWindow, const std::string& url, IDownloadSink& sink,
                         IProgressListener* progress, const TTransferLimits& limits, bool prime,
                         const TValidators& ifChanged) {
  const Transfer t{showWindow, url, progress, limits, ifChanged};
  return Download(t, &sink, "", prime, 0);
}

TNetResult HTTP_DownloadFile_Incremental(void* showWindow, const std::string& url,
                                         const std::string& target, IProgressListener* progress,
                                         const TTransferLimits& limits, bool prime) {
  const TValidators none;
  const Transfer t{showWindow, url, progress, limits, none};
  return Download(t, nullptr, target, prime, kResumeAttempts);
}
