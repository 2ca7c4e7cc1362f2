#pragma once
// The named symbols the panels show, drawn from small vector paths of our own in a 24-unit box.
// A symbol takes the size and weight of the font it sits in: its box is a square a little taller
// than the font size, and its lines thicken with the weight.

#include <optional>
#include <string_view>
#include <vector>

#include "ui/font.h"
#include "ui/shape.h"

namespace zorvat {

enum class Symbol {
  xmark,
  xmarkCircleFill,
  arrowClockwise,
  chevronUp,
  chevronDown,
  checkmarkCircleFill,
  exclamationmarkCircleFill,
  exclamationmarkTriangleFill,
  sparkles,
  pencil,
  pin,
  pinFill,
  textCursor,
};

// The platform's name of each symbol ("xmark.circle.fill"); none for a name we do not draw.
std::optional<Symbol> symbolNamed(std::string_view name);
std::string_view symbolName(Symbol symbol);

// One piece of a symbol: a path stroked with the weight's line width, filled, or cut out of
// what the pieces before it drew.
struct SymbolPart {
  enum class Style { stroke, fill, knockOutStroke, knockOutFill };
  Style style = Style::stroke;
  Path path;  // view box 24
};

const std::vector<SymbolPart>& symbolParts(Symbol symbol);

// Side of the square a symbol occupies at a font size.
double symbolSide(double fontSize);

// Line width, in units of the 24-unit box, of a symbol drawn at a weight.
double symbolLineWidth(FontWeight weight);

}  // namespace zorvat
