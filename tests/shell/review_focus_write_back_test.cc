// The review editor closes while the chat's compose field is slow to take the focus back, or never
// answers: the host command that closes it holds the main loop for one budget at most, gives up
// what it could not do within it with a log line, and a field that answers in time gets its focus
// back as before. Host lines go through the dispatcher; time is virtual.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "observation/budgeted_accessibility.h"
#include "overlay/overlay_panel.h"
#include "shell/host_command_handler.h"
#include "support/overlay_process_fixture.h"
#include "support/scene_desktop.h"
#include "support/shipped_scene.h"
#include "wire/command_decoder.h"

namespace zorvat {
namespace {

constexpr const char* kGivenUp = "review edit closed: the field did not take the focus back in time";

Json showPanel(const std::string& requestId) {
  return Json{{"type", "show_panel"}, {"request_id", requestId}, {"anchor", {{"x", 700}, {"y", 450}}}};
}
Json reviewCandidate(const std::string& id, const std::string& label, const std::string& text) {
  return Json{{"candidate_id", id},  {"label", label},        {"text", text},      {"drivers", {"asked"}},
              {"decision", "reply"}, {"thinking", {"short"}}, {"voice", {"warm"}}, {"conditions", Json::array()}};
}
Json draftDone(const std::string& requestId) {
  return Json{
      {"type", "draft_done"},
      {"request_id", requestId},
      {"candidates", {"Yes, 10am.", "Yes! See you at 10.", "Let me check."}},
      {"review",
       {{"cycle_id", "cycle-1"},
        {"candidate_set_version", 2},
        {"situation_summary", "Alice asks about the review."},
        {"candidates",
         {reviewCandidate("c-direct", "Direct", "Yes, 10am."), reviewCandidate("c-warm", "Warm", "Yes! See you at 10."),
          reviewCandidate("c-careful", "Careful", "Let me check.")}}}}};
}
Json showFlow() {
  return Json{{"type", "show_flow"},
              {"request_id", "f1"},
              {"anchor", {{"x", 600}, {"y", 300}}},
              {"title", "Reply to Alice"},
              {"steps", Json::array({Json{{"ordinal", 1}, {"label", "Send the reply"}, {"side_effect", "no_undo"}}})},
              {"primary_label", "Send reply"}};
}

enum class Field { kAnswers, kSlow, kHung };

struct Case {
  const char* name;
  Field field;
  Json closing;  // the host line that closes the edit
};

class ReviewFocusWriteBackTest : public ::testing::TestWithParam<Case> {
 protected:
  // The chat waits up to 6 s for a call, as the platform does by default; its compose field takes
  // writes after 3 s, or never answers them.
  void SetUp() override {
    Json scene = testsupport::shippedScene("overlay_conversation.json");
    scene["applications"][0]["default_messaging_timeout_ms"] = 6000;
    Json* compose = testsupport::sceneElement(scene, "compose");
    ASSERT_NE(compose, nullptr);
    if (GetParam().field == Field::kSlow) (*compose)["faults"] = {{"write", {{"delay_ms", 3000}}}};
    if (GetParam().field == Field::kHung) (*compose)["faults"] = {{"write", {{"hang", true}}}};
    testsupport::buildSceneText(fixture.desktop, scene.dump());
    settle();
  }

  void settle() {
    fixture.desktop.loop.runUntilIdle();
    while (fixture.desktop.workers.runPending() > 0) fixture.desktop.loop.runUntilIdle();
  }
  // The host line's own task, without what it posts: how long it held the main loop.
  std::int64_t heldBy(const Json& line) {
    const std::optional<OverlayCommand> command = JSONRPC::decodeLine(line.dump());
    EXPECT_TRUE(command) << line.dump();
    if (!command) return 0;
    const std::int64_t start = now();
    dispatchHostCommand(fixture.process, *command);
    return now() - start;
  }
  void host(const Json& line) {
    heldBy(line);
    settle();
  }
  void click(const std::string& label) {
    const Result<Point, std::string> at = fixture.desktop.services.panels.locate(
        {std::nullopt, "overlay", SimPanelTarget{SimPanelTarget::By::kLabel, label, 0}});
    ASSERT_TRUE(at.ok()) << label;
    Json fields = Json::object();
    fixture.desktop.services.panels.click(*at, fields);
    settle();
  }
  std::int64_t now() const { return fixture.desktop.loop.clock().uptimeMillis(); }
  // The answers the chat gave to the helper's writes of "AXFocused" (0: success).
  std::vector<std::int64_t> focusWrites() {
    std::vector<std::int64_t> results;
    for (const Json& line : fixture.desktop.world().traceLines()) {
      if (line.value("event", "") == "ax_write" && line.value("attribute", "") == "AXFocused") {
        results.push_back(line["result"].get<std::int64_t>());
      }
    }
    return results;
  }
  int givenUpLines() {
    int count = 0;
    for (const Json& event : fixture.events.take()) {
      if (event.value("type", "") == "log" && event.value("msg", "") == kGivenUp) ++count;
    }
    return count;
  }

  testsupport::OverlayProcessFixture fixture{{}, SimTraceLines::kKeep};
};

TEST_P(ReviewFocusWriteBackTest, ClosingTheEditHoldsTheMainLoopForOneBudgetAtMost) {
  const Case& c = GetParam();
  host(showPanel("r1"));
  host(draftDone("r1"));
  click("Direct");
  click("Edit");
  fixture.desktop.loop.advance(100);
  fixture.desktop.services.panels.type(" I will");
  settle();
  ASSERT_TRUE(fixture.process.overlayPanel().viewState().isEditing());
  fixture.events.clear();

  EXPECT_LE(heldBy(c.closing), kMainThreadReadBudgetMillis);
  EXPECT_FALSE(fixture.process.overlayPanel().viewState().isEditing());
  settle();
  fixture.desktop.loop.advance(3000);
  EXPECT_EQ(givenUpLines(), c.field == Field::kAnswers ? 0 : 1);
  const std::vector<std::int64_t> writes = focusWrites();
  ASSERT_EQ(writes.size(), 1u) << "the field was asked once to take the focus back";
  EXPECT_EQ(writes[0] == 0, c.field == Field::kAnswers);
}

INSTANTIATE_TEST_SUITE_P(
    FieldsAndClosings, ReviewFocusWriteBackTest,
    ::testing::Values(Case{"AnsweringFieldShowFlow", Field::kAnswers, showFlow()},
                      Case{"SlowFieldShowFlow", Field::kSlow, showFlow()},
                      Case{"HungFieldShowFlow", Field::kHung, showFlow()},
                      Case{"AnsweringFieldHidePanel", Field::kAnswers,
                           Json{{"type", "hide_panel"}, {"request_id", "r1"}}},
                      Case{"SlowFieldHidePanel", Field::kSlow, Json{{"type", "hide_panel"}, {"request_id", "r1"}}},
                      Case{"HungFieldHidePanel", Field::kHung, Json{{"type", "hide_panel"}, {"request_id", "r1"}}}),
    [](const auto& closingCase) { return std::string(closingCase.param.name); });

}  // namespace
}  // namespace zorvat
