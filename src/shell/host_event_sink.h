#pragma once
// The host link's event sink: builds each event's JSON object, serialises it compactly and hands
// the line to the writer. An event that cannot be serialised (a non-finite number, text that is
// not UTF-8) is dropped with one line on standard error, never written with a silent null.

#include <functional>
#include <string>

#include "platform/clock.h"
#include "wire/event_sink.h"
#include "wire/overlay_event.h"

namespace zorvat {

class HostEventSink final : public EventSink {
 public:
  // Receives the serialised bytes of one event, without the newline. Must be thread-safe.
  using LineWriter = std::function<void(std::string line)>;

  // Semantic captures become workspace observations through the builder, stamped with the clock's
  // wall time when the event is emitted.
  HostEventSink(const Clock& clock, LineWriter writer, OverlayEvent::ObservationBuilder observationBuilder);

  void emit(const OverlayEvent& event) override;

 private:
  const Clock& clock_;
  LineWriter writer_;
  OverlayEvent::ObservationBuilder observationBuilder_;
};

}  // namespace zorvat
