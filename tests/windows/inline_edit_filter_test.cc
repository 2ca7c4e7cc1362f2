#include "windows/inline_edit_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "base/unicode.h"

namespace zorvat {
namespace {

std::string repeated(const std::string& cluster, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += cluster;
  }
  return out;
}

// Man, woman and girl held together by zero-width joiners.
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const std::string kRainbowFlag = "\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8C\x88";
// "I want" in Persian, its prefix held apart by a zero-width non-joiner (U+200C).
const std::string kPersian = "\xD9\x85\xDB\x8C\xE2\x80\x8C\xD8\xAE\xD9\x88\xD8\xA7\xD9\x87\xD9\x85";

// The flow card's edit box keeps text as text: it drops only what no text holds.
TEST(InlineEditFilterTest, TheFlowEditBoxDropsOnlyStrayControlsAndFunctionKeys) {
  struct Case {
    const char* name;
    std::string addition;
    std::string kept;
  };
  const Case cases[] = {
      {"a letter", "s", "s"},
      {"line breaks", "Line one\nLine two", "Line one\nLine two"},
      {"CR LF and a lone CR become LF", "a\r\nb\rc", "a\nb\nc"},
      {"a CR LF at the end", "a\r\n", "a\n"},
      {"a tab", "a\tb", "a\tb"},
      {"joined emoji keep their joiners", "Family " + kFamily + " trip", "Family " + kFamily + " trip"},
      {"a flag with a variation selector", kRainbowFlag, kRainbowFlag},
      {"a zero-width non-joiner in Persian", kPersian, kPersian},
      {"direction marks", "\xE2\x80\x8Fxyz\xE2\x80\x8E", "\xE2\x80\x8Fxyz\xE2\x80\x8E"},
      {"a byte-order mark is a format character", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"NUL, escape and delete go", std::string("a\0b\x1bz\x7F", 6), "abz"},
      {"a C1 control goes", "a\xC2\x85z", "az"},
      {"the up arrow's U+F700 and U+F8FF go", "a\xEF\x9C\x80z\xEF\xA3\xBF", "az"},
      {"U+F6FF, below the range, stays", "a\xEF\x9B\xBF", "a\xEF\x9B\xBF"},
      {"only controls leave nothing", "\x01\x02", ""},
      {"invalid UTF-8 becomes U+FFFD", "ab\xC3", "ab\xEF\xBF\xBD"},
      {"CJK, Thai and Devanagari",
       "\xE6\x97\xA5\xE6\x9C\xAC \xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1 \xE0\xA4\xA8\xE0\xA4\xAE",
       "\xE6\x97\xA5\xE6\x9C\xAC \xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1 \xE0\xA4\xA8\xE0\xA4\xAE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flowEditAddition(c.addition), c.kept) << c.name;
  }
}

// The dock's editor takes a typed key whole or not at all.
TEST(InlineEditFilterTest, TheDockEditorRefusesControlFormatAndFunctionKeyCharactersWhole) {
  struct Case {
    const char* name;
    std::string typed;
    bool taken;
  };
  const Case cases[] = {
      {"a letter", "s", true},
      {"emoji with a skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", true},
      {"a no-break space", "\xC2\xA0", true},
      {"a tab", "\t", false},
      {"a line break", "\n", false},
      {"delete (0x7F)", "\x7F", false},
      {"the up arrow's U+F700", "\xEF\x9C\x80", false},
      {"U+F8FF", "\xEF\xA3\xBF", false},
      {"U+F6FF, below the range", "\xEF\x9B\xBF", true},
      {"a zero-width joiner (format)", "\xE2\x80\x8D", false},
      {"a right-to-left override (format)", "\xE2\x80\xAE", false},
      {"invalid UTF-8", "\xC3", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dockEditorTakesTyped(c.typed), c.taken) << c.name;
  }
}

TEST(InlineEditFilterTest, StopsAtFourThousandUserPerceivedCharacters) {
  const std::string thumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // one cluster, two scalars
  const std::string full = repeated(thumb, 4000);
  const std::string almost = repeated("e\xCC\x81", 3999);  // é as e + combining acute: 3,999 clusters
  // Exactly 4,000 stays whole, counted in clusters, not scalars or bytes.
  EXPECT_EQ(appendWithinInlineEditLimit("", full), full);
  // A paste past the limit keeps its first 4,000 characters.
  EXPECT_EQ(appendWithinInlineEditLimit(almost, "xyz"), almost + "x");
  EXPECT_EQ(graphemeCount(appendWithinInlineEditLimit("", repeated("a", 5000))), 4000u);
  // A full text takes nothing more.
  EXPECT_EQ(appendWithinInlineEditLimit(full, "a"), full);
  // A combining mark joins the last character: still 4,000.
  EXPECT_EQ(appendWithinInlineEditLimit(full, "\xCC\x81"), full + "\xCC\x81");
}

}  // namespace
}  // namespace zorvat
