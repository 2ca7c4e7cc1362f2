#pragma once
// How layout learns the size of a text: Pango in production (pango_text_measurer.h), a
// fixed-width fake in tests, so layout tests are exact tables.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/font.h"
#include "ui/layout_geometry.h"

namespace zorvat {

struct TextMeasurement {
  Size size;               // the widest line by the lines' total height
  int lineCount = 0;       // lines shown
  bool truncated = false;  // lines were cut; the last one ends in an ellipsis unless all cut were blank
  double lineHeight = 0;   // height of one line of this font
};

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // `width` none: lines break only at line breaks; else words wrap to fit it (a word wider than it
  // breaks between characters). `maxLines` 0: no limit; else the text is cut after that many lines,
  // which keep their line breaks, and the last shown line ends in an ellipsis.
  virtual TextMeasurement measure(std::string_view text, const Font& font, std::optional<double> width,
                                  int maxLines) = 0;
  // Where the caret before byte `offset` of the text stands when it is laid out `width` wide: the
  // top of its line, from the text's top-leading corner.
  virtual Point caretPosition(std::string_view text, const Font& font, double width, std::size_t offset) = 0;
  // The caret offset (a cluster boundary) nearest to `point`, from the text's top-leading corner.
  virtual std::size_t caretOffset(std::string_view text, const Font& font, double width, Point point) = 0;
  // The caret one cursor position to the right (or left) on screen, as the text is drawn: in
  // right-to-left text Right moves back through the text; past a line's end it goes on to the next
  // line. At either end of the text it stays.
  virtual std::size_t caretMovedVisually(std::string_view text, const Font& font, double width, std::size_t offset,
                                         bool right) = 0;
  // Where the text between two offsets is drawn: a rectangle for each run of it on each line, as
  // tall as the line, from the text's top-leading corner.
  virtual std::vector<Rect> selectionRects(std::string_view text, const Font& font, double width, std::size_t start,
                                           std::size_t end) = 0;
};

}  // namespace zorvat
