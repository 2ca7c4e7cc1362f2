// The text a field should show after a transcript replaces its selection, in UTF-16 units.

#include "delivery/dictation_insert_text.h"

#include <gtest/gtest.h>

namespace zorvat {
namespace {

TEST(DictationInsertTextTest, SplicesTheInsertIntoTheSelection) {
  struct Case {
    const char* original;
    AXTextRange selection;
    const char* inserting;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"abc", {1, 1}, "XY", "aXYc"},
      {"abc", {2, 2}, "XY", std::nullopt},  // past the end
      {"abc", {3, 0}, "!", "abc!"},
      {"abc", {0, 3}, "", ""},
      {"", {0, 0}, "hi", "hi"},
      {"abc", {-1, 1}, "x", std::nullopt},
      {"abc", {1, -1}, "x", std::nullopt},
      {"abc", {4, 0}, "x", std::nullopt},
      // A character outside the Basic Multilingual Plane is two units.
      {"a\xF0\x9F\x98\x80"
       "b",
       {3, 1},
       "c",
       "a\xF0\x9F\x98\x80"
       "c"},
      {"a\xF0\x9F\x98\x80"
       "b",
       {1, 2},
       "-",
       "a-b"},
      // An end inside the pair would leave half a character in the field.
      {"a\xF0\x9F\x98\x80"
       "b",
       {2, 0},
       "",
       std::nullopt},
      {"a\xF0\x9F\x98\x80"
       "b",
       {1, 1},
       "x",
       std::nullopt},
      {"a\xF0\x9F\x98\x80"
       "b",
       {2, 2},
       "x",
       std::nullopt},
      {"\xC3\xA9t\xC3\xA9", {1, 1}, "T", "\xC3\xA9T\xC3\xA9"},
      {"abc", {1, INT64_MAX}, "x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.original) + " @" + std::to_string(c.selection.location) + "+" +
                 std::to_string(c.selection.length));
    EXPECT_EQ(DictationInsertText::expectedValue(c.original, c.selection, c.inserting), c.expected);
  }
}

}  // namespace
}  // namespace zorvat
