#include "ui/pango_text_measurer.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "ui/text_editing.h"

namespace zorvat {

namespace {

// Measurements kept: those of a few panels of a thousand rows.
constexpr std::size_t kKeptMeasurements = 8192;
constexpr std::size_t kKeptMeasuredTextBytes = 1 << 20;

// A text laid out with no width stands one grapheme cluster to a line: Pango shapes each alone,
// and a space that ends a wrapped line takes no width. Pango costs a shaping of what is left of the
// line's item for each of those lines, which stacks pay for every text they rank; for plain ASCII
// the answer follows from the advances of the characters alone. Where a space after a character
// is kerned, Pango may keep the two on one line, narrower than the character alone: such texts,
// texts of glyphs that fit where there is no room, and all others are left to Pango.
std::optional<int> narrowestLines(std::string_view text, const FontLibrary::AsciiAdvances& advances, int& width) {
  int lines = 0;
  width = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool paragraphEnds = i == text.size() || text[i] == '\n';
    if (paragraphEnds) {
      lines += i == 0 || text[i - 1] == '\n' ? 1 : 0;  // an empty paragraph still takes a line
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < ' ' || c >= 0x7f || advances.alone[c] <= 1) {
      return std::nullopt;  // a glyph with no width fits beside the next
    }
    const bool wrapped = i + 1 < text.size() && text[i + 1] != '\n';
    if (wrapped && text[i + 1] == ' ' && advances.kernedBeforeSpace[c]) {
      return std::nullopt;
    }
    ++lines;
    width = std::max(width, c == ' ' && wrapped ? 0 : advances.alone[c]);
  }
  return lines;
}

}  // namespace

TextMeasurement PangoTextMeasurer::measure(std::string_view text, const Font& font, std::optional<double> width,
                                           int maxLines) {
  // Answers found without laying the text out again are not kept: finding them costs less than the
  // room they would take from those that cost a layout.
  if (std::optional<TextMeasurement> narrowest = narrowestAscii(text, font, width, maxLines)) {
    return *narrowest;
  }
  if (auto found = measured_.find(text); found != measured_.end()) {
    for (const Measured& each : found->second) {
      if (each.font == font && each.width == width && each.maxLines == maxLines) {
        return each.measurement;
      }
    }
    for (const Measured& each : found->second) {
      if (each.font == font && sameAsOneLine(each, width)) {
        return each.measurement;
      }
    }
  }
  // Bounded: when full, the kept answers are dropped and measured again as they are asked for.
  if (measuredCount_ >= kKeptMeasurements || measuredTextBytes_ + text.size() > kKeptMeasuredTextBytes) {
    measured_.clear();
    measuredCount_ = 0;
    measuredTextBytes_ = 0;
  }
  const TextMeasurement m = measureAnew(text, font, width, maxLines);
  auto [kept, added] = measured_.try_emplace(std::string(text));
  measuredTextBytes_ += added ? text.size() : 0;
  const bool oneLine = !width && m.lineCount == 1 && !m.truncated;
  kept->second.push_back({font, width, maxLines, m, oneLine && !fonts_.cutsIntoItems(text)});
  ++measuredCount_;
  return m;
}

std::optional<TextMeasurement> PangoTextMeasurer::narrowestAscii(std::string_view text, const Font& font,
                                                                 std::optional<double> width, int maxLines) {
  if (!width || *width > 0 || maxLines != 0) {
    return std::nullopt;
  }
  int widest = 0;
  const std::optional<int> lines = narrowestLines(text, fonts_.asciiAdvances(font), widest);
  if (!lines) {
    return std::nullopt;
  }
  TextMeasurement m;
  m.lineCount = *lines;
  m.lineHeight = static_cast<double>(fonts_.lineMetrics(font).height) / PANGO_SCALE;
  m.size = {static_cast<double>(widest) / PANGO_SCALE, std::max(1, m.lineCount) * m.lineHeight};
  return m;
}

// A text laid out on one line when it had no width is the same line at any width it fits in with
// room to spare and under any line limit: stacks that probe a text with no width and then offer it
// its share pay for one layout.
bool PangoTextMeasurer::sameAsOneLine(const Measured& kept, std::optional<double> width) {
  if (!kept.sameAtAnyRoomyWidth) {
    return false;
  }
  const auto lineWidth = static_cast<int>(std::lround(kept.measurement.size.width * PANGO_SCALE));
  return !width || FontLibrary::fitsWithRoom(lineWidth, *width);
}

TextMeasurement PangoTextMeasurer::measureAnew(std::string_view text, const Font& font, std::optional<double> width,
                                               int maxLines) {
  PangoLayout* layout = fonts_.layout(text, font, width, maxLines, HorizontalAlignment::leading);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  TextMeasurement m;
  m.lineCount = pango_layout_get_line_count(layout);
  // Every line as tall as one of the font's own, whatever script it holds.
  m.lineHeight = static_cast<double>(fonts_.lineMetrics(font).height) / PANGO_SCALE;
  m.size = {static_cast<double>(logical.width) / PANGO_SCALE, std::max(1, m.lineCount) * m.lineHeight};
  // A cut text whose last line ended its paragraph carries the ellipsis in its text, not Pango's.
  m.truncated = pango_layout_is_ellipsized(layout) != 0 || std::string_view(pango_layout_get_text(layout)) != text;
  return m;
}

Point PangoTextMeasurer::caretPosition(std::string_view text, const Font& font, double width, std::size_t offset) {
  PangoLayout* layout = fonts_.layout(text, font, width, 0, HorizontalAlignment::leading);
  const int index = static_cast<int>(clampCaret(text, offset));
  // The strong cursor: where text of the paragraph's own direction is inserted, so the caret at the
  // end of a right-to-left line stands at its left. Its line on the grid of the font's own lines.
  PangoRectangle strong;
  pango_layout_get_cursor_pos(layout, index, &strong, nullptr);
  int line = 0;
  pango_layout_index_to_line_x(layout, index, FALSE, &line, nullptr);
  return {static_cast<double>(strong.x) / PANGO_SCALE,
          static_cast<double>(line) * fonts_.lineMetrics(font).height / PANGO_SCALE};
}

std::size_t PangoTextMeasurer::caretOffset(std::string_view text, const Font& font, double width, Point point) {
  PangoLayout* layout = fonts_.layout(text, font, width, 0, HorizontalAlignment::leading);
  // The line drawn at the point's height (the lines stand as the font library stacks them), then
  // Pango's own place on it.
  const double line = std::floor(point.y * PANGO_SCALE / fonts_.lineMetrics(font).height);
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  for (double at = 0; at < line && pango_layout_iter_next_line(iter); ++at) {
  }
  int top = 0;
  int bottom = 0;
  pango_layout_iter_get_line_yrange(iter, &top, &bottom);
  pango_layout_iter_free(iter);
  int index = 0;
  int trailing = 0;
  pango_layout_xy_to_index(layout, static_cast<int>(point.x * PANGO_SCALE), top + (bottom - top) / 2, &index,
                           &trailing);
  const std::size_t offset = clampCaret(text, static_cast<std::size_t>(std::max(0, index)));
  return trailing > 0 ? caretForward(text, offset) : offset;
}

std::size_t PangoTextMeasurer::caretMovedVisually(std::string_view text, const Font& font, double width,
                                                  std::size_t offset, bool right) {
  PangoLayout* layout = fonts_.layout(text, font, width, 0, HorizontalAlignment::leading);
  const std::size_t from = clampCaret(text, offset);
  int index = 0;
  int trailing = 0;
  pango_layout_move_cursor_visually(layout, TRUE, static_cast<int>(from), 0, right ? 1 : -1, &index, &trailing);
  if (index < 0 || index == G_MAXINT) {
    return from;  // moved off an end of the text
  }
  // Pango answers a character and how many characters after it: carets stand between clusters.
  std::size_t at = std::min(static_cast<std::size_t>(index), text.size());
  for (; trailing > 0 && at < text.size(); --trailing) {
    do {
      ++at;
    } while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
  }
  const std::size_t boundary = clampCaret(text, at);
  return boundary == at ? at : caretForward(text, boundary);
}

std::vector<Rect> PangoTextMeasurer::selectionRects(std::string_view text, const Font& font, double width,
                                                    std::size_t start, std::size_t end) {
  std::vector<Rect> rects;
  start = clampCaret(text, start);
  end = clampCaret(text, end);
  if (start >= end) {
    return rects;
  }
  PangoLayout* layout = fonts_.layout(text, font, width, 0, HorizontalAlignment::leading);
  const double lineHeight = static_cast<double>(fonts_.lineMetrics(font).height) / PANGO_SCALE;
  const int layoutWidth = pango_layout_get_width(layout);
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  for (int line = 0;; ++line) {
    PangoLayoutLine* shown = pango_layout_iter_get_line_readonly(iter);
    const auto lineStart = static_cast<std::size_t>(shown->start_index);
    const auto lineEnd = lineStart + static_cast<std::size_t>(shown->length);
    if (lineStart > end) {
      break;
    }
    const std::size_t from = std::max(start, lineStart);
    const std::size_t to = std::min(end, lineEnd);
    int* ranges = nullptr;
    int count = 0;
    if (from < to) {
      pango_layout_line_get_x_ranges(shown, static_cast<int>(from), static_cast<int>(to), &ranges, &count);
    }
    double top = line * lineHeight;
    for (int i = 0; i < count; ++i) {
      const double left = static_cast<double>(ranges[2 * i]) / PANGO_SCALE;
      const double right = static_cast<double>(ranges[2 * i + 1]) / PANGO_SCALE;
      if (right > left) {
        rects.push_back({left, top, right - left, lineHeight});
      }
    }
    g_free(ranges);
    // A selected line break shows as a sliver past the line's end, so a selected empty line is seen.
    if (lineEnd < text.size() && text[lineEnd] == '\n' && start <= lineEnd && end > lineEnd) {
      PangoRectangle strong;
      pango_layout_get_cursor_pos(layout, static_cast<int>(lineEnd), &strong, nullptr);
      const bool rightToLeft = pango_layout_line_get_resolved_direction(shown) == PANGO_DIRECTION_RTL;
      const double x = static_cast<double>(strong.x) / PANGO_SCALE;
      const double sliver = lineHeight / 3;
      const double limit = layoutWidth > 0 ? static_cast<double>(layoutWidth) / PANGO_SCALE : x + sliver;
      rects.push_back(rightToLeft ? Rect{std::max(0.0, x - sliver), top, std::min(x, sliver), lineHeight}
                                  : Rect{x, top, std::max(0.0, std::min(sliver, limit - x)), lineHeight});
    }
    if (!pango_layout_iter_next_line(iter)) {
      break;
    }
  }
  pango_layout_iter_free(iter);
  return rects;
}

}  // namespace zorvat
