#include "windows/inline_edit_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "base/unicode.h"

namespace zorvat {
namespace {

struct Case {
  const char* name;
  std::string previous;
  std::string proposed;
  std::string expected;
};

std::string repeated(const std::string& cluster, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += cluster;
  }
  return out;
}

TEST(InlineEditFilterTest, RefusesControlFormatAndFunctionKeyCharactersWhole) {
  const Case cases[] = {
      {"a letter", "Make it", "Make it s", "Make it s"},
      {"a deletion", "Make it s", "Make it ", "Make it "},
      {"emoji with a skin tone", "", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},
      {"a tab", "ab", "ab\t", "ab"},
      {"a pasted line break", "ab", "ab\ncd", "ab"},
      {"delete (0x7F)", "ab", "ab\x7F", "ab"},
      {"the up arrow's U+F700", "ab", "ab\xEF\x9C\x80", "ab"},
      {"the last function-key character U+F8FF", "ab", "ab\xEF\xA3\xBF", "ab"},
      {"U+F6FF, below the range", "ab", "ab\xEF\x9B\xBF", "ab\xEF\x9B\xBF"},
      {"a zero-width joiner (format)", "ab", "ab\xE2\x80\x8D", "ab"},
      {"a right-to-left override (format)", "ab", "a\xE2\x80\xAE" "b", "ab"},
      {"a byte-order mark (format)", "", "\xEF\xBB\xBFx", ""},
      {"invalid UTF-8", "ab", "ab\xC3", "ab"},
      {"a no-break space is text", "a", "a\xC2\xA0", "a\xC2\xA0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filterInlineEdit(c.previous, c.proposed), c.expected) << c.name;
  }
}

TEST(InlineEditFilterTest, StopsAtFourThousandUserPerceivedCharacters) {
  const std::string thumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // one cluster, two scalars
  const std::string full = repeated(thumb, 4000);
  const std::string almost = repeated("e\xCC\x81", 3999);  // é as e + combining acute: 3,999 clusters
  // Exactly 4,000 stays whole, counted in clusters, not scalars or bytes.
  EXPECT_EQ(filterInlineEdit("", full), full);
  // A paste past the limit keeps its first 4,000 characters.
  EXPECT_EQ(filterInlineEdit(almost, almost + "xyz"), almost + "x");
  EXPECT_EQ(graphemeCount(filterInlineEdit("", repeated("a", 5000))), 4000u);
  // A full text takes nothing more, also in the middle, where a cut at 4,000 would drop its end.
  EXPECT_EQ(filterInlineEdit(full, full + "a"), full);
  EXPECT_EQ(filterInlineEdit(full, "a" + full), full);
  // A combining mark joins the last character: still 4,000.
  EXPECT_EQ(filterInlineEdit(full, full + "\xCC\x81"), full + "\xCC\x81");
  // Deleting from a full text is always taken.
  const std::string shorter = repeated(thumb, 3999);
  EXPECT_EQ(filterInlineEdit(full, shorter), shorter);
}

}  // namespace
}  // namespace zorvat
