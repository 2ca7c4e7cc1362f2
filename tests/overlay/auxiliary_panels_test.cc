// The two auxiliary click-through panels on the simulated desktop: made on first use with their
// size, level and style, never shown, made once however often they are tidied, gone with their owner.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "overlay/cursor_burst_panel.h"
#include "overlay/scan_overlay_panel.h"
#include "platform/sim/sim_desktop.h"
#include "support/scene_desktop.h"

namespace zorvat {
namespace {

using testsupport::traceOf;

// The owners of the panels, as the overlay process holds them.
struct Owners {
  // Both owners share one host, so a panel made by the wrong one would show up in the host's
  // state.
  explicit Owners(PanelHostPort& host) : burst(host), scan(host) {}
  CursorBurstPanel burst;
  ScanOverlayPanel scan;
};

struct PanelCase {
  const char* name;
  // The panel's name in the trace and not the test's name; traced() filters on it.
  const char* panel;
  Json frame;
  int level;
  std::function<void(Owners&)> tidy;  // what the rest of the helper calls
};

class AuxiliaryPanelTest : public ::testing::TestWithParam<PanelCase> {
 protected:
  std::vector<Json> traced(std::string_view event) {
    std::vector<Json> lines = traceOf(desktop, event);
    // value() gives an empty string for a line with no "panel" field, so such lines are dropped
    // instead of throwing.
    std::erase_if(lines, [](const Json& line) { return line.value("panel", "") != GetParam().panel; });
    return lines;
  }

  // Must stay declared before owners: members are built in order and destroyed in reverse, so the
  // host exists before the owners take it and outlives them. The trace has to be kept for traced()
  // to read it.
  SimDesktop desktop{SimTraceLines::kKeep};
  // Optional so that the test can destroy the owners while the desktop is still there to record
  // it.
  std::optional<Owners> owners{std::in_place, desktop.services.panels};
};

TEST_P(AuxiliaryPanelTest, MadeOnFirstUseHiddenAndKeptUntilItsOwnerGoes) {
  const PanelCase& c = GetParam();
  // The owners already exist at this point, so constructing them must not create a panel.
  EXPECT_TRUE(traced(SimTraceEvent::kPanelCreated).empty()) << "nothing is made before it is needed";

  c.tidy(*owners);
  // The second call must find the panel made by the first; otherwise two creation lines would be
  // traced.
  c.tidy(*owners);
  // Whole lines are compared, so a field added to the creation event fails here as well as a
  // changed value.
  EXPECT_EQ(traced(SimTraceEvent::kPanelCreated), std::vector<Json>{Json({{"panel", c.panel},
                                                                          {"frame", c.frame},
                                                                          {"level", c.level},
                                                                          {"shadow", false},
                                                                          {"can_become_key", false},
                                                                          {"movable_by_background", false},
                                                                          {"ignores_mouse", true}})});
  EXPECT_TRUE(traced(SimTraceEvent::kPanelOrderedIn).empty());
  EXPECT_TRUE(traced(SimTraceEvent::kPanelContent).empty());
  const Json state = desktop.services.panels.stateJson();
  // One entry in total: using one owner leaves the other's panel unmade.
  ASSERT_EQ(state.size(), 1u);
  EXPECT_EQ(state[0]["visible"], false);
  EXPECT_EQ(state[0]["key"], false);

  // Ends both owners, but only the panel under test was ever created.
  owners.reset();
  EXPECT_EQ(traced(SimTraceEvent::kPanelDestroyed).size(), 1u);
}

// Each tidy call is a clean-up, yet it is also the first use that makes the panel.
INSTANTIATE_TEST_SUITE_P(Table, AuxiliaryPanelTest,
                         ::testing::Values(PanelCase{"CursorBurst", "cursor_burst", Json::array({0, 0, 220, 220}), 5,
                                                     [](Owners& owners) { owners.burst.teardown(); }},
                                           PanelCase{"ScanOverlay", "scan_overlay", Json::array({0, 0, 320, 240}), 4,
                                                     [](Owners& owners) { owners.scan.orderOutAndEmpty(); }}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zorvat
