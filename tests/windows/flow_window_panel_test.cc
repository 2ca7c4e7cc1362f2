// The flow window's controller on a simulated desktop in virtual time: the approval card's answers
// and the events each sends, its keys once the user clicked into it, the inline edit and what it
// refuses, a copy the pasteboard refuses, the host's hide and synthesised press, where the card
// stands and how large it is; and the final paste: preview, approval by click only, the perform's
// one result, the claim it spends and the window it closes.

#include "windows/flow_window_panel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/digest.h"
#include "base/timestamp.h"
#include "base/unicode.h"
#include "delivery/mac_final_paste_destination_adapter.h"
#include "observation/budgeted_accessibility.h"
#include "platform/key_codes.h"
#include "platform/linux/posix_file_system.h"
#include "platform/sim/sim_desktop.h"
#include "support/docked_screens.h"
#include "support/fixed_width_text_measurer.h"
#include "support/fp10_harness.h"
#include "support/injector_ports.h"
#include "support/key_delivery.h"
#include "support/recorded_overlay_events.h"
#include "support/scene_desktop.h"
#include "support/scene_element.h"
#include "support/task_hold_meter.h"
#include "ui/anchor_placement.h"
#include "ui/font_library.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

// Expected events are built as whole objects and compared with ==, so a missing or additional
// field fails a test just as a wrong value does.
Json warnLine(const std::string& msg) { return Json{{"type", "log"}, {"level", "warn"}, {"msg", msg}}; }
Json flowAction(const std::string& requestId, const std::string& action) {
  return Json{{"type", "flow_action"}, {"request_id", requestId}, {"action", action}};
}
// An answer to an approval card is expected as a pair: flow_action first, then this with the
// reason "flow_" plus the action. Escape and the host's hide send this event alone.
Json dismissed(const std::string& reason) { return Json{{"type", "panel_dismissed"}, {"reason", reason}}; }

constexpr std::int64_t kKeyRightArrow = 124;

// Messages in front with its compose field focused, Notes behind it; two screens side by side.
constexpr const char* kScene = R"({
  "scene": "zorvat-simulated-desktop/v1",
  "permissions": {"accessibility": true},
  "screens": [{"frame": [0, 0, 1440, 900]}, {"frame": [1440, 0, 1920, 1080]}],
  "applications": [
    {"pid": 812, "bundle_id": "com.example.Chat", "name": "Chat",
     "focused_window": "main", "focused": "compose",
     "windows": [{"id": "main", "number": 1, "bounds": [0, 25, 1000, 800], "title": "Alice \u2014 Chat",
       "children": [
         {"id": "thread", "role": "AXList", "frame": [300, 80, 680, 600], "children": [
           {"id": "m1", "role": "AXStaticText", "value": "Are we still on for lunch?", "frame": [310, 100, 300, 20]}]},
         {"id": "compose", "role": "AXTextArea", "frame": [300, 700, 680, 60], "identifier": "composer",
          "value": "", "selection": [0, 0], "settable": ["AXValue"], "on_value_write": "apply"}]}]},
    {"pid": 900, "bundle_id": "com.example.notes", "name": "Notes", "focused_window": "n", "focused": "body",
     "windows": [{"id": "n", "number": 2, "bounds": [0, 0, 500, 500], "title": "Notes",
       "children": [{"id": "body", "role": "AXTextArea", "settable": ["AXValue"]}]}]}],
  "frontmost": 812
})";

// Both pids must match the scene above, where the chat is frontmost with its compose field
// focused.
constexpr Pid kChat = 812;
constexpr Pid kNotes = 900;
// The preview's digest and byte count are computed from this text, and a successful paste is
// checked by finding it in the compose field.
const std::string kBody = "See you at noon";

FlowStep step(std::int64_t ordinal, const std::string& label) { return {ordinal, label, "none", true}; }

class FlowWindowTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the controller already holds its ports when
  // the scene is loaded into the desktop. Running the loop drains what loading queued, so tests
  // start from a quiet desktop.
  FlowWindowTest() {
    testsupport::buildSceneText(desktop, kScene);
    desktop.loop.runUntilIdle();
  }

  // What the host supplies for an approval card, with defaults for the plainest one. With no steps
  // and no draft the primary answer is "done", unless runEmptyPlan turns it into "execute". The
  // constructor lets a test write a card as a short brace list.
  struct Card {
    Card(std::vector<FlowStep> planSteps = {}, std::optional<std::string> draftBody = std::nullopt, bool save = false,
         bool runEmptyPlan = false, std::string label = "Run it")
        : steps(std::move(planSteps)),
          draft(std::move(draftBody)),
          saveEnabled(save),
          executeEmptyPlan(runEmptyPlan),
          primaryLabel(std::move(label)) {}
    std::vector<FlowStep> steps;
    std::optional<std::string> draft;
    bool saveEnabled;
    bool executeEmptyPlan;
    std::string primaryLabel;
  };
  // The fixed title is the text that focusCard clicks by default, so the two must change together.
  // Running the loop until idle also runs any other task that is ready, such as the remaining
  // looks of a perform in progress.
  void show(const Card& card, const std::string& requestId = "r1", Point anchor = {600, 300}) {
    flow.show(requestId, anchor, "Reply to Alice", card.steps, card.primaryLabel, card.draft, std::nullopt,
              card.saveEnabled, card.executeEmptyPlan);
    desktop.loop.runUntilIdle();
  }
  void showPlan(const std::string& requestId = "r1") {
    show({{step(1, "Open the thread"), step(2, "Send")}}, requestId);
  }

  // The flow window's panel as the desktop holds it (frame, visible, key, accessibility).
  Json panel() {
    // Reads the simulated desktop, not the controller, so tests see what was really put on screen.
    // A hidden panel still has an entry with visible set to false; null means that the desktop has
    // no flow panel.
    for (const Json& item : desktop.services.panels.stateJson()) {
      if (item["panel"] == "flow") return item;
    }
    return Json();
  }
  bool visible() { return !panel().is_null() && panel()["visible"].get<bool>(); }
  Rect frame() {
    // Copied because panel() returns a temporary, and a reference into it would dangle. Unlike
    // visible(), this helper does not handle null, so call it after a card has been shown.
    const Json f = panel()["frame"];
    return {f[0].get<double>(), f[1].get<double>(), f[2].get<double>(), f[3].get<double>()};
  }
  // Finds the control and then clicks the point where it lies, as a user would. False means that
  // nothing was located and no click was made. True says that the click happened, not that the
  // card accepted it, so tests check the events as well.
  bool click(SimPanelTarget::By by, const std::string& value) {
    Result<Point, std::string> at =
        desktop.services.panels.locate({std::nullopt, "flow", SimPanelTarget{by, value, 0}});
    if (!at.ok()) return false;
    Json fields = Json::object();
    desktop.services.panels.click(*at, fields);
    desktop.loop.runUntilIdle();
    return true;
  }
  bool clickLabel(const std::string& label) { return click(SimPanelTarget::By::kLabel, label); }
  // The first element of a panel's accessibility tree, depth first, whose `field` holds `value`; null
  // when there is none.
  static Json elementWith(const Json& nodes, const char* field, const std::string& value) {
    for (const Json& node : nodes) {
      // A node without the field reads as "", so a search for an empty value would stop at the
      // first such node. A node is tested before its children, so the outermost match wins.
      if (node.value(field, "") == value) return node;
      if (node.contains("children")) {
        if (Json found = elementWith(node["children"], field, value); !found.is_null()) return found;
      }
    }
    return Json();
  }
  static Json elementWithText(const Json& nodes, const std::string& text) { return elementWith(nodes, "text", text); }
  static Json elementWithLabel(const Json& nodes, const std::string& label) {
    return elementWith(nodes, "label", label);
  }
  static bool anyFocused(const Json& nodes) {
    // A node without a "focused" entry counts as unfocused. The edit box test uses this to show
    // that a click puts the keyboard focus on no element of the card.
    for (const Json& node : nodes) {
      if (node.value("focused", false) || (node.contains("children") && anyFocused(node["children"]))) return true;
    }
    return false;
  }
  bool shows(const std::string& text) {
    return desktop.services.panels.locate({std::nullopt, "flow", SimPanelTarget{SimPanelTarget::By::kText, text, 0}})
        .ok();
  }
  // The user clicks into the card's title, so its keys reach the controller.
  // The user clicks into the card and reads it before typing: a card shown while they typed into
  // the one before takes their keys only once its activation protection has passed.
  void focusCard(const std::string& title = "Reply to Alice") {
    // A failed ASSERT returns from this helper alone; the test body carries on and its later key
    // checks fail as well.
    ASSERT_TRUE(click(SimPanelTarget::By::kText, title));
    ASSERT_TRUE(panel()["key"].get<bool>());
    desktop.loop.advance(ActivationProtector::kIntervalMillis);
  }
  // Where the key's way ended: "monitor" when the flow window's monitor took it, else elsewhere.
  std::string key(std::int64_t code, std::string characters = "", std::uint64_t flags = 0) {
    // "monitor" does not mean that the key had an effect: the card also takes keys and drops them.
    // Tests therefore check the state or the events next to it. "nobody" means that the card let
    // the key pass and nothing else took it.
    return testsupport::pressKeyAndTrace(desktop, code, std::move(characters), flags);
  }
  void setPasteboard(const std::string& text) {
    // Clears and then writes, so the pasteboard ends up with this one plain-text item whatever an
    // earlier step left there.
    ASSERT_TRUE(desktop.ports().pasteboard.clearContents().ok());
    ASSERT_TRUE(desktop.ports().pasteboard.writeItems({PasteboardItem{{{"public.utf8-plain-text", text}}}}).ok());
  }
  std::vector<Json> activations() { return testsupport::traceOf(desktop, "activate_requested"); }
  // Looks straight into the model instead of reading through accessibility, so a delay that a test
  // put on the field's reads does not apply here. A value that is not a string comes back as "".
  std::string composeValue() {
    const AXElement compose = testsupport::sceneElement(desktop, kChat, "compose");
    return desktop.world().withModel([&](SimDesktopModel& model) {
      const AXValue& value = model.application(kChat)->elements.at(compose.node).attributes["AXValue"];
      const std::string* text = std::get_if<std::string>(&value.data);
      return text ? *text : std::string();
    });
  }

  // --- The final paste ---
  std::int64_t now() { return desktop.loop.clock().wallMillis(); }
  // The destination is captured from the running scene, so it describes whatever the chat has
  // focused at the time of the call. The preview counts as prepared one second ago and expires
  // lifetimeMillis from now; -1 gives one that has already expired.
  ShowFinalPastePreviewCommand preview(const std::string& requestId = "fp-1", std::int64_t lifetimeMillis = 60'000) {
    const std::optional<FinalPasteMacDestination> destination =
        MacFinalPasteDestinationAdapter::captureDestination(AXContextReader::ReaderPorts::of(desktop.ports()), kChat,
                                                            "com.example.Chat", std::string("Chat"))
            .destination;
    EXPECT_TRUE(destination);
    ShowFinalPastePreviewCommand command;
    FinalPasteBinding& binding = command.binding;
    binding.protocolVersion = "zorvat-final-paste/v1";
    binding.requestId = requestId;
    binding.intentId = "intent-1";
    binding.actionPlanId = "plan-1";
    binding.artifactId = "artifact-1";
    binding.planFingerprint = std::string(64, 'a');
    // The digest and the byte count describe kBody. Tests that put another text into bodyText show
    // or approve that preview but do not perform it, so these two need not follow.
    binding.bodySha256 = sha256Hex(kBody);
    binding.bodyUtf8Bytes = static_cast<std::int64_t>(kBody.size());
    // If the capture failed, the check above has already recorded it. The empty destination lets
    // the helper finish without dereferencing an empty optional.
    binding.destination = destination.value_or(FinalPasteMacDestination{});
    command.anchor = {600, 300};
    command.bodyText = kBody;
    command.preparedAt = now() - 1000;
    command.preparedAtText = formatTimestamp(command.preparedAt);
    command.expiresAt = now() + lifetimeMillis;
    // Each time is sent twice, as a number and as text. Both come from the same value, so the two
    // forms cannot disagree.
    command.expiresAtText = formatTimestamp(command.expiresAt);
    return command;
  }
  // Repeats the binding of the preview that was shown and carries the nonce of its approval. The
  // command is valid from now for 30 seconds, so build it when it is to be sent, not before
  // advancing the clock.
  PerformFinalPasteCommand perform(const ShowFinalPastePreviewCommand& shown, const std::string& nonce) {
    return {shown.binding, nonce, now(), formatTimestamp(now()), now() + 30'000, formatTimestamp(now() + 30'000)};
  }
  void showPreview(const ShowFinalPastePreviewCommand& command) {
    flow.showFinalPastePreview(command);
    desktop.loop.runUntilIdle();
  }
  // Clicks "Approve paste" and answers the nonce of the approval the host was sent.
  std::string approveByClick() {
    // Expects the approval to be the one unread event, so take earlier events before calling.
    // Anything else gives "", which callers catch by checking the nonce before they use it. The
    // approval event is consumed here.
    EXPECT_TRUE(clickLabel("Approve paste"));
    const std::vector<Json> sent = events.take();
    EXPECT_EQ(sent.size(), 1u);
    if (sent.size() != 1 || sent[0]["type"] != "final_paste_approval_requested") return "";
    return sent[0]["local_nonce"].get<std::string>();
  }
  FlowWindowPanel::Ports flowPorts() {
    const PlatformPorts ports = desktop.ports();
    return FlowWindowPanel::Ports::of(ports);
  }

  // The order of these members matters: each is built from ones above it, such as the injector
  // from the desktop, the task meter and the recorder. Destruction runs the other way, so the
  // controller goes before what it refers to. The trace is kept because several tests read it
  // back.
  SimDesktop desktop{SimTraceLines::kKeep};
  testsupport::RecordedOverlayEvents events;
  testsupport::FixedWidthTextMeasurer measurer;
  FontLibrary fonts;
  // The injector's tasks, each measured for how long it held the main loop.
  testsupport::TaskHoldMeter injectorTasks{desktop.loop};
  TypingPanels typing;
  Injector injector{testsupport::injectorPorts(desktop.ports(), injectorTasks, posixFileSystem()), events};
  // The empty braces are the approval gate, which stays shut for this panel. The last test builds
  // a second panel with an open gate beside it.
  FlowWindowPanel flow{PanelServices::of(desktop.ports(), measurer, fonts, typing),
                       flowPorts(),
                       injector,
                       posixFileSystem(),
                       {},
                       events};
};

// --- The approval card ---------------------------------------------------------------------------

TEST_F(FlowWindowTest, ReturnAnswersWithThePrimaryModeAndItsDismissal) {
  struct Case {
    const char* name;
    Card card;
    const char* action;
  };
  // The rows walk through the choice of the primary answer. Steps win even when a draft comes with
  // them, an empty draft counts as none, and the host's flag turns an otherwise empty card into
  // one that runs.
  const std::vector<Case> cases = {
      {"steps", {{step(1, "Send")}, "ignored draft"}, "execute"},
      {"a draft", {{}, "Hi Alice"}, "copy"},
      {"an empty draft is no draft", {{}, ""}, "done"},
      {"an empty plan the host wants run", {{}, std::nullopt, false, true}, "execute"},
      {"nothing", {{}, std::nullopt}, "done"},
  };
  // Every round uses the request id "r1" again: showing a card starts afresh even after an answer
  // to the same id.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.card);
    focusCard();
    EXPECT_EQ(key(KeyCode::kReturn, "\r"), "monitor");
    const std::string reason = std::string("flow_") + c.action;
    EXPECT_EQ(events.take(), (std::vector<Json>{flowAction("r1", c.action), dismissed(reason)}));
    EXPECT_FALSE(visible());
    // The answer clears the request id but leaves the controller resolved, which is what keeps a
    // late answer or hide from sending anything.
    EXPECT_FALSE(flow.currentRequestId());
    EXPECT_TRUE(flow.resolved());
  }
}

TEST_F(FlowWindowTest, KeypadEnterAndTheButtonsAnswerAsReturnDoes) {
  showPlan();
  focusCard();
  key(KeyCode::kKeypadEnter, "\x03");
  EXPECT_EQ(events.take(), (std::vector<Json>{flowAction("r1", "execute"), dismissed("flow_execute")}));
  showPlan("r2");
  // The Dismiss button counts as an answer, so the host gets a flow_action as well as the
  // dismissal.
  ASSERT_TRUE(clickLabel("Dismiss"));
  EXPECT_EQ(events.take(), (std::vector<Json>{flowAction("r2", "dismiss"), dismissed("flow_dismiss")}));
  showPlan("r3");
  ASSERT_TRUE(clickLabel("Run it"));
  EXPECT_EQ(events.take(), (std::vector<Json>{flowAction("r3", "execute"), dismissed("flow_execute")}));
}

TEST_F(FlowWindowTest, SAndEFollowTheSaveButton) {
  // Steps with saving allowed: no Save button, so S passes and E opens the inline edit.
  show({{step(1, "Send")}, std::nullopt, true});
  focusCard();
  EXPECT_EQ(key(KeyCode::kS, "s"), "nobody");
  EXPECT_EQ(key(KeyCode::kE, "e"), "monitor");
  EXPECT_TRUE(flow.state().isEditing());
  // Opening the edit concerns the card alone; the host hears of it when the text is submitted.
  EXPECT_TRUE(events.take().empty());

  // A draft with saving allowed: S saves, E passes.
  show({{}, "Hi Alice", true}, "r2");
  // The edit on the first card was still open when this one replaced it, so the new card appeared
  // under typing. The wait inside focusCard lets its protection run out before the keys below.
  focusCard();
  EXPECT_EQ(key(KeyCode::kE, "e"), "nobody");
  EXPECT_FALSE(flow.state().isEditing());
  EXPECT_EQ(key(KeyCode::kS, "s"), "monitor");
  EXPECT_EQ(events.take(), (std::vector<Json>{flowAction("r2", "save"), dismissed("flow_save")}));
}

// A card for another request shown while the user types into the edit: for the double-click
// interval after it appears, and again after every input that falls within it, its keys and the
// click on its primary button do nothing; once the user pauses, the card answers as usual. A card
// shown while nobody typed answers at once.
TEST_F(FlowWindowTest, ACardShownUnderTheUsersTypingRefusesItsAnswersForAMoment) {
  showPlan("r1");
  focusCard();
  key(KeyCode::kE, "e");
  desktop.services.panels.type("Do not");
  desktop.loop.runUntilIdle();
  show({{step(1, "Delete drafts")}}, "r2");
  EXPECT_FALSE(flow.state().isEditing()) << "another request's card drops the edit";
  // The helper reports that the button was found and clicked. That the click had no effect is
  // shown further down, where no event has been recorded.
  EXPECT_TRUE(clickLabel("Run it"));
  desktop.loop.advance(300);
  EXPECT_EQ(key(KeyCode::kReturn, "\r"), "monitor") << "taken, and dropped";
  // Together with the 300 ms before, this is already past one interval counted from the card's
  // appearance. E is still dropped because the Return in between started the interval again.
  desktop.loop.advance(ActivationProtector::kIntervalMillis - 1);
  EXPECT_EQ(key(KeyCode::kE, "e"), "monitor");
  EXPECT_FALSE(flow.state().isEditing()) << "each key within the interval starts it again";
  EXPECT_TRUE(events.take().empty());
  // Counted from the dropped E, a whole interval without input has now passed, so the same click
  // that was ignored above is accepted.
  desktop.loop.advance(ActivationProtector::kIntervalMillis);
  EXPECT_TRUE(clickLabel("Run it"));
  EXPECT_EQ(events.take(), (std::vector<Json>{flowAction("r2", "execute"), dismissed("flow_execute")}));

  // Nobody typed: the next card answers its first click.
  showPlan("r3");
  // The card before was shown but never typed into. Replacing a card is therefore not enough to
  // start the protection; typing into the earlier one is.
  show({{step(1, "Delete drafts")}}, "r4");
  EXPECT_TRUE(clickLabel("Run it"));
  EXPECT_EQ(events.take(), (std::vector<Json>{flowAction("r4", "execute"), dismissed("flow_execute")}));
}

TEST_F(FlowWindowTest, AnEmptyPrimaryLabelIsExecuteAndANewShowReplacesTheCardSilently) {
  show({{step(1, "Send")}, std::nullopt, false, false, ""}, "r1");
  EXPECT_EQ(flow.state().primaryLabel(), "Execute");
  // The first request is still unanswered at this point. It ends without a flow_action and without
  // a dismissal, so its sender gets no event for it.
  show({{step(1, "Send")}}, "r2");
  EXPECT_EQ(flow.currentRequestId(), "r2");
  EXPECT_TRUE(events.take().empty()) << "the replaced request hears nothing";
  flow.choose("execute");
  EXPECT_EQ(events.take(), (std::vector<Json>{flowAction("r2", "execute"), dismissed("flow_execute")}));
}

// Escape is not an answer: it sends the dismissal without a flow_action, while the Dismiss button
// sends both.
TEST_F(FlowWindowTest, EscapeOnlyDismissesAndNothingAnswersTwice) {
  showPlan();
  focusCard();
  EXPECT_EQ(key(KeyCode::kEscape, "\x1b"), "monitor");
  EXPECT_EQ(events.take(), (std::vector<Json>{dismissed("flow_escape")}));
  // Checks just that the card's monitor is gone; where the key ends up instead is not this test's
  // concern.
  EXPECT_NE(key(KeyCode::kEscape, "\x1b"), "monitor") << "the monitor went with the card";
  // With the card resolved, both a direct answer and the host's hide find nothing left to report.
  flow.choose("execute");
  flow.hide("host_hide");
  EXPECT_TRUE(events.take().empty());
}

TEST_F(FlowWindowTest, TheApplicationInFrontWhenShownIsActiveAgainAfterTheAnswer) {
  showPlan();
  flow.choose("done");
  // The trace keeps growing through the test, so a count that stays at 1 in the later parts means
  // that no further activation was requested.
  ASSERT_EQ(activations().size(), 1u);
  EXPECT_EQ(activations()[0]["pid"], kChat);

  // One the user brought to the front meanwhile stays there.
  showPlan("r2");
  // The user's switch comes after the card remembered the chat and before the answer. Reactivating
  // the chat now would take the front away from Notes.
  desktop.world().activate(kNotes);
  flow.choose("done");
  EXPECT_EQ(activations().size(), 1u);
  EXPECT_EQ(desktop.ports().workspaceApps.frontmostApplication()->pid, kNotes);

  // One that has quit is left alone.
  desktop.world().activate(kChat);
  showPlan("r3");
  // The application quits while the card is up, so what was remembered when it was shown no longer
  // names a running application by the time of the answer.
  desktop.world().withModel([](SimDesktopModel& model) { model.application(kChat)->running = false; });
  flow.choose("done");
  EXPECT_EQ(activations().size(), 1u);
}

// --- Copy ----------------------------------------------------------------------------------------

TEST_F(FlowWindowTest, CopyWritesTheDraftBeforeItsEvents) {
  show({{}, "Hi Alice"});
  ASSERT_TRUE(clickLabel("Copy"));
  EXPECT_EQ(events.take(), (std::vector<Json>{flowAction("r1", "copy"), dismissed("flow_copy")}));
  const auto items = desktop.ports().pasteboard.readItems();
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items.value().size(), 1u);
  EXPECT_EQ(items.value()[0].bytesFor("public.utf8-plain-text"), "Hi Alice");
}

TEST_F(FlowWindowTest, ACopyThePasteboardRefusesKeepsTheCardAndSaysSo) {
  // A copy consists of these two steps, and either can fail. Both must end the same way: a warning
  // to the host, a message on the card, and no answer sent.
  for (const char* failing : {"clearContents", "writeItems"}) {
    SCOPED_TRACE(failing);
    desktop.services.pasteboard.setFailing(failing, true);
    show({{}, "Hi Alice"});
    ASSERT_TRUE(clickLabel("Copy"));
    const std::vector<Json> sent = events.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["level"], "warn");
    // rfind with position 0 tests for a prefix. The message must name the step that failed, while
    // the rest of it is left open.
    EXPECT_EQ(sent[0]["msg"].get<std::string>().rfind("flow copy failed: pasteboard " + std::string(failing), 0), 0u)
        << sent[0].dump();
    EXPECT_EQ(flow.state().actionError(), "Could not copy the draft.");
    EXPECT_TRUE(shows("Could not copy the draft."));
    EXPECT_TRUE(visible());
    // The card has to stay unresolved here, as a resolved one would ignore the second click on
    // Copy below.
    EXPECT_FALSE(flow.resolved());
    // Set back before the retry, which also makes sure that the next round fails for one reason
    // alone.
    desktop.services.pasteboard.setFailing(failing, false);

    // The card still answers once the pasteboard works again.
    ASSERT_TRUE(clickLabel("Copy"));
    EXPECT_EQ(events.take(), (std::vector<Json>{flowAction("r1", "copy"), dismissed("flow_copy")}));
  }
}

// --- The inline edit -----------------------------------------------------------------------------

TEST_F(FlowWindowTest, ASubmittedEditKeepsTheCardOpenAndUnanswered) {
  showPlan();
  focusCard();
  key(KeyCode::kE, "e");
  ASSERT_TRUE(flow.state().isEditing());
  // A single space is kept in the box but counts as no text: Return is then refused with a message
  // on the card, and nothing goes to the host.
  key(KeyCode::kSpace, " ");
  key(KeyCode::kReturn, "\r");
  EXPECT_EQ(flow.state().actionError(), "Type what should change.");
  EXPECT_TRUE(events.take().empty());

  // The space from before is still in the box, so the text becomes " Shorter please ". Both ends
  // are trimmed for the event, while the box keeps them.
  desktop.services.panels.type("Shorter please ");
  desktop.loop.runUntilIdle();
  key(KeyCode::kReturn, "\r");
  Json submitted = flowAction("r1", "edit_submit");
  submitted["edit_text"] = "Shorter please";
  // No panel_dismissed follows: submitting an edit is not an answer, and the card waits for one.
  EXPECT_EQ(events.take(), (std::vector<Json>{submitted}));
  EXPECT_FALSE(flow.state().isEditing());
  EXPECT_EQ(flow.state().editText(), " Shorter please ") << "the typed text is kept";
  EXPECT_TRUE(visible());
  EXPECT_FALSE(flow.resolved());

  // The edit has closed, so the same key now means the primary answer again.
  key(KeyCode::kReturn, "\r");
  EXPECT_EQ(events.take(), (std::vector<Json>{flowAction("r1", "execute"), dismissed("flow_execute")}));
}

// The edit box is a display: a click into it makes the card key and places no caret, and every key
// reaches the edit through the card's key monitor, at the end of the text.
TEST_F(FlowWindowTest, TheEditBoxIsTypedOnlyThroughTheKeyMonitorAtTheEnd) {
  showPlan();
  focusCard();
  key(KeyCode::kE, "e");
  ASSERT_TRUE(flow.state().isEditing());
  desktop.services.panels.type("Make it warmer and shorter");
  desktop.loop.runUntilIdle();
  struct Case {
    const char* name;
    std::function<Point(const Rect& box)> where;  // in the box's panel coordinates, y down
  };
  const std::vector<Case> clicks = {
      {"before the first letter",
       [](const Rect& box) {
         return Point{box.x + 9, box.y + 9};
       }},
      {"mid-text",
       [](const Rect& box) {
         return Point{box.x + 60, box.y + 14};
       }},
      {"below the text",
       [](const Rect& box) {
         return Point{box.x + 20, box.y + box.height - 4};
       }},
  };
  std::string expected = "Make it warmer and shorter";
  for (const Case& c : clicks) {
    SCOPED_TRACE(c.name);
    // The box is found by its whole text, so expected must follow every key typed below or the
    // next round finds nothing.
    const Json box = elementWithText(panel()["accessibility"], expected);
    ASSERT_FALSE(box.is_null());
    // The role is plain text, not an editable field, which is why a click has nowhere to place a
    // caret.
    EXPECT_EQ(box["role"], "AXStaticText");
    const Rect local{box["frame"][0].get<double>(), box["frame"][1].get<double>(), box["frame"][2].get<double>(),
                     box["frame"][3].get<double>()};
    const Point at = c.where(local);
    const Rect window = frame();
    Json fields = Json::object();
    // The box's frame counts y downwards from the panel's top, while the desktop counts it
    // upwards. With a window at y 300 and 200 high, a point 50 below its top lies at 300 + 200 -
    // 50 = 450.
    desktop.services.panels.click({window.x + at.x, window.y + window.height - at.y}, fields);
    desktop.loop.runUntilIdle();
    EXPECT_TRUE(panel()["key"].get<bool>());
    EXPECT_FALSE(anyFocused(panel()["accessibility"]));
    // The text comes from the characters, not from the key code. Wherever the click fell, the mark
    // has to arrive at the end.
    EXPECT_EQ(key(0, "!"), "monitor");
    expected += "!";
    EXPECT_EQ(flow.state().editText(), expected);
    EXPECT_FALSE(elementWithText(panel()["accessibility"], expected).is_null());
  }
  EXPECT_TRUE(events.take().empty());
}

TEST_F(FlowWindowTest, TheInlineEditTakesOnlyTextAndStopsAtItsLimit) {
  showPlan();
  focusCard();
  key(KeyCode::kE, "e");
  struct Case {
    const char* name;
    std::int64_t code;
    std::string characters;
    std::uint64_t flags;
    std::string disposition;
    std::string after;
  };
  // Each row starts from the text that the row before left, so the rows cannot be reordered or
  // removed alone. Note the two kinds of refusal: a character that is not text is taken and
  // dropped, while a Control chord or a key without characters passes the card by.
  const std::vector<Case> cases = {
      {"a letter", 0, "a", 0, "monitor", "a"},
      {"Option's character", 0, "\xC3\xA5", EventFlag::kAlternate, "monitor", "a\xC3\xA5"},
      {"an arrow's private-use character", kKeyRightArrow, "\xEF\x9C\x83", 0, "monitor", "a\xC3\xA5"},
      {"a tab", KeyCode::kTab, "\t", 0, "monitor", "a\xC3\xA5\t"},
      {"a zero-width joiner", 0, "\xE2\x80\x8D", 0, "monitor", "a\xC3\xA5\t\xE2\x80\x8D"},
      {"a stray control character", 0, "\x1b", 0, "monitor", "a\xC3\xA5\t\xE2\x80\x8D"},
      {"Control-A passes", 0, "\x01", EventFlag::kControl, "nobody", "a\xC3\xA5\t\xE2\x80\x8D"},
      {"a key typing nothing passes", 122, "", 0, "nobody", "a\xC3\xA5\t\xE2\x80\x8D"},
      {"Delete takes the last character", KeyCode::kDelete, "\x7f", 0, "monitor", "a\xC3\xA5\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(key(c.code, c.characters, c.flags), c.disposition);
    EXPECT_EQ(flow.state().editText(), c.after);
  }

  // Command-V appends plain text and stops at 4,000.
  key(KeyCode::kDelete, "\x7f");
  // The two deletes take the tab and the accented letter, leaving "a". That one character matters
  // for the sum below.
  key(KeyCode::kDelete, "\x7f");
  setPasteboard(std::string(4100, 'x'));
  EXPECT_EQ(key(KeyCode::kV, "v", EventFlag::kCommand), "monitor");
  // One character was there, so 4000 - 1 = 3999 of the 4100 pasted ones fit. The paste is cut at
  // the limit, not refused as a whole.
  EXPECT_EQ(flow.state().editText(), "a" + std::string(3999, 'x'));
  key(0, "b");
  EXPECT_EQ(graphemeCount(flow.state().editText()), 4000u);

  // While the edit is open, Escape cancels the edit and leaves the card up. Cancelling empties the
  // text, whereas submitting keeps it.
  EXPECT_EQ(key(KeyCode::kEscape, "\x1b"), "monitor");
  EXPECT_FALSE(flow.state().isEditing());
  EXPECT_EQ(flow.state().editText(), "");
  EXPECT_TRUE(events.take().empty());
}

// What the user types or pastes reaches the host as text: line breaks, joined emoji, non-joiners
// and scripts other than Latin arrive whole, and only what no text holds is left out.
TEST_F(FlowWindowTest, TypedAndPastedTextReachesTheHostWhole) {
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  // Built from the shorter family, so a typed sequence that lost its last joined member would
  // still look plausible; comparing the whole string catches that.
  const std::string familyOfFour = family + "\xE2\x80\x8D\xF0\x9F\x91\xA6";
  const std::string rainbowFlag = "\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8C\x88";
  const std::string persian = "\xD9\x85\xDB\x8C\xE2\x80\x8C\xD8\xAE\xD9\x88\xD8\xA7\xD9\x87\xD9\x85";
  const std::string thai = "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5";
  struct Case {
    const char* name;
    std::string typedBefore;
    std::optional<std::string> pasted;
    std::string typedAfter;
    std::string editText;  // on the wire
  };
  // Carriage returns are the one thing rewritten: "one\r\ntwo\rthree" arrives with two plain line
  // breaks, so a CR LF pair must count as one break, not two. In the last row the controls and the
  // arrow character vanish, and "a", "bz" and "d" join to "abzd".
  const std::vector<Case> cases = {
      {"a pasted line break", "Please ", "Line one\nLine two", " thanks", "Please Line one\nLine two thanks"},
      {"pasted CR LF and CR", "", "one\r\ntwo\rthree", "", "one\ntwo\nthree"},
      {"a pasted family emoji", "Please ", "Family " + family + " trip", " thanks",
       "Please Family " + family + " trip thanks"},
      {"pasted Persian with a non-joiner", "", persian, "", persian},
      {"typed joined emoji", familyOfFour + " " + rainbowFlag, std::nullopt, "", familyOfFour + " " + rainbowFlag},
      {"typed Thai and CJK", thai + " \xE6\x97\xA5\xE6\x9C\xAC", std::nullopt, "", thai + " \xE6\x97\xA5\xE6\x9C\xAC"},
      {"one long word", std::string(300, 'w'), std::nullopt, "", std::string(300, 'w')},
      {"a paste's stray controls and arrow characters", "a", "b\x01\x1b\xEF\x9C\x80z", "d", "abzd"},
  };
  int shown = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A submitted edit leaves its card open with its text, so each row asks under a new id to
    // start with an empty box.
    const std::string requestId = "r" + std::to_string(++shown);
    showPlan(requestId);
    focusCard();
    key(KeyCode::kE, "e");
    desktop.services.panels.type(c.typedBefore);
    desktop.loop.runUntilIdle();
    // The paste falls between the two typed parts, which shows that it is appended at the end and
    // that typing goes on after it.
    if (c.pasted) {
      setPasteboard(*c.pasted);
      key(KeyCode::kV, "v", EventFlag::kCommand);
    }
    desktop.services.panels.type(c.typedAfter);
    desktop.loop.runUntilIdle();
    key(KeyCode::kReturn, "\r");
    Json submitted = flowAction(requestId, "edit_submit");
    submitted["edit_text"] = c.editText;
    EXPECT_EQ(events.take(), (std::vector<Json>{submitted}));
  }
}

// --- The host's hide and press -------------------------------------------------------------------

TEST_F(FlowWindowTest, HideReportsAVisibleUnansweredCardOnce) {
  // The reason given to hide is not always the one sent: "host_hide" and "shutdown" both become
  // "host_deactivate", while the other reasons listed go out unchanged.
  struct Case {
    const char* reason;
    const char* wire;
  };
  for (const Case& c : std::vector<Case>{{"host_hide", "host_deactivate"},
                                         {"shutdown", "host_deactivate"},
                                         {"host_deactivate", "host_deactivate"},
                                         {"click_outside", "click_outside"},
                                         {"pill_clicked", "pill_clicked"},
                                         {"flow_edit", "flow_edit"}}) {
    SCOPED_TRACE(c.reason);
    showPlan();
    flow.hide(c.reason);
    EXPECT_EQ(events.take(), (std::vector<Json>{dismissed(c.wire)}));
    EXPECT_FALSE(visible());
    // The card is no longer visible, so repeating the hide must not report a second dismissal.
    flow.hide(c.reason);
    EXPECT_TRUE(events.take().empty()) << "a hidden card says nothing";
  }
  showPlan();
  flow.choose("done");
  // Throws away the two events of the answer, so the check below sees just what the hide adds.
  events.take();
  flow.hide("host_hide");
  EXPECT_TRUE(events.take().empty()) << "an answered card says nothing";
}

TEST_F(FlowWindowTest, TheSynthesisedPressTakesOnlyAVisibleApprovalCard) {
  // Each refusal sends one warning that names its cause and leaves the card as it was. The test
  // meets them in turn: no card, an open inline edit and, after one accepted press, a final paste
  // preview.
  flow.synthesizePrimaryAction();
  EXPECT_EQ(events.take(), (std::vector<Json>{warnLine("synthesize_flow_primary ignored: no flow visible")}));
  showPlan();
  flow.choose("edit");
  flow.synthesizePrimaryAction();
  EXPECT_EQ(events.take(), (std::vector<Json>{warnLine("synthesize_flow_primary ignored: inline edit active")}));
  // Cancelling the edit sends nothing, so the next check sees the events of the press alone, and
  // the press is accepted again.
  flow.choose("edit_cancel");
  flow.synthesizePrimaryAction();
  EXPECT_EQ(events.take(), (std::vector<Json>{flowAction("r1", "execute"), dismissed("flow_execute")}));
  showPreview(preview());
  // A preview is never approved this way, even though it is visible and has a primary button.
  flow.synthesizePrimaryAction();
  EXPECT_EQ(events.take(),
            (std::vector<Json>{warnLine("synthesize_flow_primary ignored: final paste requires real approval")}));
}

// --- Size and place ------------------------------------------------------------------------------

TEST_F(FlowWindowTest, TheCardIsPlacedBesideItsAnchorOnTheScreenThatHoldsIt) {
  struct Case {
    const char* name;
    Point anchor;
    Rect screen;
  };
  // Each row names the screen whose bounds the card must respect. An anchor that lies on no screen
  // is expected to be treated as if it were on the main one.
  const std::vector<Case> cases = {
      {"main screen", {600, 300}, {0, 0, 1440, 900}},
      // The side screen's top stands 180 points above the main screen's.
      {"side screen", {2000, 100}, {1440, 0, 1920, 1080}},
      {"outside every screen", {-500, -500}, {0, 0, 1440, 900}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show({{step(1, "Send")}}, "r1", c.anchor);
    const Rect placed = frame();
    // The card's height depends on its content, so the expected origin is worked out from the size
    // it really has. 900 is the main screen's height, which links anchors, counted down from its
    // top, to window frames, counted up from its bottom.
    const Point expected = AnchorPlacement::upperRightOrigin(c.anchor, c.screen, {placed.width, placed.height}, 900);
    EXPECT_EQ((Point{placed.x, placed.y}), expected);
    EXPECT_EQ(placed.width, 390);
    EXPECT_GE(placed.height, 120);
    EXPECT_LE(placed.height, 480);
  }
}

// The Dock and the menu bar float above the card: wherever the anchor lies, the card is placed in
// the screen's visible frame, and every one of its buttons stays where the user can click it.
TEST_F(FlowWindowTest, EveryCardKeepsItsButtonsOutOfTheDockAndTheMenuBar) {
  // Sixty lines are more than the card can show, so this preview presses against the height limit
  // and its buttons are the first thing that could be pushed out of reach.
  ShowFinalPastePreviewCommand tall = preview();
  tall.bodyText.clear();
  for (int line = 1; line <= 60; ++line) tall.bodyText += "Line " + std::to_string(line) + " of the long draft\n";
  for (const testsupport::DockedScreen& docked : testsupport::dockedScreens()) {
    // The desktop now has this one screen, so the card cannot find room on another.
    desktop.world().setScreens({docked.screen});
    const Rect& visible = docked.screen.visibleFrame;
    for (const testsupport::ScreenAnchor& anchor : testsupport::screenAnchors()) {
      const Point at = testsupport::anchorOn(docked.screen, anchor);
      for (const bool isPreview : {false, true}) {
        SCOPED_TRACE(std::string(docked.name) + ", anchor " + anchor.name + (isPreview ? ", preview" : ", plan"));
        // Starts every round from a closed window, with the claim of an earlier preview dropped.
        flow.hide("host_hide");
        if (isPreview) {
          tall.anchor = {at.x, at.y};
          showPreview(tall);
        } else {
          show({{step(1, "Open the thread"), step(2, "Send the reply")}}, "r1", at);
        }
        const Rect placed = frame();
        EXPECT_GE(placed.y, visible.y + AnchorPlacement::margin) << testsupport::rectText(placed);
        EXPECT_LE(placed.y + placed.height, visible.y + visible.height - AnchorPlacement::margin);
        EXPECT_GE(placed.x, visible.x + AnchorPlacement::margin);
        EXPECT_LE(placed.x + placed.width, visible.x + visible.width - AnchorPlacement::margin);
        // The helper lists the controls that lie outside, so comparing with an empty list names
        // the offenders when it fails.
        EXPECT_EQ(testsupport::controlsOutside(desktop.services.panels, "flow", visible), std::vector<std::string>{});
        const std::string primary = isPreview ? "Approve paste" : "Run it";
        const Result<Point, std::string> reach = desktop.services.panels.locate(
            {std::nullopt, "flow", SimPanelTarget{SimPanelTarget::By::kLabel, primary, 0}});
        EXPECT_TRUE(reach.ok()) << (reach.ok() ? "" : reach.error());
      }
    }
  }
}

// The card grows at its top as the edit box opens, an error shows and pasted lines arrive; one that
// would then leave the screen is placed afresh by its anchor, and one that still fits stays put.
TEST_F(FlowWindowTest, AGrowingCardStaysOnTheScreenAndOneThatFitsStaysPut) {
  struct Case {
    const char* name;
    Point anchor;
    bool staysPut;
  };
  // Frames are counted from the bottom, so a card grows upwards from a fixed origin. An anchor 5
  // points below the screen's top leaves no room for that and the card has to move; the other
  // anchors leave enough.
  const std::vector<Case> cases = {
      {"top", {600, 5}, false},     {"bottom", {600, 895}, true},           {"left", {5, 450}, true},
      {"right", {1435, 450}, true}, {"top-right corner", {1435, 5}, false}, {"bottom-left corner", {5, 895}, true},
  };
  const Rect screen{0, 0, 1440, 900};
  const double margin = AnchorPlacement::margin;
  int shown = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show({{step(1, "Open the thread"), step(2, "Send")}}, "r" + std::to_string(++shown), c.anchor);
    const Rect placed = frame();
    focusCard();
    // The steps build on one another in this order: E opens the box, Return on the still empty box
    // brings up the error, and the paste then adds lines.
    const std::vector<std::pair<const char*, std::function<void()>>> growth = {
        {"the edit box", [&] { key(KeyCode::kE, "e"); }},
        {"an error", [&] { key(KeyCode::kReturn, "\r"); }},
        {"five pasted lines",
         [&] {
           setPasteboard("one\ntwo\nthree\nfour\nfive");
           key(KeyCode::kV, "v", EventFlag::kCommand);
         }},
    };
    double height = placed.height;
    for (const auto& [grownBy, grow] : growth) {
      SCOPED_TRACE(grownBy);
      grow();
      const Rect grown = frame();
      // Compared with the step before, not with the first size, so every step has to make the card
      // taller by itself.
      EXPECT_GT(grown.height, height);
      height = grown.height;
      EXPECT_GE(grown.x, screen.x + margin);
      EXPECT_GE(grown.y, screen.y + margin);
      EXPECT_LE(grown.x + grown.width, screen.x + screen.width - margin);
      EXPECT_LE(grown.y + grown.height, screen.y + screen.height - margin);
      if (c.staysPut) {
        // Compares the origin alone, as the size is meant to change. It is the lower left corner,
        // so a card that stays put keeps its bottom edge.
        EXPECT_EQ((Point{grown.x, grown.y}), (Point{placed.x, placed.y}));
      }
    }
  }
}

// The tallest preview the host may send fills the 480 points; the user still reads all of the
// destination and approves or dismisses with a click.
TEST_F(FlowWindowTest, ATallPreviewIs430By480AndKeepsItsDestinationAndButtons) {
  // A plan card comes first, so the same window has to change its width from 390 to 430 when the
  // preview takes its place.
  show({{step(1, "Send")}});
  EXPECT_EQ(frame().width, 390);
  ShowFinalPastePreviewCommand tall = preview();
  // At 5.5 points a character, 394 / 5.5 gives 71 whole characters a line, and 256 / 71 rounds up
  // to 4 lines.
  tall.binding.destination.displayLabel = std::string(256, 'd');  // 394 points hold 71: four lines
  for (int i = 1; i <= 5; ++i) {
    tall.attachments.push_back({"att-" + std::to_string(i),
                                "A rather long attachment name number " + std::to_string(i) + ".md", "text/markdown",
                                std::string(64, 'b'), 77, "/tmp/a" + std::to_string(i) + ".md"});
  }
  tall.bodyText.clear();
  for (int line = 1; line <= 39; ++line) tall.bodyText += "Line " + std::to_string(line) + "\n";
  // Dismiss has to come first. Approving leaves a claim that waits for its perform, and a further
  // preview would then be refused.
  for (const char* button : {"Dismiss", "Approve paste"}) {
    SCOPED_TRACE(button);
    showPreview(tall);
    EXPECT_EQ(frame().width, 430);
    EXPECT_EQ(frame().height, 480);
    const Json label = elementWithText(panel()["accessibility"], tall.binding.destination.displayLabel);
    ASSERT_FALSE(label.is_null());
    // Four lines of 13.2 make 52.8. A smaller height would mean that the full card had squeezed
    // the label and hidden part of the destination.
    EXPECT_NEAR(label["frame"][3].get<double>(), 4 * 13.2, 1e-9);
    const Json found = elementWithLabel(panel()["accessibility"], button);
    ASSERT_FALSE(found.is_null());
    EXPECT_LE(found["frame"][1].get<double>() + found["frame"][3].get<double>(), 480);
    ASSERT_TRUE(clickLabel(button));
  }
  // Approve paste asked the host for the perform; Dismiss had closed the first preview.
  const std::vector<Json> sent = events.take();
  ASSERT_EQ(sent.size(), 2u);
  // Dismissing a preview sends the dismissal alone; the flow_action that an approval card sends
  // with it is missing here.
  EXPECT_EQ(sent[0], dismissed("flow_dismiss"));
  EXPECT_EQ(sent[1]["type"], "final_paste_approval_requested");
  EXPECT_TRUE(flow.state().finalPasteAwaitingPerform());
}

// --- The final paste -----------------------------------------------------------------------------

TEST_F(FlowWindowTest, TheWholeFinalPasteByClick) {
  const ShowFinalPastePreviewCommand shown = preview();
  showPreview(shown);
  EXPECT_TRUE(events.take().empty());
  EXPECT_TRUE(visible());
  EXPECT_TRUE(flow.state().isFinalPastePreview());
  EXPECT_EQ(flow.state().finalPasteDestinationLabel(), shown.binding.destination.displayLabel);
  EXPECT_TRUE(std::holds_alternative<FinalPasteStateMachine::Prepared>(flow.finalPasteState()));

  // The keyboard never approves.
  focusCard("Ready to paste");
  // The card takes both keys so that they reach nothing else, but answers with a message on the
  // card instead of an approval.
  EXPECT_EQ(key(KeyCode::kReturn, "\r"), "monitor");
  EXPECT_EQ(key(KeyCode::kKeypadEnter, "\x03"), "monitor");
  EXPECT_TRUE(events.take().empty());
  EXPECT_EQ(flow.state().actionError(), "Click Approve paste to continue.");
  EXPECT_TRUE(shows("Click Approve paste to continue."));
  EXPECT_EQ(key(KeyCode::kS, "s"), "nobody") << "other keys pass";

  const std::string nonce = approveByClick();
  ASSERT_EQ(nonce.size(), 64u);
  EXPECT_TRUE(flow.state().finalPasteAwaitingPerform());
  // The approval clears the message that the keys left behind.
  EXPECT_EQ(flow.state().actionError(), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<FinalPasteStateMachine::Awaiting>(flow.finalPasteState()));
  // The window still holds the keyboard here, so its loss, checked further down, can be put down
  // to the perform.
  ASSERT_TRUE(panel()["key"].get<bool>());

  flow.performFinalPaste(perform(shown, nonce));
  desktop.loop.runUntilIdle();
  const std::vector<Json> sent = events.take();
  // The result is the one event: closing the preview after a perform sends no panel_dismissed.
  ASSERT_EQ(sent.size(), 1u) << Json(sent).dump();
  EXPECT_EQ(sent[0]["type"], "final_paste_result");
  EXPECT_EQ(sent[0]["outcome"], "pasted");
  EXPECT_EQ(sent[0]["failure_code"], nullptr);
  EXPECT_EQ(composeValue(), kBody);
  EXPECT_FALSE(visible());
  EXPECT_FALSE(panel()["key"].get<bool>());
  EXPECT_TRUE(flow.resolved());
  EXPECT_TRUE(std::holds_alternative<FinalPasteStateMachine::Idle>(flow.finalPasteState()));
  // The flow window gave the keyboard back before the body was written.
  const std::vector<Json> trace = desktop.world().traceLines();
  // The size of the trace stands for "not found", and each index keeps its first match. If the
  // window never gave up the keyboard, resigned stays at the end and the comparison below fails.
  std::size_t resigned = trace.size(), written = trace.size();
  for (std::size_t i = 0; i < trace.size(); ++i) {
    if (trace[i]["event"] == "panel_key" && trace[i]["key"] == false && resigned == trace.size()) resigned = i;
    if (trace[i]["event"] == "ax_write" && trace[i]["attribute"] == "AXValue" && written == trace.size()) written = i;
  }
  EXPECT_LT(resigned, written);

  // The claim is spent: a second perform answers without touching anything.
  flow.performFinalPaste(perform(shown, nonce));
  // The nonce and the binding are the ones that worked a moment ago. What refuses them is that the
  // first perform used up the claim.
  const std::vector<Json> again = events.take();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]["outcome"], "failed");
  EXPECT_EQ(again[0]["failure_code"], "claim_unavailable");
}

// A chat whose reads each answer well inside one look's budget, but whose looks together take
// longer: after a slow look the perform's next one (the focused field, the guarded write, the
// read-back) waits for a main-loop task of its own, so none of its tasks holds the loop longer than
// one budget, and the body is pasted as it was when they ran back to back. A chat that answers at
// once is still pasted into, and answered, within the perform's own task.
TEST_F(FlowWindowTest, APerformAtASlowChatHoldsTheMainLoopForOneBudgetAtATime) {
  struct Case {
    const char* name;
    std::int64_t focusedElementMs;  // each read of the chat's focused element
    std::int64_t fieldValueMs;      // each read of the compose field's value (a batched read too)
  };
  for (const Case& c : {Case{"at once", 0, 0}, Case{"the focus in 80 ms", 80, 0}}) {
    SCOPED_TRACE(c.name);
    const std::uint64_t compose = testsupport::sceneElement(desktop, kChat, "compose").node;
    // Sets how long the chat takes to answer two reads: the application's focused element and the
    // compose field's value. Zero makes both immediate again, which also undoes the round before.
    auto answerIn = [&](std::int64_t focusedElementMs, std::int64_t fieldValueMs) {
      desktop.world().withModel([&](SimDesktopModel& model) {
        SimApplication& chat = *model.application(kChat);
        chat.elements.at(0).faults["AXFocusedUIElement"] = SimFaultSequence{{SimFault{{}, focusedElementMs, false}}};
        chat.elements.at(compose).faults["AXValue"] = SimFaultSequence{{SimFault{{}, fieldValueMs, false}}};
      });
    };
    answerIn(0, 0);
    // The first round pasted into this field. Emptying it means that the text found at the end was
    // written by this round.
    desktop.world().withModel([&](SimDesktopModel& model) {
      model.application(kChat)->elements.at(compose).attributes["AXValue"] = AXValue(std::string());
    });
    const ShowFinalPastePreviewCommand shown = preview();
    showPreview(shown);
    const std::string nonce = approveByClick();
    ASSERT_EQ(nonce.size(), 64u);
    // The delays start after the approval, so showing and approving the preview cost no time and
    // what is measured belongs to the perform.
    answerIn(c.focusedElementMs, c.fieldValueMs);
    // Forgets the earlier tasks, so the longest hold read below is one of the perform's own.
    injectorTasks.reset();
    const std::int64_t start = desktop.loop.clock().uptimeMillis();
    flow.performFinalPaste(perform(shown, nonce));
    const std::int64_t commandHeld = desktop.loop.clock().uptimeMillis() - start;
    const bool slow = c.focusedElementMs > 0;
    std::vector<Json> sent = events.take();
    // At a slow chat the command returns with its later looks still queued, so no answer exists
    // yet. At a quick one everything has finished inside the call.
    EXPECT_EQ(sent.size(), slow ? 0u : 1u) << "answered within the perform's task";
    desktop.loop.runUntilIdle();
    EXPECT_LE(commandHeld, kMainThreadReadBudgetMillis);
    EXPECT_LE(injectorTasks.longestHoldMillis(), kMainThreadReadBudgetMillis);
    if (slow) {
      EXPECT_GT(desktop.loop.clock().uptimeMillis() - start, kMainThreadReadBudgetMillis)
          << "the looks together take longer than one budget";
    }

    // Joins what came during the call with what came afterwards, so both cases are held to the
    // same rule of exactly one result.
    for (Json& later : events.take()) sent.push_back(std::move(later));
    ASSERT_EQ(sent.size(), 1u) << Json(sent).dump();
    EXPECT_EQ(sent[0]["type"], "final_paste_result");
    EXPECT_EQ(sent[0]["outcome"], "pasted");
    EXPECT_EQ(composeValue(), kBody);
    EXPECT_FALSE(visible());
  }
}

// The perform's answer closes the preview it belongs to; a card the host shows while the looks at
// a slow chat are still to run stays, and the paste still lands and is answered.
TEST_F(FlowWindowTest, ACardShownWhileThePerformsLooksRunStaysWhenTheAnswerComes) {
  const ShowFinalPastePreviewCommand shown = preview();
  showPreview(shown);
  const std::string nonce = approveByClick();
  desktop.world().withModel([](SimDesktopModel& model) {
    model.application(kChat)->elements.at(0).faults["AXFocusedUIElement"] = SimFaultSequence{{SimFault{{}, 80, false}}};
  });
  flow.performFinalPaste(perform(shown, nonce));
  EXPECT_TRUE(events.take().empty()) << "the looks after the destination check have not run yet";
  // Showing the card and then running the loop brings it up before the queued looks go on, so the
  // answer arrives while another request's card stands in the window.
  showPlan("r9");
  const std::vector<Json> sent = events.take();
  ASSERT_EQ(sent.size(), 1u) << Json(sent).dump();
  EXPECT_EQ(sent[0]["type"], "final_paste_result");
  EXPECT_EQ(sent[0]["outcome"], "pasted");
  // The paste does not depend on its preview still being shown; losing the window to another card
  // does not cancel a perform that has begun.
  EXPECT_EQ(composeValue(), kBody);
  EXPECT_TRUE(visible());
  EXPECT_EQ(flow.currentRequestId(), "r9");
}

TEST_F(FlowWindowTest, ApprovalIsRefusedTwiceAndAfterExpiry) {
  const ShowFinalPastePreviewCommand shown = preview("fp-1", 5'000);
  showPreview(shown);
  ASSERT_FALSE(approveByClick().empty());
  // The claim already awaits its perform, so a second approval is refused although the five
  // seconds have not passed. The card shows the same message as for an expired preview.
  flow.choose("final_paste_approve");
  EXPECT_EQ(flow.state().actionError(), "This preview expired. Request a new preview.");
  EXPECT_TRUE(events.take().empty());

  // Ends the waiting claim, without which the next preview would be refused.
  flow.hide("host_hide");
  events.take();
  showPreview(preview("fp-2", 5'000));
  // Six seconds take the clock past the five that the preview was given. Expiry is noticed when
  // the user approves; the card does not close by itself.
  desktop.loop.advance(6'000);
  flow.choose("final_paste_approve");
  EXPECT_EQ(flow.state().actionError(), "This preview expired. Request a new preview.");
  EXPECT_TRUE(events.take().empty());
  EXPECT_TRUE(visible()) << "the card stays";
}

TEST_F(FlowWindowTest, DismissingThePreviewDropsTheClaim) {
  for (bool byEscape : {false, true}) {
    SCOPED_TRACE(byEscape ? "Escape" : "the Dismiss button");
    showPreview(preview());
    if (byEscape) {
      focusCard("Ready to paste");
      EXPECT_EQ(key(KeyCode::kEscape, "\x1b"), "monitor");
    } else {
      ASSERT_TRUE(clickLabel("Dismiss"));
    }
    // On a preview both ways out give the same reason, unlike an approval card, where Escape
    // reports "flow_escape".
    EXPECT_EQ(events.take(), (std::vector<Json>{dismissed("flow_dismiss")}));
    EXPECT_FALSE(visible());
    EXPECT_TRUE(std::holds_alternative<FinalPasteStateMachine::Idle>(flow.finalPasteState()));
  }
}

TEST_F(FlowWindowTest, APerformWithoutAShownPreviewLeavesTheWindowAlone) {
  const ShowFinalPastePreviewCommand shown = preview();
  showPreview(shown);
  const std::string nonce = approveByClick();
  // The host hides the window between the approval and the perform. That drops the claim, so the
  // nonce above no longer opens anything.
  flow.hide("host_hide");
  EXPECT_EQ(events.take(), (std::vector<Json>{dismissed("host_deactivate")}));
  showPlan("r9");
  // Counted before the perform, so an equal count afterwards shows that the window was neither
  // moved nor resized.
  const std::size_t frames = testsupport::traceOf(desktop, "panel_frame").size();
  flow.performFinalPaste(perform(shown, nonce));
  const std::vector<Json> sent = events.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["failure_code"], "claim_unavailable");
  EXPECT_TRUE(visible()) << "the approval card stays";
  EXPECT_EQ(flow.currentRequestId(), "r9");
  EXPECT_EQ(testsupport::traceOf(desktop, "panel_frame").size(), frames);
  EXPECT_EQ(composeValue(), "");
}

TEST_F(FlowWindowTest, APerformBeforeApprovalOrAfterTheFocusMovedClosesWithoutDismissal) {
  const ShowFinalPastePreviewCommand shown = preview();
  showPreview(shown);
  // No approval has been given, so this nonce was never issued. The perform fails and still closes
  // the preview it names.
  flow.performFinalPaste(perform(shown, std::string(64, 'e')));
  std::vector<Json> sent = events.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["failure_code"], "claim_unavailable");
  EXPECT_FALSE(visible());

  showPreview(shown);
  const std::string nonce = approveByClick();
  const AXElement thread = testsupport::sceneElement(desktop, kChat, "thread");
  // The focus moves after the approval, so the claim itself is good and the refusal comes from
  // checking the destination again at the moment of pasting.
  desktop.world().focus(kChat, thread.node);
  flow.performFinalPaste(perform(shown, nonce));
  sent = events.take();
  ASSERT_EQ(sent.size(), 1u) << "no panel_dismissed";
  EXPECT_EQ(sent[0]["outcome"], "failed");
  EXPECT_EQ(sent[0]["failure_code"], "destination_focus_mismatch");
  EXPECT_FALSE(visible());
  // The check comes before the write, so a refused perform leaves the field untouched.
  EXPECT_EQ(composeValue(), "");
}

TEST_F(FlowWindowTest, AnAwaitingClaimHoldsTheCardAgainstNewCards) {
  // The difference lies in the approval. A preview that is merely prepared gives way to a new
  // card, but once approved it holds the window until its perform or a hide.
  showPreview(preview());
  showPlan("r2");
  EXPECT_EQ(flow.currentRequestId(), "r2") << "a prepared preview gives way";
  EXPECT_TRUE(std::holds_alternative<FinalPasteStateMachine::Idle>(flow.finalPasteState()));
  EXPECT_FALSE(flow.state().isFinalPastePreview());

  showPreview(preview("fp-3"));
  // Called for the click and for taking its event, so the list checked below starts empty.
  approveByClick();
  showPlan("r4");
  showPreview(preview("fp-5"));
  // A plan and a preview are refused separately, each with its own warning, and neither changes
  // the card on screen.
  EXPECT_EQ(events.take(),
            (std::vector<Json>{warnLine("show_flow ignored: final paste claim awaiting perform"),
                               warnLine("show_final_paste_preview rejected: active claim or expired preview")}));
  EXPECT_EQ(flow.currentRequestId(), "fp-3");
  EXPECT_TRUE(flow.state().isFinalPastePreview());

  // The host's hide ends even an awaiting claim.
  flow.hide("host_hide");
  EXPECT_EQ(events.take(), (std::vector<Json>{dismissed("host_deactivate")}));
  EXPECT_TRUE(std::holds_alternative<FinalPasteStateMachine::Idle>(flow.finalPasteState()));
}

TEST_F(FlowWindowTest, AnExpiredPreviewIsRefused) {
  // A lifetime of -1 puts the expiry one millisecond into the past. The preview is refused before
  // a window opens, and visible() also answers false when there has never been a panel.
  showPreview(preview("fp-1", -1));
  EXPECT_EQ(events.take(),
            (std::vector<Json>{warnLine("show_final_paste_preview rejected: active claim or expired preview")}));
  EXPECT_FALSE(visible());
}

}  // namespace
}  // namespace zorvat

namespace zorvat {
namespace {

// The end-to-end harness's environment, path and token; no synthetic attachment.
FlowWindowPanel::ApprovalGate openGate() {
  return {testsupport::fp10HarnessEnvironment(), testsupport::kFp10PackagedHelperPath,
          Fp10OperationalMode::SharedSecrets{testsupport::kFp10AccessToken, ""}};
}

TEST_F(FlowWindowTest, OnlyTheHarnessInItsEnvironmentMaySynthesiseTheApprovalOfTheShownPreview) {
  ShowFinalPastePreviewCommand shown = preview();
  // Changed before the approval below copies the binding, so that the preview and the command
  // still describe the same destination.
  shown.binding.destination.app.bundleId = "com.apple.TextEdit";  // the harness's own destination
  const SynthesizeFinalPasteApprovalCommand approval{shown.binding,        false,           shown.preparedAt,
                                                     shown.preparedAtText, shown.expiresAt, shown.expiresAtText};
  // Every refusal sends this one line, whichever condition failed, so the steps below change one
  // thing at a time to tell them apart.
  const Json refused = warnLine("synthesize_final_paste_approval ignored: gate or binding mismatch");

  // The build's gate (no shared values configured) stays shut.
  showPreview(shown);
  flow.synthesizeFinalPasteApproval(approval);
  EXPECT_EQ(events.take(), (std::vector<Json>{refused}));
  // Closes the first panel's preview, so its claim and its events do not reach into the checks on
  // the second panel.
  flow.hide("host_hide");
  events.take();

  // Built like the fixture's panel, with the same desktop, injector and recorder. The gate is the
  // one difference, so what changes below comes from it.
  FlowWindowPanel gated{PanelServices::of(desktop.ports(), measurer, fonts, typing),
                        flowPorts(),
                        injector,
                        posixFileSystem(),
                        openGate(),
                        events};
  gated.synthesizeFinalPasteApproval(approval);
  EXPECT_EQ(events.take(), (std::vector<Json>{refused})) << "no preview retained";
  // Called on the panel directly, because the showPreview helper drives the fixture's own one.
  gated.showFinalPastePreview(shown);
  SynthesizeFinalPasteApprovalCommand other = approval;
  // One field differs from the shown preview, which is enough for a refusal even with the gate
  // open.
  other.binding.requestId = "fp-other";
  gated.synthesizeFinalPasteApproval(other);
  EXPECT_EQ(events.take(), (std::vector<Json>{refused}));

  gated.synthesizeFinalPasteApproval(approval);
  const std::vector<Json> sent = events.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["type"], "final_paste_approval_requested");
  EXPECT_TRUE(gated.state().finalPasteAwaitingPerform());
  // The same command that has just been accepted is refused now: the claim has moved on to waiting
  // for its perform, and an approval counts once.
  gated.synthesizeFinalPasteApproval(approval);
  EXPECT_EQ(events.take(), (std::vector<Json>{refused})) << "an approval already awaits its perform";
}

}  // namespace
}  // namespace zorvat
