/*
 * Checks the table of symbols in both directions, from name to symbol and back, and the outlines
 * the symbols are drawn with. The second test walks the enum by number instead of by name, from 0
 * to textCursor, so a symbol placed after textCursor would not be visited. The last test pins the
 * order of the line widths and one symbol size.
 */
#include "ui/symbol.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace zorvat {
namespace {

TEST(SymbolTest, EveryNameTheViewsUseMapsToItsOwnSymbolAndBack) {
  const char* names[] = {"xmark",
                         "xmark.circle.fill",
                         "arrow.clockwise",
                         "chevron.up",
                         "chevron.down",
                         "checkmark.circle.fill",
                         "exclamationmark.circle.fill",
                         "exclamationmark.triangle.fill",
                         "sparkles",
                         "pencil",
                         "pin",
                         "pin.fill",
                         "text.cursor"};
  // Two names sharing a symbol would leave fewer than 13 entries here, one for each name in the
  // list.
  std::set<Symbol> seen;
  for (const char* name : names) {
    const std::optional<Symbol> symbol = symbolNamed(name);
    ASSERT_TRUE(symbol.has_value()) << name;
    EXPECT_EQ(symbolName(*symbol), name);
    EXPECT_FALSE(symbolParts(*symbol).empty()) << name;
    seen.insert(*symbol);
  }
  EXPECT_EQ(seen.size(), 13u);
  // Near misses: lookup is exact in case, length and trailing space.
  for (const char* unknown : {"", "Xmark", "xmark.circle", "checkmark", "pin.fill "}) {
    EXPECT_FALSE(symbolNamed(unknown).has_value()) << unknown;
  }
}

TEST(SymbolTest, EveryPathStaysInsideItsBoxWithRoomForTheBoldestLine) {
  // A stroke reaches half its width to either side of its path.
  const double margin = symbolLineWidth(FontWeight::bold) / 2;
  for (int i = 0; i <= static_cast<int>(Symbol::textCursor); ++i) {
    for (const SymbolPart& part : symbolParts(static_cast<Symbol>(i))) {
      EXPECT_EQ(part.path.viewBox, 24);
      for (const PathCommand& c : part.path.commands) {
        if (c.kind == PathCommand::Kind::close) {
          continue;
        }
        std::vector<Point> points{c.point};
        // A Bézier curve stays within the hull of its end and control points, so bounding those
        // bounds the curve.
        if (c.kind == PathCommand::Kind::curveTo) {
          points.insert(points.end(), {c.control1, c.control2});
        }
        for (const Point& p : points) {
          // Half a unit of slack: a margin of 1.5 would allow 1 to 23.
          EXPECT_GE(p.x, margin - 0.5) << symbolName(static_cast<Symbol>(i));
          EXPECT_LE(p.x, 24 - margin + 0.5) << symbolName(static_cast<Symbol>(i));
          EXPECT_GE(p.y, margin - 0.5) << symbolName(static_cast<Symbol>(i));
          EXPECT_LE(p.y, 24 - margin + 0.5) << symbolName(static_cast<Symbol>(i));
        }
      }
    }
  }
}

TEST(SymbolTest, LinesThickenWithTheWeight) {
  EXPECT_LT(symbolLineWidth(FontWeight::regular), symbolLineWidth(FontWeight::medium));
  EXPECT_LT(symbolLineWidth(FontWeight::medium), symbolLineWidth(FontWeight::semibold));
  EXPECT_LT(symbolLineWidth(FontWeight::semibold), symbolLineWidth(FontWeight::bold));
  EXPECT_DOUBLE_EQ(symbolSide(10), 12);
}

}  // namespace
}  // namespace zorvat
