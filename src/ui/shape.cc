/*
 * Builds a path step by step: each call appends one command, with its points as given, and returns
 * the same path for chaining.
 */
#include "ui/shape.h"

namespace zorvat {

Path& Path::moveTo(double x, double y) {
  commands.push_back({PathCommand::Kind::moveTo, {x, y}, {}, {}});
  return *this;
}

Path& Path::lineTo(double x, double y) {
  commands.push_back({PathCommand::Kind::lineTo, {x, y}, {}, {}});
  return *this;
}

// The end point, last here, is stored first.
Path& Path::curveTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
  commands.push_back({PathCommand::Kind::curveTo, {x, y}, {c1x, c1y}, {c2x, c2y}});
  return *this;
}

Path& Path::close() {
  commands.push_back({PathCommand::Kind::close, {}, {}, {}});
  return *this;
}

}  // namespace zorvat
