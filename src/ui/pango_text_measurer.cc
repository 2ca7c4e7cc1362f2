#include "ui/pango_text_measurer.h"

#include <pango/pangocairo.h>

namespace zorvat {

PangoTextMeasurer::~PangoTextMeasurer() {
  if (layout_ != nullptr) {
    g_object_unref(layout_);
  }
  if (context_ != nullptr) {
    g_object_unref(context_);
  }
}

TextMeasurement PangoTextMeasurer::measure(std::string_view text, const Font& font, std::optional<double> width,
                                           int maxLines) {
  if (layout_ == nullptr) {
    context_ = fonts_.createContext();
    layout_ = pango_layout_new(context_);
  }
  FontLibrary::configure(layout_, text, font, width, maxLines, HorizontalAlignment::leading);
  PangoRectangle logical;
  pango_layout_get_extents(layout_, nullptr, &logical);
  TextMeasurement m;
  m.size = {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
  m.lineCount = pango_layout_get_line_count(layout_);
  m.truncated = pango_layout_is_ellipsized(layout_) != 0;
  m.lineHeight = m.lineCount > 0 ? m.size.height / m.lineCount : m.size.height;
  return m;
}

}  // namespace zorvat
