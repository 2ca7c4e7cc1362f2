#pragma once
// Synthetic keys posted into the simulated desktop: each post is traced with the events that went
// out. The frontmost application reads the keys as a keyboard would: a V going down with the
// Command flag pastes the pasteboard into its focused element, on the main loop after the post, or
// as long after it as the scene says (as a real application handles its events after the poster
// has moved on, and a busy one later).

#include "platform/key_events_out.h"
#include "platform/sim/sim_world.h"

namespace zorvat {

class SimKeyEventsOut final : public KeyEventsOutPort {
 public:
  explicit SimKeyEventsOut(SimWorld& world) : world_(world) {}

  Result<void, KeyPostError> post(const std::vector<KeyEventOut>& events) override;

  // The system cannot make events (nothing is posted), or posting stops after `count` events.
  void setCreateFails(bool fails);
  void setPostFailsAfter(std::optional<std::size_t> count);

 private:
  SimWorld& world_;
};

}  // namespace zorvat
