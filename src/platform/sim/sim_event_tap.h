#pragma once
// The simulated desktop's key event tap. Creation is refused while input monitoring is not
// granted or the scene says the system refuses taps; both outcomes are traced. The simulated
// user's keys (SimWorld::pressKey) reach every enabled tap on the main loop.

#include "platform/event_tap_port.h"
#include "platform/sim/sim_world.h"

namespace zorvat {

class SimEventTap final : public EventTapPort {
 public:
  explicit SimEventTap(SimWorld& world) : world_(world) {}

  TapId createListenOnlyTap(std::uint64_t eventMask, Callback callback) override;
  void enableTap(TapId tap, bool enabled) override;
  bool isTapEnabled(TapId tap) override;
  void removeTap(TapId tap) override;

 private:
  SimWorld& world_;
};

}  // namespace zorvat
