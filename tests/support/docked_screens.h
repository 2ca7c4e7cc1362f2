#pragma once
// Screens whose Dock (at the bottom, the left or the right) or menu bar takes a strip of the frame,
// anchors spread over them, and what of a placed panel the user cannot reach: its controls that
// stand outside the screen's visible frame, under the Dock or the menu bar.

#include <string>
#include <vector>

#include "base/json.h"
#include "platform/screens.h"
#include "platform/sim/sim_panels.h"

namespace zorvat::testsupport {

struct DockedScreen {
  const char* name;
  Screen screen;  // the only screen, so the main one: anchors count down from its top
};

inline const std::vector<DockedScreen>& dockedScreens() {
  static const std::vector<DockedScreen> screens = {
      {"1440 x 900, Dock at the bottom", {{0, 0, 1440, 900}, {0, 70, 1440, 805}, 2}},
      {"1280 x 720, Dock at the bottom", {{0, 0, 1280, 720}, {0, 64, 1280, 631}, 2}},
      {"1366 x 768, Dock on the left", {{0, 0, 1366, 768}, {72, 0, 1294, 743}, 1}},
      {"1366 x 768, Dock on the right", {{0, 0, 1366, 768}, {0, 0, 1294, 743}, 1}},
      {"800 x 600, Dock at the bottom", {{0, 0, 800, 600}, {0, 56, 800, 519}, 1}},
      {"800 x 600, Dock on the right", {{0, 0, 800, 600}, {0, 0, 736, 575}, 1}},
      {"1440 x 900, menu bar only", {{0, 0, 1440, 900}, {0, 0, 1440, 875}, 2}},
  };
  return screens;
}

struct ScreenAnchor {
  const char* name;
  double x;  // fractions of the screen's width and height, from its top-left corner
  double y;
};

// The corners, the edges' middles and the middle band a pointer over a chat's compose field sits in.
inline const std::vector<ScreenAnchor>& screenAnchors() {
  static const std::vector<ScreenAnchor> anchors = {
      {"top left", 0.001, 0.001},    {"top", 0.5, 0.005},   {"top right", 0.999, 0.001},    {"left", 0.002, 0.5},
      {"middle, high", 0.5, 0.42},   {"middle", 0.5, 0.47}, {"middle, low", 0.5, 0.52},     {"right", 0.998, 0.5},
      {"bottom left", 0.001, 0.999}, {"bottom", 0.5, 0.99}, {"bottom right", 0.999, 0.999},
  };
  return anchors;
}

// The anchor in top-left coordinates below the top of the screen (the main one).
inline Point anchorOn(const Screen& screen, const ScreenAnchor& anchor) {
  return {screen.frame.x + anchor.x * screen.frame.width, anchor.y * screen.frame.height};
}

inline std::string rectText(const Rect& r) {
  return "[" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + ", " +
         std::to_string(r.height) + "]";
}

// The controls (buttons, editors) of the visible panel of that name whose frame is not wholly inside
// `visible`, each as its label or text with its global frame; "no panel" when none is visible.
inline std::vector<std::string> controlsOutside(SimPanels& panels, const std::string& name, const Rect& visible) {
  for (const Json& item : panels.stateJson()) {
    if (item["panel"] != name || !item["visible"].get<bool>()) continue;
    const Json& f = item["frame"];
    const Rect frame{f[0].get<double>(), f[1].get<double>(), f[2].get<double>(), f[3].get<double>()};
    std::vector<std::string> outside;
    std::vector<Json> nodes(item["accessibility"].begin(), item["accessibility"].end());
    while (!nodes.empty()) {
      const Json node = nodes.back();
      nodes.pop_back();
      if (node.contains("children")) nodes.insert(nodes.end(), node["children"].begin(), node["children"].end());
      const std::string role = node.value("role", "");
      if (role != "AXButton" && role != "AXTextArea" && role != "AXTextField") continue;
      const Json& r = node["frame"];
      // Panel points count down from the panel's top.
      const Point topLeft = panelPointToGlobal(frame, {r[0].get<double>(), r[1].get<double>()});
      const Rect global{topLeft.x, topLeft.y - r[3].get<double>(), r[2].get<double>(), r[3].get<double>()};
      if (global.x < visible.x || global.y < visible.y || global.x + global.width > visible.x + visible.width ||
          global.y + global.height > visible.y + visible.height) {
        outside.push_back(node.value("label", node.value("text", role)) + " at " + rectText(global));
      }
    }
    return outside;
  }
  return {"no panel " + name};
}

}  // namespace zorvat::testsupport
