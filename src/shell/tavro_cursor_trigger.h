#pragma once
// Tavro Cursor's trigger: from a double tap of the cursor hotkey (or the host's own shortcut) to
// the host holding the captured conversation. Main thread only.

#include "platform/geometry.h"
#include "wire/event_sink.h"

namespace zorvat {

class TavroCursorTrigger {
 public:
  explicit TavroCursorTrigger(EventSink& events) : events_(events) {}

  // at: the pointer in screen coordinates with the origin at the bottom left of the main screen.
  void handleTrigger(Point at);

 private:
  EventSink& events_;
};

}  // namespace zorvat
