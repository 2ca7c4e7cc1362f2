#pragma once
// Reads and drives the helper's panels where they stand on the simulated desktop: a panel by its
// name, the application's whole accessibility tree, and clicks routed as the user's are (the panel
// under the point takes it, may become key, or lets it through to the application below).

#include <optional>
#include <string>

#include "base/json.h"
#include "platform/sim/sim_panels.h"
#include "probe/view_probe.h"

namespace zorvat::testsupport {

class DesktopProbe {
 public:
  explicit DesktopProbe(SimPanels& panels) : panels_(panels) {}

  // A probe over the newest visible panel of that name; none when no such panel is on screen.
  std::optional<ViewProbe> panel(const std::string& name) {
    PanelContent* content = panels_.visibleContent(name);
    if (content == nullptr) return std::nullopt;
    return ViewProbe(*content);
  }

  // The application's accessibility tree as text: the application, its visible panels front to
  // back, their elements.
  std::string dump() { return ViewProbe::dumpTree({panels_.applicationAccessibility()}); }

  // Clicks the centre of an element of a panel (or the panel's centre without a target) through
  // the desktop; answers why it could not, or none. `fields` are what the trace would record.
  std::optional<std::string> click(const std::string& panel, std::optional<SimPanelTarget> target = std::nullopt) {
    const Result<Point, std::string> at = panels_.locate({std::nullopt, panel, std::move(target)});
    if (!at.ok()) return at.error();
    Json fields = Json::object();
    panels_.click(*at, fields);
    return std::nullopt;
  }

 private:
  SimPanels& panels_;
};

}  // namespace zorvat::testsupport
