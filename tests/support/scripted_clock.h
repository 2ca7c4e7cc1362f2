#pragma once
// A wall clock for the engine's tests (the workspace tests do not link the simulated desktop's
// ManualClock): it answers the time set last, or a script of instants, one per reading, repeating
// the last, for tests that need time to move between two readings the engine makes.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace zorvat::testsupport {

class ScriptedClock final : public Clock {
 public:
  explicit ScriptedClock(std::vector<std::int64_t> wallMillis = {0}) : script_(std::move(wallMillis)) {}

  std::int64_t uptimeNanos() const override { return 0; }
  std::int64_t wallMillis() const override {
    const std::size_t at = readings_ < script_.size() ? readings_ : script_.size() - 1;
    ++readings_;
    return script_[at];
  }
  void setWallMillis(std::int64_t millis) {
    script_ = {millis};
    readings_ = 0;
  }
  std::size_t readings() const { return readings_; }

 private:
  std::vector<std::int64_t> script_;
  mutable std::size_t readings_ = 0;
};

}  // namespace zorvat::testsupport
