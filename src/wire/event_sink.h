#pragma once
// Where the overlay process's events go. The host link's sink serialises each event onto standard
// output; tests hold a recording sink. Services are handed the sink they write to.

namespace zorvat {

struct OverlayEvent;

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Hands one event on. Any thread.
  virtual void emit(const OverlayEvent& event) = 0;
};

}  // namespace zorvat
