#pragma once
// Measures texts with Pango on the pinned fonts, exactly as the renderer will draw them (both use
// the font library's layouts).

#include "ui/font_library.h"
#include "ui/text_measurer.h"

namespace zorvat {

class PangoTextMeasurer : public TextMeasurer {
 public:
  // The fonts load on the first measure, not here.
  explicit PangoTextMeasurer(FontLibrary& fonts) : fonts_(fonts) {}

  TextMeasurement measure(std::string_view text, const Font& font, std::optional<double> width, int maxLines) override;
  Point caretPosition(std::string_view text, const Font& font, double width, std::size_t offset) override;
  std::size_t caretOffset(std::string_view text, const Font& font, double width, Point point) override;
  std::size_t caretMovedVisually(std::string_view text, const Font& font, double width, std::size_t offset,
                                 bool right) override;
  std::vector<Rect> selectionRects(std::string_view text, const Font& font, double width, std::size_t start,
                                   std::size_t end) override;

 private:
  FontLibrary& fonts_;
};

}  // namespace zorvat
