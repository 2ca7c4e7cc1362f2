#pragma once
// Tavro Action's trigger: from a double tap of the action hotkey (or the host's own shortcut) to
// the host holding the captured window. Main thread only.

#include "platform/geometry.h"
#include "wire/event_sink.h"

namespace zorvat {

class TavroActionTrigger {
 public:
  explicit TavroActionTrigger(EventSink& events) : events_(events) {}

  // at: the pointer in screen coordinates with the origin at the bottom left of the main screen.
  void handleActionTrigger(Point at);

 private:
  EventSink& events_;
};

}  // namespace zorvat
