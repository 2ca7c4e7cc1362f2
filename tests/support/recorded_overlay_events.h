#pragma once

#include <utility>
#include <vector>

#include "base/json.h"
#include "wire/event_sink.h"
#include "wire/overlay_event.h"

namespace zorvat::testsupport {

// The events a panel or service sent, as the host reads them. Main loop only.
class RecordedOverlayEvents final : public EventSink {
 public:
  void emit(const OverlayEvent& event) override { lines_.push_back(event.toJSONObject()); }
  EventSink& sink() { return *this; }
  // The events since the last take.
  std::vector<Json> take() { return std::exchange(lines_, {}); }
  void clear() { lines_.clear(); }

 private:
  std::vector<Json> lines_;
};

}  // namespace zorvat::testsupport
