// Two of the helper's panels at once, one of them key: every panel's key monitor hears every key
// the helper gets, and only the panel the key is for acts on it; the other changes nothing and
// writes nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "delivery/injector.h"
#include "overlay/overlay_panel.h"
#include "platform/key_codes.h"
#include "probe/draft_review_samples.h"
#include "support/key_delivery.h"
#include "support/overlay_process_fixture.h"
#include "support/scene_desktop.h"
#include "support/scene_element.h"
#include "support/shipped_scene.h"
#include "windows/flow_window_panel.h"
#include "windows/screen_action_dock_panel.h"

namespace zorvat {
namespace {

constexpr const char* kDock = "dock";
constexpr const char* kFlow = "flow";
constexpr const char* kOverlay = "overlay";

Json dockAction(const std::string& name, std::optional<std::string> candidateId = std::nullopt) {
  Json event{{"type", "screen_task_action"}, {"request_id", "task-1"}, {"action", name}};
  // The member is added only when there is an id. The events are compared as whole objects, so a
  // null candidate_id would already make them differ.
  if (candidateId) event["candidate_id"] = *candidateId;
  return event;
}
Json flowAction(const std::string& name) {
  return Json{{"type", "flow_action"}, {"request_id", "flow-1"}, {"action", name}};
}
Json dismissed(const std::string& reason) { return Json{{"type", "panel_dismissed"}, {"reason", reason}}; }

class PanelKeysTest : public ::testing::Test {
 protected:
  // The desktop is built from the scene and the loop run idle before a test shows its panels, so
  // work posted by the setup is not left to mix with theirs.
  PanelKeysTest() {
    testsupport::buildSceneText(fixture.desktop, testsupport::shippedScene("overlay_conversation.json").dump());
    fixture.desktop.loop.runUntilIdle();
  }

  // The candidates' order matters to the key cases: both 1 and Return are expected to select c-1,
  // the first one.
  void showDock() {
    fixture.process.dock().update("task-1", 0, "proposed", "Window", "Chat", std::nullopt,
                                  {{"c-1", "Task 1", "Asked for.", "draft_only", "short", "low", {}},
                                   {"c-2", "Task 2", "Asked for.", "draft_only", "short", "low", {}}});
    fixture.desktop.loop.runUntilIdle();
  }
  void showFlow() {
    fixture.process.flowWindow().show("flow-1", {600, 300}, "Reply to Alice", {{1, "Send the reply", "none", false}},
                                      "Execute", std::nullopt, std::nullopt, false, false);
    fixture.desktop.loop.runUntilIdle();
  }
  // The overlay goes through its thinking state first, and the candidates then come under the same
  // request id, r1. The plain texts repeat the review candidates' texts in the same order.
  void showReview() {
    OverlayPanel& overlay = fixture.process.overlayPanel();
    overlay.showThinking({700, 450}, "r1", false);
    using testsupport::reviewCandidate;
    const DraftReview review{"cycle-1",
                             2,
                             "Alice asks about the review.",
                             {reviewCandidate("c-direct", "Direct", "Yes, 10am."),
                              reviewCandidate("c-warm", "Warm", "Yes! See you at 10.")}};
    overlay.showCandidates("r1", {"Yes, 10am.", "Yes! See you at 10."}, &review);
    fixture.desktop.loop.runUntilIdle();
  }
  // Finds the point by the text or label shown in the panel and clicks there, so a changed caption
  // breaks the tests that rely on it. A failed ASSERT leaves only this helper and its caller goes
  // on; makeKey's own check of the key flag then covers a click that never happened.
  void click(const std::string& panel, SimPanelTarget::By by, const std::string& value) {
    const Result<Point, std::string> at =
        fixture.desktop.services.panels.locate({std::nullopt, panel, SimPanelTarget{by, value, 0}});
    ASSERT_TRUE(at.ok()) << value;
    Json fields = Json::object();
    fixture.desktop.services.panels.click(*at, fields);
    fixture.desktop.loop.runUntilIdle();
  }
  // The user makes the panel key as a user can: a click into the dock or the flow card, the review's
  // editor opened.
  void makeKey(const std::string& panel) {
    if (panel == kDock) click(kDock, SimPanelTarget::By::kText, "Do a task");
    if (panel == kFlow) click(kFlow, SimPanelTarget::By::kText, "Reply to Alice");
    if (panel == kOverlay) {
      // The order counts: the candidate is chosen first, then its editor is opened, and the loop's
      // clock moves on by 100 before the key flag is checked.
      click(kOverlay, SimPanelTarget::By::kLabel, "Direct");
      click(kOverlay, SimPanelTarget::By::kLabel, "Edit");
      fixture.desktop.loop.advance(100);
    }
    ASSERT_TRUE(state(panel)["key"].get<bool>()) << panel;
  }
  // Gives a null Json when the panel is not listed. A panel that appears or disappears between two
  // calls therefore compares as changed, just like one whose fields differ.
  Json state(const std::string& panel) {
    Json found;
    for (const Json& item : fixture.desktop.services.panels.stateJson()) {
      if (item["panel"] == panel) found = item;
    }
    return found;
  }

  testsupport::OverlayProcessFixture fixture{{}, SimTraceLines::kKeep};
};

TEST_F(PanelKeysTest, OnlyThePanelAKeyIsForActsOnIt) {
  struct Case {
    const char* name;
    const char* other;  // the panel shown beside the dock
    const char* key;    // the panel the user made key
    std::int64_t code;
    const char* characters;
    const char* actor;  // the panel whose state the key changed, or "" for none
    std::vector<Json> wire;
  };
  // The same keys are tried with different panels holding the keyboard, since their meaning
  // depends on the holder. For example, 1 selects c-1 in the dock, does nothing in the flow card,
  // and changes the review's editor without sending an event.
  const std::vector<Case> cases = {
      {"E in the dock beside the flow card", kFlow, kDock, KeyCode::kE, "e", kDock, {}},
      {"1 in the dock beside the flow card", kFlow, kDock, KeyCode::k1, "1", kDock, {dockAction("select", "c-1")}},
      {"Return in the dock beside the flow card",
       kFlow,
       kDock,
       KeyCode::kReturn,
       "\r",
       kDock,
       {dockAction("select", "c-1")}},
      {"Escape in the dock beside the flow card",
       kFlow,
       kDock,
       KeyCode::kEscape,
       "\x1b",
       kDock,
       {dockAction("cancel")}},
      {"a letter in the dock beside the flow card", kFlow, kDock, 0, "a", "", {}},
      {"E in the flow card beside the dock", kFlow, kFlow, KeyCode::kE, "e", kFlow, {}},
      {"1 in the flow card beside the dock", kFlow, kFlow, KeyCode::k1, "1", "", {}},
      {"Return in the flow card beside the dock",
       kFlow,
       kFlow,
       KeyCode::kReturn,
       "\r",
       kFlow,
       {flowAction("execute"), dismissed("flow_execute")}},
      {"Escape in the flow card beside the dock",
       kFlow,
       kFlow,
       KeyCode::kEscape,
       "\x1b",
       kFlow,
       {dismissed("flow_escape")}},
      {"a letter in the flow card beside the dock", kFlow, kFlow, 0, "a", "", {}},
      {"E in the dock beside the review", kOverlay, kDock, KeyCode::kE, "e", kDock, {}},
      {"1 in the dock beside the review", kOverlay, kDock, KeyCode::k1, "1", kDock, {dockAction("select", "c-1")}},
      {"Escape in the dock beside the review",
       kOverlay,
       kDock,
       KeyCode::kEscape,
       "\x1b",
       kDock,
       {dockAction("cancel")}},
      {"E in the review's editor beside the dock", kOverlay, kOverlay, KeyCode::kE, "e", kOverlay, {}},
      {"1 in the review's editor beside the dock", kOverlay, kOverlay, KeyCode::k1, "1", kOverlay, {}},
      {"Return in the review's editor beside the dock", kOverlay, kOverlay, KeyCode::kReturn, "\r", kOverlay, {}},
      {"Escape in the review's editor beside the dock", kOverlay, kOverlay, KeyCode::kEscape, "\x1b", kOverlay, {}},
      {"a letter in the review's editor beside the dock", kOverlay, kOverlay, 0, "a", kOverlay, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with all three panels closed, so no selection, open editor or typed text
    // carries over from the case before.
    fixture.process.dock().teardown();
    fixture.process.flowWindow().hide("host_hide");
    fixture.process.overlayPanel().dismiss("host_hide");
    fixture.desktop.loop.runUntilIdle();
    showDock();
    // Wrapped in std::string so that the texts are compared and not two pointers.
    if (std::string(c.other) == kFlow) {
      showFlow();
    } else {
      showReview();
    }
    makeKey(c.key);
    // Closing, showing and clicking may have written events of their own. They are dropped here,
    // and the states are taken after the panel became key, so only the effects of the one key
    // press are measured.
    fixture.events.clear();
    std::map<std::string, Json> before;
    for (const char* panel : {kDock, c.other}) before[panel] = state(panel);

    testsupport::pressKeyAndTrace(fixture.desktop, c.code, c.characters);
    fixture.desktop.loop.runUntilIdle();
    for (const char* panel : {kDock, c.other}) {
      // Checks both directions at once: the actor must change and the other panel must not. With
      // the dock as actor beside the flow card, the dock has to give true == true and the card
      // false == false. An empty actor matches neither name, so both panels must stay as they
      // were.
      EXPECT_EQ(state(panel) != before[panel], panel == std::string(c.actor)) << panel;
    }
    // Compares the whole list, so an extra event fails as well as a missing one, and order counts:
    // Return in the flow card must give the execute action before the dismissal.
    EXPECT_EQ(fixture.events.take(), c.wire);
  }
}

// The panels that were the key window when each Command-V went out, from the trace.
std::vector<std::set<std::string>> keyPanelsAtEachCommandV(const std::vector<Json>& trace) {
  // Keeps the latest key flag of each panel while walking the trace in order. If the dock turns
  // key, then gives it up, and keys are posted after that, the entry for that posting is an empty
  // set.
  std::map<std::string, bool> key;
  std::vector<std::set<std::string>> atEach;
  for (const Json& line : trace) {
    const std::string event = line.value("event", "");
    if (event == "panel_key") key[line.value("panel", "")] = line.value("key", false);
    // Each keys_posted line adds exactly one entry, even when no panel holds the keyboard, so the
    // size of the result is the number of postings.
    if (event != "keys_posted") continue;
    std::set<std::string> holding;
    for (const auto& [panel, isKey] : key) {
      if (isKey) holding.insert(panel);
    }
    atEach.push_back(holding);
  }
  return atEach;
}

// Posted keys go to the key window: before any paste's Command-V goes out, a panel of the helper
// that holds the keyboard gives it up, and keeps what the user typed into it.
TEST_F(PanelKeysTest, APastesKeysNeverGoToAPanelOfTheHelper) {
  // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
  // characters.
  char folder[] = "/tmp/zorvat-panel-keys-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/brief.txt";
  // The temporary stream closes at the end of this statement, so the text is in the file before a
  // paste reads it.
  std::ofstream(file) << "brief";
  // The chat refuses whole-value writes, so the review's reply goes through the pasteboard too.
  const AXElement compose = testsupport::sceneElement(fixture.desktop, 812, "compose");
  fixture.desktop.world().withModel([&](SimDesktopModel& model) {
    SimWriteRule refuse;
    refuse.kind = SimWriteRule::Kind::kReject;
    model.application(812)->elements.at(compose.node).writeRules["AXValue"] = refuse;
  });

  struct Path {
    const char* name;
    std::function<void()> paste;
  };
  // Three different ways into a paste, each run once with the dock and once with the flow card
  // holding the keyboard, six rounds in all. The entries must therefore be repeatable on the same
  // fixture; the pill shows its candidate anew each time.
  const Path paths[] = {
      {"a pill",
       [&] {
         OverlayPanel& overlay = fixture.process.overlayPanel();
         overlay.showThinking({700, 450}, "r2", false);
         overlay.showCandidates("r2", {"Sure"}, nullptr);
         fixture.desktop.loop.runUntilIdle();
         overlay.synthesizeSelectFirstCandidate();
       }},
      {"a reply the review approved", [&] { fixture.process.injector().pasteApprovedReply("Yes, 10am.", 812, {}); }},
      {"a final paste's file", [&] { fixture.process.injector().paste("", {file}, std::nullopt); }},
  };
  for (const char* holder : {kDock, kFlow}) {
    for (const Path& path : paths) {
      SCOPED_TRACE(std::string(path.name) + ", the " + holder + " holding the keyboard");
      fixture.process.dock().teardown();
      fixture.process.flowWindow().hide("host_hide");
      // Moving the clock on lets work that the previous round scheduled within this span run
      // before the panels are shown again.
      fixture.desktop.loop.advance(3000);
      showDock();
      showFlow();
      makeKey(holder);
      // E opens the panel's editor; the letters go into it.
      testsupport::pressKeyAndTrace(fixture.desktop, KeyCode::kE, "e");
      // Each letter goes out with key code 0, so it is the characters argument that tells them
      // apart.
      for (const char letter : std::string("plan")) {
        testsupport::pressKeyAndTrace(fixture.desktop, 0, std::string(1, letter));
      }
      const std::string dockText = fixture.process.dock().state().editorText();
      const std::string flowText = fixture.process.flowWindow().state().editText();
      EXPECT_NE(dockText + flowText, "") << "the user typed into the panel";
      // Marks where this round's paste begins in the trace, which keeps growing over the rounds.
      const std::size_t before = fixture.desktop.world().traceLines().size();

      path.paste();
      fixture.desktop.loop.runUntilIdle();
      const std::vector<Json> all = fixture.desktop.world().traceLines();
      // Read from the whole trace, because the holder became key before the paste began. The tail
      // alone starts with no panel known as key, so a dock that never let go would show there as
      // an empty set; the tail serves only to count the postings.
      const std::vector<std::set<std::string>> atEach = keyPanelsAtEachCommandV(all);
      const std::vector<Json> since(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
      // Exactly one posting since the mark also means that the last entry of the full list exists
      // and belongs to this paste.
      ASSERT_EQ(keyPanelsAtEachCommandV(since).size(), 1u) << "one Command-V";
      EXPECT_EQ(atEach.back(), std::set<std::string>{});
      // Both texts are compared, so giving up the keyboard must neither clear the holder's editor
      // nor let the paste reach either panel's text.
      EXPECT_EQ(fixture.process.dock().state().editorText(), dockText);
      EXPECT_EQ(fixture.process.flowWindow().state().editText(), flowText);
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zorvat
