#pragma once
// Measures texts with Pango on the pinned fonts, exactly as the renderer will draw them (both use
// the font library's layouts).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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
  // One text's size in one font, width and line limit.
  struct Measured {
    Font font;
    std::optional<double> width;
    int maxLines = 0;
    TextMeasurement measurement;
    // One uncut line laid out with no width, whose runs a width would not cut into items: the
    // answer at any width it fits in.
    bool sameAtAnyRoomyWidth = false;
  };

  // A width-0 measurement of plain ASCII, from the font's advances alone.
  std::optional<TextMeasurement> narrowestAscii(std::string_view text, const Font& font, std::optional<double> width,
                                                int maxLines);
  static bool sameAsOneLine(const Measured& kept, std::optional<double> width);
  TextMeasurement measureAnew(std::string_view text, const Font& font, std::optional<double> width, int maxLines);

  FontLibrary& fonts_;
  // Every layout pass of every panel asks again for the sizes of all its texts; a card of many
  // rows holds more texts than the font library keeps layouts, so the answers are kept here, where
  // each costs a few bytes.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::unordered_map<std::string, std::vector<Measured>, TextHash, std::equal_to<>> measured_;  // by text
  std::size_t measuredCount_ = 0;
  std::size_t measuredTextBytes_ = 0;
};

}  // namespace zorvat
