/*
 * Checks that the scoped observer types keep a registration exactly as long as they hold its id,
 * for display preferences and for application deactivations. A test registers with the port, hands
 * the id to the owner, causes a change and drains the loop; what was heard shows which
 * registrations were still alive.
 */
#include "platform/scoped_observer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/scene_desktop.h"

namespace zorvat {
namespace {

// Two applications: activating one deactivates the other.
constexpr std::string_view kScene = R"({"scene": "zorvat-simulated-desktop/v1",
  "screens": [{"frame": [0, 0, 1000, 800]}],
  "applications": [{"pid": 7, "name": "Notes", "windows": [{"id": "w", "number": 1, "bounds": [0, 0, 500, 800]}]},
                   {"pid": 8, "name": "Mail", "windows": [{"id": "m", "number": 2, "bounds": [500, 0, 500, 800]}]}],
  "frontmost": 7})";

class ScopedObserverTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::buildSceneText(desktop, kScene); }
  DisplayPreferencesPort::ObserverId addDisplay(std::string who) {
    return desktop.services.displayPreferences.addObserver([this, who] { heard.push_back(who); });
  }
  void changeSettings() {
    // Every call sends the same value, and the test counts on each one notifying, even when the
    // appearance is already dark.
    SimDisplayChange change;
    change.darkAppearance = true;
    desktop.services.displayPreferences.change(change);
    desktop.loop.runUntilIdle();
  }

  SimDesktop desktop{SimTraceLines::kKeep};
  std::vector<std::string> heard;
};

TEST_F(ScopedObserverTest, HearsOnlyWhileHeldAndOnlyTheLatestObserver) {
  auto observer =
      std::make_unique<DisplayPreferencesObserver>(desktop.services.displayPreferences, addDisplay("first"));
  EXPECT_TRUE(observer->installed());
  changeSettings();
  // The argument is evaluated first, so both observers are registered for a moment; no change
  // falls in between, and nothing is heard twice.
  observer->hold(addDisplay("second"));  // the first is given back
  changeSettings();
  observer->remove();
  EXPECT_FALSE(observer->installed());
  changeSettings();
  observer->hold(addDisplay("third"));
  changeSettings();
  observer.reset();
  changeSettings();
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(ScopedObserverTest, AnOwnerThatIsGoneHearsNoApplicationChange) {
  std::vector<Pid> deactivated;
  {
    WorkspaceAppsObserver observer(desktop.services.workspaceApps);
    EXPECT_FALSE(observer.installed());
    observer.hold(desktop.services.workspaceApps.addDeactivationObserver(
        [&deactivated](const RunningApplication& app) { deactivated.push_back(app.pid); }));
    desktop.services.workspaceApps.activateApplication(8);
    desktop.loop.runUntilIdle();
  }
  desktop.services.workspaceApps.activateApplication(7);
  desktop.loop.runUntilIdle();
  // Activating 8 deactivated 7 while the observer lived. Activating 7 afterwards deactivates 8,
  // which would appear here too had the registration outlived its scope.
  EXPECT_EQ(deactivated, (std::vector<Pid>{7}));
}

}  // namespace
}  // namespace zorvat
