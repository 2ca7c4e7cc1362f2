#pragma once
// Plain screen geometry in points. Which corner is the origin and which way y grows is a property
// of the coordinate space a value comes from, so each field that holds one says which it is.

namespace zorvat {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
};

}  // namespace zorvat
