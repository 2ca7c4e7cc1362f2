// The user types into one of the helper's editors (the flow card's inline edit, the review card's
// editor) when a host command arrives: the same request again, another request, or another panel.
// What they type next acts only where they aimed it: a refreshed card keeps the open edit and its
// text, a card that appears under their hands takes none of their keys for a moment, and a closed
// editor hands the keyboard back to the chat. No execute, edit submission, selection or approval
// goes out that the user did not ask for. Host lines go through the dispatcher; time is virtual.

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

enum class Card { kFlowEdit, kReviewEditor };
enum class Command { kSameRequest, kAnotherRequest, kAnotherPanel };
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
  const char* cards[] = {"flow edit", "review editor"};
  const char* commands[] = {"same request", "another request", "another panel"};
  const char* typings[] = {"letters", "E", "Return", "Escape"};
  return std::string(cards[static_cast<int>(c.card)]) + " / " + commands[static_cast<int>(c.command)] + " / " +
         typings[static_cast<int>(c.typing)];
}

TEST_F(TypingAcrossHostCommandsTest, KeysActOnlyWhereTheUserAimedThem) {
  using enum Card;
  using enum Command;
  using enum Typing;
  const std::string flowText = "Do not send it yet";
  const std::string reviewText = "Yes, 10am. I will";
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(name(c));
    host(Json{{"type", "hide_flow"}, {"request_id", "any"}});
    if (c.card == kFlowEdit) {
      host(showFlow("f1", "Send reply"));
      click("flow", SimPanelTarget::By::kLabel, "Edit");
      type(flowText);
    } else {
      host(showPanel("r1"));
      host(draftDone("r1"));
      click("overlay", SimPanelTarget::By::kLabel, "Direct");
      click("overlay", SimPanelTarget::By::kLabel, "Edit");
      advance(100);
      type(" I will");
    }
    wire();
    const std::string composed = composeText();

    advance(600);
    switch (c.command) {
      case kSameRequest:
        host(c.card == kFlowEdit ? showFlow("f1", "Send reply") : draftDone("r1"));
        break;
      case kAnotherRequest:
        host(c.card == kFlowEdit ? showFlow("f2", "Delete drafts") : showPanel("r2"));
        break;
      case kAnotherPanel:
        host(c.card == kFlowEdit ? showPanel("r9") : showFlow("f1", "Send reply"));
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
    std::optional<std::string> edit;
    if (c.card == kFlowEdit) {
      const FlowWindowState& flow = fixture.process.flowWindow().state();
      if (flow.isEditing()) edit = flow.editText();
    } else {
      const OverlayState& overlay = fixture.process.overlayPanel().viewState();
      if (overlay.isEditing()) edit = overlay.editedText();
    }
    EXPECT_EQ(edit, c.edit);
    EXPECT_EQ(composeText(), composed + c.compose);
  }
}

}  // namespace
}  // namespace zorvat
