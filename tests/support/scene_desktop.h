#pragma once
// A simulated desktop built from scene text, for tests of the desktop itself and of the services
// that run on it: the scene is decoded and built on a fresh SimDesktop (virtual time), and a test
// reads the trace the desktop kept (a desktop built with SimTraceLines::kKeep).

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_scene.h"

namespace zorvat::testsupport {

// Builds the scene on the desktop; a refused scene fails the test with the decoder's message.
inline void buildSceneText(SimDesktop& desktop, std::string_view text) {
  Result<SimScene, std::string> scene = decodeScene(text);
  ASSERT_TRUE(scene.ok()) << scene.error();
  buildScene(*scene, desktop.services);
}

// The trace lines of one kind, without their time.
inline std::vector<Json> traceOf(SimDesktop& desktop, std::string_view event) {
  std::vector<Json> lines;
  for (Json line : desktop.world().traceLines()) {
    if (line.value("event", "") != event) continue;
    line.erase("t");
    line.erase("event");
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace zorvat::testsupport
