/*
 * Feeds chunks of bytes to a line splitter and compares the lines it hands out with the expected
 * ones. The table cases run through split(), which keeps one splitter for all chunks of a case, so
 * an unfinished line and the dropping of an over-long one must both survive from one feed to the
 * next. A separate test looks at how many bytes are held between feeds.
 */
#include "shell/host_line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvat {
namespace {

std::vector<std::string> split(const std::vector<std::string>& chunks,
                               std::size_t bound = HostLineSplitter::kMaxLineBytes) {
  HostLineSplitter splitter(bound);
  std::vector<std::string> lines;
  for (const std::string& chunk : chunks) {
    // The view is copied at once, so the result does not depend on how long its bytes live.
    splitter.feed(chunk, [&](std::string_view line) { lines.emplace_back(line); });
  }
  return lines;
}

struct SplitCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> lines;
  // The cases about the bound set it to 6, where 123456 still passes and 1234567 is dropped.
  std::size_t bound = HostLineSplitter::kMaxLineBytes;
};

class HostLineSplitterTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(HostLineSplitterTest, CutsAtNewlinesOnly) {
  EXPECT_EQ(split(GetParam().chunks, GetParam().bound), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostLineSplitterTest,
    ::testing::Values(
        SplitCase{"two_lines_in_one_chunk", {"a\nb\n"}, {"a", "b"}},
        SplitCase{"line_over_several_chunks", {"{\"ty", "pe\":", "1}\n"}, {"{\"type\":1}"}},
        SplitCase{"nothing_before_the_newline_arrives", {"abc", "def"}, {}},
        SplitCase{"empty_lines_are_handed_on", {"\n\nx\n"}, {"", "", "x"}},
        SplitCase{"carriage_return_is_kept", {"a\r\n"}, {"a\r"}},
        SplitCase{
            "nul_and_high_bytes_are_plain_bytes", {std::string("a\0\xff", 3) + "\n"}, {std::string("a\0\xff", 3)}},
        SplitCase{"line_at_the_bound", {"1234", "56\n"}, {"123456"}, 6},
        SplitCase{"over_the_bound_is_dropped_up_to_its_newline", {"1234", "567", "89\nok\n"}, {"ok"}, 6},
        SplitCase{"over_the_bound_within_one_chunk", {"1234567\nok\n"}, {"ok"}, 6},
        SplitCase{"dropping_continues_over_chunks_without_newline", {"1234567", "more", "more\n", "x\n"}, {"x"}, 6},
        SplitCase{"newline_right_after_the_bound", {"123456", "\n"}, {"123456"}, 6}),
    [](const ::testing::TestParamInfo<SplitCase>& param) { return std::string(param.param.name); });

// With a bound of 8, 5 + 4 bytes are too many and the held ones are let go. The next 1000 belong
// to the same line. Its newline ends the dropping without a call, and "ab" is held as the start of
// a new line.
TEST(HostLineSplitterBoundTest, AnOverLongLineHoldsNoBytes) {
  HostLineSplitter splitter(8);
  int lines = 0;
  const auto count = [&](std::string_view) { ++lines; };
  splitter.feed("12345", count);
  EXPECT_EQ(splitter.pendingBytes(), 5u);
  splitter.feed("6789", count);
  EXPECT_EQ(splitter.pendingBytes(), 0u);
  splitter.feed(std::string(1000, 'x'), count);
  EXPECT_EQ(splitter.pendingBytes(), 0u);
  splitter.feed("\nab", count);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(splitter.pendingBytes(), 2u);
}

}  // namespace
}  // namespace zorvat
