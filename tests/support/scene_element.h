#pragma once
// Finding the accessibility element a scene named by its "id", for tests that read a scene's
// applications through the accessibility port.

#include <gtest/gtest.h>

#include <string_view>

#include "platform/sim/sim_desktop.h"

namespace zorvat::testsupport {

// The element of the application with this scene id; a failure of the test when there is none.
inline AXElement sceneElement(SimDesktop& desktop, Pid pid, std::string_view id) {
  return desktop.world().withModel([&](SimDesktopModel& model) {
    if (const SimApplication* app = model.application(pid)) {
      for (const auto& [node, element] : app->elements) {
        if (element.sceneId == id) return AXElement{pid, node};
      }
    }
    ADD_FAILURE() << "no element " << id << " in application " << pid;
    return AXElement{};
  });
}

}  // namespace zorvat::testsupport
