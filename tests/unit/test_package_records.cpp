/*
 * Exercises ReadRecord, which reads one length-prefixed record from a file and hands any file it
 * holds to a sink, over records built in memory. Fixture helpers build payloads and stored
 * records, and Compressed wraps a payload in a zlib stream behind the same 32-bit length prefix.
 * The tests check which header names are refused, how header parts are split, that damaged or
 * mis-sized streams come back Corrupt without ending a file, that inflation hands out data in
 * chunks of at most 64 KiB, and that a sink returning false stops the read.
 */
#include "package/RecordReader.h"
#include "unit/package_fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace fixtures;

namespace {

// Compresses at level 9 into a buffer sized by compressBound, then shrinks it to the length
// compress2 wrote back.
std::string Compressed(const std::string& payload) {
  uLongf len = compressBound(static_cast<uLong>(payload.size()));
  std::string out(len, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &len,
                      reinterpret_cast<const Bytef*>(payload.data()),
                      static_cast<uLong>(payload.size()), 9),
            Z_OK);
  out.resize(len);
  // The prefix counts only the compressed bytes and not itself, which is why the damage tests
  // below rewrite it as size() - 4.
  return U32(static_cast<uint32_t>(out.size())) + out;
}

RecordResult ReadOne(const std::string& record, CollectSink& sink) {
  MemReadFile f(record);
  // The end passed is the record's own end, so a prefix claiming more bytes than the string holds
  // reads past that end.
  return ReadRecord(f, 0, static_cast<int64_t>(record.size()), sink);
}

TEST(PackageRecords, NamesThatLeaveTheFolderAreRefused) {
  // Each name either reaches outside the folder, names a drive or a share, or is empty or a dot
  // entry once everything from '*' on is cut off; each is tried both stored and compressed.
  const char* refused[] = {"..\\x.txt", "../x.txt", "sub/x.txt", "C:x.txt", "\\\\srv\\x",
                           ".",         "..",       "..*args",   "",        "*args"};
  for (const char* name : refused) {
    const std::string payload = Payload(std::string("|") + name + "|0|", "data");
    for (const std::string& record : {StoredRecord(payload), Compressed(payload)}) {
      CollectSink sink;
      const RecordResult r = ReadOne(record, sink);
      EXPECT_EQ(r.status, RecordStatus::Corrupt) << name;
      EXPECT_TRUE(sink.files.empty()) << name;
    }
  }
  // After '*' anything may follow, slashes and a drive letter included, because only the part
  // before it is the name; "a..b" passes because inner dots make no dot entry.
  const char* accepted[] = {"x.txt", "a..b", "Engine.exe*", "Engine.exe*/a ..\\b c:"};
  for (const char* name : accepted) {
    CollectSink sink;
    const RecordResult r =
        ReadOne(StoredRecord(Payload(std::string("|") + name + "|1248103133|", "data")), sink);
    EXPECT_EQ(r.status, RecordStatus::Ok) << name;
    ASSERT_EQ(sink.files.size(), 1u) << name;
    EXPECT_EQ(sink.files[0].header.dosTime, 1248103133u);
    EXPECT_EQ(sink.files[0].content, "data");
    // ended counts finished files: one here.
    EXPECT_EQ(sink.ended, 1);
  }
}

TEST(PackageRecords, HeaderParts) {
  RecordHeader h;
  // The first '*' splits the name item: name takes what precedes it, launchArgs all that follows
  // with later '*' kept, and nameItem keeps the whole item.
  ASSERT_TRUE(ParseRecordHeader("|Engine.exe*/q x*y|1248103133|", h));
  EXPECT_EQ(h.name, "Engine.exe");
  EXPECT_EQ(h.nameItem, "Engine.exe*/q x*y");
  EXPECT_TRUE(h.launch);
  EXPECT_EQ(h.launchArgs, "/q x*y");
  EXPECT_EQ(FormatDosTime(h.dosTime), "2017-03-04 17:22:58");
  // A time that is not a number leaves the time alone.
  ASSERT_TRUE(ParseRecordHeader("|a.txt|soon|", h));
  // h held a time and a launch target from the parse above, yet both the word and the negative
  // number end with dosTime 0 and launch false.
  EXPECT_EQ(h.dosTime, 0u);
  EXPECT_FALSE(h.launch);
  ASSERT_TRUE(ParseRecordHeader("|a.txt|-5|", h));
  EXPECT_EQ(h.dosTime, 0u);
}

TEST(PackageRecords, DamagedStreamsAreCorrupt) {
  const std::string payload = Payload("|a.txt|0|", std::string(5000, 'a') + "tail");
  const std::string good = Compressed(payload);
  {
    CollectSink sink;
    ASSERT_EQ(ReadOne(good, sink).status, RecordStatus::Ok);
    EXPECT_EQ(sink.files.at(0).content, std::string(5000, 'a') + "tail");
  }
  std::string flipped = good;
  // The middle byte lies in the zlib stream, well past the 4-byte prefix.
  flipped[good.size() / 2] ^= 0x55;
  std::string truncated = good.substr(0, good.size() - 6);
  // Each damaged copy gets a prefix rewritten to match its new length, so only the stream itself
  // is wrong; pastEnd claims 4 bytes more than exist.
  PutU32(truncated, 0, static_cast<uint32_t>(truncated.size() - 4));
  std::string trailing = good + "xx";
  PutU32(trailing, 0, static_cast<uint32_t>(trailing.size() - 4));
  std::string pastEnd = good;
  PutU32(pastEnd, 0, static_cast<uint32_t>(good.size()));
  std::string hugeStored = good;
  PutU32(hugeStored, 0, 0x80000000u);
  for (const std::string* record : {&flipped, &truncated, &trailing, &pastEnd, &hugeStored}) {
    CollectSink sink;
    const RecordResult r = ReadOne(*record, sink);
    EXPECT_EQ(r.status, RecordStatus::Corrupt) << r.error;
    // No damaged record completes a file.
    EXPECT_EQ(sink.ended, 0);
  }
}

TEST(PackageRecords, PayloadsWithoutFile) {
  CollectSink sink;
  // No NUL at all, an empty header, an empty stored record.
  for (const std::string& record :
       {StoredRecord("no header here"), StoredRecord(Payload("", "content")), U32(0)}) {
    const RecordResult r = ReadOne(record, sink);
    EXPECT_EQ(r.status, RecordStatus::Ok);
    EXPECT_FALSE(r.hasFile);
    // next is the offset just past the record, here its full size since it starts at 0.
    EXPECT_EQ(r.next, static_cast<int64_t>(record.size()));
  }
  EXPECT_TRUE(sink.files.empty());
}

TEST(PackageRecords, InflatesInBoundedChunks) {
  // 24 MiB of content from a record of a few dozen KiB.
  const size_t size = 24u << 20;
  std::string content(size, '\0');
  // A last non-zero byte shows that all content arrived, not only its length.
  content[size - 1] = 'z';
  const std::string record = Compressed(Payload("|big.bin|0|", content));
  content.clear();
  CollectSink sink;
  const RecordResult r = ReadOne(record, sink);
  ASSERT_EQ(r.status, RecordStatus::Ok);
  EXPECT_TRUE(r.compressed);
  ASSERT_EQ(sink.files.size(), 1u);
  EXPECT_EQ(sink.files[0].content.size(), size);
  EXPECT_EQ(sink.files[0].content.back(), 'z');
  // No single Data call got more than 64 KiB.
  EXPECT_LE(sink.largestChunk, 65536u);
}

TEST(PackageRecords, SinkCanStopReading) {
  class Refuse : public CollectSink {
  public:
    // Returning false from Data turns the read into SinkFailed.
    bool Data(const char*, size_t) override { return false; }
  } sink;
  const RecordResult r = ReadOne(StoredRecord(Payload("|a.txt|0|", "x")), sink);
  EXPECT_EQ(r.status, RecordStatus::SinkFailed);
}

} // namespace
