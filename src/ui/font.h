#pragma once
// A font as the views name it: the system font at a size in points, a weight and a design. The
// font library maps it onto the pinned families (font_library.h).

namespace zorvat {

enum class FontWeight { regular, medium, semibold, bold };

enum class FontDesign { standard, rounded, monospaced };

struct Font {
  double size = 13;
  FontWeight weight = FontWeight::regular;
  FontDesign design = FontDesign::standard;
  bool operator==(const Font&) const = default;
};

}  // namespace zorvat
