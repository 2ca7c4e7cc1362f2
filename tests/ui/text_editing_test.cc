/*
 * Runs the text editing functions on plain strings, with no view or panel. Each case in the table
 * holds a call and the text and caret it must return, and one parameterized body compares the two.
 * Carets are byte offsets into UTF-8, while the edits move by whole clusters, so many cases turn
 * on offsets that fall at a cluster's edge or inside it. The scalar test at the end stands apart
 * from the table.
 */
#include "ui/text_editing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace zorvat {
namespace {

// The call is stored as a function, so it runs inside the test body and not while the table is
// being built.
struct EditCase {
  const char* name;
  std::function<TextEdit()> edit;
  TextEdit expected;
};

class TextEditingTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(TextEditingTest, EditsByUserPerceivedCharacter) {
  const EditCase& c = GetParam();
  EXPECT_EQ(c.edit(), c.expected);
}

// One character on screen, but two code points of four bytes each, so a caret after it stands at
// 8.
const std::string kThumbsUpMedium = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // U+1F44D U+1F3FD
const std::string kFamily =
    "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // woman ZWJ woman ZWJ girl
const std::string kAcute = "e\xCC\x81";                                          // e U+0301
// Four regional indicators of four bytes each, paired into two flags: deleting back from 16 must
// stop at 8, not at 12.
const std::string kFlags = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // FR DE

// An offset inside a cluster counts as the cluster's start: deleting back from 2 in an "e" with
// its accent acts at 0, where nothing precedes it. The closing lambda names each test after its
// case, so names must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Edits, TextEditingTest,
    ::testing::Values(
        EditCase{"InsertAtTheCaret", [] { return insertText("ab", 1, "XY"); }, {"aXYb", 3}},
        EditCase{"InsertPastTheEndAppends", [] { return insertText("ab", 99, "c"); }, {"abc", 3}},
        EditCase{"NewlineIsOneByte", [] { return insertText("ab", 2, "\n"); }, {"ab\n", 3}},
        EditCase{"PasteKeepsOneNewlinePerLineEnding", [] { return insertText("", 0, "a\r\nb\rc"); }, {"a\nb\nc", 5}},
        EditCase{"PasteIsPlainTextNeverMarkup", [] { return insertText("", 0, "<b>**x**</b>"); }, {"<b>**x**</b>", 12}},
        EditCase{"PasteOfInvalidUtf8GetsReplacementCharacters",
                 [] { return insertText("", 0, "a\xFF"); },
                 {"a\xEF\xBF\xBD", 4}},
        EditCase{"InsertInsideAClusterGoesBeforeIt", [] { return insertText(kAcute, 1, "x"); }, {"x" + kAcute, 1}},
        EditCase{"DeleteAnEmojiWithItsSkinToneModifier",
                 [] { return deleteBackward("a" + kThumbsUpMedium, 1 + kThumbsUpMedium.size()); },
                 {"a", 1}},
        EditCase{"DeleteAZwjSequenceWhole", [] { return deleteBackward(kFamily + "b", kFamily.size()); }, {"b", 0}},
        EditCase{"DeleteALetterWithItsCombiningMark",
                 [] { return deleteBackward("caf" + kAcute, 3 + kAcute.size()); },
                 {"caf", 3}},
        EditCase{"DeleteOneFlagOfTwo", [] { return deleteBackward(kFlags, kFlags.size()); }, {kFlags.substr(0, 8), 8}},
        EditCase{"DeleteAtTheStartChangesNothing", [] { return deleteBackward("ab", 0); }, {"ab", 0}},
        EditCase{"DeleteFromInsideAClusterChangesNothingBeforeIt",
                 [] { return deleteBackward(kAcute + "x", 2); },
                 {kAcute + "x", 0}},
        EditCase{
            "ForwardDeleteAnEmojiWithItsModifier", [] { return deleteForward(kThumbsUpMedium + "b", 0); }, {"b", 0}},
        EditCase{"ForwardDeleteAtTheEndChangesNothing", [] { return deleteForward("ab", 2); }, {"ab", 2}},
        EditCase{"CaretStepsOverAWholeCluster",
                 [] {
                   // Packs two carets into one number: 3 forward and 3 back give 33, while a
                   // forward step that stopped after the bare "e" would give 13.
                   return TextEdit{"", caretForward(kAcute + "x", 0) * 10 + caretBack(kAcute + "x", 4)};
                 },
                 {"", 3 * 10 + 3}}),
    [](const ::testing::TestParamInfo<EditCase>& param) { return std::string(param.param.name); });

// The neighbours just outside, U+F6FF and U+F900, pin both ends. U+E000 is private use too, yet
// lies below the range.
TEST(FunctionKeyScalar, RangeIsClosedAtBothEnds) {
  for (char32_t c : {U'\uF700', U'\uF728', U'\uF8FF'}) {
    EXPECT_TRUE(isFunctionKeyScalar(c)) << std::hex << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'\uF6FF', U'\uF900', U'\uE000', U'a'}) {
    EXPECT_FALSE(isFunctionKeyScalar(c)) << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace zorvat
