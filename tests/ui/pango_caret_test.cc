/*
 * Checks carets on really laid out text in both directions, from byte offset to point and from
 * point to byte offset.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/font_library.h"
#include "ui/pango_text_measurer.h"

namespace zorvat {
namespace {

TEST(PangoCaretTest, CaretsStandOnClusterBoundariesOfTheLaidOutText) {
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  const Font font{13};
  const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // U+1F44D U+1F3FD
  // Offsets count bytes: "ab" takes 0 and 1, the emoji 2 to 9, the line break 10 and "cd" 11 and
  // 12, so the text's size is 13 and its first line ends at 10.
  const std::string text = "ab" + thumbs + "\ncd";
  EXPECT_EQ(measurer.caretPosition(text, font, 300, 0), (Point{0, 0}));
  const Point afterB = measurer.caretPosition(text, font, 300, 2);
  const Point inEmoji = measurer.caretPosition(text, font, 300, 3);  // inside the cluster: its start
  EXPECT_GT(afterB.x, 0);
  EXPECT_EQ(inEmoji, afterB);
  const Point secondLine = measurer.caretPosition(text, font, 300, text.size());
  EXPECT_GT(secondLine.y, 0);
  EXPECT_EQ(measurer.caretOffset(text, font, 300, {1000, 1}), 2 + thumbs.size());  // end of the first line
  EXPECT_EQ(measurer.caretOffset(text, font, 300, {-5, 1}), 0u);
  // Points beyond the text give its nearest end, here the last offset, 13.
  EXPECT_EQ(measurer.caretOffset(text, font, 300, {1000, 1000}), text.size());
}

}  // namespace
}  // namespace zorvat
