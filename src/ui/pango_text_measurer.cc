#include "ui/pango_text_measurer.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <string_view>

#include "ui/text_editing.h"

namespace zorvat {

TextMeasurement PangoTextMeasurer::measure(std::string_view text, const Font& font, std::optional<double> width,
                                           int maxLines) {
  PangoLayout* layout = fonts_.layout(text, font, width, maxLines, HorizontalAlignment::leading);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  TextMeasurement m;
  m.size = {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
  m.lineCount = pango_layout_get_line_count(layout);
  // A cut text whose last line ended its paragraph carries the ellipsis in its text, not Pango's.
  m.truncated = pango_layout_is_ellipsized(layout) != 0 || std::string_view(pango_layout_get_text(layout)) != text;
  m.lineHeight = m.lineCount > 0 ? m.size.height / m.lineCount : m.size.height;
  return m;
}

Point PangoTextMeasurer::caretPosition(std::string_view text, const Font& font, double width, std::size_t offset) {
  PangoLayout* layout = fonts_.layout(text, font, width, 0, HorizontalAlignment::leading);
  // The strong cursor: where text of the paragraph's own direction is inserted, so the caret at the
  // end of a right-to-left line stands at its left.
  PangoRectangle strong;
  pango_layout_get_cursor_pos(layout, static_cast<int>(clampCaret(text, offset)), &strong, nullptr);
  return {static_cast<double>(strong.x) / PANGO_SCALE, static_cast<double>(strong.y) / PANGO_SCALE};
}

std::size_t PangoTextMeasurer::caretOffset(std::string_view text, const Font& font, double width, Point point) {
  PangoLayout* layout = fonts_.layout(text, font, width, 0, HorizontalAlignment::leading);
  int index = 0;
  int trailing = 0;
  pango_layout_xy_to_index(layout, static_cast<int>(point.x * PANGO_SCALE), static_cast<int>(point.y * PANGO_SCALE),
                           &index, &trailing);
  const std::size_t offset = clampCaret(text, static_cast<std::size_t>(std::max(0, index)));
  return trailing > 0 ? caretForward(text, offset) : offset;
}

}  // namespace zorvat
