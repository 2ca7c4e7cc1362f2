/*
 * Checks that a ScopedMonitor reports clicks in other applications only while it is installed, and
 * that a later install, remove() or destruction ends the one before. Each click goes through the
 * simulated panel host, the loop is drained, and the monitor that hears it adds its label to
 * heard.
 */
#include "platform/scoped_monitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/scene_desktop.h"

namespace zorvat {
namespace {

// One application holds the whole screen, so every click lands in another application.
constexpr std::string_view kScene = R"({"scene": "zorvat-simulated-desktop/v1",
  "screens": [{"frame": [0, 0, 1000, 800]}],
  "applications": [{"pid": 7, "name": "Notes", "windows": [{"id": "w", "number": 1, "bounds": [0, 0, 1000, 800]}]}],
  "frontmost": 7})";

class ScopedMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::buildSceneText(desktop, kScene); }
  PanelHostPort::MouseDownMonitor record(std::string who) {
    return [this, who](Point) { heard.push_back(who); };
  }
  void clickElsewhere() {
    Json fields;
    desktop.services.panels.click({500, 400}, fields);
    desktop.loop.runUntilIdle();
  }

  SimDesktop desktop{SimTraceLines::kKeep};
  std::vector<std::string> heard;
};

TEST_F(ScopedMonitorTest, HearsOnlyWhileInstalledAndOnlyTheLatestMonitor) {
  auto monitor = std::make_unique<ScopedMonitor>(desktop.services.panels);
  EXPECT_FALSE(monitor->installed());
  monitor->installMouseDownElsewhere(record("first"));
  clickElsewhere();
  // Installed without a remove() first: the next click must be heard once, by the second monitor
  // alone.
  monitor->installMouseDownElsewhere(record("second"));
  clickElsewhere();
  monitor->remove();
  EXPECT_FALSE(monitor->installed());
  clickElsewhere();
  monitor->installMouseDownElsewhere(record("third"));
  EXPECT_TRUE(monitor->installed());
  clickElsewhere();
  monitor.reset();
  clickElsewhere();
  // Of five clicks, the third (after remove) and the fifth (after destruction) leave no label.
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "second", "third"}));
}

}  // namespace
}  // namespace zorvat
