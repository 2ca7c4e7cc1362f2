#pragma once
// Measures texts with Pango on the pinned fonts, exactly as the renderer will draw them.

#include "ui/font_library.h"
#include "ui/text_measurer.h"

namespace zorvat {

class PangoTextMeasurer : public TextMeasurer {
 public:
  // The fonts load on the first measure, not here.
  explicit PangoTextMeasurer(FontLibrary& fonts) : fonts_(fonts) {}
  ~PangoTextMeasurer() override;
  PangoTextMeasurer(const PangoTextMeasurer&) = delete;
  PangoTextMeasurer& operator=(const PangoTextMeasurer&) = delete;

  TextMeasurement measure(std::string_view text, const Font& font, std::optional<double> width, int maxLines) override;

 private:
  FontLibrary& fonts_;
  PangoContext* context_ = nullptr;
  PangoLayout* layout_ = nullptr;  // reused by every measure
};

}  // namespace zorvat
