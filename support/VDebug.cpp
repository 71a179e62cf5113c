/*
 * Collects trace text in one global buffer under a recursive lock and hands it on at each line end
 * or when the buffer is full. Each chunk goes to the sink, the log file, or both, as
 * DebugChannelMode selects. DebugWriteln holds the lock for the whole line, and DebugWrite takes
 * it again, so a line from another thread never lands between its parts. Other helpers format
 * exception and name-value lines, and IsDeveloperMode caches one environment lookup.
 */
#include "support/VDebug.h"

#include "support/VDebugPlatform.h"
#include "support/Utils.h"
#include "support/PipeList.h"

#include <cstring>

namespace {

constexpr size_t kChannelBufferSize = 128;

// Constant-initialised, so tracing works from any static constructor.
char g_buffer[kChannelBufferSize];
size_t g_used = 0;
DebugSinkFn g_sink = &PlatformDebugSink;

class ChannelLock {
public:
  ChannelLock() { DebugLock(); }
  ~ChannelLock() { DebugUnlock(); }
  ChannelLock(const ChannelLock&) = delete;
  ChannelLock& operator=(const ChannelLock&) = delete;
};

void SendChunk(const char* data, size_t len) {
  if (len == 0) return;
  if (DebugChannelMode == 1 || DebugChannelMode == 2)
    AppendToLogFile(DebugFilePath, DebugFileText(std::string(data, len)));
  // A null sink drops the chunk.
  if ((DebugChannelMode == 0 || DebugChannelMode == 2) && g_sink) g_sink(data, len);
}

// Caller holds the lock. The buffer is emptied before the sink runs, so a
// trace written from inside the sink starts on a clean buffer.
void FlushLocked() {
  char chunk[kChannelBufferSize];
  const size_t len = g_used;
  // The copy on the stack keeps this chunk intact while a nested trace reuses g_buffer.
  std::memcpy(chunk, g_buffer, len);
  g_used = 0;
  SendChunk(chunk, len);
}

} // namespace

void DebugWrite(std::string_view text) {
  ChannelLock lock;
  for (char c : text) {
    // Each store that fills the buffer flushes it at once, so g_used stays below 128 when the next
    // byte is stored.
    g_buffer[g_used++] = c;
    if (c == '\n' || g_used == kChannelBufferSize) FlushLocked();
  }
}

void DebugWriteln(std::string_view text) {
  DebugWriteln({text});
}

void DebugWriteln(std::initializer_list<std::string_view> parts) {
  ChannelLock lock;
  for (std::string_view part : parts)
    DebugWrite(part);
  DebugWrite("\n");
}

std::string DebugPid() {
  return std::to_string(CurrentProcessId());
}

void SetDebugSink(DebugSinkFn sink) {
  ChannelLock lock;
  g_sink = sink;
}

void ResetDebugSink() {
  SetDebugSink(&PlatformDebugSink);
}

std::string ExceptionLine(const std::string& method, const std::string& remark,
                          const std::string& errMsg) {
  // Label i goes with fields[i]. The third field is always empty, so its label never appears.
  static const char* const kLabels = "|Method = |Remark = |SX = |ErrMsg = |";
  const std::string fields[4] = {method, remark, std::string(), errMsg};
  std::string line = " --- ";
  for (int i = 0; i < 4; ++i)
    if (!fields[i].empty()) line += Cat({" [ ", PipeList::Item(kLabels, i), fields[i], " ] "});
  return line;
}

void LogException(const std::string& method, const std::string& remark, const std::string& errMsg) {
  DebugWriteln(ExceptionLine(method, remark, errMsg));
}

void WriteNameValue(const std::string& name, const std::string& value) {
  DebugWriteln({"[", name, "]  [", value, "]"});
}

std::string DebugFileText(const std::string& chunk) {
  std::string out;
  out.reserve(chunk.size() + chunk.size() / 8 + 2);
  for (size_t i = 0; i < chunk.size(); ++i) {
    const char c = chunk[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      // A CR LF pair counts as one line end: "a\r\nb\rc\n" becomes "a\r\nb\r\nc\r\n".
      if (c == '\r' && i + 1 < chunk.size() && chunk[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

bool IsDeveloperCode(bool exists, const std::string& value) {
  return exists && value == "582";
}

bool IsDeveloperMode() {
  // 255 = not yet known; the environment is read once per process.
  static unsigned char cache = 255;
  if (cache == 255) {
    std::string value;
    const bool exists = ReadEnvironment("DVX", value);
    // The cached value is either 0 or 1, so the lookup never runs again.
    cache = IsDeveloperCode(exists, value) ? 1 : 0;
  }
  return cache == 1;
}
