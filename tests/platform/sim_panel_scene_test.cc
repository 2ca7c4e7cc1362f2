// A scripted session at the helper's panels that leaves a step_failed line for each step that cannot
// run, traces every double-tap press, lists the panels and changed elements in the final state, and
// fills a snapshot folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/key_codes.h"
#include "support/scene_desktop.h"
#include "support/test_panel_content.h"

namespace zorvat {
namespace {

using testsupport::TestPanelContent;
using testsupport::traceOf;

// Fixture for sessions with scripted or direct panel calls: each test gets its own temporary
// folder, a desktop that keeps its trace lines for traceOf, and a journal that the panel contents
// write to.
class PanelSceneSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the path must be a writable string, and folder is
    // taken from it only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvat-snapshots-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    // The error_code overload reports a failed removal here instead of throwing, so cleanup cannot
    // fail a test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::filesystem::path folder;
  SimDesktop desktop{SimTraceLines::kKeep};
  // Shared by the contents a test creates; each entry starts with the content's name, as in "card
  // down 125,20", so the order across panels stays visible.
  std::vector<std::string> journal;
};

// Thirteen steps, of which those at 20, 30, 40 and 50 ms fail, each for a different reason, and
// the other nine run. The empty set_display counts as a step that ran.
constexpr std::string_view kSession = R"({"scene": "zorvat-simulated-desktop/v1",
  "system": {"appearance": "dark", "reduce_motion": true},
  "sound": "engine_fails",
  "screens": [{"frame": [0, 0, 1000, 800], "backing_scale": 2}],
  "applications": [{"pid": 7, "name": "Notes", "focused": "field", "windows": [{"id": "w", "number": 1,
    "bounds": [0, 0, 1000, 800], "children": [{"id": "field", "role": "AXTextField", "value": "", "selection": [0, 0]}]}]}],
  "frontmost": 7,
  "script": [
    {"at_ms": 10, "click": {"panel": "card", "target": {"label": "Send"}}},
    {"at_ms": 20, "click": {"panel": "card", "target": {"label": "Send", "index": 1}}},
    {"at_ms": 30, "click": {"panel": "ghost"}},
    {"at_ms": 40, "hover": {"panel": "hidden", "target": {"identifier": "x"}}},
    {"at_ms": 50, "drag": {"panel": "card", "target": {"tooltip": "Send it"}, "by": [10, 0]}},
    {"at_ms": 60, "drag": {"panel": "card", "point": [120, 180], "by": [10, -20]}},
    {"at_ms": 70, "set_display": {}},
    {"at_ms": 80, "type": {"text": "ok"}},
    {"at_ms": 90, "key": {"type": "key_down", "key_code": 41, "characters": ";"}},
    {"at_ms": 92, "key": {"type": "key_down", "key_code": 53, "characters": "\u001b"}},
    {"at_ms": 94, "key": {"type": "key_down", "key_code": 123, "characters": "\uf702"}},
    {"at_ms": 96, "key": {"type": "key_down", "key_code": 48, "characters": "\t"}},
    {"at_ms": 100, "double_tap": {"hotkey": "rightOption", "hold_ms": 50, "gap_ms": 100}}
  ]})";

TEST_F(PanelSceneSessionTest, TracesEveryStepAndLeavesSnapshotsAndTheFinalState) {
  desktop.services.panels.setSnapshotFolder(folder.string());
  // Taken before the scene is built; the script's at_ms values and the traced times below are
  // measured from here.
  const std::int64_t start = desktop.loop.clock().uptimeMillis();
  // The script names panels that are created only further down, which works because a step looks
  // up its panel when it runs, not when the scene is built.
  testsupport::buildSceneText(desktop, kSession);
  // Dark appearance and reduced motion come from the scene; the preferences it does not mention
  // stay false.
  EXPECT_EQ(desktop.services.displayPreferences.current(), (DisplayPreferences{true, false, true, false}));
  EXPECT_FALSE(desktop.services.sound.setUp("/sounds/Bottle.aiff").ok());

  // Declared before the panel that receives its address, so it is destroyed after that panel.
  TestPanelContent content("card", journal);
  PanelAccessibilityNode send;
  send.role = "AXButton";
  send.label = "Send";
  send.help = "Send it";
  send.frame = {100, 10, 50, 20};
  // A single "Send" region, so index 0 finds it and index 1 does not. Its kHandled answer is also
  // what stops the drag at 50 ms.
  content.regions = {{send, PanelMouseDownResponse::kHandled}};
  PanelStyle style;
  // Lets the drag at 60 ms move the panel. Its screen point (120, 180) is (20, 20) inside the
  // panel, which lies outside the button.
  style.movableByBackground = true;
  std::unique_ptr<Panel> card = desktop.services.panels.createPanel("card", {100, 100, 200, 100}, style);
  card->setContent(&content);
  card->orderFrontRegardless();
  // Never ordered front: the panel exists but is not visible, which gives a different failure from
  // the unknown name "ghost".
  std::unique_ptr<Panel> hidden = desktop.services.panels.createPanel("hidden", {0, 0, 10, 10}, {});
  // Runs the whole script, whose last key release falls at 300 ms.
  desktop.loop.advance(1000);
  // The session ends while both panels are still alive, and the final state below lists them both.
  desktop.services.session.endSession();

  std::vector<Json> failed = traceOf(desktop, SimTraceEvent::kStepFailed);
  ASSERT_EQ(failed.size(), 4u);
  // Indexes count from zero, so index 1 asks for a second "Send" where only one was found.
  EXPECT_EQ(failed[0]["reason"], "no element \"Send\" (index 1, 1 found) in panel \"card\"");
  EXPECT_EQ(failed[1]["reason"], "no panel \"ghost\"");
  EXPECT_EQ(failed[2]["reason"], "panel \"hidden\" is not visible");
  EXPECT_EQ(failed[2]["action"], "hover");
  // The tooltip does find the button, but a press that the content handles does not start a drag.
  EXPECT_EQ(failed[3]["reason"], "the press does not drag the panel (handled)");
  const std::vector<Json> ran = traceOf(desktop, SimTraceEvent::kStepRun);
  ASSERT_EQ(ran.size(), 9u);
  // Each step's line carries the action's own fields as the scene wrote them.
  EXPECT_EQ(ran[0]["target"], Json::parse(R"({"label": "Send", "index": 0})"));
  EXPECT_EQ(failed[0]["target"], Json::parse(R"({"label": "Send", "index": 1})"));
  // The scene left the index out; the trace writes it as 0, as it does for the first click.
  EXPECT_EQ(failed[3]["target"], Json::parse(R"({"tooltip": "Send it", "index": 0})"));
  EXPECT_EQ(ran[1]["point"], Json::array({120, 180}));
  const Json& tap = ran.back();
  EXPECT_EQ(tap["action"], "double_tap");
  EXPECT_EQ(tap["hotkey"], "rightOption");
  EXPECT_EQ(tap["key_code"], KeyCode::kRightOption);
  EXPECT_EQ(tap["hold_ms"], 50);
  EXPECT_EQ(tap["gap_ms"], 100);
  // A click moves the pointer first and then presses, at the middle of the button: 100 + 50 / 2 =
  // 125 and 10 + 20 / 2 = 20, in the panel's own coordinates.
  EXPECT_EQ(journal.front(), "card move 125,20");
  EXPECT_EQ(journal[1], "card down 125,20");

  // Each press and release of the double tap, at its own time.
  std::vector<std::int64_t> times;
  for (const Json& line : desktop.world().traceLines()) {
    // Only the double tap leaves these lines; the type and key steps between 80 and 96 ms add
    // none.
    if (line["event"] == SimTraceEvent::kUserKey) times.push_back(line["t"].get<std::int64_t>() - start);
  }
  // Press at 100, release after the 50 ms hold at 150, second press after the 100 ms gap at 250,
  // release at 300.
  EXPECT_EQ(times, (std::vector<std::int64_t>{100, 150, 250, 300}));

  const std::vector<Json> finals = traceOf(desktop, SimTraceEvent::kFinalState);
  ASSERT_EQ(finals.size(), 1u);
  const Json& state = finals[0];
  ASSERT_EQ(state["panels"].size(), 2u);
  const Json& listed = state["panels"][0];
  EXPECT_EQ(listed["panel"], "card");
  // The drag by (10, -20) took the origin from (100, 100) to (110, 80) and left the size alone.
  EXPECT_EQ(listed["frame"], Json::array({110, 80, 200, 100}));
  EXPECT_EQ(listed["visible"], true);
  // Ordering the panel front showed it without making it the key panel.
  EXPECT_EQ(listed["key"], false);
  // The button's frame is relative to the panel, so the drag did not change it.
  EXPECT_EQ(
      listed["accessibility"],
      Json::parse(R"([{"role": "AXButton", "label": "Send", "tooltip": "Send it", "frame": [100, 10, 50, 20]}])"));
  EXPECT_EQ(state["panels"][1]["visible"], false);
  const Json& changed = state["applications"][0]["changed_elements"];
  // The typed text went to the focused field of the frontmost application, the only element whose
  // value differs from the scene.
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0]["id"], "field");
  EXPECT_EQ(changed[0]["value"], "ok;") << "Escape, an arrow and Tab are commands to the field, not text";

  // One picture when the card came in, one after the drag moved it.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files.push_back(entry.path().filename().string());
  // directory_iterator gives no fixed order; the zero-padded number in front makes a plain sort
  // follow the order of the pictures.
  std::sort(files.begin(), files.end());
  // A name is made of a running number, the panel's name and the uptime in milliseconds. The first
  // picture belongs to the start, before the clock moved, and the second to the drag at 60 ms.
  const std::string first = "0001-card-" + std::to_string(start) + "ms.png";
  EXPECT_EQ(files, (std::vector<std::string>{first, "0002-card-" + std::to_string(start + 60) + "ms.png"}));
  EXPECT_GT(std::filesystem::file_size(folder / first), 0u);
}

// The wheel turns where the pointer is put: over a panel that takes the mouse its content hears
// it, anywhere else no panel does.
TEST_F(PanelSceneSessionTest, ScrollTurnsTheWheelOverThePanelUnderThePlace) {
  // The five steps in turn: over an element of the card, over a plain point of the card, over no
  // panel, at a panel that is not shown, and at one that lets the mouse through.
  testsupport::buildSceneText(desktop, R"({"scene": "zorvat-simulated-desktop/v1",
    "screens": [{"frame": [0, 0, 1000, 800]}],
    "script": [
      {"at_ms": 10, "scroll": {"panel": "card", "target": {"label": "Send"}, "steps": 3}},
      {"at_ms": 20, "scroll": {"point": [150, 150], "steps": -2}},
      {"at_ms": 30, "scroll": {"point": [600, 600], "steps": 1}},
      {"at_ms": 40, "scroll": {"panel": "hidden", "steps": 1}},
      {"at_ms": 50, "scroll": {"panel": "glass", "steps": 1}}
    ]})");
  TestPanelContent content("card", journal);
  PanelAccessibilityNode send;
  send.role = "AXButton";
  send.label = "Send";
  send.frame = {100, 10, 50, 20};
  content.regions = {{send, PanelMouseDownResponse::kHandled}};
  std::unique_ptr<Panel> card = desktop.services.panels.createPanel("card", {100, 100, 200, 100}, {});
  card->setContent(&content);
  card->orderFrontRegardless();
  std::unique_ptr<Panel> hidden = desktop.services.panels.createPanel("hidden", {0, 0, 10, 10}, {});
  // Writes to the same journal as the card, so a wheel turn that did reach the glass would show up
  // in the comparison below.
  TestPanelContent throughContent("glass", journal);
  PanelStyle ignoresMouse;
  ignoresMouse.ignoresMouse = true;
  std::unique_ptr<Panel> glass = desktop.services.panels.createPanel("glass", {500, 500, 50, 50}, ignoresMouse);
  glass->setContent(&throughContent);
  glass->orderFrontRegardless();
  desktop.loop.advance(1000);

  // The pointer moves before the wheel turns. Screen point (150, 150) is (50, 50) in the card, and
  // going to (600, 600) makes the pointer leave it. Nothing from "glass" appears.
  EXPECT_EQ(journal, (std::vector<std::string>{"card move 125,20", "card scroll 125,20 3", "card move 50,50",
                                               "card scroll 50,50 -2", "card leave"}));
  const std::vector<Json> run = traceOf(desktop, SimTraceEvent::kStepRun);
  // A scroll that no panel hears still counts as run, with scrolled false; only the step at the
  // hidden panel fails.
  ASSERT_EQ(run.size(), 4u);
  EXPECT_EQ(run[0]["action"], "scroll");
  EXPECT_EQ(run[0]["panel"], "card");
  EXPECT_EQ(run[0]["target"], (Json{{"label", "Send"}, {"index", 0}}));
  // Screen y grows upward and panel y downward: the button's middle (125, 20) in a card at (100,
  // 100) and 100 high becomes x = 100 + 125 = 225 and y = 100 + 100 - 20 = 180.
  EXPECT_EQ(run[0]["point"], Json::array({225, 180}));
  EXPECT_EQ(run[0]["steps"], 3);
  EXPECT_EQ(run[0]["scrolled"], true);
  EXPECT_EQ(run[1]["scrolled"], true);
  EXPECT_EQ(run[2]["scrolled"], false);  // over no panel
  EXPECT_FALSE(run[2].contains("panel"));
  EXPECT_EQ(run[3]["panel"], "glass");  // named, but the wheel passes through it
  EXPECT_EQ(run[3]["scrolled"], false);
  const std::vector<Json> failed = traceOf(desktop, SimTraceEvent::kStepFailed);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["reason"], "panel \"hidden\" is not visible");
}

// Several changes between two runs of the loop must end in one picture, and a panel that is out of
// sight must give none.
TEST_F(PanelSceneSessionTest, TakesAtMostOneSnapshotPerPanelPerTurn) {
  desktop.services.panels.setSnapshotFolder(folder.string());
  TestPanelContent content("card", journal);
  // The slash in the name cannot stay in a file name, and the picture's name has an underscore in
  // its place.
  std::unique_ptr<Panel> card = desktop.services.panels.createPanel("over/lay", {0, 0, 20, 10}, {});
  card->setContent(&content);
  card->orderFrontRegardless();
  card->setFrame({5, 5, 30, 10}, PanelAnimation{0.2, PanelAnimation::Curve::kEaseOut});
  // Third reason for a picture in the same turn, after the ordering front and the new frame; the
  // loop has not run in between.
  card->setNeedsDisplay();
  desktop.loop.runUntilIdle();
  // Must precede the next setNeedsDisplay, since the request counts for nothing only while the
  // panel is out of sight.
  card->orderOut();
  card->setNeedsDisplay();  // hidden: nothing to see
  desktop.loop.runUntilIdle();
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files.push_back(entry.path().filename().string());
  // The clock is read after both runs, so the name matches only if runUntilIdle left the time
  // where it was when the picture was taken.
  EXPECT_EQ(files, (std::vector<std::string>{"0001-over_lay-" + std::to_string(desktop.loop.clock().uptimeMillis()) +
                                             "ms.png"}));
  const std::vector<Json> frames = traceOf(desktop, SimTraceEvent::kPanelFrame);
  // Only setFrame leaves a frame line; creating the panel with its first frame does not.
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]["animation"], (Json{{"duration_s", 0.2}, {"curve", "ease_out"}}));
}

}  // namespace
}  // namespace zorvat
