#include "ui/editor_text_layout.h"

#include <algorithm>
#include <vector>

#include "base/unicode.h"
#include "ui/text_editing.h"

namespace zorvat {

EditorTextLayout::EditorTextLayout(TextMeasurer& measurer, std::string_view text, Font font, double width)
    : measurer_(measurer),
      text_(text),
      font_(font),
      width_(width),
      lineHeight_(measurer.measure("x", font, std::nullopt, 0).lineHeight) {}

Point EditorTextLayout::caretPlace(std::size_t offset) const {
  return measurer_.caretPosition(text_, font_, width_, offset);
}

std::size_t EditorTextLayout::offsetAt(Point place) const {
  return clampCaret(text_, measurer_.caretOffset(text_, font_, width_, place));
}

std::size_t EditorTextLayout::movedVisually(std::size_t offset, bool right) const {
  return measurer_.caretMovedVisually(text_, font_, width_, clampCaret(text_, offset), right);
}

std::size_t EditorTextLayout::movedByWord(std::size_t offset, bool right) const {
  offset = clampCaret(text_, offset);
  // Which way is forward on screen here: where one step to that side leads.
  const std::size_t step = movedVisually(offset, right);
  return wordEdge(offset, step == offset ? right : step > offset);
}

std::size_t EditorTextLayout::wordEdge(std::size_t offset, bool forward) const {
  offset = clampCaret(text_, offset);
  const std::vector<WordSegment> segments = wordSegments(text_);
  if (forward) {
    for (const WordSegment& segment : segments) {
      if (segment.word && segment.end > offset) {
        return segment.end;
      }
    }
    return text_.size();
  }
  for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
    if (it->word && it->start < offset) {
      return it->start;
    }
  }
  return 0;
}

std::size_t EditorTextLayout::lineEnd(std::size_t offset, bool right) const {
  const Point at = caretPlace(offset);
  const double middle = at.y + lineHeight_ / 2;
  std::size_t end = offsetAt({right ? std::max(width_, 0.0) + 1 : -1, middle});
  // A wrapped line's end is the start of the next one: the caret stays on this line, before the
  // space it wrapped at.
  if (end > 0 && caretPlace(end).y > at.y + lineHeight_ / 2) {
    end = caretBack(text_, end);
  }
  return end;
}

std::size_t EditorTextLayout::lineStart(std::size_t offset) const {
  offset = clampCaret(text_, offset);
  // The line's two ends on screen; the one first in the text is where it starts, whichever way
  // its paragraph runs.
  return std::min({lineEnd(offset, false), lineEnd(offset, true), offset});
}

std::size_t EditorTextLayout::movedVertically(std::size_t offset, double x, int lines) const {
  const Point at = caretPlace(offset);
  const double y = at.y + lineHeight_ / 2 + lines * lineHeight_;
  if (y < 0) {
    return 0;
  }
  const Point last = caretPlace(text_.size());
  if (y >= last.y + lineHeight_) {
    return text_.size();
  }
  return offsetAt({x, y});
}

std::pair<std::size_t, std::size_t> EditorTextLayout::wordAt(std::size_t offset) const {
  offset = clampCaret(text_, offset);
  const std::vector<WordSegment> segments = wordSegments(text_);
  const WordSegment* hit = nullptr;
  for (const WordSegment& segment : segments) {
    // At the end of the text, or between a word and what follows it, the word before the caret.
    if (segment.start <= offset && (offset < segment.end || (offset == segment.end && segment.word))) {
      hit = &segment;
      if (offset < segment.end) {
        break;
      }
    }
  }
  if (hit == nullptr) {
    return {offset, offset};
  }
  return {hit->start, hit->end};
}

}  // namespace zorvat
