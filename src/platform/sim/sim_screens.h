#pragma once
// The simulated desktop's displays, pointer and secure input flag, read from the model.

#include "platform/screens.h"
#include "platform/secure_input.h"
#include "platform/sim/sim_world.h"

namespace zorvat {

class SimScreens final : public ScreensPort {
 public:
  explicit SimScreens(SimWorld& world) : world_(world) {}
  std::vector<Screen> screens() override {
    return world_.withModel([](SimDesktopModel& model) { return model.screens; });
  }
  // The first display: the simulated desktop has no key window of the helper's on another one.
  std::optional<Screen> mainScreen() override {
    return world_.withModel([](SimDesktopModel& model) -> std::optional<Screen> {
      if (model.screens.empty()) return std::nullopt;
      return model.screens.front();
    });
  }
  Point pointerLocation() override {
    return world_.withModel([](SimDesktopModel& model) { return model.pointer; });
  }

 private:
  SimWorld& world_;
};

class SimSecureInput final : public SecureInputPort {
 public:
  explicit SimSecureInput(SimWorld& world) : world_(world) {}
  bool isSecureEventInputEnabled() override {
    return world_.withModel([](SimDesktopModel& model) { return model.secureInput; });
  }

 private:
  SimWorld& world_;
};

}  // namespace zorvat
