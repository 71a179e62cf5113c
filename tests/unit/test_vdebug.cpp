/*
 * Checks the debug trace channel: traced text is buffered and handed to a replaceable sink in
 * chunks of at most 128 bytes. Each chunk ends at a line feed or a full buffer and is never empty.
 * It also checks the exception and name/value line formats, the CR LF conversion for the debug
 * file, the developer-code check and the process id text.
 */
#include "support/VDebug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each chunk the sink received, in order; it is cleared after SetUp flushes the buffer.
std::vector<std::string> g_chunks;
// When set, the sink traces one more line from inside its own call and clears the flag, so this
// happens only once.
bool g_traceFromSink = false;

void CaptureSink(const char* data, size_t len) {
  g_chunks.emplace_back(data, len);
  // A viewer message handler may trace again while its chunk is out.
  if (g_traceFromSink) {
    g_traceFromSink = false;
    DebugWriteln("inner");
  }
}

class DebugChannel : public ::testing::Test {
protected:
  void SetUp() override {
    DebugWriteln(); // leave nothing of earlier traces in the buffer
    g_chunks.clear();
    SetDebugSink(&CaptureSink);
  }
  void TearDown() override { ResetDebugSink(); }
};

TEST_F(DebugChannel, LongLineArrivesInChunksOf128) {
  const std::string line(300, 'a');
  DebugWriteln(line);
  // 300 bytes are 128 + 128 + 44, and the line feed goes out with the last part.
  ASSERT_EQ(g_chunks.size(), 3u);
  EXPECT_EQ(g_chunks[0], std::string(128, 'a'));
  EXPECT_EQ(g_chunks[1], std::string(128, 'a'));
  EXPECT_EQ(g_chunks[2], std::string(44, 'a') + "\n");
}

TEST_F(DebugChannel, ChunkEndsAtEachLineEndAndNeverEmpty) {
  DebugWrite("ab");
  DebugWrite(std::to_string(12));
  // Without a line feed, nothing has reached the sink yet.
  EXPECT_TRUE(g_chunks.empty());
  DebugWriteln("c");
  DebugWrite("x\ny");
  DebugWriteln();
  // Exactly full at the line feed: one chunk, no empty one after it.
  DebugWriteln(std::string(127, 'b'));
  // Full before the line feed: the line feed comes alone.
  DebugWriteln(std::string(128, 'c'));
  const std::vector<std::string> expected = {
      "ab12c\n", "x\n", "y\n", std::string(127, 'b') + "\n", std::string(128, 'c'), "\n"};
  EXPECT_EQ(g_chunks, expected);
}

TEST_F(DebugChannel, LineInPartsIsTheJoinedLine) {
  // Chunks are cut by the line's bytes, not by its parts; one line feed.
  const std::string middle(200, 'x');
  DebugWriteln({"ab", middle, "", std::string("cd")});
  // The first chunk takes 'ab' and 126 x's to fill 128 bytes, and the rest follows with 'cd' and
  // the line feed.
  const std::vector<std::string> expected = {"ab" + std::string(126, 'x'),
                                             std::string(74, 'x') + "cd\n"};
  EXPECT_EQ(g_chunks, expected);
  g_chunks.clear();
  DebugWriteln({});
  EXPECT_EQ(g_chunks, std::vector<std::string>{"\n"});
}

TEST_F(DebugChannel, SinkMayTraceAgain) {
  g_traceFromSink = true;
  DebugWriteln("outer");
  const std::vector<std::string> expected = {"outer\n", "inner\n"};
  // The inner line arrives whole after the outer chunk, not mixed into it.
  EXPECT_EQ(g_chunks, expected);
}

TEST_F(DebugChannel, NullSinkDropsText) {
  SetDebugSink(nullptr);
  DebugWriteln("dropped");
  SetDebugSink(&CaptureSink);
  DebugWriteln("kept");
  EXPECT_EQ(g_chunks, std::vector<std::string>{"kept\n"});
}

TEST_F(DebugChannel, ExceptionLineHasOneFieldPerNonEmptyArgument) {
  EXPECT_EQ(ExceptionLine("YieldX", "", "Access violation"),
            " ---  [ Method = YieldX ]  [ ErrMsg = Access violation ] ");
  EXPECT_EQ(ExceptionLine("M", "R", "E"), " ---  [ Method = M ]  [ Remark = R ]  [ ErrMsg = E ] ");
  // With every argument empty, only the marker is left.
  EXPECT_EQ(ExceptionLine("", "", ""), " --- ");

  LogException("YieldX", "", "boom");
  ASSERT_EQ(g_chunks.size(), 1u);
  EXPECT_EQ(g_chunks[0], " ---  [ Method = YieldX ]  [ ErrMsg = boom ] \n");
}

TEST_F(DebugChannel, NameValueLine) {
  WriteNameValue("ExeName", "C:\\App\\X_Agent.exe");
  EXPECT_EQ(g_chunks, std::vector<std::string>{"[ExeName]  [C:\\App\\X_Agent.exe]\n"});
}

TEST(DebugFileText, AllLineEndsBecomeCrLf) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"x\ry\nz\r\n", "x\r\ny\r\nz\r\n"},
      {"\n\r", "\r\n\r\n"}, // LF then CR are two line ends
      {"\r\r\n", "\r\n\r\n"},
      {"no line end", "no line end"},
      {"", ""},
  };
  // Each lone CR, lone LF or CR LF becomes one CR LF.
  for (const auto& c : cases)
    EXPECT_EQ(DebugFileText(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(DeveloperMode, OnlyTheExactCodeCounts) {
  // Only the flag together with exactly this text passes; blanks or an extra digit fail.
  EXPECT_TRUE(IsDeveloperCode(true, "582"));
  EXPECT_FALSE(IsDeveloperCode(false, ""));
  EXPECT_FALSE(IsDeveloperCode(false, "582"));
  EXPECT_FALSE(IsDeveloperCode(true, ""));
  EXPECT_FALSE(IsDeveloperCode(true, " 582"));
  EXPECT_FALSE(IsDeveloperCode(true, "582 "));
  EXPECT_FALSE(IsDeveloperCode(true, "5820"));
}

TEST(DebugPid, PlainDecimal) {
  const std::string pid = DebugPid();
  ASSERT_FALSE(pid.empty());
  // A decimal with no leading zero or sign.
  EXPECT_NE(pid[0], '0');
  EXPECT_EQ(pid.find_first_not_of("0123456789"), std::string::npos);
}

} // namespace
