#pragma once
// Where a capture trigger happened, as the host is told: the pointer with y flipped to a top-left
// origin on the main screen, and the index of the screen it is on.

#include <cstdint>
#include <string>

#include "platform/accessibility_value.h"
#include "platform/geometry.h"
#include "platform/screens.h"
#include "wire/overlay_event.h"

namespace zorvat {

struct TriggerPoint {
  Point flipped;                 // x unchanged; y is the main screen's maximum y minus the pointer's
  std::int64_t screenIndex = 0;  // the first screen whose frame holds the pointer; 0 when none does
};

// at: global points with the origin at the bottom left of the first screen. Without a main screen
// its maximum y counts as 0.
TriggerPoint triggerPoint(ScreensPort& screens, Point at);

// The head of the event a new request ends in: a fresh request id, the application, and where the
// trigger at `at` happened; what the capture reads is added when it is read.
OverlayEvent::TriggerHead triggerHead(ScreensPort& screens, Point at, Pid pid, std::string bundleId);

}  // namespace zorvat
