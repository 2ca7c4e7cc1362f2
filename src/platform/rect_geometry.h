#pragma once
// Rectangle arithmetic as the platform's own accessors do it: a rectangle is read in its standard
// form (origin at the minimum corner, non-negative extents) before anything is compared.

#include <cmath>

#include "platform/geometry.h"

namespace zorvat {

inline Rect standardizedRect(const Rect& r) {
  Rect s = r;
  if (s.width < 0) {
    s.x += s.width;
    s.width = -s.width;
  }
  if (s.height < 0) {
    s.y += s.height;
    s.height = -s.height;
  }
  return s;
}

// Two rules say whether a point lies in a rectangle.
// Closed, the platform's rule for screens, windows and panels: every edge belongs to the rectangle,
// so a pointer resting on a panel's border is over the panel.
inline bool rectContainsPoint(const Rect& r, Point p) {
  const Rect s = standardizedRect(r);
  return p.x >= s.x && p.x <= s.x + s.width && p.y >= s.y && p.y <= s.y + s.height;
}
// Half-open, the rule of a view tree's hit testing: the minimum edges belong to the rectangle and
// the maximum ones to whatever lies beyond, so a point on the line between two views that touch
// lands in one of them only, and a point on a clip's far edge is outside it.
inline bool rectContainsPointHalfOpen(const Rect& r, Point p) {
  const Rect s = standardizedRect(r);
  return p.x >= s.x && p.x < s.x + s.width && p.y >= s.y && p.y < s.y + s.height;
}

// Rectangles that only touch, or have no area, do not intersect.
inline bool rectsIntersect(const Rect& a, const Rect& b) {
  const Rect s = standardizedRect(a);
  const Rect t = standardizedRect(b);
  if (!(s.width > 0) || !(s.height > 0) || !(t.width > 0) || !(t.height > 0)) return false;
  return s.x < t.x + t.width && t.x < s.x + s.width && s.y < t.y + t.height && t.y < s.y + s.height;
}

// The smallest rectangle with whole-number edges that contains the rectangle.
inline Rect integralRect(const Rect& r) {
  const Rect s = standardizedRect(r);
  const double minX = std::floor(s.x);
  const double minY = std::floor(s.y);
  return Rect{minX, minY, std::ceil(s.x + s.width) - minX, std::ceil(s.y + s.height) - minY};
}

// Minimum x and y, width and height each differ by at most tolerance (inclusive).
inline bool rectsMatchWithin(const Rect& a, const Rect& b, double tolerance) {
  const Rect s = standardizedRect(a);
  const Rect t = standardizedRect(b);
  return std::fabs(s.x - t.x) <= tolerance && std::fabs(s.y - t.y) <= tolerance &&
         std::fabs(s.width - t.width) <= tolerance && std::fabs(s.height - t.height) <= tolerance;
}

}  // namespace zorvat
