// The user types into one of the helper's editors (the flow card's inline edit, the review card's
// editor, the dock's own-task editor) when a host command arrives: the same request again, another
// request, another panel, or the dock. What they type next acts only where they aimed it: a
// refreshed card keeps the open edit and its text, a card that appears under their hands takes none
// of their keys or clicks for a moment, a command a panel ignores changes nothing, and a closed
// editor hands the keyboard back to the chat. No execute, edit submission, task choice, selection
// or approval goes out that the user did not ask for. Host lines go through the dispatcher; time is
// virtual.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "overlay/overlay_panel.h"
#include "platform/key_codes.h"
#include "shell/host_command_handler.h"
#include "support/overlay_process_fixture.h"
#include "support/scene_desktop.h"
#include "support/shipped_scene.h"
#include "windows/flow_window_panel.h"
#include "windows/screen_action_dock_panel.h"
#include "wire/command_decoder.h"

namespace zorvat {
namespace {

constexpr Pid kMessages = 812;

Json flowAction(const std::string& requestId, const std::string& action) {
  return Json{{"type", "flow_action"}, {"request_id", requestId}, {"action", action}};
}
Json editSubmit(const std::string& requestId, const std::string& text) {
  Json event = flowAction(requestId, "edit_submit");
  event["edit_text"] = text;
  return event;
}
Json dismissed(const std::string& reason) { return Json{{"type", "panel_dismissed"}, {"reason", reason}}; }

Json showFlow(const std::string& requestId, const std::string& primary) {
  return Json{{"type", "show_flow"},
              {"request_id", requestId},
              {"anchor", {{"x", 600}, {"y", 300}}},
              {"title", "Reply to Alice"},
              {"steps", Json::array({Json{{"ordinal", 1}, {"label", "Send the reply"}, {"side_effect", "no_undo"}}})},
              {"primary_label", primary}};
}
Json showFlowEdit(const std::string& requestId) { return showFlow(requestId, "Send reply"); }
Json showDock(const std::string& requestId) {
  const auto candidate = [](const std::string& id, const std::string& objective) {
    return Json{{"candidate_id", id},
                {"objective", objective},
                {"why_now", "Dana asked."},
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
              {"app_label", "Messages"},
              {"candidates", Json::array({candidate("c-1", "Reply to Dana"), candidate("c-2", "Book the room")})}};
}
Json hideDock(const std::string& requestId) {
  return Json{{"type", "hide_screen_task_dock"}, {"request_id", requestId}};
}
Json taskAction(const std::string& requestId, const std::string& action) {
  return Json{{"type", "screen_task_action"}, {"request_id", requestId}, {"action", action}};
}
Json instruct(const std::string& requestId, const std::string& text) {
  Json event = taskAction(requestId, "instruct");
  event["objective_override"] = text;
  return event;
}
Json showPanel(const std::string& requestId) {
  return Json{{"type", "show_panel"}, {"request_id", requestId}, {"anchor", {{"x", 700}, {"y", 450}}}};
}
Json reviewCandidate(const std::string& id, const std::string& label, const std::string& text) {
  return Json{{"candidate_id", id},  {"label", label},        {"text", text},      {"drivers", {"asked"}},
              {"decision", "reply"}, {"thinking", {"short"}}, {"voice", {"warm"}}, {"conditions", Json::array()}};
}
Json pillsDone(const std::string& requestId) {
  return Json{{"type", "draft_done"},
              {"request_id", requestId},
              {"candidates", {"Yes, 10am.", "Yes! See you at 10.", "Let me check."}}};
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

enum class Card { kFlowEdit, kReviewEditor, kDockEditor };
enum class Command { kSameRequest, kAnotherRequest, kAnotherPanel, kDock };
enum class Typing { kLetters, kE, kReturn, kEscape };

class TypingAcrossHostCommandsTest : public ::testing::Test {
 protected:
  TypingAcrossHostCommandsTest() {
    testsupport::buildSceneText(fixture.desktop, testsupport::shippedScene("overlay_conversation.json").dump());
    settle();
  }

  // The loop and the workers run until neither has work left.
  void settle() {
    fixture.desktop.loop.runUntilIdle();
    while (fixture.desktop.workers.runPending() > 0) fixture.desktop.loop.runUntilIdle();
  }
  void host(const Json& line) {
    const std::optional<OverlayCommand> command = JSONRPC::decodeLine(line.dump());
    ASSERT_TRUE(command) << line.dump();
    fixture.desktop.loop.runAsTask([&] { dispatchHostCommand(fixture.process, *command); });
    settle();
  }
  void click(const std::string& panel, SimPanelTarget::By by, const std::string& value) {
    const Result<Point, std::string> at =
        fixture.desktop.services.panels.locate({std::nullopt, panel, SimPanelTarget{by, value, 0}});
    ASSERT_TRUE(at.ok()) << value;
    Json fields = Json::object();
    fixture.desktop.services.panels.click(*at, fields);
    settle();
  }
  void type(const std::string& text) {
    fixture.desktop.services.panels.type(text);
    settle();
  }
  void press(std::int64_t code, const std::string& characters) {
    fixture.desktop.services.panels.keyDown({code, EventFlag::kNonCoalesced, characters, characters});
    fixture.desktop.services.panels.keyUp(code);
    settle();
  }
  void advance(std::int64_t millis) {
    fixture.desktop.loop.advance(millis);
    settle();
  }
  // Closes every panel the last case left up.
  void closeAll() {
    host(Json{{"type", "hide_flow"}, {"request_id", "any"}});
    host(hideDock("task-1"));
  }
  // The user opens an editor of the card and types into it.
  void typeInto(Card card) {
    switch (card) {
      case Card::kFlowEdit:
        host(showFlowEdit("f1"));
        click("flow", SimPanelTarget::By::kLabel, "Edit");
        type(kFlowText);
        break;
      case Card::kReviewEditor:
        host(showPanel("r1"));
        host(draftDone("r1"));
        click("overlay", SimPanelTarget::By::kLabel, "Direct");
        click("overlay", SimPanelTarget::By::kLabel, "Edit");
        advance(100);
        type(" I will");
        break;
      case Card::kDockEditor:
        host(showDock("task-1"));
        click("dock", SimPanelTarget::By::kLabel, "Tell Zorvat what to do");
        type(kDockText);
        break;
    }
  }
  // The open edit of the card: the flow card's edit, the review's edited text or the dock's
  // editor; none when no edit is open.
  std::optional<std::string> edit(Card card) {
    switch (card) {
      case Card::kFlowEdit: {
        // A closed card keeps its last state; it follows no request.
        const FlowWindowPanel& panel = fixture.process.flowWindow();
        const FlowWindowState& flow = panel.state();
        return panel.currentRequestId() && flow.isEditing() ? std::optional<std::string>(flow.editText())
                                                            : std::nullopt;
      }
      case Card::kReviewEditor: {
        const OverlayState& overlay = fixture.process.overlayPanel().viewState();
        return overlay.isEditing() ? std::optional<std::string>(overlay.editedText()) : std::nullopt;
      }
      case Card::kDockEditor: {
        const ScreenActionDockState& dock = fixture.process.dock().state();
        return dock.isEditing() ? std::optional<std::string>(dock.editorText()) : std::nullopt;
      }
    }
    return std::nullopt;
  }

  static constexpr const char* kFlowText = "Do not send it yet";
  static constexpr const char* kReviewText = "Yes, 10am. I will";
  static constexpr const char* kDockText = "book the room";
  std::string composeText() {
    AccessibilityPort& ax = fixture.desktop.ports().accessibility;
    const auto focused = ax.copyAttributeValue(ax.applicationElement(kMessages), "AXFocusedUIElement");
    const auto value = ax.copyAttributeValue(std::get<AXElement>(focused->data), "AXValue");
    return std::get<std::string>(value->data);
  }
  // What went to the host, without the background's info lines and the dispatcher's warnings.
  std::vector<Json> wire() {
    std::vector<Json> seen;
    for (Json& event : fixture.events.take()) {
      if (event.value("type", "") != "log") seen.push_back(std::move(event));
    }
    return seen;
  }

  testsupport::OverlayProcessFixture fixture{{}, SimTraceLines::kKeep};
};

struct Case {
  Card card;
  Command command;
  Typing typing;
  std::vector<Json> wire;           // after the host command
  std::optional<std::string> edit;  // the flow card's edit, or the review's edited text; none: no edit open
  std::string compose;              // what the chat's compose field took
};

std::string name(const Case& c) {
  const char* cards[] = {"flow edit", "review editor", "dock editor"};
  const char* commands[] = {"same request", "another request", "another panel", "the dock"};
  const char* typings[] = {"letters", "E", "Return", "Escape"};
  return std::string(cards[static_cast<int>(c.card)]) + " / " + commands[static_cast<int>(c.command)] + " / " +
         typings[static_cast<int>(c.typing)];
}

TEST_F(TypingAcrossHostCommandsTest, KeysActOnlyWhereTheUserAimedThem) {
  using enum Card;
  using enum Command;
  using enum Typing;
  const std::string flowText = kFlowText;
  const std::string reviewText = kReviewText;
  const std::string dockText = kDockText;
  const std::vector<Case> cases = {
      // The same request shown again keeps the edit: typing goes on in it.
      {kFlowEdit, kSameRequest, kLetters, {}, flowText + " now", ""},
      {kFlowEdit, kSameRequest, kE, {}, flowText + "e", ""},
      {kFlowEdit, kSameRequest, kReturn, {editSubmit("f1", flowText)}, std::nullopt, ""},
      {kFlowEdit, kSameRequest, kEscape, {}, std::nullopt, ""},
      // Another request's card appeared under the typing: it takes none of it.
      {kFlowEdit, kAnotherRequest, kLetters, {}, std::nullopt, ""},
      {kFlowEdit, kAnotherRequest, kE, {}, std::nullopt, ""},
      {kFlowEdit, kAnotherRequest, kReturn, {}, std::nullopt, ""},
      {kFlowEdit, kAnotherRequest, kEscape, {}, std::nullopt, ""},
      // The overlay opens beside the card: the card keeps the keyboard and its edit.
      {kFlowEdit, kAnotherPanel, kLetters, {}, flowText + " now", ""},
      {kFlowEdit, kAnotherPanel, kE, {}, flowText + "e", ""},
      {kFlowEdit, kAnotherPanel, kReturn, {editSubmit("f1", flowText)}, std::nullopt, ""},
      {kFlowEdit, kAnotherPanel, kEscape, {}, std::nullopt, ""},
      // A refreshed review keeps the editor: typing goes on in it, Return breaks the line.
      {kReviewEditor, kSameRequest, kLetters, {}, reviewText + " now", ""},
      {kReviewEditor, kSameRequest, kE, {}, reviewText + "e", ""},
      {kReviewEditor, kSameRequest, kReturn, {}, reviewText + "\n", ""},
      {kReviewEditor, kSameRequest, kEscape, {}, std::nullopt, ""},
      // A new request finishes the edit and gives the chat its keyboard back.
      {kReviewEditor, kAnotherRequest, kLetters, {}, std::nullopt, " now"},
      {kReviewEditor, kAnotherRequest, kE, {}, std::nullopt, "e"},
      {kReviewEditor, kAnotherRequest, kReturn, {}, std::nullopt, ""},
      {kReviewEditor, kAnotherRequest, kEscape, {}, std::nullopt, ""},
      // A flow card closes the overlay: the chat gets the keyboard back, the card none of the keys.
      {kReviewEditor, kAnotherPanel, kLetters, {dismissed("host_deactivate")}, std::nullopt, " now"},
      {kReviewEditor, kAnotherPanel, kE, {dismissed("host_deactivate")}, std::nullopt, "e"},
      {kReviewEditor, kAnotherPanel, kReturn, {dismissed("host_deactivate")}, std::nullopt, ""},
      {kReviewEditor, kAnotherPanel, kEscape, {dismissed("host_deactivate")}, std::nullopt, ""},
      // The dock takes the screen: the card closes, the chat gets the keyboard back and the dock,
      // which never took it, none of the keys.
      {kFlowEdit, kDock, kLetters, {dismissed("host_deactivate")}, std::nullopt, " now"},
      {kFlowEdit, kDock, kE, {dismissed("host_deactivate")}, std::nullopt, "e"},
      {kFlowEdit, kDock, kReturn, {dismissed("host_deactivate")}, std::nullopt, ""},
      {kFlowEdit, kDock, kEscape, {dismissed("host_deactivate")}, std::nullopt, ""},
      {kReviewEditor, kDock, kLetters, {dismissed("host_deactivate")}, std::nullopt, " now"},
      {kReviewEditor, kDock, kE, {dismissed("host_deactivate")}, std::nullopt, "e"},
      {kReviewEditor, kDock, kReturn, {dismissed("host_deactivate")}, std::nullopt, ""},
      {kReviewEditor, kDock, kEscape, {dismissed("host_deactivate")}, std::nullopt, ""},
      // The dock's update for its own task keeps the editor: typing goes on in it.
      {kDockEditor, kSameRequest, kLetters, {}, dockText + " now", ""},
      {kDockEditor, kSameRequest, kE, {}, dockText + "e", ""},
      {kDockEditor, kSameRequest, kReturn, {instruct("task-1", dockText)}, std::nullopt, ""},
      {kDockEditor, kSameRequest, kEscape, {}, std::nullopt, ""},
      // Another task's update is one the dock ignores: nothing changes.
      {kDockEditor, kAnotherRequest, kLetters, {}, dockText + " now", ""},
      {kDockEditor, kAnotherRequest, kE, {}, dockText + "e", ""},
      {kDockEditor, kAnotherRequest, kReturn, {instruct("task-1", dockText)}, std::nullopt, ""},
      {kDockEditor, kAnotherRequest, kEscape, {}, std::nullopt, ""},
      // A flow card opens beside the dock: the dock keeps the keyboard and its editor.
      {kDockEditor, kAnotherPanel, kLetters, {}, dockText + " now", ""},
      {kDockEditor, kAnotherPanel, kE, {}, dockText + "e", ""},
      {kDockEditor, kAnotherPanel, kReturn, {instruct("task-1", dockText)}, std::nullopt, ""},
      {kDockEditor, kAnotherPanel, kEscape, {}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(name(c));
    closeAll();
    typeInto(c.card);
    wire();
    const std::string composed = composeText();

    advance(600);
    const Json sameRequest[] = {showFlowEdit("f1"), draftDone("r1"), showDock("task-1")};
    const Json anotherRequest[] = {showFlow("f2", "Delete drafts"), showPanel("r2"), showDock("task-9")};
    const Json anotherPanel[] = {showPanel("r9"), showFlowEdit("f1"), showFlowEdit("f1")};
    const auto card = static_cast<std::size_t>(c.card);
    switch (c.command) {
      case kSameRequest:
        host(sameRequest[card]);
        break;
      case kAnotherRequest:
        host(anotherRequest[card]);
        break;
      case kAnotherPanel:
        host(anotherPanel[card]);
        break;
      case kDock:
        host(showDock("task-1"));
        break;
    }
    advance(300);
    switch (c.typing) {
      case kLetters:
        type(" now");
        break;
      case kE:
        press(KeyCode::kE, "e");
        break;
      case kReturn:
        press(KeyCode::kReturn, "\r");
        break;
      case kEscape:
        press(KeyCode::kEscape, "\x1b");
        break;
    }
    EXPECT_EQ(wire(), c.wire);
    EXPECT_EQ(edit(c.card), c.edit);
    EXPECT_EQ(composeText(), composed + c.compose);
  }
}

// What went to the host, by type.
std::vector<std::string> types(const std::vector<Json>& events) {
  std::vector<std::string> seen;
  for (const Json& event : events) seen.push_back(event.value("type", ""));
  return seen;
}

enum class Target { kFlowCard, kPills, kDock };

struct ClickCase {
  Card source;
  Target target;
  std::vector<std::string> acted;  // what the click sends once the hands were still
};

// A card that appears 60 ms after the user's last key into one of the helper's editors takes no
// click on its primary or choosing action, and none of its keys, for the interval after it is
// shown; a click after a quiet interval is the user's and acts.
TEST_F(TypingAcrossHostCommandsTest, ACardThatAppearsUnderTheTypingHandsTakesNoClickForAMoment) {
  using enum Card;
  using enum Target;
  const std::vector<ClickCase> cases = {
      {kReviewEditor, kFlowCard, {"flow_action", "panel_dismissed"}},
      {kReviewEditor, kDock, {"screen_task_action"}},
      {kFlowEdit, kFlowCard, {"flow_action", "panel_dismissed"}},
      {kFlowEdit, kPills, {"pill_selected", "panel_dismissed"}},
      {kFlowEdit, kDock, {"screen_task_action"}},
      {kDockEditor, kFlowCard, {"flow_action", "panel_dismissed"}},
      {kDockEditor, kPills, {"pill_selected", "panel_dismissed"}},
  };
  const char* sources[] = {"flow edit", "review editor", "dock editor"};
  const char* targets[] = {"flow card", "pills", "dock"};
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(std::string(sources[static_cast<int>(c.source)]) + " -> " + targets[static_cast<int>(c.target)]);
    closeAll();
    typeInto(c.source);
    advance(60);
    wire();
    std::string panel;
    std::string primary;
    switch (c.target) {
      case kFlowCard:
        host(showFlow("f2", "Delete drafts"));
        panel = "flow";
        primary = "Delete drafts";
        break;
      case kPills:
        host(showPanel("r9"));
        host(pillsDone("r9"));
        panel = "overlay";
        primary = "Yes, 10am.";
        break;
      case kDock:
        host(showDock("task-1"));
        panel = "dock";
        primary = "Choose task 1: Reply to Dana";
        break;
    }
    wire();
    advance(150);
    click(panel, SimPanelTarget::By::kLabel, primary);
    if (c.target != kPills) {
      // The click made the card key: its keys wait too.
      advance(100);
      if (c.target == kDock) press(KeyCode::k1, "1");
      press(KeyCode::kReturn, "\r");
    }
    EXPECT_EQ(types(wire()), std::vector<std::string>{}) << "the click and keys were aimed elsewhere";
    advance(600);
    click(panel, SimPanelTarget::By::kLabel, primary);
    EXPECT_EQ(types(wire()), c.acted) << "a click after a quiet interval acts";
  }
}

enum class DockLine { kSameTask, kAnotherTask, kNoTaskYet };

struct DockLineCase {
  DockLine line;
  Card card;
  bool stays;  // the card and its edit stay; otherwise the dock took the screen
};

// A dock line the dock ignores (another task's) leaves the review editor and the flow card's edit as
// the user has them: the next letters go on into the edit, and the approval or the edit submission
// carries all of it. A line the dock takes replaces both, and the next letters go to the chat.
TEST_F(TypingAcrossHostCommandsTest, ADockLineTheDockIgnoresLeavesEveryOtherPanelAsItWas) {
  using enum DockLine;
  using enum Card;
  const std::vector<DockLineCase> cases = {
      {kSameTask, kReviewEditor, false}, {kSameTask, kFlowEdit, false},      {kAnotherTask, kReviewEditor, true},
      {kAnotherTask, kFlowEdit, true},   {kNoTaskYet, kReviewEditor, false}, {kNoTaskYet, kFlowEdit, false},
  };
  const char* lines[] = {"same task", "another task", "no task yet"};
  for (const DockLineCase& c : cases) {
    SCOPED_TRACE(std::string(lines[static_cast<int>(c.line)]) + (c.card == kFlowEdit ? " / flow edit" : " / review"));
    closeAll();
    if (c.line != kNoTaskYet) host(showDock("task-1"));
    typeInto(c.card);
    wire();
    const std::string composed = composeText();

    advance(600);
    switch (c.line) {
      case kSameTask:
        host(showDock("task-1"));
        break;
      case kAnotherTask:
        host(showDock("task-9"));
        break;
      case kNoTaskYet:
        host(showDock("task-9"));
        break;
    }
    EXPECT_EQ(fixture.process.dock().currentRequestId(),
              c.line == kNoTaskYet ? std::optional<std::string>("task-9") : std::optional<std::string>("task-1"));
    EXPECT_EQ(fixture.process.overlayPanel().isVisible(), c.card == kReviewEditor && c.stays);
    advance(600);
    type(" now");
    if (!c.stays) {
      EXPECT_EQ(wire(), std::vector<Json>{dismissed("host_deactivate")});
      EXPECT_EQ(edit(c.card), std::nullopt);
      EXPECT_EQ(composeText(), composed + " now");
      continue;
    }
    EXPECT_EQ(composeText(), composed);
    if (c.card == kFlowEdit) {
      press(KeyCode::kReturn, "\r");
      EXPECT_EQ(wire(), std::vector<Json>{editSubmit("f1", std::string(kFlowText) + " now")});
    } else {
      click("overlay", SimPanelTarget::By::kLabel, "Approve");
      const std::vector<Json> sent = wire();
      EXPECT_EQ(types(sent), std::vector<std::string>{"draft_review_action"});
      if (sent.empty()) continue;
      EXPECT_EQ(sent[0].value("action", ""), "approve");
      EXPECT_EQ(sent[0].value("final_text", ""), std::string(kReviewText) + " now");
    }
  }
}

}  // namespace
}  // namespace zorvat
