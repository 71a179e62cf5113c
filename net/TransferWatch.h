// How long a transfer may take and how much it may bring, and the watch
// that tells when one went past its limits. The clock is a parameter: the
// rules are tested over a fake one.
#pragma once
#include <cstdint>
#include <string>

// Until the server's answer (its status and headers) is there.
constexpr uint32_t kConnectLimitMs = 30000;
// No byte of the body for this long ends the transfer as stalled.
constexpr uint32_t kStallLimitMs = 60000;
// A small file (an INFO or INFORM file) is whole within this time.
constexpr uint32_t kSmallFileTotalMs = 120000;
// The largest INFO and INFORM files taken.
constexpr uint64_t kInfoFileMaxBytes = 64 * 1024;
constexpr uint64_t kInformFileMaxBytes = 1024 * 1024;

struct TTransferLimits {
  uint32_t connectMs = kConnectLimitMs;
  uint32_t stallMs = kStallLimitMs;
  uint32_t totalMs = 0;  // 0: none, while bytes flow
  uint64_t maxBytes = 0; // 0: none
  // The first pause before a cut transfer goes on (it doubles each time).
  uint32_t resumePauseMs = 1000;
};
// A setup: no total time and no size limit, but the stall rule.
TTransferLimits LargeFileLimits();
// A small file: within kSmallFileTotalMs and at most maxBytes.
TTransferLimits SmallFileLimits(uint64_t maxBytes);

// Shorter time limits, for tests: "connect,stall,total[,pause]" in
// milliseconds (the total applies where there is one; pause is the first
// resume pause). False, and limits unchanged, for anything else.
bool ShortenLimits(const std::string& text, TTransferLimits& limits);

enum class TLimitHit {
  None,
  Connect,  // no answer within connectMs
  Stalled,  // no byte for stallMs
  Total,    // not whole within totalMs
  TooLarge, // announced or received more than maxBytes
};

class TTransferWatch {
public:
  TTransferWatch(const TTransferLimits& limits, uint32_t startMs);
  // The answer arrived; its announced length (UINT64_MAX: none).
  void Answered(uint32_t nowMs, uint64_t announced);
  void Received(uint32_t nowMs, uint64_t bytes);
  // The first limit the transfer is past at nowMs (a size first: it is
  // known the moment the bytes are).
  TLimitHit Check(uint32_t nowMs) const;
  // How long the caller may wait before a limit can be hit, at most capMs.
  uint32_t WaitMs(uint32_t nowMs, uint32_t capMs) const;
  uint64_t received() const { return received_; }
  const TTransferLimits& limits() const { return limits_; }

private:
  TTransferLimits limits_;
  uint32_t start_;
  uint32_t lastByte_;
  bool answered_ = false;
  bool tooLarge_ = false;
  uint64_t received_ = 0;
};

// "no answer from the server within 30 s", ...: which limit ended it.
std::string LimitText(TLimitHit hit, const TTransferLimits& limits, uint64_t received);
