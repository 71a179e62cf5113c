// Small builders shared by the package tests: synthetic stub images and
// packages made with the writer.
#pragma once
#include "package/PackageWriter.h"
#include "package/RecordReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fixtures {

// "MZ" at 0, "PE\0\0" at 0x100, zeros elsewhere.
inline std::string MakeStub(size_t size = 0x400) {
  std::string s(size, '\0');
  s[0] = 'M';
  s[1] = 'Z';
  s.replace(0x100, 4, std::string("PE\0\0", 4));
  return s;
}

inline PackFile MemFile(const std::string& name, const std::string& data, uint32_t dosTime = 0) {
  PackFile f;
  f.name = name;
  f.dosTime = dosTime;
  f.content = std::make_shared<MemReadFile>(data);
  return f;
}

inline void PutU32(std::string& s, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    s[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::string U32(uint32_t v) {
  std::string s(4, '\0');
  PutU32(s, 0, v);
  return s;
}

// A stored record: length -n, then the payload as it stands.
inline std::string StoredRecord(const std::string& payload) {
  return U32(static_cast<uint32_t>(-static_cast<int64_t>(payload.size()))) + payload;
}

inline std::string Payload(const std::string& header, const std::string& content) {
  return header + std::string(1, '\0') + content;
}

inline std::string Build(const PackageInput& input, const std::string& stub = MakeStub(),
                         PackageReport* report = nullptr) {
  std::string out;
  const std::string error = BuildPackage(stub, input, out, report);
  EXPECT_EQ(error, "");
  return out;
}

// Everything the records of a file yield, in order.
struct ReadFileEntry {
  RecordHeader header;
  std::string content;
};

class CollectSink : public IRecordSink {
public:
  bool BeginFile(const RecordHeader& h) override {
    files.push_back({h, {}});
    return true;
  }
  bool Data(const char* p, size_t n) override {
    largestChunk = std::max(largestChunk, n);
    files.back().content.append(p, n);
    return true;
  }
  bool EndFile() override {
    ++ended;
    return true;
  }

  std::vector<ReadFileEntry> files;
  size_t largestChunk = 0;
  int ended = 0;
};

// Reads every record from start up to 74 bytes before end.
inline RecordStatus ReadAllRecords(IReadFile& f, int64_t start, int64_t end, CollectSink& sink,
                                   std::vector<RecordResult>* results = nullptr) {
  for (int64_t pos = start; end - pos > 74;) {
    RecordResult r = ReadRecord(f, pos, end, sink);
    if (results) results->push_back(r);
    if (r.status != RecordStatus::Ok) return r.status;
    pos = r.next;
  }
  return RecordStatus::Ok;
}

} // namespace fixtures
