// The screen action dock's controller on a simulated desktop in virtual time: which request it
// follows, where its panel stands and how tall it is (a tall card keeps its footer and rows in
// reach, on a short screen too), the keys while it is key (also while its editor is open), the
// clicks on its card, and the "screen_task_action" events each answer sends.

#include "windows/screen_action_dock_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/key_codes.h"
#include "platform/sim/sim_desktop.h"
#include "support/fixed_width_text_measurer.h"
#include "support/key_delivery.h"
#include "support/recorded_overlay_events.h"
#include "support/view_tree_search.h"
#include "ui/font_library.h"
#include "windows/screen_action_dock_view.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

// Log lines arrive through the same recorder as the answers, so a test that compares the whole
// list also proves that no unexpected warning was written.
Json logEvent(const char* level, const std::string& msg) {
  return Json{{"type", "log"}, {"level", level}, {"msg", msg}};
}

constexpr Pid kNotes = 501;
constexpr Pid kMail = 502;
constexpr std::int64_t kKeyTab = 48;

// The second rectangle is the visible frame, from which the dock is placed. With y growing upwards
// it starts 70 above the screen's foot and ends at 875, which is 25 below the top.
const Screen kMainScreen{{0, 0, 1440, 900}, {0, 70, 1440, 805}, 2.0};
// This visible frame starts at x 1440, so a position worked out without the screen's own origin
// would land on the main screen and fail.
const Screen kSideScreen{{1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}, 1.0};

// All fields but the id and the objective are fixed, so two candidates built here are equal when
// those two match.
ScreenTaskDockCandidate candidate(const std::string& id, const std::string& objective) {
  return {id, objective, "Because it was asked for.", "draft_only", "short", "low", {}};
}

// Ids and objectives count from 1, in step with the number keys and the row labels: the second is
// "c-2" with "Task 2". The first three of candidates(5) equal candidates(3), which the test of the
// three-row limit relies on. A count of 0 gives an empty list.
std::vector<ScreenTaskDockCandidate> candidates(int count) {
  std::vector<ScreenTaskDockCandidate> list;
  for (int i = 1; i <= count; ++i) list.push_back(candidate("c-" + std::to_string(i), "Task " + std::to_string(i)));
  return list;
}

// The tests compare whole events. This form has no candidate_id, so an answer that carried one by
// mistake would not match.
Json action(const std::string& requestId, const std::string& name) {
  return Json{{"type", "screen_task_action"}, {"request_id", requestId}, {"action", name}};
}

Json action(const std::string& requestId, const std::string& name, const std::string& candidateId) {
  Json event = action(requestId, name);
  event["candidate_id"] = candidateId;
  return event;
}

// Work posted to the simulated loop runs when the loop is run, so the helpers that act on the dock
// run it until idle before they return. A test that calls the dock directly has to do so itself
// before it looks at the panel.
class DockTest : public ::testing::Test {
 protected:
  DockTest() {
    desktop.world().setScreens({kMainScreen, kSideScreen});
    desktop.world().addApplication(kNotes, "com.apple.Notes", "Notes");
    desktop.world().addApplication(kMail, "com.apple.mail", "Mail");
    // Notes is in front before the first request arrives, so it is the application a dock closed
    // later should bring back.
    desktop.world().activate(kNotes);
    desktop.loop.runUntilIdle();
  }

  // The defaults describe an ordinary proposal of three candidates for task-1 on screen 0. Calling
  // this again with the same request id is an update of the open dock, while another id is ignored
  // until the dock has let go of the first.
  void show(const std::string& phase, std::vector<ScreenTaskDockCandidate> list = candidates(3),
            std::optional<std::string> message = std::nullopt, const std::string& requestId = "task-1",
            std::int64_t screenId = 0) {
    dock.update(requestId, screenId, phase, "Window", "Notes", message, list);
    desktop.loop.runUntilIdle();
  }
  // The dock's panel as the desktop holds it (frame, visible, key, accessibility); null before it exists.
  Json panel() {
    for (const Json& item : desktop.services.panels.stateJson()) {
      if (item["panel"] == "dock") return item;
    }
    return Json();
  }
  // The frame is in desktop coordinates, as x, y, width and height. It needs a panel that exists,
  // so call it after something was shown.
  Rect frame() {
    const Json f = panel()["frame"];
    return {f[0].get<double>(), f[1].get<double>(), f[2].get<double>(), f[3].get<double>()};
  }
  // Clicks an element of the card by its label (index among equal ones) or its text.
  Json click(SimPanelTarget::By by, const std::string& value, std::int64_t index = 0) {
    // The element is looked up at the moment of the click, so the point follows the current
    // layout. A missing element fails the test without stopping it, and the caller then gets an
    // empty object.
    Result<Point, std::string> at =
        desktop.services.panels.locate({std::nullopt, "dock", SimPanelTarget{by, value, index}});
    EXPECT_TRUE(at.ok()) << value;
    Json fields = Json::object();
    // The click fills in the fields that describe how it was handled, such as "response", which
    // one test compares with "make_key".
    if (at.ok()) desktop.services.panels.click(*at, fields);
    desktop.loop.runUntilIdle();
    return fields;
  }
  Json clickLabel(const std::string& label, std::int64_t index = 0) {
    return click(SimPanelTarget::By::kLabel, label, index);
  }
  // A click on the header's title makes the dock key, so keys reach its monitor.
  void focusDock() { click(SimPanelTarget::By::kText, std::string(screenActionDockTitle(dock.state().phase()))); }
  // The key's way ended at the dock's monitor ("monitor"), else elsewhere.
  std::string key(std::int64_t code, std::string characters = "", std::uint64_t flags = 0) {
    return testsupport::pressKeyAndTrace(desktop, code, std::move(characters), flags);
  }
  // This goes to the panels' typing and reports no trace, unlike key(). A "\r" inside the text
  // acts as Return, so it can submit an open editor.
  void type(const std::string& text) {
    desktop.services.panels.type(text);
    desktop.loop.runUntilIdle();
  }
  void setPasteboard(const std::string& text) {
    // The old contents are cleared before the new item is written. A failed ASSERT in a helper
    // leaves the helper but not the test that called it.
    ASSERT_TRUE(desktop.ports().pasteboard.clearContents().ok());
    ASSERT_TRUE(desktop.ports().pasteboard.writeItems({PasteboardItem{{{"public.utf8-plain-text", text}}}}).ok());
  }
  // The search covers the whole trace since the desktop was built, so the results add up over a
  // test: after a second teardown the new activation is at index 1.
  std::vector<Json> activations() {
    std::vector<Json> found;
    for (const Json& line : desktop.world().traceLines()) {
      if (line["event"] == "activate_requested") found.push_back(line);
    }
    return found;
  }

  // The trace lines must be kept, since activations() reads them back after the fact.
  SimDesktop desktop{SimTraceLines::kKeep};
  testsupport::RecordedOverlayEvents events;
  testsupport::FixedWidthTextMeasurer measurer;
  FontLibrary fonts;
  TypingPanels typing;
  // Members are built from top to bottom and destroyed in reverse. The dock is given all those
  // above it, so it must stay last: they exist before it does and outlive it.
  ScreenActionDockPanel dock{PanelServices::of(desktop.ports(), measurer, fonts, typing),
                             {.workspaceApps = desktop.services.workspaceApps,
                              .pasteboard = desktop.services.pasteboard,
                              .clock = desktop.loop.clock()},
                             events};
};

// --- Requests ------------------------------------------------------------------------------------

TEST_F(DockTest, AnUpdateKeepsTheFirstThreeCandidatesAndAnUnknownPhaseChangesNothing) {
  // Phase names are matched exactly, so the capital P makes this an unknown phase. The request
  // isn't taken either, which leaves the dock free for the next update.
  show("Proposed");
  EXPECT_TRUE(panel().is_null()) << "nothing is shown for a phase outside the seven";
  EXPECT_FALSE(dock.currentRequestId());

  show("proposed", candidates(5));
  EXPECT_EQ(dock.state().candidates(), candidates(3));
  EXPECT_EQ(dock.currentRequestId(), "task-1");
  EXPECT_TRUE(panel()["visible"].get<bool>());
  EXPECT_FALSE(panel()["key"].get<bool>()) << "shown in front without taking the keyboard";

  // The trailing space makes the phase unknown, and the update is dropped as a whole: the list of
  // one candidate doesn't replace the three already there.
  show("saving ", candidates(1));
  EXPECT_EQ(dock.state().phase(), ScreenActionDockPhase::proposed);
  EXPECT_EQ(dock.state().candidates().size(), 3u);
  EXPECT_TRUE(events.take().empty());
}

TEST_F(DockTest, TheDockFollowsOneRequestAndRemembersTheFrontApplicationOfEach) {
  // task-A is taken while Notes is in front. The update for task-B is then ignored although it has
  // candidates to offer, because a dock holds on to its request until it closes.
  show("understanding", {}, std::nullopt, "task-A");
  show("proposed", candidates(2), std::nullopt, "task-B");
  EXPECT_EQ(dock.currentRequestId(), "task-A");
  EXPECT_EQ(dock.state().phase(), ScreenActionDockPhase::understanding);

  // Closing lets go of task-A. Without this the later update for task-B would be ignored again.
  dock.teardown();
  desktop.loop.runUntilIdle();
  EXPECT_FALSE(panel()["visible"].get<bool>());
  ASSERT_EQ(activations().size(), 1u);
  EXPECT_EQ(activations()[0]["pid"], kNotes) << "the application in front when task-A was taken";

  desktop.world().activate(kMail);
  show("proposed", candidates(2), std::nullopt, "task-B");
  EXPECT_EQ(dock.currentRequestId(), "task-B");
  // showCapturing takes the dock over without remembering the front again: Mail, in front again
  // when the dock closes, is the one brought back.
  desktop.world().activate(kNotes);
  dock.showCapturing("task-C", 0, "");
  // showCapturing replaced task-B without a teardown, which update() would not do. The empty
  // application name it was given turns into this fallback label.
  EXPECT_EQ(dock.state().appLabel(), "Current window");
  EXPECT_TRUE(dock.state().candidates().empty());
  desktop.world().activate(kMail);
  dock.teardown();
  // The list still holds the activation from the first teardown, so two means that this teardown
  // added exactly one.
  ASSERT_EQ(activations().size(), 2u);
  EXPECT_EQ(activations()[1]["pid"], kMail);
  EXPECT_TRUE(events.take().empty()) << "a takeover and a teardown write nothing";
}

TEST_F(DockTest, ATerminatedApplicationIsNotActivatedAgain) {
  show("proposed");
  // The application stops running after the dock has remembered it. The check must therefore be
  // made when the dock closes, not when the request is taken.
  desktop.world().withModel([](SimDesktopModel& model) { model.application(kNotes)->running = false; });
  dock.teardown();
  EXPECT_TRUE(activations().empty());
}

TEST_F(DockTest, TheTeardownKeepsThePhaseAndLabelsAndForgetsTheRest) {
  show("saved", candidates(2), "Saved.");
  dock.teardown();
  // The phase outlives the request, so it can't tell whether a dock is open. currentRequestId()
  // can, as it is empty after a teardown.
  EXPECT_EQ(dock.state().phase(), ScreenActionDockPhase::saved);
  EXPECT_EQ(dock.state().appLabel(), "Notes");
  EXPECT_TRUE(dock.state().candidates().empty());
  EXPECT_FALSE(dock.state().message());
  EXPECT_FALSE(dock.currentRequestId());
}

// --- Place and size ------------------------------------------------------------------------------

struct PlaceCase {
  std::int64_t screenId;
  Screen screen;
};

TEST_F(DockTest, TheDockStandsAtTheBottomCentreOfItsScreenOrElseTheMainOne) {
  // With two screens the valid ids are 0 and 1. Both -1 and 2 fall outside and lead to the main
  // screen.
  const std::vector<PlaceCase> cases = {{0, kMainScreen}, {1, kSideScreen}, {-1, kMainScreen}, {2, kMainScreen}};
  for (const PlaceCase& c : cases) {
    // The request id is the same each time, so the dock has to be placed anew on each call and not
    // just when a request is first taken.
    dock.showCapturing("task-1", c.screenId, "Notes");
    desktop.loop.runUntilIdle();
    const Rect f = frame();
    EXPECT_EQ(f.width, 544) << c.screenId;
    // 272 is half of the dock's width of 544. On the main screen x is 0 + 720 - 272 = 448, and on
    // the side screen it is 1440 + 960 - 272 = 2128.
    EXPECT_EQ(f.x, c.screen.visibleFrame.x + c.screen.visibleFrame.width / 2 - 272) << c.screenId;
    EXPECT_EQ(f.y, c.screen.visibleFrame.y + 28) << c.screenId;
  }
}

TEST_F(DockTest, TheHeightFollowsTheCardBetween132And620) {
  dock.showCapturing("task-1", 0, "Notes");
  desktop.loop.runUntilIdle();
  const double capturing = frame().height;
  // The card for capturing is the short one here, so it is measured against the lower limit. The
  // three rows that follow must then make the dock taller.
  EXPECT_GE(capturing, 132);

  show("proposed");
  const double threeRows = frame().height;
  EXPECT_GT(threeRows, capturing);

  // Opening a row's evidence grows the dock upwards: its bottom edge stays.
  clickLabel("Show evidence for task 2");
  EXPECT_EQ(dock.state().expandedCandidateId(), "c-2");
  EXPECT_GT(frame().height, threeRows);
  EXPECT_EQ(frame().y, kMainScreen.visibleFrame.y + 28);

  std::vector<ScreenTaskDockCandidate> tall = candidates(3);
  // The text is far longer than the dock has room for once it is opened, so the height must stop
  // at exactly 620. The width doesn't change to make more room.
  tall[0].whyNow = std::string(4000, 'w');
  show("proposed", tall);
  clickLabel("Show evidence for task 1");
  EXPECT_EQ(frame().height, 620);
  EXPECT_EQ(frame().width, 544);
}

// A text of about `length` characters made of the words of `sentence`, repeated.
std::string repeated(const std::string& sentence, std::size_t times) {
  // One space joins the copies and none leads or trails: a sentence of 30 characters repeated 8
  // times gives 8 * 30 + 7 = 247. Zero times gives an empty text.
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += (i == 0 ? "" : " ") + sentence;
  return text;
}

// The frame (panel points from the top-left) of the first element with this label.
std::optional<Rect> labelledFrame(const Json& nodes, const std::string& label) {
  // The search looks at a node before its children and at those before its next sibling, so the
  // outermost match wins when a label occurs twice. A node without a label is treated as having an
  // empty one.
  for (const Json& node : nodes) {
    if (node.value("label", "") == label) {
      const Json& f = node["frame"];
      return Rect{f[0].get<double>(), f[1].get<double>(), f[2].get<double>(), f[3].get<double>()};
    }
    if (node.contains("children")) {
      if (std::optional<Rect> found = labelledFrame(node["children"], label)) return found;
    }
  }
  // An empty result means that no element has the label. The tall dock test treats that as a
  // failure, not as a control to skip.
  return std::nullopt;
}

const std::string kInvoiceSentence = "The thread mentions the invoice, the due date and the attachments several times.";

// Each row overflows the dock in its own way and then proves that one chosen control can still be
// clicked. A label in the footer list must also be in the controls list.
struct TallDockCase {
  const char* name;
  std::string phase;
  std::vector<ScreenTaskDockCandidate> candidates;
  std::optional<std::string> message;
  const char* expand;                 // the evidence toggle clicked first, if any
  std::vector<std::string> controls;  // each must lie whole inside the card
  std::vector<std::string> footer;    // those of the controls in the footer
  std::string clicked;                // the control clicked last
  Json expected;                      // what that click sends
};

std::vector<TallDockCase> tallDockCases() {
  // The overflow here comes from a single opened row, with the other two at their usual size.
  std::vector<ScreenTaskDockCandidate> longEvidence = candidates(3);
  longEvidence[0].whyNow = repeated(kInvoiceSentence, 25);
  std::vector<ScreenTaskDockCandidate> longRows;
  for (int i = 1; i <= 3; ++i) {
    // The three rows share one objective and differ in their ids. Their labels stay distinct
    // because each contains the number of its task.
    ScreenTaskDockCandidate row = candidate("c-" + std::to_string(i), repeated("Reply to the supplier about it", 8));
    row.whyNow = repeated(kInvoiceSentence, 12);
    row.missingDecisions = {repeated("Which of the invoices counts", 10)};
    longRows.push_back(row);
  }
  // These are the labels while the first row's evidence is open, which is why it says "Hide" for
  // task 1 and "Show" for the others. They fit once the expand click has been made.
  const std::vector<std::string> rowControls = {"Choose task 1: Task 1", "Edit task 1", "Hide evidence for task 1",
                                                "Choose task 2: Task 2", "Edit task 2", "Show evidence for task 2",
                                                "Choose task 3: Task 3", "Edit task 3", "Show evidence for task 3",
                                                "Tell Zorvat what to do"};
  // The objective of the third row serves for all three labels, since the rows were built with the
  // same text.
  const std::string longObjective = longRows[2].objective;
  return {
      {"long evidence",
       "proposed",
       longEvidence,
       std::nullopt,
       "Show evidence for task 1",
       rowControls,
       {"Tell Zorvat what to do"},
       "Choose task 3: Task 3",
       action("task-1", "select", "c-3")},
      {"long message",
       "saved",
       {},
       repeated("Saved with every detail of the thread.", 54),
       nullptr,
       {"Cancel", "Done", "Review task"},
       {"Cancel", "Done", "Review task"},
       "Review task",
       action("task-1", "review")},
      {"three long candidates",
       "proposed",
       longRows,
       std::nullopt,
       "Show evidence for task 3",
       {"Choose task 1: " + longObjective, "Choose task 2: " + longObjective, "Choose task 3: " + longObjective,
        "Edit task 3", "Hide evidence for task 3", "Tell Zorvat what to do"},
       {"Tell Zorvat what to do"},
       "Choose task 3: " + longObjective,
       action("task-1", "select", "c-3")},
  };
}

// Past its height limit the dock keeps its header and footer whole and every candidate in reach;
// the evidence and the message give up their height. On a screen too short for that the dock's
// top still stays on the screen and its footer in reach.
TEST_F(DockTest, ATallDockKeepsItsFooterAndEveryCandidateInReach) {
  struct ScreenCase {
    Screen screen;
    double height;           // the dock's
    double bottomInset;      // between the visible frame's foot and the dock's
    bool holdsEveryControl;  // else the rows are cut and only the footer's controls are in reach
  };
  // The height is 620 unless the visible frame less the margin of 28 is smaller. The main screen
  // leaves 805 - 28 = 777, so 620 stands; the second leaves 575 - 28 = 547. On the third 150 - 28
  // = 122 is below the minimum of 132, so the dock keeps 132 and the margin shrinks to 150 - 132 =
  // 18.
  const std::vector<ScreenCase> screens = {
      {kMainScreen, 620, 28, true},
      {{{0, 0, 1024, 600}, {0, 25, 1024, 575}, 2.0}, 547, 28, true},
      // Too short for the smallest dock above the margin: the margin gives way, the dock's top stays
      // on the screen.
      {{{0, 0, 1024, 175}, {0, 25, 1024, 150}, 2.0}, 132, 18, false},
  };
  for (const ScreenCase& s : screens) {
    // This replaces both screens of the fixture with a single one, so screen id 0 in show() means
    // the screen under test.
    desktop.world().setScreens({s.screen});
    const Rect& visible = s.screen.visibleFrame;
    for (const TallDockCase& c : tallDockCases()) {
      SCOPED_TRACE(std::string(c.name) + " on a screen " + std::to_string(visible.height) + " high");
      // The previous case can leave the dock open with the same request, so it is closed first.
      // Its events are thrown away so that the comparison at the end sees just the events of this
      // case.
      dock.teardown();
      events.take();
      show(c.phase, c.candidates, c.message);
      // On the shortest screen the rows may be cut off, so the evidence toggle can't be relied on
      // there and stays closed.
      if (c.expand != nullptr && s.holdsEveryControl) clickLabel(c.expand);
      const Rect f = frame();
      EXPECT_EQ(f.height, s.height);
      EXPECT_EQ(f.y, visible.y + s.bottomInset);
      EXPECT_LE(f.y + f.height, visible.y + visible.height) << "the header stays on the screen";
      // The card, inside the panel's transparent margin.
      const Rect card{12, 12, f.width - 24, f.height - 24};
      // Labelled frames count from the panel's top-left corner, so they are compared with the card
      // without adding the panel's place on the desktop. For a panel of 544 by 620 the card is 520
      // by 596, starting at 12, 12.
      for (const std::string& label : s.holdsEveryControl ? c.controls : c.footer) {
        const std::optional<Rect> control = labelledFrame(panel()["accessibility"], label);
        ASSERT_TRUE(control) << label;
        EXPECT_GE(control->x, card.x) << label;
        EXPECT_GE(control->y, card.y) << label;
        EXPECT_LE(control->x + control->width, card.x + card.width) << label;
        EXPECT_LE(control->y + control->height, card.y + card.height) << label;
      }
      // A row's button is out of reach on the shortest screen, so the click is left out there.
      // "Review task" belongs to the footer, so the saved case still makes its click.
      if (!s.holdsEveryControl && std::find(c.footer.begin(), c.footer.end(), c.clicked) == c.footer.end()) continue;
      clickLabel(c.clicked);
      EXPECT_EQ(events.take(), std::vector<Json>{c.expected});
    }
  }
}

// The strokes of the card's gradient outline, and whether its surface is the opaque fill.
std::pair<std::vector<double>, bool> cardLook(const View& card) {
  std::pair<std::vector<double>, bool> look{{}, false};
  for (const ShapeNode* shape : testsupport::allNodes<ShapeNode>(card)) {
    // Plain colour strokes are passed over. A look with one width in the list therefore also says
    // that the card has exactly one gradient outline.
    if (shape->stroke && std::holds_alternative<LinearGradient>(*shape->stroke))
      look.first.push_back(shape->strokeStyle.lineWidth);
    const Color* fill = shape->fill ? std::get_if<Color>(&*shape->fill) : nullptr;
    // The corner radius of 14 picks out the card's own surface from other opaque shapes in the
    // tree, and an alpha below 1 doesn't count as opaque.
    if (fill != nullptr && fill->alpha == 1 && shape->shape == Shape::roundedRectangle(14)) look.second = true;
  }
  return look;
}

TEST_F(DockTest, TheCardFollowsTheDisplaySettingsAtOnce) {
  show("proposed");
  // The tree is read anew on each call, so the later comparisons see the card as it is after the
  // change, with no update from the host in between.
  const auto look = [&] { return cardLook(dock.viewPanel()->tree()); };
  EXPECT_EQ(look(), (std::pair{std::vector<double>{1.6}, false})) << "light, translucent";
  SimDisplayChange dark;
  dark.darkAppearance = true;
  desktop.services.displayPreferences.change(dark);
  desktop.loop.runUntilIdle();
  EXPECT_EQ(look(), (std::pair{std::vector<double>{1.1}, false}));
  SimDisplayChange opaque;
  // This change sets one preference and the dark appearance from before stays in force, so the
  // outline is still 1.1 while the surface turns opaque.
  opaque.reduceTransparency = true;
  desktop.services.displayPreferences.change(opaque);
  desktop.loop.runUntilIdle();
  EXPECT_EQ(look(), (std::pair{std::vector<double>{1.1}, true}));
}

// --- Keys ----------------------------------------------------------------------------------------

TEST_F(DockTest, KeysReachTheDockOnlyOnceTheUserClickedIntoIt) {
  show("proposed");
  // The key must not end at the dock's monitor. Where else it goes is left open, since that is up
  // to the front application.
  EXPECT_NE(key(KeyCode::k1, "1"), "monitor") << "the front application still has the keyboard";
  EXPECT_EQ(dock.state().phase(), ScreenActionDockPhase::proposed);
  focusDock();
  EXPECT_TRUE(panel()["key"].get<bool>());
  EXPECT_EQ(key(KeyCode::k1, "1"), "monitor");
  EXPECT_EQ(events.take(), std::vector<Json>{action("task-1", "select", "c-1")});
}

// One row says what a single key does in a given phase. The place where the key ends matters as
// much as the events: "nobody" means that the dock let it pass.
struct KeyCase {
  const char* name;
  const char* phase;
  int candidateCount;
  std::int64_t keyCode;
  const char* consumedBy;  // where the key's way ends
  const char* phaseAfter;
  std::vector<Json> events;
  bool editing;
  bool visible;
};

class DockKeyTest : public DockTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DockKeyTest, WhatAKeyDoes) {
  const KeyCase& c = GetParam();
  show(c.phase, candidates(c.candidateCount));
  focusDock();
  // Whatever the focusing click recorded is dropped here, so the list below belongs to the key
  // alone.
  events.clear();
  // The key is sent without characters, so the dock's commands must be recognised by key code.
  EXPECT_EQ(key(c.keyCode), c.consumedBy);
  EXPECT_EQ(std::string(rawValue(dock.state().phase())), c.phaseAfter);
  EXPECT_EQ(events.take(), c.events);
  EXPECT_EQ(dock.state().isEditing(), c.editing);
  EXPECT_EQ(panel()["visible"].get<bool>(), c.visible);
}

// A key without a target passes on, like 3 with two candidates, but 1 while saving is consumed in
// silence, so a second press doesn't leak to others. Selecting moves to "saving" at once and keeps
// the dock visible. Review and cancel hide it and leave the phase as it was, which is why "saved"
// and "proposed" are still expected after them.
INSTANTIATE_TEST_SUITE_P(
    Keys, DockKeyTest,
    ::testing::Values(
        KeyCase{"OneSelectsTheFirst",
                "proposed",
                3,
                KeyCode::k1,
                "monitor",
                "saving",
                {action("task-1", "select", "c-1")},
                false,
                true},
        KeyCase{"ThreeSelectsTheThird",
                "proposed",
                3,
                KeyCode::k3,
                "monitor",
                "saving",
                {action("task-1", "select", "c-3")},
                false,
                true},
        KeyCase{"ThreeWithTwoCandidatesPasses", "proposed", 2, KeyCode::k3, "nobody", "proposed", {}, false, true},
        KeyCase{"OneWhileSavingIsConsumedSilently", "saving", 2, KeyCode::k1, "monitor", "saving", {}, false, true},
        KeyCase{"EEditsTheFirst", "proposed", 2, KeyCode::kE, "monitor", "proposed", {}, true, true},
        KeyCase{"EWithoutCandidatesPasses", "empty", 0, KeyCode::kE, "nobody", "empty", {}, false, true},
        KeyCase{"ReturnSelectsTheFirst",
                "proposed",
                2,
                KeyCode::kReturn,
                "monitor",
                "saving",
                {action("task-1", "select", "c-1")},
                false,
                true},
        KeyCase{"KeypadEnterSelectsTheFirst",
                "proposed",
                2,
                KeyCode::kKeypadEnter,
                "monitor",
                "saving",
                {action("task-1", "select", "c-1")},
                false,
                true},
        KeyCase{"ReturnWhenEmptyOpensTheOwnTask", "empty", 0, KeyCode::kReturn, "monitor", "empty", {}, true, true},
        KeyCase{"ReturnWhileCapturingChangesNothing",
                "understanding",
                0,
                KeyCode::kReturn,
                "monitor",
                "understanding",
                {},
                false,
                true},
        KeyCase{"ReturnWhenSavedOpensTheReview",
                "saved",
                0,
                KeyCode::kReturn,
                "monitor",
                "saved",
                {action("task-1", "review")},
                false,
                false},
        KeyCase{"EscapeCancels",
                "proposed",
                2,
                KeyCode::kEscape,
                "monitor",
                "proposed",
                {action("task-1", "cancel")},
                false,
                false},
        KeyCase{"OtherKeysPass", "proposed", 2, KeyCode::kSpace, "nobody", "proposed", {}, false, true}),
    [](const auto& keyCase) { return std::string(keyCase.param.name); });

TEST_F(DockTest, AHiddenDockLetsKeysPass) {
  show("proposed");
  focusDock();
  // The dock was key when it closed, so this checks that its monitor stops taking keys once the
  // panel is hidden.
  dock.teardown();
  desktop.loop.runUntilIdle();
  EXPECT_NE(key(KeyCode::k1, "1"), "monitor");
  EXPECT_TRUE(events.take().empty());
}

// --- The editor ----------------------------------------------------------------------------------

TEST_F(DockTest, EveryKeyGoesToTheEditorWhileItIsOpen) {
  show("empty", {});
  focusDock();
  key(KeyCode::kReturn);  // opens the own-task editor
  // The user's own task has no candidate, so the editor carries this reserved id where a
  // candidate's id would be.
  ASSERT_EQ(dock.state().editorCandidateId(), "__screen_instruction__");
  type("Find 1 bug");
  EXPECT_EQ(dock.state().editorText(), "Find 1 bug") << "E and the digits are text here";
  // The keys from here on change no text and are consumed all the same. If they passed, a key
  // pressed while editing could act somewhere else.
  EXPECT_EQ(key(kKeyTab, "\t"), "monitor");
  EXPECT_EQ(key(123, "\xEF\x9C\x82"), "monitor");  // an arrow key types U+F702
  EXPECT_EQ(key(0, "\xE2\x80\x8B"), "monitor");    // a zero-width space is a format character
  EXPECT_EQ(dock.state().editorText(), "Find 1 bug");
  key(KeyCode::kDelete);
  EXPECT_EQ(dock.state().editorText(), "Find 1 bu");
  EXPECT_EQ(key(KeyCode::kC, "c", EventFlag::kCommand), "monitor");
  EXPECT_EQ(dock.state().editorText(), "Find 1 bu");

  // Escape leaves the editor and keeps the dock.
  key(KeyCode::kEscape);
  EXPECT_FALSE(dock.state().isEditing());
  EXPECT_TRUE(panel()["visible"].get<bool>());
  EXPECT_TRUE(events.take().empty());
}

TEST_F(DockTest, TypingAndPastingStopAtFourThousandCharacters) {
  show("empty", {});
  focusDock();
  key(KeyCode::kReturn);
  setPasteboard(std::string(5000, 'p'));
  key(KeyCode::kV, "v", EventFlag::kCommand);
  // A paste that is too long is cut, not refused: the first 4000 of the 5000 characters are kept.
  EXPECT_EQ(dock.state().editorText(), std::string(4000, 'p'));
  type("x");
  EXPECT_EQ(dock.state().editorText(), std::string(4000, 'p'));

  // This leaves 3999 characters, so there is room for one more. The thumbs-up is one character of
  // two scalars and goes in whole, and " and more" is dropped.
  key(KeyCode::kDelete);
  setPasteboard("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD and more");  // one cluster of two scalars first
  key(KeyCode::kV, "v", EventFlag::kCommand);
  EXPECT_EQ(dock.state().editorText(), std::string(3999, 'p') + "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
}

TEST_F(DockTest, AnEmptySubmissionIsRefusedUnderTheEditor) {
  show("proposed");
  focusDock();
  clickLabel("Tell Zorvat what to do");
  // Spaces alone count as an empty task because the text is trimmed before it is checked.
  type("   ");
  const double before = frame().height;
  key(KeyCode::kReturn);
  EXPECT_EQ(dock.state().message(), "Type the task first.");
  EXPECT_TRUE(dock.state().isEditing());
  EXPECT_GT(frame().height, before) << "the dock grows so the message is seen";
  EXPECT_TRUE(events.take().empty());

  // Leaving the editor clears the message.
  clickLabel("Cancel", 1);
  EXPECT_FALSE(dock.state().isEditing());
  EXPECT_FALSE(dock.state().message());
}

TEST_F(DockTest, TheOwnTaskGoesOutTrimmedAsInstruct) {
  show("error", {}, "Could not read the window.");
  focusDock();
  clickLabel("Tell Zorvat what to do");
  // The "\r" at the end submits the text. The spaces at both ends are trimmed off, and those
  // between the words stay.
  type("  Draft the invoice reminder \r");
  Json expected = action("task-1", "instruct");
  expected["objective_override"] = "Draft the invoice reminder";
  EXPECT_EQ(events.take(), std::vector<Json>{expected});
  // The dock moves to this phase by itself when the task is sent, without waiting for an update
  // from the host.
  EXPECT_EQ(dock.state().phase(), ScreenActionDockPhase::understanding);
  EXPECT_FALSE(dock.state().isEditing());
}

TEST_F(DockTest, AnEditedCandidateIsSelectedWithItsNewWordingOnlyWhenItChanged) {
  show("proposed");
  focusDock();
  clickLabel("Edit task 2");
  ASSERT_EQ(dock.state().editorText(), "Task 2");
  clickLabel("Save task");
  // The wording was saved as it stood, so the event has no objective_override and looks like a
  // plain selection of the row.
  EXPECT_EQ(events.take(), std::vector<Json>{action("task-1", "select", "c-2")});
  EXPECT_EQ(dock.state().phase(), ScreenActionDockPhase::saving);

  // The selection left the dock in saving, with no rows to edit. An update for the same request
  // brings the proposal back.
  show("proposed", candidates(3), std::nullopt, "task-1");
  clickLabel("Edit task 3");
  // The editor opens with the candidate's objective and typing adds at its end, so "Task 3"
  // becomes "Task 3!". That differs from the original, so the new wording is sent.
  type("!");
  key(KeyCode::kReturn);
  Json expected = action("task-1", "select", "c-3");
  expected["objective_override"] = "Task 3!";
  EXPECT_EQ(events.take(), std::vector<Json>{expected});
}

// The host repeats its update while the task makes progress: an editor whose target the update
// still offers keeps the user's text, and the keys typed after it are still text, never a command.
TEST_F(DockTest, AnUpdateKeepsTheEditorWhileWhatItEditsIsStillOffered) {
  struct Case {
    const char* name;
    bool ownTask;  // the own-task editor, else E's edit of the first candidate
    const char* phase;
    int candidateCount;
    std::vector<ScreenTaskDockCandidate> list;  // when candidateCount < 0
    const char* requestId;
    bool open;
    const char* text;  // after "XY", the update and "2"
  };
  // Only "c-2" and "c-3" remain, so the list isn't empty but lacks the candidate that is being
  // edited.
  std::vector<ScreenTaskDockCandidate> firstGone = candidates(3);
  firstGone.erase(firstGone.begin());
  // Editing the first candidate starts from "Task 1", so "XY" before the update and "2" after it
  // give "Task 1XY2". The own-task editor starts empty and gives "XY2". Where the editor closes,
  // the expected text is empty because the draft is dropped with it.
  const std::vector<Case> cases = {
      {"the same update", false, "proposed", 3, {}, "task-1", true, "Task 1XY2"},
      {"the same update, own task", true, "proposed", 3, {}, "task-1", true, "XY2"},
      {"the edited one still listed, others gone", false, "proposed", 1, {}, "task-1", true, "Task 1XY2"},
      {"an own task while empty", true, "empty", 0, {}, "task-1", true, "XY2"},
      {"an own task after an error", true, "error", 0, {}, "task-1", true, "XY2"},
      {"the edited one gone", false, "proposed", -1, firstGone, "task-1", false, ""},
      {"no candidates left", false, "empty", 0, {}, "task-1", false, ""},
      {"a phase without editing", false, "saving", 3, {}, "task-1", false, ""},
      {"a phase without editing, own task", true, "understanding", 0, {}, "task-1", false, ""},
      {"another request is ignored", false, "proposed", 0, {}, "task-2", true, "Task 1XY2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a closed dock, so neither an open editor nor a changed phase carries
    // over from the one before. The panel must then be clicked again to get the keyboard.
    dock.teardown();
    show("proposed");
    focusDock();
    if (c.ownTask) {
      clickLabel("Tell Zorvat what to do");
    } else {
      key(KeyCode::kE, "e");
    }
    type("XY");
    events.clear();
    // A negative count means that the case brings its own list.
    show(c.phase, c.candidateCount < 0 ? c.list : candidates(c.candidateCount), std::nullopt, c.requestId);
    EXPECT_EQ(dock.state().isEditing(), c.open);
    if (c.open) {
      // The digit is the probe: outside the editor 2 would select the second candidate, so a lost
      // editor would show up as an event as well as in the text.
      type("2");
      EXPECT_EQ(dock.state().editorText(), c.text);
      EXPECT_EQ(dock.state().editorCandidateId(), c.ownTask ? "__screen_instruction__" : "c-1");
    } else {
      EXPECT_EQ(dock.state().editorText(), c.text);
    }
    EXPECT_TRUE(events.take().empty()) << "nothing typed into the editor is a dock command";
  }
}

// --- Clicks --------------------------------------------------------------------------------------

TEST_F(DockTest, ClickingAnObjectiveSelectsItAndTheCloseButtonDismisses) {
  show("proposed");
  const Json fields = clickLabel("Choose task 2: Task 2");
  // The click on a row selects the task and also makes the dock key, so one click is enough for
  // both.
  EXPECT_EQ(fields["response"], "make_key");
  EXPECT_EQ(events.take(), std::vector<Json>{action("task-1", "select", "c-2")});
  EXPECT_FALSE(
      desktop.services.panels
          .locate({std::nullopt, "dock", SimPanelTarget{SimPanelTarget::By::kLabel, "Choose task 1: Task 1", 0}})
          .ok())
      << "while saving the rows are gone";

  // The close button answers "dismiss", while the Escape key answers "cancel". The host can tell
  // the two apart.
  clickLabel("Cancel");
  EXPECT_EQ(events.take(), std::vector<Json>{action("task-1", "dismiss")});
  EXPECT_FALSE(panel()["visible"].get<bool>());
}

TEST_F(DockTest, SavedOffersTheReviewAndDone) {
  show("saved", {});
  clickLabel("Review task");
  EXPECT_EQ(events.take(), std::vector<Json>{action("task-1", "review")});
  // The review closes the dock and frees the request, so the same id can be shown again right away
  // for the second button.
  EXPECT_FALSE(dock.currentRequestId());
  show("saved", {});
  clickLabel("Done");
  EXPECT_EQ(events.take(), std::vector<Json>{action("task-1", "dismiss")});
}

TEST_F(DockTest, TheEvidenceToggleOpensOneRowAtATime) {
  show("proposed");
  clickLabel("Show evidence for task 1");
  EXPECT_EQ(dock.state().expandedCandidateId(), "c-1");
  // The first row isn't closed by hand. Opening the third replaces it, since the state holds a
  // single expanded id.
  clickLabel("Show evidence for task 3");
  EXPECT_EQ(dock.state().expandedCandidateId(), "c-3");
  clickLabel("Hide evidence for task 3");
  EXPECT_FALSE(dock.state().expandedCandidateId());
  EXPECT_TRUE(events.take().empty());
}

// --- The host's primary answer -------------------------------------------------------------------

TEST_F(DockTest, TheSynthesisedPrimaryAnswer) {
  // No request has arrived yet, so the dock is still in its initial phase, capturing. The call
  // then does nothing but log why it was ignored.
  dock.synthesizePrimary();
  EXPECT_EQ(events.take(),
            std::vector<Json>{logEvent("warn", "synthesize_screen_task_primary ignored: phase capturing")});
  // The phase would allow an answer here, but there is nothing to select, so the log gives a
  // different reason.
  show("proposed", {});
  dock.synthesizePrimary();
  EXPECT_EQ(events.take(), std::vector<Json>{logEvent("warn", "synthesize_screen_task_primary ignored: no candidate")});
  show("proposed");
  dock.synthesizePrimary();
  EXPECT_EQ(events.take(), std::vector<Json>{action("task-1", "select", "c-1")});
  // The answer just before moved the dock to saving, so a repeated call doesn't select the
  // candidate a second time.
  dock.synthesizePrimary();
  EXPECT_EQ(events.take(), std::vector<Json>{logEvent("warn", "synthesize_screen_task_primary ignored: phase saving")});
  // The saved phase decides the answer even though this update carries three candidates: the
  // primary action is the review, which also closes the dock.
  show("saved");
  dock.synthesizePrimary();
  EXPECT_EQ(events.take(), std::vector<Json>{action("task-1", "review")});
  EXPECT_FALSE(panel()["visible"].get<bool>());
}

}  // namespace
}  // namespace zorvat
