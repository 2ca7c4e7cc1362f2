#pragma once
// An editor's text as it is laid out on screen, and how its caret moves over it: by cursor
// position as the text is drawn (Left and Right), by word, to a visual line's ends, and up and down
// by lines keeping the caret's column. Offsets are byte offsets on cluster boundaries; places are
// from the text's top-leading corner.

#include <cstddef>
#include <string_view>
#include <utility>

#include "ui/font.h"
#include "ui/text_measurer.h"

namespace zorvat {

class EditorTextLayout {
 public:
  // `width`: the width the text is drawn at.
  EditorTextLayout(TextMeasurer& measurer, std::string_view text, Font font, double width);

  std::string_view text() const { return text_; }
  double lineHeight() const { return lineHeight_; }
  // Where the caret before `offset` stands: its x and the top of its line.
  Point caretPlace(std::size_t offset) const;
  std::size_t offsetAt(Point place) const;

  std::size_t movedVisually(std::size_t offset, bool right) const;
  // To the end of the word on that side, on screen: in right-to-left text Left goes forward.
  std::size_t movedByWord(std::size_t offset, bool right) const;
  // The start of the word before the offset, or the end of the word after it (`forward`), in the
  // text's own order whatever its direction on screen: what Option-Delete and Option-Forward-Delete
  // delete to.
  std::size_t wordEdge(std::size_t offset, bool forward) const;
  // To the left or right end of the visual line that holds the caret.
  std::size_t lineEnd(std::size_t offset, bool right) const;
  // Where the visual line that holds the caret starts in the text's order: what Command-Delete
  // deletes to.
  std::size_t lineStart(std::size_t offset) const;
  // `lines` lines down (negative: up) at the column `x`; past the first line the text's start,
  // past the last its end, as the platform's editor does.
  std::size_t movedVertically(std::size_t offset, double x, int lines) const;
  // The word (or run of spaces or punctuation) at an offset, as a double-click selects it.
  std::pair<std::size_t, std::size_t> wordAt(std::size_t offset) const;

 private:
  TextMeasurer& measurer_;
  std::string_view text_;
  Font font_;
  double width_;
  double lineHeight_;
};

}  // namespace zorvat
