// Focus changes of the simulated user's applications as the host hears them, and the tree switch
// of Chromium applications as the desktop saw it.

#include <gtest/gtest.h>

#include "support/keys_e2e.h"

namespace zorvat {
namespace {

using namespace testsupport;

constexpr int kSlack = 801;
constexpr int kTextEdit = 802;
constexpr int kMessages = 803;

Json focusEvent(const char* bundleId, int pid, const char* role) {
  return Json{{"type", "focus_event"}, {"bundle_id", bundleId}, {"pid", pid}, {"role", role}};
}

// The next focus event; any other line in between must not be one.
Json nextFocusEvent(SceneHelper& helper) {
  const std::vector<Json> seen = helper.until([](const Json& event) { return event["type"] == "focus_event"; });
  for (std::size_t i = 0; i + 1 < seen.size(); ++i) ADD_FAILURE() << "unexpected line: " << seen[i].dump();
  return seen.back();
}

TEST(KeysFocusE2eTest, AllowListedApplicationsReportFocusAndTheListSwitchesAtTheNextActivation) {
  Json slack = chatApplication(kSlack, "com.tinyspeck.slackmacgap");
  slack["settable"] = {"AXManualAccessibility"};
  const Json applications = Json::array({
      slack,
      chatApplication(kTextEdit, "com.apple.TextEdit"),
      chatApplication(kMessages, "com.apple.MobileSMS", {{"faults", {{"AXRole", {{"error", -25204}}}}}}),
  });
  const Json script = Json::array({
      // Steps far enough apart that a loaded machine (a sanitizer build) still handles each focus
      // change before the next activation: the observer reads the frontmost application when its
      // posted work runs.
      after("draft_delta", 1, 0, "activate", {{"pid", kSlack}}),
      after("draft_delta", 1, 400, "focus", {{"pid", kSlack}, {"element", "field"}}),
      after("draft_delta", 1, 800, "activate", {{"pid", kTextEdit}}),
      after("draft_delta", 1, 1200, "focus", {{"pid", kTextEdit}, {"element", "field"}}),
      after("draft_delta", 1, 1600, "activate", {{"pid", kMessages}}),
      after("draft_delta", 1, 2000, "focus", {{"pid", kMessages}, {"element", "field"}}),
      // After the host's list names TextEdit alone.
      after("config", 1, 0, "focus", {{"pid", kMessages}, {"element", "field"}}),
      after("config", 1, 400, "activate", {{"pid", kTextEdit}}),
      after("config", 1, 800, "focus", {{"pid", kTextEdit}, {"element", "field"}}),
  });
  SceneHelper helper(sceneWith(applications, script));
  helper.untilType("permission_status");
  // A command without effect that only moves the script on.
  helper.send(Json{{"type", "draft_delta"}, {"request_id", "r"}, {"candidate_index", 0}, {"delta_text", "x"}});
  EXPECT_EQ(nextFocusEvent(helper), focusEvent("com.tinyspeck.slackmacgap", kSlack, "AXTextArea"));
  EXPECT_EQ(nextFocusEvent(helper), focusEvent("com.apple.MobileSMS", kMessages, "AXUnknown"))
      << "TextEdit reported nothing";

  helper.send(Json{{"type", "config"}, {"allowlist", {"com.apple.TextEdit"}}, {"enabled", true}});
  // Messages stays watched until the next activation, then TextEdit is.
  EXPECT_EQ(nextFocusEvent(helper), focusEvent("com.apple.MobileSMS", kMessages, "AXUnknown"));
  EXPECT_EQ(nextFocusEvent(helper), focusEvent("com.apple.TextEdit", kTextEdit, "AXTextArea"));
  EXPECT_EQ(helper.shutDown(), 0);

  std::vector<int> switchedOn;
  for (const Json& line : helper.trace()) {
    if (line["event"] == "ax_tree_activated" && line["attribute"] == "AXManualAccessibility") {
      switchedOn.push_back(line["pid"].get<int>());
    }
  }
  EXPECT_EQ(switchedOn, std::vector<int>{kSlack});
  for (const Json& line : helper.trace()) {
    if (line["event"] == "ax_tree_activated") {
      EXPECT_EQ(line["result"], 0) << line.dump();
    }
  }
}

}  // namespace
}  // namespace zorvat
