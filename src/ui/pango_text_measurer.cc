#include "ui/pango_text_measurer.h"

#include <pango/pangocairo.h>

namespace zorvat {

TextMeasurement PangoTextMeasurer::measure(std::string_view text, const Font& font, std::optional<double> width,
                                           int maxLines) {
  PangoLayout* layout = fonts_.layout(text, font, width, maxLines, HorizontalAlignment::leading);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  TextMeasurement m;
  m.size = {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
  m.lineCount = pango_layout_get_line_count(layout);
  m.truncated = pango_layout_is_ellipsized(layout) != 0;
  m.lineHeight = m.lineCount > 0 ? m.size.height / m.lineCount : m.size.height;
  return m;
}

}  // namespace zorvat
