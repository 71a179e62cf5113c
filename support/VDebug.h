// The debug channel: every trace line of the program goes through here and
// reaches the sink in chunks of at most 128 bytes, a chunk ending at each
// line end. Tracing never fails and never shows anything to the user.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// Appends text to the channel buffer (no line end).
void DebugWrite(std::string_view text);
// Appends text and a single line feed, then flushes.
void DebugWriteln(std::string_view text = {});
// One line made of parts, written as they are, without joining them first:
// DebugWriteln({pid, " ==== code=", std::to_string(code)}).
void DebugWriteln(std::initializer_list<std::string_view> parts);
// The decimal id of this process, the first field of entry and agent traces.
std::string DebugPid();

// Where chunks go. The Windows build sends them to the debug viewer window;
// tests and the native build may install their own sink (nullptr = drop).
using DebugSinkFn = void (*)(const char* data, size_t len);
void SetDebugSink(DebugSinkFn sink);
// Puts the built-in sink of this build back.
void ResetDebugSink();

// 0 = viewer window only, 1 = file only, 2 = both, other = neither.
constexpr uint8_t DebugChannelMode = 0;
// The wParam of every message to the viewer.
constexpr uint16_t DebugChannelId = 1;
// The file of the file modes.
constexpr const char* DebugFilePath = "C:\\ProgramData\\_vdebug.txt";

// One report line for a caught exception: " --- " and a bracketed field for
// each non-empty argument.
void LogException(const std::string& method, const std::string& remark, const std::string& errMsg);
std::string ExceptionLine(const std::string& method, const std::string& remark,
                          const std::string& errMsg);
// Writes "[name]  [value]".
void WriteNameValue(const std::string& name, const std::string& value);

// A chunk as stored by the file modes: every line end (CR LF, lone CR, lone
// LF) becomes CR LF.
std::string DebugFileText(const std::string& chunk);

// True when the environment variable "DVX" holds the developer code exactly.
// Worked out once per process.
bool IsDeveloperMode();
// The comparison behind it, for a variable that exists (or not) with a value.
bool IsDeveloperCode(bool exists, const std::string& value);
