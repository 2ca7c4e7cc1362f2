#pragma once
// How the overlay's faces move. Nothing here runs in time: a view takes its target at once, and
// these records say how the platform would draw the way there, so a test or a trace can read them.

namespace zorvat {

// A spring with its response in seconds, its damping fraction and its blend duration.
struct SpringAnimation {
  double response = 0;
  double dampingFraction = 0;
  double blendDuration = 0;
  bool operator==(const SpringAnimation&) const = default;
};

// A face comes in fading in and growing from `scale` of its size about its centre, and goes out
// the same way backwards.
struct FaceTransition {
  double scale = 1;
  bool operator==(const FaceTransition&) const = default;
};

}  // namespace zorvat
