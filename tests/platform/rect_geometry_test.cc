// The two rules of a point in a rectangle: closed for screens, windows and panels, half-open for a
// view tree's hit testing. Both read the rectangle in its standard form first.

#include "platform/rect_geometry.h"

#include <gtest/gtest.h>

namespace zorvat {
namespace {

TEST(RectContainsPointTest, ClosedAndHalfOpenDifferOnlyOnTheFarEdges) {
  struct Case {
    const char* what;
    Rect rect;
    Point point;
    bool closed;
    bool halfOpen;
  };
  const Rect r{10, 20, 100, 50};
  const Case cases[] = {
      {"inside", r, {50, 40}, true, true},
      {"the minimum corner", r, {10, 20}, true, true},
      {"the far x edge", r, {110, 40}, true, false},
      {"the far y edge", r, {50, 70}, true, false},
      {"the far corner", r, {110, 70}, true, false},
      {"just outside the minimum edge", r, {9.999, 40}, false, false},
      {"just outside the far edge", r, {110.001, 40}, false, false},
      {"a negative width, read standardised", Rect{110, 20, -100, 50}, {50, 40}, true, true},
      {"a negative height, its far edge", Rect{10, 70, 100, -50}, {50, 70}, true, false},
      {"an empty rectangle's origin", Rect{10, 20, 0, 0}, {10, 20}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rectContainsPoint(c.rect, c.point), c.closed);
    EXPECT_EQ(rectContainsPointHalfOpen(c.rect, c.point), c.halfOpen);
  }
}

}  // namespace
}  // namespace zorvat
