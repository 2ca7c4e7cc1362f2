// Where the front application and the keyboard stand after one of the helper's panels closes while
// another application or another panel has the user's attention: a closing dock or flow card brings
// back the application it found in front only while that one is still in front, and a panel that
// took the keyboard from the review editor gives it back to that editor when it closes. Host lines
// go through the dispatcher, the user acts on the simulated desktop; time is virtual.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "overlay/draft_review_card.h"
#include "platform/key_codes.h"
#include "shell/host_command_handler.h"
#include "shell/tavro_action_trigger.h"
#include "support/overlay_process_fixture.h"
#include "support/scene_desktop.h"
#include "support/shipped_scene.h"
#include "wire/command_decoder.h"

namespace zorvat {
namespace {

constexpr Pid kMessages = 812;
constexpr Pid kNotes = 900;

Json showFlow(const std::string& requestId) {
  return Json{{"type", "show_flow"},
              {"request_id", requestId},
              {"anchor", {{"x", 600}, {"y", 300}}},
              {"title", "Reply to Alice"},
              {"steps", Json::array({Json{{"ordinal", 1}, {"label", "Send the reply"}}})},
              {"primary_label", "Send reply"}};
}
Json showDock(const std::string& requestId) {
  const auto candidate = [](const std::string& id, const std::string& objective) {
    return Json{{"candidate_id", id},
                {"objective", objective},
                {"why_now", "The thread asks for it."},
                {"effect_class", "draft_only"},
                {"estimated_time_class", "short"},
                {"estimated_cost_class", "low"},
                {"missing_decisions", Json::array()}};
  };
  return Json{{"type", "show_screen_task_dock"},
              {"request_id", requestId},
              {"screen_id", 0},
              {"phase", "proposed"},
              {"scope_label", "Window"},
              {"app_label", "Notes"},
              {"candidates", Json::array({candidate("c-1", "Reply to Dana about Thursday")})}};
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

const PanelAccessibilityNode* findIdentifier(const PanelAccessibilityNode& node, std::string_view identifier) {
  if (node.identifier == identifier) return &node;
  for (const PanelAccessibilityNode& child : node.children) {
    if (const PanelAccessibilityNode* found = findIdentifier(child, identifier)) return found;
  }
  return nullptr;
}

class ClosingPanelsTest : public ::testing::Test {
 protected:
  explicit ClosingPanelsTest(bool screenRecording = true) {
    Json scene = testsupport::shippedScene("overlay_conversation.json");
    scene["permissions"]["screen_recording"] = screenRecording;
    testsupport::buildSceneText(fixture.desktop, scene.dump());
    settle();
  }

  void settle() {
    fixture.desktop.loop.runUntilIdle();
    while (fixture.desktop.workers.runPending() > 0) fixture.desktop.loop.runUntilIdle();
  }
  void host(const Json& line) {
    const std::optional<OverlayCommand> command = JSONRPC::decodeLine(line.dump());
    ASSERT_TRUE(command) << line.dump();
    dispatchHostCommand(fixture.process, *command);
    settle();
  }
  SimPanels& panels() { return fixture.desktop.services.panels; }
  void click(const std::string& panel, SimPanelTarget::By by, const std::string& value) {
    const Result<Point, std::string> at = panels().locate({std::nullopt, panel, SimPanelTarget{by, value, 0}});
    ASSERT_TRUE(at.ok()) << value;
    Json fields = Json::object();
    panels().click(*at, fields);
    settle();
  }
  void type(const std::string& text) {
    panels().type(text);
    settle();
  }
  void press(std::int64_t code, const std::string& characters) {
    panels().keyDown({code, EventFlag::kNonCoalesced, characters, characters});
    panels().keyUp(code);
    settle();
  }
  void advance(std::int64_t millis) {
    fixture.desktop.loop.advance(millis);
    settle();
  }
  // What the focused field of an application holds.
  std::string fieldText(Pid pid) {
    AccessibilityPort& ax = fixture.desktop.ports().accessibility;
    const auto focused = ax.copyAttributeValue(ax.applicationElement(pid), "AXFocusedUIElement");
    const auto value = ax.copyAttributeValue(std::get<AXElement>(focused->data), "AXValue");
    return std::get<std::string>(value->data);
  }
  Pid front() { return fixture.desktop.ports().workspaceApps.frontmostApplication()->pid; }

  testsupport::OverlayProcessFixture fixture{{}, SimTraceLines::kKeep};
};

// --- The application in front ---------------------------------------------------------------------

enum class Panel { kDock, kFlowCard };
enum class Closing { kHostHide, kCancel, kEscape, kCaptureFoundNothing };

struct FrontCase {
  Panel panel;
  Closing closing;
  bool userSwitched;
};

std::string name(const FrontCase& c) {
  const char* panels[] = {"dock", "flow card"};
  const char* closings[] = {"host hide", "Cancel", "Escape", "a capture that found nothing"};
  return std::string(panels[static_cast<int>(c.panel)]) + " / " + closings[static_cast<int>(c.closing)] + " / " +
         (c.userSwitched ? "the user switched to Messages" : "Notes still in front");
}

// Screenshots are declined, so a visual capture finds nothing.
class ClosingPanelsFrontTest : public ClosingPanelsTest {
 protected:
  ClosingPanelsFrontTest() : ClosingPanelsTest(false) {}
};

// Notes is in front as the panel opens; the user may go to Messages and type there. Whatever closes
// the panel, the front application is the one the user left in front, and the next letters go on
// where the earlier ones went.
TEST_F(ClosingPanelsFrontTest, AClosingPanelLeavesTheFrontWhereTheUserPutIt) {
  using enum Panel;
  using enum Closing;
  std::vector<FrontCase> cases;
  for (bool switched : {false, true}) {
    for (Closing closing : {kHostHide, kCancel, kEscape, kCaptureFoundNothing})
      cases.push_back({kDock, closing, switched});
    for (Closing closing : {kHostHide, kCancel, kEscape}) cases.push_back({kFlowCard, closing, switched});
  }
  host(Json{{"type", "config"},
            {"allowlist", Json::array()},
            {"enabled", true},
            {"action_enabled", true},
            {"screen_visual_observation_enabled", true}});
  int round = 0;
  for (const FrontCase& c : cases) {
    SCOPED_TRACE(name(c));
    const std::string requestId = "req-" + std::to_string(++round);
    fixture.desktop.world().activate(kNotes);
    settle();
    const std::string notesBefore = fieldText(kNotes);
    const std::string messagesBefore = fieldText(kMessages);
    if (c.closing == kCaptureFoundNothing) {
      // The dock shows the capture; the user may switch before it comes back with nothing.
      fixture.process.actionTrigger().handleActionTrigger(Point{500, 500});
      ASSERT_TRUE(panels().visibleContent("dock") != nullptr);
    } else if (c.panel == kDock) {
      host(showDock(requestId));
    } else {
      host(showFlow(requestId));
    }
    const char* panel = c.panel == kDock ? "dock" : "flow";
    if (c.userSwitched) fixture.desktop.world().activate(kMessages);
    if (c.closing != kCaptureFoundNothing) type("hello ");
    switch (c.closing) {
      case kHostHide:
        host(c.panel == kDock ? Json{{"type", "hide_screen_task_dock"}, {"request_id", requestId}}
                              : Json{{"type", "hide_flow"}, {"request_id", requestId}});
        break;
      case kCancel:
        click(panel, SimPanelTarget::By::kLabel, c.panel == kDock ? "Cancel" : "Dismiss");
        break;
      case kEscape:
        ASSERT_TRUE(panels().makeKey(panel));
        press(KeyCode::kEscape, "\x1b");
        break;
      case kCaptureFoundNothing:
        settle();
        type("hello ");
        break;
    }
    ASSERT_EQ(panels().visibleContent(panel), nullptr) << "the panel closed";
    type("world");
    const Pid expectedFront = c.userSwitched ? kMessages : kNotes;
    EXPECT_EQ(front(), expectedFront);
    EXPECT_EQ(fieldText(expectedFront), (expectedFront == kNotes ? notesBefore : messagesBefore) + "hello world");
    EXPECT_EQ(fieldText(c.userSwitched ? kNotes : kMessages), c.userSwitched ? notesBefore : messagesBefore)
        << "nothing went to the application the user left";
    host(Json{{"type", "hide_flow"}, {"request_id", "any"}});
    advance(1000);  // past the action trigger's debounce
  }
}

// --- The keyboard back to the review editor ---------------------------------------------------------

struct EditorView {
  bool overlayKey = false;
  bool reportsFocused = false;
  std::string text;
  PixelImage picture;
};

class ClosingPanelsKeyboardTest : public ClosingPanelsTest, public ::testing::WithParamInterface<Panel> {
 protected:
  EditorView editor() {
    EditorView seen;
    const PanelAccessibilityNode app = panels().applicationAccessibility();
    const PanelAccessibilityNode* node = findIdentifier(app, kReviewEditorIdentifier);
    EXPECT_NE(node, nullptr);
    if (node != nullptr) {
      seen.reportsFocused = node->focused;
      seen.text = node->value.value_or("");
    }
    const Json state = panels().stateJson();
    for (const Json& panel : state) {
      if (panel.value("panel", "") == "overlay" && panel.value("visible", false))
        seen.overlayKey = panel.value("key", false);
    }
    if (PanelContent* overlay = panels().visibleContent("overlay")) seen.picture = overlay->render(1);
    return seen;
  }
};

// The user types into the review editor, clicks into the dock or the flow card, which takes the
// keyboard, and presses Escape there: the panel closes and the editor has the keyboard again. While
// the other panel has it, the editor shows no caret or focus ring and reports itself unfocused.
TEST_P(ClosingPanelsKeyboardTest, ThePanelThatTookTheKeyboardGivesItBackToTheEditorWhenItCloses) {
  const Panel other = GetParam();
  const char* panel = other == Panel::kDock ? "dock" : "flow";
  host(other == Panel::kDock ? showDock("task-1") : showFlow("f1"));
  host(Json{{"type", "show_panel"}, {"request_id", "r1"}, {"anchor", {{"x", 700}, {"y", 450}}}});
  host(draftDone("r1"));
  click("overlay", SimPanelTarget::By::kLabel, "Direct");
  click("overlay", SimPanelTarget::By::kLabel, "Edit");
  advance(100);
  type("xy");
  const EditorView typing = editor();
  EXPECT_TRUE(typing.overlayKey);
  EXPECT_TRUE(typing.reportsFocused);
  EXPECT_EQ(typing.text, "Yes, 10am.xy");

  click(panel, SimPanelTarget::By::kText, other == Panel::kDock ? "Notes" : "Reply to Alice");
  const EditorView away = editor();
  EXPECT_FALSE(away.overlayKey) << "the " << panel << " took the keyboard";
  EXPECT_FALSE(away.reportsFocused);
  EXPECT_FALSE(away.picture.bytes == typing.picture.bytes) << "no caret or focus ring outside the key window";

  press(KeyCode::kEscape, "\x1b");
  ASSERT_EQ(panels().visibleContent(panel), nullptr) << "Escape closed the " << panel;
  const EditorView back = editor();
  EXPECT_TRUE(back.overlayKey);
  EXPECT_TRUE(back.reportsFocused);
  EXPECT_TRUE(back.picture.bytes == typing.picture.bytes) << "the caret and the ring as they were";

  const std::string composed = fieldText(kMessages);
  type("abc");
  EXPECT_EQ(editor().text, "Yes, 10am.xyabc");
  EXPECT_EQ(fieldText(kMessages), composed) << "none of the letters went to the chat";
}

INSTANTIATE_TEST_SUITE_P(DockAndFlowCard, ClosingPanelsKeyboardTest, ::testing::Values(Panel::kDock, Panel::kFlowCard),
                         [](const ::testing::TestParamInfo<Panel>& param) {
                           return param.param == Panel::kDock ? "Dock" : "FlowCard";
                         });

}  // namespace
}  // namespace zorvat
