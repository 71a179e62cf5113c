/*
 * Builds the limits for a transfer, optionally shortens them from text, and uses TTransferWatch to
 * judge a transfer against them. The watch is told when the answer arrives and when bytes arrive.
 * Check names the first limit passed, WaitMs says how long the waiter may sleep before that could
 * change, and LimitText words the limit that ended a transfer.
 */
#include "net/TransferWatch.h"

#include "support/Utils.h"

#include <algorithm>

TTransferLimits LargeFileLimits() {
  return {};
}

TTransferLimits SmallFileLimits(uint64_t maxBytes) {
  TTransferLimits limits;
  limits.totalMs = kSmallFileTotalMs;
  limits.maxBytes = maxBytes;
  return limits;
}

bool ShortenLimits(const std::string& text, TTransferLimits& limits) {
  uint32_t v[4] = {};
  size_t at = 0;
  const size_t fields = static_cast<size_t>(std::count(text.begin(), text.end(), ',')) + 1;
  if (fields != 3 && fields != 4) return false;
  // Every field must be 1 to 9 digits and nonzero, else false. The limits are written only after
  // all fields pass, so a bad string changes nothing.
  for (size_t n = 0; n < fields; ++n) {
    uint32_t& value = v[n];
    const size_t end = std::min(text.find(',', at), text.size());
    // Nine digits keep a value below 10^9, which fits in uint32_t.
    if (end == at || end - at > 9) return false;
    for (size_t i = at; i < end; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    if (value == 0) return false;
    at = end + 1;
  }
  if (at != text.size() + 1) return false;
  limits.connectMs = v[0];
  limits.stallMs = v[1];
  // The total only replaces a total already set, so LargeFileLimits keeps having none.
  if (limits.totalMs != 0) limits.totalMs = v[2];
  if (fields == 4) limits.resumePauseMs = v[3];
  return true;
}

TTransferWatch::TTransferWatch(const TTransferLimits& limits, uint32_t startMs)
    : limits_(limits), start_(startMs), lastByte_(startMs) {}

void TTransferWatch::Answered(uint32_t nowMs, uint64_t announced) {
  answered_ = true;
  lastByte_ = nowMs;
  // For example, with maxBytes 65536 an announced 70000 marks the transfer too large before any
  // byte arrives.
  if (limits_.maxBytes != 0 && announced != UINT64_MAX && announced > limits_.maxBytes)
    tooLarge_ = true;
}

void TTransferWatch::Received(uint32_t nowMs, uint64_t bytes) {
  received_ += bytes;
  // An empty read adds nothing and does not restart the stall clock.
  if (bytes > 0) lastByte_ = nowMs;
  if (limits_.maxBytes != 0 && received_ > limits_.maxBytes) tooLarge_ = true;
}

TLimitHit TTransferWatch::Check(uint32_t nowMs) const {
  // Tick arithmetic is modulo 2^32: it holds across the counter's wrap.
  if (tooLarge_) return TLimitHit::TooLarge;
  if (limits_.totalMs != 0 && nowMs - start_ >= limits_.totalMs) return TLimitHit::Total;
  // Before the answer only the connect limit counts. After it, the stall is measured from the last
  // byte, or from the answer.
  if (!answered_) return nowMs - start_ >= limits_.connectMs ? TLimitHit::Connect : TLimitHit::None;
  return nowMs - lastByte_ >= limits_.stallMs ? TLimitHit::Stalled : TLimitHit::None;
}

uint32_t TTransferWatch::WaitMs(uint32_t nowMs, uint32_t capMs) const {
  const auto left = [&](uint32_t from, uint32_t limit) {
    const uint32_t spent = nowMs - from;
    // For example, with stallMs 60000 and 59980 spent, 20 is left, so a cap of 50 gives a wait of
    // 20.
    return spent >= limit ? 0u : limit - spent;
  };
  uint32_t wait = capMs;
  if (limits_.totalMs != 0) wait = std::min(wait, left(start_, limits_.totalMs));
  wait = std::min(wait,
                  answered_ ? left(lastByte_, limits_.stallMs) : left(start_, limits_.connectMs));
  return wait;
}

std::string LimitText(TLimitHit hit, const TTransferLimits& limits, uint64_t received) {
  const auto seconds = [](uint32_t ms) {
    // 30000 gives "30 s"; 1500 gives "1500 ms".
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
  };
  switch (hit) {
  case TLimitHit::None:
    return "";
  case TLimitHit::Connect:
    return "no answer from the server within " + seconds(limits.connectMs) + " (connect limit)";
  case TLimitHit::Stalled:
    return Cat({"no data for ", seconds(limits.stallMs), " after ", std::to_string(received),
                " bytes (stall limit)"});
  case TLimitHit::Total:
    return Cat({"not complete within ", seconds(limits.totalMs), " after ",
                std::to_string(received), " bytes (time limit)"});
  case TLimitHit::TooLarge:
    return "larger than " + std::to_string(limits.maxBytes) + " bytes (size limit)";
  }
  return "";
}
