// The V2 line reader: lines served one at a time from a buffer, its size limits (a line of
// exactly 16,777,216 bytes passes), and the refusals of empty lines, carriage returns and input
// that ends early.

#include "workspace/v2_line_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "support/v2_session_fixture.h"

namespace zorvat::workspace {
namespace {

using testsupport::MemoryStreams;
constexpr std::size_t kLimit = 16'777'216;

DoATaskWorkspaceNativeV2SessionError errorOf(const std::string& input) {
  MemoryStreams streams(input);
  DoATaskWorkspaceNativeV2LineReader reader(streams);
  const auto line = reader.read();
  EXPECT_FALSE(line);
  return line ? DoATaskWorkspaceNativeV2SessionError{} : line.error();
}

TEST(V2LineReaderTest, ServesLinesOneAtATimeAndKeepsWhatFollows) {
  MemoryStreams streams("first\nsecond\nthird");
  DoATaskWorkspaceNativeV2LineReader reader(streams);
  EXPECT_EQ(*reader.read(), "first");
  EXPECT_EQ(*reader.read(), "second");
  EXPECT_EQ(streams.reads, 1);  // the second line came from the buffer
  // The unterminated rest is not a line.
  EXPECT_EQ(reader.read().error(), DoATaskWorkspaceNativeV2SessionError::unavailable);
}

TEST(V2LineReaderTest, RefusesEmptyLinesCarriageReturnsAndEarlyEnds) {
  EXPECT_EQ(errorOf(""), DoATaskWorkspaceNativeV2SessionError::unavailable);
  EXPECT_EQ(errorOf("{}"), DoATaskWorkspaceNativeV2SessionError::unavailable);
  EXPECT_EQ(errorOf("\n{}\n"), DoATaskWorkspaceNativeV2SessionError::invalid);
  EXPECT_EQ(errorOf("{}\r\n"), DoATaskWorkspaceNativeV2SessionError::invalid);
  EXPECT_EQ(errorOf("{\r}\n"), DoATaskWorkspaceNativeV2SessionError::invalid);
}

TEST(V2LineReaderTest, ALineOfExactlyTheLimitPassesAndOneByteMoreDoesNot) {
  std::string input(kLimit, 'x');
  input += "\nnext\n";
  MemoryStreams streams(input);
  DoATaskWorkspaceNativeV2LineReader reader(streams);
  const auto line = reader.read();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->size(), kLimit);
  EXPECT_EQ(*reader.read(), "next");

  EXPECT_EQ(errorOf(std::string(kLimit + 1, 'x')), DoATaskWorkspaceNativeV2SessionError::invalid);
  EXPECT_EQ(errorOf(std::string(kLimit + 1, 'x') + "\n"), DoATaskWorkspaceNativeV2SessionError::invalid);
}

TEST(V2LineReaderTest, ReadsInChunksOfAtMost64KiB) {
  MemoryStreams streams(std::string(200'000, 'x') + "\n");
  DoATaskWorkspaceNativeV2LineReader reader(streams);
  ASSERT_TRUE(reader.read());
  EXPECT_EQ(streams.reads, 4);  // 3 full chunks and the rest
}

}  // namespace
}  // namespace zorvat::workspace
