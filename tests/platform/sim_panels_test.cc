// The simulated desktop's panels in virtual time: where keys, clicks, drags and pointer moves go
// (taps, monitors, the key panel's content, the front application), with a test content that
// records every call; the display settings' notifications and the sound's set-up failures.

#include <gtest/gtest.h>

#include <thread>

#include "support/scene_desktop.h"
#include "support/test_panel_content.h"

namespace zorvat {
namespace {

using testsupport::TestPanelContent;

// Notes (pid 7, frontmost) holds the left half of the 1000 x 800 screen, Mail (pid 8) the right half.
constexpr std::string_view kScene = R"({"scene": "zorvat-simulated-desktop/v1",
  "permissions": {"input_monitoring": true},
  "screens": [{"frame": [0, 0, 1000, 800]}],
  "applications": [
    {"pid": 7, "name": "Notes", "focused": "field", "windows": [{"id": "w", "number": 1, "bounds": [0, 0, 500, 800],
      "children": [{"id": "field", "role": "AXTextField", "value": "", "selection": [0, 0]}]}]},
    {"pid": 8, "name": "Mail", "windows": [{"id": "m", "number": 2, "bounds": [500, 0, 500, 800]}]}],
  "frontmost": 7})";

// Global y counts upwards, so this frame spans x 100 to 300 and y 100 to 200, with its top edge at
// y 200. It lies wholly inside Notes' window: a press that passes through the panel lands on
// Notes.
constexpr Rect kCardFrame{100, 100, 200, 100};

// The role is the same for editors, buttons and drag strips alike. How a press is answered comes
// from the PanelMouseDownResponse a test pairs with the node.
PanelAccessibilityNode node(const char* label, Rect frame) {
  PanelAccessibilityNode out;
  out.role = "AXButton";
  out.label = label;
  out.frame = frame;
  return out;
}

// The tap, the monitors and the panel contents write to one journal, so a single comparison checks
// both who was called and in what order.
class PanelRoutingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::buildSceneText(desktop, kScene);
    // The mask holds key-downs alone, so clicks and pointer moves leave no tap line. A listen-only
    // tap notes the key code but cannot stop the key.
    const EventTapPort::TapId tap = desktop.services.eventTap.createListenOnlyTap(
        eventMaskBit(EventType::kKeyDown),
        [this](const TapEvent& event) { journal.push_back("tap " + std::to_string(event.keyCode)); });
    desktop.services.eventTap.enableTap(tap, true);
  }

  SimPanels& panels() { return desktop.services.panels; }

  // The content is handed over by pointer, so a test declares it before the panel it gets from
  // here: locals are destroyed in reverse order, and the panel then goes first.
  std::unique_ptr<Panel> show(TestPanelContent& content, Rect frame, PanelStyle style) {
    std::unique_ptr<Panel> panel = panels().createPanel("card", frame, style);
    panel->setContent(&content);
    panel->orderFrontRegardless();
    desktop.loop.runUntilIdle();
    // Whatever showing the panel has logged is dropped once the loop is idle, so the expected
    // journals hold just what the test itself sets off.
    journal.clear();
    return panel;
  }

  std::optional<Pid> frontmost() {
    return desktop.world().withModel([](SimDesktopModel& model) { return model.frontmost; });
  }

  // Finds the element by its scene id and gives the text that typing has left in Notes. No element
  // of that id also gives an empty string.
  std::string fieldValue() {
    return desktop.world().withModel([](SimDesktopModel& model) {
      for (const auto& [node, element] : model.application(7)->elements) {
        if (element.sceneId == "field") return *element.attributes.at("AXValue").get<std::string>();
      }
      return std::string();
    });
  }

  SimDesktop desktop{SimTraceLines::kKeep};
  std::vector<std::string> journal;
};

// `journal` is the complete expected order of calls, so it also states who must not be called.
struct KeyCase {
  const char* name;
  bool canBecomeKey;
  int consumer;  // 0: none, 1: the older monitor, 2: the newer one
  std::vector<std::string> journal;
  std::string typedIntoApplication;
};

class KeyChainTest : public PanelRoutingTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyChainTest, GoesToTheTapThenMonitorsNewestFirstThenTheEditor) {
  const KeyCase& c = GetParam();
  TestPanelContent content("editor", journal);
  PanelStyle style;
  style.canBecomeKey = c.canBecomeKey;
  auto panel = show(content, kCardFrame, style);
  panel->makeKey();
  EXPECT_EQ(panel->isKey(), c.canBecomeKey);
  // Builds a monitor that consumes the key only if the row names its number; consumer 0 matches
  // neither. It logs before it decides, so a consuming monitor still shows in the journal.
  auto monitor = [this, &c](const char* name, int number) {
    return [this, &c, name, number](const KeyEvent&) {
      journal.push_back(name);
      return c.consumer == number ? PanelHostPort::KeyDisposition::kConsume : PanelHostPort::KeyDisposition::kPass;
    };
  };
  panels().addLocalKeyDownMonitor(monitor("monitor old", 1));
  panels().addLocalKeyDownMonitor(monitor("monitor new", 2));

  // The key is handed on from the loop, not within this call, so the journal and the field are
  // compared only once the loop is idle.
  panels().keyDown(KeyEvent{KeyCode::kA, 0, "a", "a"});
  desktop.loop.runUntilIdle();
  EXPECT_EQ(journal, c.journal);
  EXPECT_EQ(fieldValue(), c.typedIntoApplication);
}

// A consuming row ends its journal at the consumer: with 2, the older monitor and the editor hear
// nothing. In noKeyPanel the consumer is 2 as well, yet no monitor is logged and "a" is typed into
// Notes: local monitors hear a key only while one of the helper's panels is key.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyChainTest,
    ::testing::Values(KeyCase{"everyonePasses", true, 0, {"tap 0", "monitor new", "monitor old", "editor key a"}, ""},
                      KeyCase{"newestConsumes", true, 2, {"tap 0", "monitor new"}, ""},
                      KeyCase{"olderConsumes", true, 1, {"tap 0", "monitor new", "monitor old"}, ""},
                      // A panel that cannot become key leaves the keyboard with the front application.
                      KeyCase{"noKeyPanel", false, 2, {"tap 0"}, "a"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PanelRoutingTest, KeysGoBackToTheApplicationOnceTheKeyPanelIsOrderedOut) {
  TestPanelContent content("editor", journal);
  PanelStyle style;
  style.canBecomeKey = true;
  auto panel = show(content, kCardFrame, style);
  panel->makeKey();
  panel->orderOut();
  EXPECT_FALSE(panel->isKey());
  panels().type("Hi");
  desktop.loop.runUntilIdle();
  // One key-down per character: 4 is the key code of H and 34 that of I. No "editor key" line may
  // appear, as the keyboard belongs to Notes again.
  EXPECT_EQ(journal, (std::vector<std::string>{"tap 4", "tap 34"}));
  EXPECT_EQ(fieldValue(), "Hi");
}

// A desktop torn down with a key and a click still on their way: neither reaches anyone.
TEST_F(PanelRoutingTest, WhatADesktopGoneLeftOnTheLoopNeverRuns) {
  // A second set of panels on the same world can be destroyed while the desktop, its loop and the
  // fixture's tap live on.
  auto own = std::make_unique<SimPanels>(desktop.world());
  own->addGlobalLeftMouseDownMonitor([this](Point) { journal.push_back("global"); });
  Json fields;
  own->click({200, 400}, fields);  // on Notes, whose field would take the key
  own->keyDown(KeyEvent{KeyCode::kA, 0, "a", "a"});
  // The loop has not run since the click and the key, so their work is still queued when its owner
  // goes. That work must notice this and do nothing; run as usual, it would use a destroyed
  // object.
  own.reset();
  desktop.loop.runUntilIdle();
  // The tap belongs to the desktop's services, not to the destroyed panels, so it still hears the
  // key.
  EXPECT_EQ(journal, (std::vector<std::string>{"tap 0"}));
  EXPECT_EQ(fieldValue(), "");
  EXPECT_TRUE(testsupport::traceOf(desktop, SimTraceEvent::kKeyDelivered).empty());
}
TEST_F(PanelRoutingTest, AMonitorRemovedByANewerOneHearsNothing) {
  TestPanelContent content("editor", journal);
  PanelStyle style;
  style.canBecomeKey = true;
  auto panel = show(content, kCardFrame, style);
  panel->makeKey();
  const auto old = panels().addLocalKeyDownMonitor([this](const KeyEvent&) {
    journal.push_back("monitor old");
    return PanelHostPort::KeyDisposition::kPass;
  });
  panels().addLocalKeyDownMonitor([&](const KeyEvent&) {
    journal.push_back("monitor new");
    // The removal happens while a key is on its way through the monitors, with the older one next
    // in line. It must count at once, even for this key: the journal goes from "monitor new"
    // straight to the editor.
    panels().removeMonitor(old);
    return PanelHostPort::KeyDisposition::kPass;
  });
  panels().keyDown(KeyEvent{KeyCode::kEscape, 0, "\x1b", "\x1b"});
  desktop.loop.runUntilIdle();
  EXPECT_EQ(journal, (std::vector<std::string>{"tap 53", "monitor new", "editor key \x1b"}));
}

// `frontmost` and `key` are the state expected after the click. They vary independently, since a
// panel can take key while Notes stays in front.
struct ClickCase {
  const char* name;
  bool ignoresMouse;
  Point at;  // global
  std::vector<std::string> journal;
  Pid frontmost;
  bool key;
};

class ClickRoutingTest : public PanelRoutingTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickRoutingTest, GoesToThePanelUnderItOrToTheGlobalMonitorsAndTheApplication) {
  const ClickCase& c = GetParam();
  TestPanelContent content("card", journal);
  // Local (top-left) frames: the editor at x 10-60, the button at x 100-150, both y 10-30.
  content.regions = {{node("Reply", {10, 10, 50, 20}), PanelMouseDownResponse::kMakeKey},
                     {node("Send", {100, 10, 50, 20}), PanelMouseDownResponse::kHandled},
                     {node("Grip", {160, 10, 30, 20}), PanelMouseDownResponse::kDragWindow}};
  PanelStyle style;
  style.canBecomeKey = true;
  style.ignoresMouse = c.ignoresMouse;
  auto panel = show(content, kCardFrame, style);
  panels().addGlobalLeftMouseDownMonitor([this](Point at) {
    journal.push_back("global " + std::to_string(static_cast<int>(at.x)) + "," +
                      std::to_string(static_cast<int>(at.y)));
  });
  Json fields;
  // A click is a pointer move, a press and a release at one point, so a hit logs three lines. The
  // content gets local coordinates: {225, 180} is x 225 - 100 = 125 and, counted down from the top
  // edge, y 200 - 180 = 20.
  panels().click(c.at, fields);
  desktop.loop.runUntilIdle();
  EXPECT_EQ(journal, c.journal);
  EXPECT_EQ(frontmost(), c.frontmost);
  EXPECT_EQ(panel->isKey(), c.key);
}

// Local x 125 is on Send, 35 on Reply and 175 on Grip. The ignored click at {225, 180} falls
// through to Notes, already in front, so 7 stays; x 800 is in Mail's half, so 8 comes to the
// front. Of the rows, only the one on Reply gives the panel key.
INSTANTIATE_TEST_SUITE_P(
    Table, ClickRoutingTest,
    ::testing::Values(
        ClickCase{"button", false, {225, 180}, {"card move 125,20", "card down 125,20", "card up 125,20"}, 7, false},
        ClickCase{"editorMakesKeyWithoutActivating",
                  false,
                  {135, 180},
                  {"card move 35,20", "card down 35,20", "card up 35,20"},
                  7,
                  true},
        // A click on a drag area moves nothing: the release follows as after any press.
        ClickCase{"dragArea", false, {275, 180}, {"card move 175,20", "card down 175,20", "card up 175,20"}, 7, false},
        ClickCase{"throughAPanelThatIgnoresTheMouse", true, {225, 180}, {"global 225,180"}, 7, false},
        ClickCase{"anotherApplication", false, {800, 700}, {"global 800,700"}, 8, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PanelRoutingTest, AClickElsewhereTakesKeyFromThePanel) {
  TestPanelContent content("card", journal);
  content.regions = {{node("Reply", {10, 10, 50, 20}), PanelMouseDownResponse::kMakeKey}};
  PanelStyle style;
  style.canBecomeKey = true;
  auto panel = show(content, kCardFrame, style);
  Json fields;
  panels().click({135, 180}, fields);
  // Guards the last check: had the first click, at local {35, 20} on Reply, not given the panel
  // key, finding it without key after the second click would prove nothing.
  ASSERT_TRUE(panel->isKey());
  panels().click({400, 400}, fields);
  EXPECT_FALSE(panel->isKey());
}

struct DragCase {
  const char* name;
  bool movableByBackground;
  Point press;  // local
  bool moves;
};

class DragTest : public PanelRoutingTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DragTest, MovesThePanelOnlyFromABackgroundOrADragArea) {
  const DragCase& c = GetParam();
  TestPanelContent content("card", journal);
  // Handle is a strip 8 points high along the whole top edge and Send a control below it. A point
  // in neither, such as {20, 60}, is the panel's background.
  content.regions = {{node("Handle", {0, 0, 200, 8}), PanelMouseDownResponse::kDragWindow},
                     {node("Send", {100, 10, 50, 20}), PanelMouseDownResponse::kHandled}};
  PanelStyle style;
  style.movableByBackground = c.movableByBackground;
  auto panel = show(content, kCardFrame, style);
  // drag takes a global start and a global offset: local {20, 60} becomes {120, 140}. It returns
  // nothing when the drag was carried out and a reason when it was refused.
  const std::optional<std::string> failure = panels().drag("card", panelPointToGlobal(kCardFrame, c.press), {30, -40});
  EXPECT_EQ(!failure.has_value(), c.moves) << failure.value_or("");
  // The offset {30, -40} is added to the origin, 100 + 30 = 130 and 100 - 40 = 60; the size stays.
  const Rect moved{130, 60, 200, 100};
  EXPECT_EQ(panel->frame(), c.moves ? moved : kCardFrame);
}

// A drag area moves even a fixed panel, and a control keeps its press even on a movable one: the
// region under the press decides before the style does.
INSTANTIATE_TEST_SUITE_P(Table, DragTest,
                         ::testing::Values(DragCase{"backgroundOfAMovablePanel", true, {20, 60}, true},
                                           DragCase{"backgroundOfAFixedPanel", false, {20, 60}, false},
                                           DragCase{"dragAreaOfAFixedPanel", false, {50, 4}, true},
                                           DragCase{"controlOfAMovablePanel", true, {125, 20}, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// A press that a text editor takes selects: the pointer's way reaches the content, the panel stays.
TEST_F(PanelRoutingTest, ADragFromATextEditorReachesTheContentAndMovesNothing) {
  TestPanelContent content("card", journal);
  content.regions = {{node("Editor", {0, 10, 200, 60}), PanelMouseDownResponse::kMakeKey}};
  PanelStyle style;
  style.movableByBackground = true;
  style.canBecomeKey = true;
  auto panel = show(content, kCardFrame, style);
  journal.clear();
  // Success means that the drag was carried out, not that the panel moved: the editor takes the
  // press although the panel is movable by its background.
  EXPECT_EQ(panels().drag("card", panelPointToGlobal(kCardFrame, {20, 30}), {30, -10}), std::nullopt);
  EXPECT_EQ(panel->frame(), kCardFrame);
  std::vector<std::string> calls;  // the pointer's moves aside
  // rfind at position 0 is a prefix test that keeps the content's lines and drops those of the
  // tap.
  for (const std::string& line : journal) {
    if (line.rfind("card ", 0) == 0 && line.find("move ") == std::string::npos) calls.push_back(line);
  }
  // An offset of -10 in global y goes down the screen, and local y grows downwards, so {20, 30}
  // becomes {20 + 30, 30 + 10} = {50, 40}.
  EXPECT_EQ(calls, (std::vector<std::string>{"card down 20,30", "card dragged 50,40", "card up 50,40"}));
}

TEST_F(PanelRoutingTest, PointerMovesEnterAndLeavePanels) {
  TestPanelContent first("A", journal);
  TestPanelContent second("B", journal);
  auto a = show(first, kCardFrame, {});
  auto b = show(second, {400, 100, 200, 100}, {});
  panels().movePointer({150, 150});
  panels().movePointer({160, 150});
  panels().movePointer({450, 150});
  panels().movePointer({50, 50});
  // The panel being left hears so before the next one gets its first move. {450, 150} is x 450 -
  // 400 = 50 in B; {50, 50} is outside both panels, so B is left and nothing is entered.
  EXPECT_EQ(journal, (std::vector<std::string>{"A move 50,50", "A move 60,50", "A leave", "B move 50,50", "B leave"}));
}

TEST_F(PanelRoutingTest, APanelThatStartsTakingTheMouseUnderARestingPointerGetsItAtOnce) {
  TestPanelContent content("card", journal);
  PanelStyle style;
  style.ignoresMouse = true;
  auto panel = show(content, kCardFrame, style);
  panels().movePointer({150, 150});
  EXPECT_TRUE(journal.empty());
  // The pointer does not move again: the change of the flag alone must bring the panel its move,
  // delivered from the loop.
  panel->setIgnoresMouse(false);
  desktop.loop.runUntilIdle();
  EXPECT_EQ(journal, (std::vector<std::string>{"card move 50,50"}));
  panel->setIgnoresMouse(true);
  desktop.loop.runUntilIdle();
  EXPECT_EQ(journal, (std::vector<std::string>{"card move 50,50", "card leave"}));
  ASSERT_EQ(testsupport::traceOf(desktop, SimTraceEvent::kPanelIgnoresMouse).size(), 2u);
}

TEST_F(PanelRoutingTest, ThePanelInFrontTakesTheClick) {
  TestPanelContent back("back", journal);
  TestPanelContent front("front", journal);
  auto lower = show(back, kCardFrame, {});
  PanelStyle higher;
  higher.level = PanelLevel::kFloating + 2;
  auto upper = show(front, kCardFrame, higher);
  lower->orderFrontRegardless();  // in front within its level, still below the higher level
  Json fields;
  panels().click({150, 150}, fields);
  // Both panels have the same frame and so lie under the pointer, but the covered one gets not
  // even a move.
  EXPECT_EQ(journal, (std::vector<std::string>{"front move 50,50", "front down 50,50", "front up 50,50"}));
}

TEST_F(PanelRoutingTest, TheApplicationsTreeHoldsItsVisiblePanelsFrontToBack) {
  TestPanelContent back("back", journal);
  back.regions.push_back({node("Send", {10, 10, 40, 20})});
  TestPanelContent front("front", journal);
  front.regions.push_back({node("Close", {0, 0, 20, 20})});
  TestPanelContent gone("gone", journal);
  auto hidden = show(gone, kCardFrame, {});
  hidden->orderOut();
  auto lower = show(back, kCardFrame, {});
  PanelStyle higher;
  higher.level = PanelLevel::kFloating + 2;
  auto upper = show(front, {600, 500, 100, 50}, higher);
  lower->orderFrontRegardless();  // in front within its level, still behind the higher level

  const PanelAccessibilityNode application = panels().applicationAccessibility();
  EXPECT_EQ(application.role, "AXApplication");
  ASSERT_EQ(application.children.size(), 2u);
  EXPECT_EQ(application.children[0].role, "AXWindow");
  EXPECT_EQ(application.children[0].identifier, "card");
  EXPECT_EQ(application.children[0].frame, (Rect{600, 500, 100, 50}));
  ASSERT_EQ(application.children[0].children.size(), 1u);
  EXPECT_EQ(application.children[0].children[0].label, "Close");
  EXPECT_EQ(application.children[1].frame, kCardFrame);
  EXPECT_EQ(application.children[1].children[0].label, "Send");

  // The same panel by name, and its element clicked through the desktop.
  EXPECT_EQ(panels().visibleContent("card"), &front);  // the newest visible one of that name
  journal.clear();
  Json fields;
  // Gives the element's centre as a global point. Close is centred at local {10, 10}; the panel's
  // top edge is y 550, so that is {610, 540}, and the click comes back to the content as 10,10.
  const Result<Point, std::string> at =
      panels().locate({std::nullopt, "card", SimPanelTarget{SimPanelTarget::By::kLabel, "Close", 0}});
  ASSERT_TRUE(at.ok());
  panels().click(*at, fields);
  EXPECT_EQ(journal, (std::vector<std::string>{"front move 10,10", "front down 10,10", "front up 10,10"}));
}

// The Dock and the menu bar float above the helper's panels: the user reaches an element of a panel
// only where a screen shows it in its visible frame.
TEST_F(PanelRoutingTest, AnElementUnderTheDockOrTheMenuBarOrOffEveryScreenIsOutOfReach) {
  // 1000 x 800 with a menu bar of 25 points and a Dock of 60 below; a second screen on the right
  // with a Dock of 50 on its right.
  desktop.world().setScreens(
      {Screen{{0, 0, 1000, 800}, {0, 60, 1000, 715}, 2}, Screen{{1000, 0, 800, 600}, {1000, 0, 750, 600}, 1}});
  struct Case {
    const char* name;
    Rect panel;
    std::optional<std::string> refusal;  // none: the click lands
  };
  // The element's point decides, not the whole panel. Under the Dock its y is 60 - 20 = 40, below
  // the visible frame's 60; under the menu bar it is 800 - 20 = 780, above the frame's end at 775.
  // On the second screen x is 1740 + 30 = 1770, past 1750, although part of that panel is in the
  // visible frame.
  const Case cases[] = {
      {"in the visible frame", {100, 100, 200, 100}, std::nullopt},
      {"under the Dock", {100, -40, 200, 100}, "under a screen's Dock or menu bar"},
      {"under the menu bar", {100, 700, 200, 100}, "under a screen's Dock or menu bar"},
      {"under the second screen's Dock", {1740, 100, 200, 100}, "under a screen's Dock or menu bar"},
      {"in the second screen's visible frame", {1600, 100, 200, 100}, std::nullopt},
      {"below every screen", {100, -300, 200, 100}, "off every screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPanelContent content("card", journal);
    content.regions.push_back({node("Send", {10, 10, 40, 20})});  // centred 30 points in, 20 down
    auto panel = show(content, c.panel, {});
    const Result<Point, std::string> at =
        panels().locate({std::nullopt, "card", SimPanelTarget{SimPanelTarget::By::kLabel, "Send", 0}});
    if (c.refusal) {
      ASSERT_FALSE(at.ok());
      EXPECT_EQ(at.error(), "element \"Send\" of panel \"card\" is " + *c.refusal);
    } else {
      EXPECT_TRUE(at.ok()) << (at.ok() ? "" : at.error());
    }
    panel->orderOut();
  }
}

// The final state is written from whatever thread ends the process. On the loop's thread it is the
// panels as they stand; on another (a stop signal while the loop is held up) it never touches them
// and gives them as they stood when the loop last turned.
TEST_F(PanelRoutingTest, TheFinalStateOffTheLoopIsThePanelsAsOfTheLastTurn) {
  // This has to come before the panel is shown: the loop's turn inside show() is what records the
  // state that another thread reads afterwards.
  panels().setPublishesState(true);
  TestPanelContent content("card", journal);
  content.regions.push_back({node("Send", {10, 10, 40, 20})});
  auto panel = show(content, kCardFrame, {});
  const auto visibility = [](const Json& state) { return state.at(0).at("visible").get<bool>(); };
  // The join ends the thread before `state` is returned, and keeps the loop from turning while the
  // other thread reads.
  const auto offTheLoop = [this] {
    Json state;
    std::thread([&] { state = panels().stateJson(); }).join();
    return state;
  };
  const Json shown = offTheLoop();
  EXPECT_TRUE(visibility(shown));
  EXPECT_EQ(shown.at(0).at("accessibility").at(0).at("label"), "Send");

  panel->orderOut();
  EXPECT_FALSE(visibility(panels().stateJson())) << "on the loop's thread: as it stands";
  EXPECT_TRUE(visibility(offTheLoop())) << "the loop has not turned since";
  desktop.loop.runUntilIdle();
  EXPECT_FALSE(visibility(offTheLoop()));
}

TEST(DisplayPreferencesTest, EveryObserverHearsEveryNotificationEvenOneThatChangesNothing) {
  SimDesktop desktop{SimTraceLines::kKeep};
  SimDisplayPreferences& display = desktop.services.displayPreferences;
  int first = 0;
  int second = 0;
  display.addObserver([&] { ++first; });
  const auto removed = display.addObserver([&] { ++second; });
  // An empty change sets nothing, yet both observers hear it and it gets a trace line of its own,
  // still with the light appearance.
  display.change({});
  desktop.loop.runUntilIdle();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  SimDisplayChange darkAndOpaque;
  darkAndOpaque.darkAppearance = true;
  darkAndOpaque.reduceTransparency = true;
  display.change(darkAndOpaque);
  display.removeObserver(removed);  // before the notification is delivered: it hears nothing more
  desktop.loop.runUntilIdle();
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(display.current(), (DisplayPreferences{true, true, false, false}));
  const std::vector<Json> lines = testsupport::traceOf(desktop, SimTraceEvent::kDisplayChanged);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["appearance"], "light");
  EXPECT_EQ(lines[1]["appearance"], "dark");
  EXPECT_EQ(lines[1]["reduce_transparency"], true);
}

struct SoundCase {
  const char* name;
  std::optional<SoundPort::SetUpFailure> failure;
  const char* reason;  // traced, or "" for a set-up that succeeds
};

class SoundSetUpTest : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SoundSetUpTest, AFailedSetUpPlaysNothingAndIsTriedAgain) {
  const SoundCase& c = GetParam();
  SimDesktop desktop{SimTraceLines::kKeep};
  SimSound& sound = desktop.services.sound;
  sound.setFailure(c.failure);
  const auto setUp = sound.setUp("/sounds/Bottle.aiff");
  EXPECT_EQ(setUp.ok(), c.failure == std::nullopt);
  if (!setUp.ok()) {
    EXPECT_EQ(setUp.error(), *c.failure);
  }
  // Playing after a failed set-up does nothing and traces no cue. The pitch of 900 differs from
  // the retry's 0, so the one cue at the end tells which of the two calls was heard.
  sound.play(900, 0.3);
  const std::vector<Json> failures = testsupport::traceOf(desktop, SimTraceEvent::kSoundSetUpFailed);
  const std::vector<Json> cues = testsupport::traceOf(desktop, SimTraceEvent::kSoundCue);
  if (c.failure) {
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0]["reason"], c.reason);
    EXPECT_TRUE(cues.empty());
    // With the failure taken back, the second set-up has to try afresh rather than give the first
    // result again.
    sound.setFailure(std::nullopt);
    EXPECT_TRUE(sound.setUp("/sounds/Bottle.aiff").ok());
    sound.play(0, 0.3);
  }
  const std::vector<Json> played = testsupport::traceOf(desktop, SimTraceEvent::kSoundCue);
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0], (Json{{"pitch_cents", c.failure ? 0.0 : 900.0}, {"volume", 0.3}}));
}

INSTANTIATE_TEST_SUITE_P(Table, SoundSetUpTest,
                         ::testing::Values(SoundCase{"ok", std::nullopt, ""},
                                           SoundCase{"load", SoundPort::SetUpFailure::kLoad, "load"},
                                           SoundCase{"engine", SoundPort::SetUpFailure::kEngine, "engine"}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zorvat
