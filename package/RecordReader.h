// File records of a package: a signed 32-bit length L, then |L| bytes; a
// zlib stream when L > 0, stored bytes otherwise. The payload is the header
// "|name|dostime|", one NUL byte, then the file content.
//
// Records are inflated in a stream into a sink, so memory stays bounded
// whatever a record inflates to.
#pragma once
#include "package/ReadFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct RecordHeader {
  std::string header;     // the whole header text as stored
  std::string nameItem;   // item 0, launch arguments included
  std::string name;       // plain file name (before any "*")
  uint32_t dosTime = 0;   // packed date (high 16 bits) and time; 0 = leave the time
  bool launch = false;    // item 0 held "*": this file is the launch target
  std::string launchArgs; // text after the first "*" of item 0
};

// Receives the files of the records as they are read.
class IRecordSink {
public:
  virtual ~IRecordSink() = default;
  // A record with a file starts. False stops reading (sink failure).
  virtual bool BeginFile(const RecordHeader& h) = 0;
  virtual bool Data(const char* data, size_t n) = 0;
  virtual bool EndFile() = 0;
  // Called after every piece read from the package (at most 64 KiB), so a
  // window can pump its messages or show progress. False stops reading.
  virtual bool Progress(int64_t /*bytesRead*/) { return true; }
};

enum class RecordStatus {
  Ok,
  Corrupt,    // bad length, bad zlib stream, refused file name: the package is damaged
  SinkFailed, // the sink returned false
};

struct RecordResult {
  RecordStatus status = RecordStatus::Ok;
  int64_t next = 0;       // position after the record
  int64_t packedSize = 0; // |L|
  bool compressed = false;
  bool hasFile = false; // false: empty header, the record carries no file
  std::string error;    // what was wrong, for Corrupt
};

// A record name is a plain file name that Windows writes as it stands: 1 to
// 255 bytes, not "." or "..", no control byte nor any of <>:"/\|?*, not
// ending in a dot or blank (Windows strips them: "a.exe " lands on "a.exe"),
// not a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension).
// The builder refuses what the reader refuses: one rule for both.
bool IsPlainFileName(const std::string& name);

// Splits a record header into its parts. False when the name is refused.
bool ParseRecordHeader(const std::string& header, RecordHeader& out);

// Reads the record at pos, which must end at or before end. Unless the result
// is Ok, EndFile was not called and a begun file is incomplete.
RecordResult ReadRecord(IReadFile& f, int64_t pos, int64_t end, IRecordSink& sink);

// Formats a packed DOS date-time as "YYYY-MM-DD hh:mm:ss".
std::string FormatDosTime(uint32_t dosTime);
