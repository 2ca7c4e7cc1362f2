// The progress heads-up panel's controller on the simulated desktop, in virtual time: where it
// shows and how big, the click-through hit test, the linger and the watchdog and their races with
// new reports, and what the user's clicks and hovers do.

#include "windows/progress_hud_panel.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_desktop.h"
#include "probe/view_probe.h"
#include "support/fixed_width_text_measurer.h"
#include "support/ignores_mouse_counter.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

using testsupport::By;
using testsupport::ViewProbe;

constexpr Rect kMainFrame{0, 0, 1440, 900};
constexpr Rect kMainVisible{0, 0, 1440, 875};
// A second display to the right of the first, its visible frame under a menu bar of its own.
constexpr Rect kSideFrame{1440, 100, 1280, 800};
constexpr Rect kSideVisible{1440, 100, 1280, 776};

// The events the panel writes, as "open <request>" and "<level>: <message>".
class RecordedEvents final : public EventSink {
 public:
  void emit(const OverlayEvent& event) override {
    if (const auto* open = std::get_if<OverlayEvent::FlowAction>(&event.value)) {
      lines.push_back(open->action + " " + open->requestId + (open->editText ? " with edit text" : ""));
    } else if (const auto* log = std::get_if<OverlayEvent::Log>(&event.value)) {
      lines.push_back(std::string(log->level == LogLevel::warn ? "warn" : "other") + ": " + log->msg);
    } else {
      lines.push_back("unexpected event");
    }
  }
  std::vector<std::string> take() { return std::exchange(lines, {}); }
  std::vector<std::string> lines;
};

FlowProgressItem stage(std::string id, std::string state, std::optional<double> progress = std::nullopt) {
  return FlowProgressItem{id, "Stage " + id, std::move(state), progress};
}

const std::vector<FlowProgressItem> kRunning = {stage("1", "succeeded", 1), stage("2", "running", 0.4),
                                                stage("3", "queued")};
const std::vector<FlowProgressItem> kEnded = {stage("1", "succeeded", 1), stage("2", "failed")};

class ProgressHudPanelTest : public ::testing::Test {
 protected:
  ProgressHudPanelTest() {
    desktop_.world().setScreens({Screen{kMainFrame, kMainVisible, 2}, Screen{kSideFrame, kSideVisible, 1}});
    desktop_.world().setPointer({700, 450});
  }

  SimWorld& world() { return desktop_.world(); }
  ManualMainLoop& loop() { return desktop_.loop; }
  ViewProbe probe() { return ViewProbe(*hud_.viewPanel()); }

  // The panel's record on the desktop.
  Json state() {
    for (const Json& panel : desktop_.services.panels.stateJson()) {
      if (panel["panel"] == ProgressHudPanel::kPanelName) return panel;
    }
    return Json();
  }
  Rect frame() {
    const Json f = state()["frame"];
    return {f[0].get<double>(), f[1].get<double>(), f[2].get<double>(), f[3].get<double>()};
  }
  bool visible() { return state().value("visible", false); }
  bool ignoresMouse() { return state().value("ignores_mouse", true); }

  void update(const std::vector<FlowProgressItem>& items, const std::string& requestId = "r1") {
    hud_.update(requestId, items);
    loop().runUntilIdle();
  }
  // Virtual time passes.
  void wait(std::int64_t millis) { loop().advance(millis); }

  // The global point at the centre of a labelled element of the panel.
  Point globalCentre(const std::string& label) {
    const std::optional<PanelAccessibilityNode> element = probe().find(By::label, label);
    EXPECT_TRUE(element) << label;
    const Rect f = frame();
    const Point local = ViewProbe::centre(element ? element->frame : Rect{});
    return {f.x + local.x, f.y + f.height - local.y};
  }
  // The user moves the pointer there and clicks, after the hit test has had its tick.
  void clickAt(Point at) {
    desktop_.services.panels.movePointer(at);
    wait(ProgressHudPanel::kHitTestIntervalMillis);
    Json fields;
    desktop_.services.panels.click(at, fields);
    loop().runUntilIdle();
  }
  void click(const std::string& label) { clickAt(globalCentre(label)); }

  SimDesktop desktop_;
  testsupport::IgnoresMouseCounter host_{desktop_.services.panels};
  RecordedEvents events_;
  testsupport::FixedWidthTextMeasurer measurer_;
  FontLibrary fonts_;
  TypingPanels typing_;
  ProgressHudPanel hud_{{desktop_.loop, host_, desktop_.services.screens, desktop_.services.displayPreferences,
                         measurer_, fonts_, typing_},
                        events_};
};

TEST_F(ProgressHudPanelTest, ShowsClickThroughAtTheTopRightOfTheVisibleFrameUnderThePointer) {
  EXPECT_TRUE(state().is_null()) << "no window before the first showing";
  update(kRunning);
  EXPECT_TRUE(visible());
  EXPECT_TRUE(ignoresMouse());
  EXPECT_FALSE(state()["key"].get<bool>());
  EXPECT_EQ(state()["level"], PanelLevel::kFloating);
  ASSERT_TRUE(hud_.anchoredTopRight());
  EXPECT_EQ(*hud_.anchoredTopRight(), (Point{1440 - 16, 875 - 16}));
  const Rect f = frame();
  EXPECT_EQ(f.width, 390);
  EXPECT_DOUBLE_EQ(f.x + f.width, 1424);
  EXPECT_DOUBLE_EQ(f.y + f.height, 859);
  EXPECT_DOUBLE_EQ(f.height, hud_.viewPanel()->fittingSize().height);
  EXPECT_TRUE(events_.take().empty());
}

TEST_F(ProgressHudPanelTest, StaysOnItsScreenWhileShownAndTakesThePointersScreenWhenShownAgain) {
  update(kRunning);
  world().setPointer({2000, 500});  // on the side display
  update(kRunning, "r2");
  EXPECT_DOUBLE_EQ(frame().x + frame().width, 1424) << "the anchor stays while shown";
  hud_.dismiss();
  update(kRunning, "r3");
  EXPECT_EQ(*hud_.anchoredTopRight(), (Point{1440 + 1280 - 16, 100 + 776 - 16}));
  EXPECT_DOUBLE_EQ(frame().y + frame().height, 860);

  // A pointer on no display: the main screen.
  hud_.dismiss();
  world().setPointer({-500, -500});
  update(kRunning);
  EXPECT_EQ(*hud_.anchoredTopRight(), (Point{1424, 859}));
}

TEST_F(ProgressHudPanelTest, WithoutAnyScreenItShowsWhereItStoodAtItsSize) {
  world().setScreens({});
  update(kRunning);
  EXPECT_TRUE(visible());
  EXPECT_FALSE(hud_.anchoredTopRight());
  EXPECT_EQ(frame(), (Rect{0, 0, 390, 140}));
}

TEST_F(ProgressHudPanelTest, CollapsingAndExpandingKeepTheTopRightCorner) {
  update(kRunning);
  const double expandedHeight = frame().height;
  click("chevron.down");
  EXPECT_TRUE(hud_.model().collapsed());
  Rect f = frame();
  EXPECT_EQ(f.width, 140);
  EXPECT_LT(hud_.viewPanel()->fittingSize().height, 35) << "the fixed-width measurer's chip is shorter";
  EXPECT_EQ(f.height, 35);
  EXPECT_DOUBLE_EQ(f.x + f.width, 1424);
  EXPECT_DOUBLE_EQ(f.y + f.height, 859);
  click("chevron.up");
  f = frame();
  EXPECT_EQ(f.width, 390);
  EXPECT_DOUBLE_EQ(f.height, expandedHeight);
  EXPECT_DOUBLE_EQ(f.x + f.width, 1424);
  EXPECT_DOUBLE_EQ(f.y + f.height, 859);
}

TEST_F(ProgressHudPanelTest, TheHeightIsTheFittingHeightBetweenTheMinimumAndFourHundredEighty) {
  struct Case {
    double fitting;
    bool collapsed;
    double height;
  };
  const Case cases[] = {{600, false, 480}, {480, false, 480}, {200, false, 200}, {48, false, 48}, {30, false, 48},
                        {35, true, 35},    {20, true, 35},    {90, true, 90},    {900, true, 480}};
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressHudPanel::fittedHeight(c.fitting, c.collapsed), c.height) << c.fitting << " " << c.collapsed;
  }
}

// A screen shorter than the tallest panel: the panel keeps the inset above the foot of the visible
// frame as it does beneath its top, and a collapsed one keeps its size.
TEST_F(ProgressHudPanelTest, OnAShortScreenThePanelStaysInsideTheVisibleFrame) {
  const Rect shortVisible{0, 0, 1440, 200};
  world().setScreens({Screen{{0, 0, 1440, 225}, shortVisible, 2}});
  std::vector<FlowProgressItem> many;
  for (int i = 1; i <= 40; ++i) many.push_back(stage(std::to_string(i), "queued"));
  update(many);
  Rect f = frame();
  EXPECT_DOUBLE_EQ(f.y + f.height, 200 - 16);
  EXPECT_DOUBLE_EQ(f.y, shortVisible.y + 16);
  click("chevron.down");
  f = frame();
  EXPECT_EQ(f.height, 35);
  EXPECT_DOUBLE_EQ(f.y + f.height, 200 - 16);
}

// The tick reads the pointer 12.5 times a second and writes the flag only when it must change.
TEST_F(ProgressHudPanelTest, TheHitTestWritesTheClickThroughFlagOnlyWhenItChanges) {
  update(kRunning);
  const std::int64_t afterShowing = host_.writes;
  wait(800);
  EXPECT_EQ(host_.writes, afterShowing) << "ten ticks with the pointer away";
  EXPECT_TRUE(ignoresMouse());

  // The pointer comes over the panel between two ticks: the next tick lets the mouse in.
  const Rect f = frame();
  wait(20);
  world().setPointer({f.x + 10, f.y + 10});
  wait(59);
  EXPECT_TRUE(ignoresMouse());
  wait(1);
  EXPECT_FALSE(ignoresMouse());
  EXPECT_EQ(host_.writes, afterShowing + 1);
  wait(800);
  EXPECT_EQ(host_.writes, afterShowing + 1);

  // Its edge counts as inside; a point beyond it does not.
  world().setPointer({f.x + f.width, f.y + f.height});
  wait(80);
  EXPECT_FALSE(ignoresMouse());
  world().setPointer({f.x + f.width + 1, f.y});
  wait(80);
  EXPECT_TRUE(ignoresMouse());
  EXPECT_EQ(host_.writes, afterShowing + 2);

  // Hidden, it stops: no tick writes again.
  hud_.dismiss();
  const std::int64_t afterDismiss = host_.writes;
  world().setPointer({f.x + 10, f.y + 10});
  wait(800);
  EXPECT_EQ(host_.writes, afterDismiss);
  EXPECT_TRUE(ignoresMouse());
}

// A pointer resting over a row while the panel lets clicks through: the tick that lets the mouse
// in brings the hover, and the row's dismiss control appears without the pointer moving.
TEST_F(ProgressHudPanelTest, HoverArrivesUnderARestingPointerWhenThePanelStopsIgnoringTheMouse) {
  update(kRunning);
  const Point overRow = globalCentre("Stage 3");
  desktop_.services.panels.movePointer(overRow);
  loop().runUntilIdle();
  EXPECT_TRUE(probe().findAll(By::label, "Dismiss stage").empty()) << "the panel still lets the pointer through";
  wait(80);
  EXPECT_FALSE(ignoresMouse());
  const std::vector<PanelAccessibilityNode> controls = probe().findAll(By::label, "Dismiss stage");
  ASSERT_EQ(controls.size(), 1u);
  const PanelAccessibilityNode row = *probe().find(By::label, "Stage 3");
  EXPECT_GE(controls.front().frame.y, row.frame.y);
  EXPECT_LE(controls.front().frame.y + controls.front().frame.height, row.frame.y + row.frame.height);
}

TEST_F(ProgressHudPanelTest, ARowClickOpensTheShownRequestAndTheHostCanSynthesizeIt) {
  hud_.synthesizeOpen();
  EXPECT_EQ(events_.take(),
            std::vector<std::string>{"warn: synthesize_progress_open ignored: no progress HUD visible"});
  update(kRunning, "r1");
  update(kRunning, "r2");  // another request replaces the first without a word
  EXPECT_TRUE(events_.take().empty());
  click("Stage 1");
  hud_.synthesizeOpen();
  EXPECT_EQ(events_.take(), (std::vector<std::string>{"open r2", "open r2"}));

  // Hidden, the last request is kept, but nothing is open to click.
  hud_.dismiss();
  EXPECT_EQ(hud_.model().requestId(), "r2");
  hud_.synthesizeOpen();
  EXPECT_EQ(events_.take(),
            std::vector<std::string>{"warn: synthesize_progress_open ignored: no progress HUD visible"});
}

TEST_F(ProgressHudPanelTest, EndedStagesLingerFourSecondsAndEachReportDecidesAfresh) {
  update(kEnded);
  wait(3999);
  EXPECT_TRUE(visible());
  wait(1);
  EXPECT_FALSE(visible());
  EXPECT_TRUE(hud_.model().items().empty());
  EXPECT_TRUE(events_.take().empty());

  // A new report within the four seconds starts them again.
  update(kEnded);
  wait(3000);
  update(kEnded);
  wait(3999);
  EXPECT_TRUE(visible());
  wait(1);
  EXPECT_FALSE(visible());

  // A report of running work cancels the linger.
  update(kEnded);
  wait(2000);
  update(kRunning);
  wait(10'000);
  EXPECT_TRUE(visible());
}

// A linger armed before a dismissal never closes the panel shown for the next report.
TEST_F(ProgressHudPanelTest, ALingerOfAnEarlierShowingNeverHidesALaterOne) {
  update(kEnded, "r1");
  wait(1000);
  hud_.dismiss();
  wait(1000);
  update(kRunning, "r2");
  wait(5000);
  EXPECT_TRUE(visible());
  EXPECT_EQ(hud_.model().requestId(), "r2");
}

TEST_F(ProgressHudPanelTest, APinnedPanelOutlastsTheLingerUntilTheWatchdogAndUnpinningStartsAFreshOne) {
  update(kRunning);
  click("pin");
  EXPECT_TRUE(hud_.model().pinned());
  EXPECT_TRUE(probe().find(By::symbol, "pin.fill"));
  update(kEnded);
  wait(30'000);
  EXPECT_TRUE(visible());

  click("pin.fill");  // unpinned: four seconds from now
  wait(3999);
  EXPECT_TRUE(visible());
  wait(1);
  EXPECT_FALSE(visible());
  EXPECT_FALSE(hud_.model().pinned()) << "a dismissal resets the pin";

  // Pinned again, only the watchdog ends it, 90 s after the last report.
  update(kEnded);
  click("pin");
  wait(90'000 - ProgressHudPanel::kHitTestIntervalMillis - 1);  // the click waited one tick
  EXPECT_TRUE(visible());
  wait(1);
  EXPECT_FALSE(visible());
}

TEST_F(ProgressHudPanelTest, TheWatchdogHidesNinetySecondsAfterTheLastReport) {
  update(kRunning);
  wait(60'000);
  update(kRunning);  // re-armed
  wait(89'999);
  EXPECT_TRUE(visible());
  wait(1);
  EXPECT_FALSE(visible());
  EXPECT_TRUE(events_.take().empty());

  // The watchdog of a showing that was dismissed never hides the next one early.
  update(kRunning);
  wait(10'000);
  hud_.dismiss();
  wait(50'000);
  update(kRunning);
  wait(89'999);
  EXPECT_TRUE(visible());
  wait(1);
  EXPECT_FALSE(visible());
}

TEST_F(ProgressHudPanelTest, AnEmptyReportHidesAndResetsTheControllerWithoutAWord) {
  update(kRunning);
  click("pin");
  click("chevron.down");
  update({});
  EXPECT_FALSE(visible());
  EXPECT_FALSE(hud_.anchoredTopRight());
  EXPECT_FALSE(hud_.model().pinned());
  EXPECT_FALSE(hud_.model().collapsed());
  EXPECT_EQ(loop().activeTimerCount(), 0u) << "no hit test, linger or watchdog left";
  EXPECT_TRUE(events_.take().empty());
  hud_.dismiss();  // hidden already: nothing changes
  EXPECT_FALSE(visible());
}

TEST_F(ProgressHudPanelTest, AReportForAnotherRequestKeepsPinAndCollapseAndReplacesTheStages) {
  update(kRunning, "r1");
  click("pin");
  click("chevron.down");
  update({stage("9", "running", 0.9)}, "r2");
  EXPECT_TRUE(hud_.model().pinned());
  EXPECT_TRUE(hud_.model().collapsed());
  EXPECT_EQ(hud_.model().items().size(), 1u);
  EXPECT_EQ(frame().width, 140);
  EXPECT_EQ(probe().find(By::label, "Current task progress")->value, "90 percent");
  EXPECT_TRUE(events_.take().empty());
}

TEST_F(ProgressHudPanelTest, DismissingAStageShrinksThePanelAndNeverStartsALinger) {
  update({stage("1", "succeeded", 1), stage("2", "running", 0.5), stage("3", "failed")});
  const double before = frame().height;
  const Point row = globalCentre("Stage 2");
  desktop_.services.panels.movePointer(row);
  wait(80);
  click("Dismiss stage");
  EXPECT_EQ(hud_.model().items().size(), 2u);
  EXPECT_FALSE(probe().find(By::label, "Stage 2"));
  EXPECT_LT(frame().height, before);
  EXPECT_DOUBLE_EQ(frame().y + frame().height, 859);
  wait(60'000);
  EXPECT_TRUE(visible()) << "every stage left has ended, but only a report or the user starts a linger";

  // The last stages go one by one; the last one hides the panel, and nothing reaches the host.
  desktop_.services.panels.movePointer(globalCentre("Stage 1"));
  wait(80);
  click("Dismiss stage");
  desktop_.services.panels.movePointer(globalCentre("Stage 3"));
  wait(80);
  click("Dismiss stage");
  EXPECT_FALSE(visible());
  EXPECT_TRUE(events_.take().empty());
}

TEST_F(ProgressHudPanelTest, TheCloseControlHidesEverything) {
  update(kRunning);
  click("xmark");
  EXPECT_FALSE(visible());
  EXPECT_TRUE(ignoresMouse());
  EXPECT_EQ(loop().activeTimerCount(), 0u);
  EXPECT_TRUE(events_.take().empty());
}

TEST_F(ProgressHudPanelTest, TheCardFollowsTheDisplaySettings) {
  update(kRunning);
  const int builds = hud_.viewPanel()->buildCount();
  SimDisplayChange dark;
  dark.darkAppearance = true;
  desktop_.services.displayPreferences.change(dark);
  loop().runUntilIdle();
  EXPECT_GT(hud_.viewPanel()->buildCount(), builds);
  desktop_.services.displayPreferences.change(SimDisplayChange{});
  loop().runUntilIdle();
  EXPECT_GT(hud_.viewPanel()->buildCount(), builds + 1) << "a notification without a change draws it again too";
}

}  // namespace
}  // namespace zorvat
