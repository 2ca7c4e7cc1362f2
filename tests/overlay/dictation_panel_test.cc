// The dictation panel on a simulated desktop in virtual time: the no-input check and its edges, the
// result table and the result's delayed fade guarded by the transition version, the finalizing
// sweep and its timer, Reduce Motion read at each use, the material taken once, where the panel
// goes, and that it never takes the mouse.

#include "overlay/dictation_panel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "platform/sim/sim_desktop.h"
#include "probe/font_library_leaks.h"
#include "probe/view_probe.h"
#include "support/fixed_width_text_measurer.h"

namespace zorvat {
namespace {

using Mode = DictationWaveformView::Mode;
using testsupport::By;
using testsupport::ViewProbe;

// Drives a dictation panel through named states on a simulated desktop and checks the text, bars,
// frames, timers and pixels that result. A test sends a signal through the fixture, which drains
// the loop, then moves virtual time and reads the panel's model, its waveform, the accessibility
// tree or the desktop's trace. Time moves only when a test advances it, so a delay can be checked
// one millisecond before its end and at its end. One panel lives for a whole test, so a loop over
// cases starts from what the last case left behind. Reading the panel or its frame builds it, so
// checks of an unbuilt panel must come first.
const Screen kMain{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 2};
// The second rectangle starts 40 points above the first, so placement tells which one is used: 32
// points up from -160 gives y = -128, while the first rectangle would give -168. On the main
// screen both start at 0 and cannot be told apart.
const Screen kSecond{{1440, -200, 1920, 1080}, {1440, -160, 1920, 1040}, 1};

class DictationPanelTest : public ::testing::Test {
 protected:
  // The pointer starts on the main screen, so tests that never move it expect frames centred on x
  // = 720.
  DictationPanelTest() {
    world().setScreens({kMain, kSecond});
    world().setPointer({700, 450});
  }

  SimWorld& world() { return desktop.world(); }
  ManualMainLoop& loop() { return desktop.loop; }
  // Draining the loop after the time step lets work posted by a timer finish before the test looks
  // at the panel.
  void advance(std::int64_t millis) {
    loop().advance(millis);
    loop().runUntilIdle();
  }
  // Delivers one signal without moving the clock. The level comes before outcome and reason here
  // because recording tests pass only that, whereas the panel's update takes it last; keep the
  // reordering in mind when adding an argument.
  void state(const std::string& name, std::optional<double> level = std::nullopt,
             std::optional<std::string> outcome = std::nullopt, std::optional<std::string> reason = std::nullopt) {
    panel.update(name, outcome, reason, std::nullopt, level);
    loop().runUntilIdle();
  }
  void display(SimDisplayChange change) {
    desktop.services.displayPreferences.change(change);
    loop().runUntilIdle();
  }
  void reduceMotion(bool on) {
    SimDisplayChange change;
    change.reduceMotion = on;
    display(change);
  }
  void contrastAndTransparency(bool on) {
    SimDisplayChange change;
    change.increaseContrast = on;
    change.reduceTransparency = on;
    display(change);
  }
  // Asking for the panel creates it if needed, so this cannot be used to check that nothing was
  // built.
  Rect frame() { return panel.panel().frame(); }
  // The panel's view, built first if it is not yet.
  ViewPanel& viewPanel() {
    panel.panel();
    return *panel.viewPanel();
  }
  const DictationPanelState& state() { return panel.state(); }
  DictationWaveformView& waveform() { return panel.waveform(); }
  // Heights are computed by the waveform at the time of the call, not read from a picture, so they
  // follow its level, phase and the motion setting without any drawing.
  std::vector<double> bars() {
    std::vector<double> heights;
    for (int i = 0; i < DictationWaveformView::kBarCount; ++i) heights.push_back(waveform().barHeight(i));
    return heights;
  }
  // The status text as the platform's accessibility shows it: none when hidden or transparent.
  std::optional<std::string> shownText() {
    ViewProbe probe(viewPanel());
    const std::optional<PanelAccessibilityNode> text = probe.find(By::role, "AXStaticText");
    return text ? text->value : std::nullopt;
  }
  // The panel's frame changes since the last call, as the desktop traced them.
  std::vector<Json> frameChanges() {
    std::vector<Json> changes;
    const std::vector<Json> lines = world().traceLines();
    for (std::size_t i = traceSeen_; i < lines.size(); ++i) {
      if (lines[i].value("event", "") == "panel_frame") changes.push_back(lines[i]);
    }
    // The mark moves past every line read, not just the frame changes, so a call whose result is
    // ignored serves to discard what happened so far.
    traceSeen_ = lines.size();
    return changes;
  }

  // The members above the panel are handed to its constructor. They must stay declared before it,
  // so that they are built first and destroyed after it.
  SimDesktop desktop{SimTraceLines::kKeep};
  FontLibrary fonts;
  testsupport::FixedWidthTextMeasurer measurer;
  TypingPanels typing;
  DictationPanel panel{{desktop.loop, desktop.services.panels, desktop.services.screens,
                        desktop.services.displayPreferences, measurer, fonts, typing}};

 private:
  std::size_t traceSeen_ = 0;
};

// The tolerance matches expected values written to two decimals, such as 13.67 for 13.666. The
// size check comes first because the loop indexes both vectors by the expected length.
void expectBars(const std::vector<double>& actual, const std::vector<double>& expected, const char* what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 0.005) << what << " bar " << i;
}

TEST_F(DictationPanelTest, IsBuiltWhenFirstShownAsAFloatingPanelThatTakesNeitherMouseNorKeyboard) {
  state("hidden");
  EXPECT_FALSE(panel.isBuilt()) << "nothing to hide yet";
  EXPECT_TRUE(world().traceLines().empty());
  state("finalizing");
  ASSERT_TRUE(panel.isBuilt());
  const std::vector<Json> lines = world().traceLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0]["event"], "panel_created");
  EXPECT_EQ(lines[0]["panel"], "dictation");
  // The panel is created at the origin with the narrowest width; moving it to its screen is a
  // later frame change, so the first trace line still shows 0, 0.
  EXPECT_EQ(lines[0]["frame"], Json::array({0, 0, 132, 46}));
  EXPECT_EQ(lines[0]["level"], PanelLevel::kFloating);
  EXPECT_EQ(lines[0]["shadow"], true);
  EXPECT_EQ(lines[0]["ignores_mouse"], true);
  EXPECT_EQ(lines[0]["can_become_key"], false);
  state("hidden");
  EXPECT_FALSE(panel.panel().isVisible());
}

TEST_F(DictationPanelTest, RecordingShowsTheBarsAtTheLevelAtTheBottomCentreOfThePointersScreen) {
  state("recording", 0.5);
  EXPECT_TRUE(panel.panel().isVisible());
  EXPECT_EQ(frame(), (Rect{720 - 66, 32, 132, 46}));
  EXPECT_EQ(waveform().mode(), Mode::listening);
  // Each bar is 4 points plus 18 × level × its own weight. At level 0.5 the first bar, of weight
  // 0.42, gets 0.42 × 9 + 4 = 7.78, and the middle one, of weight 1, gets 13.
  expectBars(bars(), {7.78, 10.12, 12.1, 13, 11.38, 9.4, 7.42}, "w × 9 + 4");
  EXPECT_FALSE(state().waveformHidden());
  EXPECT_TRUE(state().labelHidden());
  EXPECT_EQ(shownText(), std::nullopt);

  // A level out of range is limited; the panel follows the pointer to the other screen only when
  // it is placed again.
  world().setPointer({2000, 100});
  state("recording", 1.5);
  expectBars(bars(), {11.56, 16.24, 20.2, 22, 18.76, 14.8, 10.84}, "level 1");
  // The centre of the second screen is 1440 + 1920 / 2 = 2400, less half the width of 132 gives x
  // = 2334; y is -160 + 32 = -128.
  EXPECT_EQ(frame(), (Rect{1440 + 960 - 66, -160 + 32, 132, 46}));
  state("recording");
  expectBars(bars(), {4, 4, 4, 4, 4, 4, 4}, "no level counts as 0");
}

TEST_F(DictationPanelTest, NoInputYetAppearsAt2500MsAndGoesWithTheFirstHeardLevel) {
  state("recording", 0.0);
  advance(2499);
  EXPECT_EQ(shownText(), std::nullopt);
  EXPECT_EQ(frame().width, 132);
  // Drops the frame changes made when the panel was first shown, so that the list read below
  // begins with the widening.
  frameChanges();
  advance(1);
  EXPECT_EQ(shownText(), "No input yet");
  EXPECT_EQ(state().labelColor(), DictationPanelColor::secondaryLabel);
  EXPECT_EQ(state().labelOpacity(), 1);
  EXPECT_EQ(frame(), (Rect{720 - 83, 32, 166, 46})) << "widened and placed again";
  const std::vector<Json> changes = frameChanges();
  ASSERT_FALSE(changes.empty());
  // The width change is traced before the placement, so the animation to check is on the first
  // entry.
  EXPECT_EQ(changes[0]["animation"], (Json{{"duration_s", 0.16}, {"curve", "ease_out"}}));

  // 0.035 is the lowest level that counts as heard. It takes the hint away at once, with no time
  // advanced.
  state("recording", 0.035);
  EXPECT_TRUE(panel.heardInput());
  EXPECT_EQ(shownText(), std::nullopt);
  EXPECT_EQ(frame().width, 132);
}

TEST_F(DictationPanelTest, ALevelHeardBeforeTheCheckCancelsIt) {
  struct Case {
    double level;
    bool heard;
  } cases[] = {{0.035, true}, {0.0349, false}, {0.9, true}};
  for (const Case& c : cases) {
    // Hiding first makes each case a new recording. Without it the input heard in the first case
    // would still count in the second, which expects none.
    state("hidden");
    state("recording", 0.0);
    advance(1000);
    state("recording", c.level);
    EXPECT_EQ(panel.heardInput(), c.heard) << c.level;
    // Ends at 6000 ms from the start of the recording, well past the 2500 ms check, so a missing
    // hint means it was cancelled and not merely late.
    advance(5000);
    EXPECT_EQ(shownText(), c.heard ? std::nullopt : std::optional<std::string>("No input yet")) << c.level;
    EXPECT_EQ(frame().width, c.heard ? 132 : 166) << c.level;
  }
  // Once heard, quiet levels of the same recording bring no hint back.
  state("hidden");
  state("recording", 0.2);
  state("recording", 0.0);
  advance(5000);
  EXPECT_EQ(shownText(), std::nullopt);
}

TEST_F(DictationPanelTest, ALaterRecordingLevelDoesNotRestartTheCheck) {
  state("recording", 0.0);
  advance(2000);
  state("recording", 0.01);
  // Reaches 2500 ms after the first level. A check restarted by the second level would not be due
  // until 4500 ms.
  advance(500);
  EXPECT_EQ(shownText(), "No input yet") << "2.5 s after the first level, not the last";
}

TEST_F(DictationPanelTest, TheCheckOfAnEarlierRecordingNeverActsOnALaterOne) {
  state("recording", 0.0);
  advance(1500);
  state("finalizing");
  state("recording", 0.0);
  // The first recording's check was due at 2500 ms on the clock and the second's is due at 1500 +
  // 2500 = 4000 ms. This step stops at 3999 ms, so it passes the old time and would reveal a check
  // left running.
  advance(2499);
  EXPECT_EQ(shownText(), std::nullopt) << "the first recording's check was cancelled";
  advance(1);
  EXPECT_EQ(shownText(), "No input yet");
}

TEST_F(DictationPanelTest, EachResultHasItsTextWidthAndColour) {
  // The outcomes inserted, saved_only and no_speech decide the result alone, even when a reason
  // comes with them. With another outcome or none, the reason picks the text, and a reason that is
  // unknown, missing or spelled with another case falls back to "Couldn't start".
  struct Case {
    std::optional<std::string> outcome;
    std::optional<std::string> reason;
    const char* text;
    double width;
    DictationPanelColor color;
  } cases[] = {
      {"inserted", "capture_failed", "\u2713  Inserted", 132, DictationPanelColor::controlAccent},
      {"saved_only", std::nullopt, "\u2197  Saved to History", 174, DictationPanelColor::label},
      {"no_speech", "finalize_failed", "\u2014  No speech heard", 166, DictationPanelColor::secondaryLabel},
      {"failed", "microphone_unavailable", "!  Microphone unavailable", 188, DictationPanelColor::red},
      {std::nullopt, "microphone_disconnected", "!  Microphone disconnected", 202, DictationPanelColor::red},
      {"failed", "capture_failed", "!  Recording stopped", 174, DictationPanelColor::red},
      {"cancelled", "finalize_failed", "!  Couldn't finish", 170, DictationPanelColor::red},
      {"failed", "start_failed", "!  Couldn't start", 166, DictationPanelColor::red},
      {"failed", "Capture_failed", "!  Couldn't start", 166, DictationPanelColor::red},
      {std::nullopt, std::nullopt, "!  Couldn't start", 166, DictationPanelColor::red},
  };
  for (const Case& c : cases) {
    const std::string name = c.outcome.value_or("-") + "/" + c.reason.value_or("-");
    EXPECT_EQ(dictationResult(c.outcome, c.reason), (DictationResult{c.text, c.width, c.color})) << name;
    state("terminal", std::nullopt, c.outcome, c.reason);
    // The label is transparent until the delayed step runs, and transparent text is absent from
    // the accessibility tree, so the text can be read only after this wait.
    advance(DictationPanel::kResultFadeDelayMillis);
    EXPECT_EQ(shownText(), c.text) << name;
    EXPECT_EQ(state().labelColor(), c.color) << name;
    EXPECT_EQ(frame(), (Rect{720 - c.width / 2, 32, c.width, 46})) << name;
  }
}

TEST_F(DictationPanelTest, TheResultFadesIn120MsLaterOver140Ms) {
  state("recording", 0.3);
  state("terminal", std::nullopt, "inserted");
  // First a low, still waveform beside the transparent text.
  EXPECT_EQ(waveform().mode(), Mode::listening);
  // The recording's level of 0.3 is not carried over; the waveform drops to a fixed low level
  // until the text replaces it.
  EXPECT_DOUBLE_EQ(waveform().level(), 0.12);
  EXPECT_FALSE(state().waveformHidden());
  EXPECT_FALSE(state().labelHidden());
  EXPECT_EQ(state().labelOpacity(), 0);
  EXPECT_EQ(shownText(), std::nullopt) << "transparent";
  advance(119);
  EXPECT_EQ(state().labelOpacity(), 0);
  advance(1);
  EXPECT_EQ(waveform().mode(), Mode::stopped);
  EXPECT_EQ(waveform().level(), 0);
  EXPECT_TRUE(state().waveformHidden());
  // The model holds the opacity the fade ends at as soon as the step runs. The 140 ms live only in
  // the fade's description, so no time has to pass before the text can be read.
  EXPECT_EQ(state().labelOpacity(), 1);
  ASSERT_TRUE(state().labelFade());
  EXPECT_EQ(state().labelFade()->durationSeconds, 0.14);
  EXPECT_EQ(shownText(), "\u2713  Inserted");
}

TEST_F(DictationPanelTest, TheResultStepIsDroppedWhenANewerTransitionCameFirst) {
  struct Case {
    const char* then;
    bool visible;
  } cases[] = {{"hidden", false}, {"recording", true}, {"finalizing", true}, {"terminal", true}};
  for (const Case& c : cases) {
    state("terminal", std::nullopt, "saved_only");
    // Puts the newer signal halfway through the delay. The first result's step is due at 120 ms;
    // in the terminal case the second result's own step is due at 180 ms, so the next 60 ms reach
    // the first step alone.
    advance(60);
    state(c.then, 0.5, "no_speech");
    // Taken after the newer signal, so the comparisons below show whether the old step changed
    // anything, not what the signal itself changed.
    const std::uint64_t version = panel.transitionVersion();
    const Mode mode = waveform().mode();
    const bool labelHidden = state().labelHidden();
    advance(60);  // the first result's step is due now, and finds a newer state
    EXPECT_EQ(panel.transitionVersion(), version) << c.then;
    EXPECT_EQ(waveform().mode(), mode) << c.then;
    EXPECT_EQ(state().labelHidden(), labelHidden) << c.then;
    // The step that reveals a result also sets a fade, so a fade here would mean the outdated step
    // had run.
    EXPECT_FALSE(state().labelFade()) << c.then;
    EXPECT_EQ(panel.panel().isVisible(), c.visible) << c.then;
    // Lets the second result's own step finish before the panel is hidden, so nothing is pending
    // when the next case begins.
    advance(1000);
    state("hidden");
  }
}

TEST_F(DictationPanelTest, TheFinalizingSweepStepsEvery83MsThroughFourteenPhases) {
  state("finalizing");
  EXPECT_EQ(shownText(), "Polishing");
  EXPECT_EQ(state().labelColor(), DictationPanelColor::label);
  EXPECT_EQ(frame().width, 154);
  EXPECT_TRUE(waveform().sweeping());
  EXPECT_EQ(waveform().phase(), 0);
  // The crest is 18 points and the height falls by 13 / 3 with each bar away from it: 13.67, 9.33,
  // then the base of 5. At phase 0 the crest stands on the first bar.
  expectBars(bars(), {18, 13.67, 9.33, 5, 5, 5, 5}, "phase 0");
  advance(82);
  EXPECT_EQ(waveform().phase(), 0);
  advance(1);
  EXPECT_EQ(waveform().phase(), 1);
  advance(83 * 2);
  expectBars(bars(), {5, 9.33, 13.67, 18, 13.67, 9.33, 5}, "phase 3");
  advance(83 * 7);
  EXPECT_EQ(waveform().phase(), 10);
  expectBars(bars(), {5, 9.33, 13.67, 18, 13.67, 9.33, 5}, "phase 10 sweeps as 3");
  // The steps add up to 1 + 2 + 7 + 4 = 14, one full round of the phases 0 to 13.
  advance(83 * 4);
  EXPECT_EQ(waveform().phase(), 0) << "14 wraps to 0";

  // A second finalizing signal keeps the one timer.
  state("finalizing");
  EXPECT_EQ(loop().activeTimerCount(), 1u);
}

TEST_F(DictationPanelTest, ASweepStepChangesTheBarsOnlyAndDrawsNothing) {
  state("finalizing");
  EXPECT_EQ(shownText(), "Polishing");  // laid out now
  const int builds = viewPanel().buildCount();
  frameChanges();
  advance(83 * 5);
  // Reading the text again carries out a layout that was put off, so one requested by the sweep
  // would show in the build count checked next.
  EXPECT_EQ(shownText(), "Polishing");
  EXPECT_EQ(viewPanel().buildCount(), builds) << "no layout";
  EXPECT_EQ(viewPanel().renderCount(), 0) << "no drawing without a picture asked for";
  EXPECT_TRUE(frameChanges().empty());
}

TEST_F(DictationPanelTest, HidingStopsTheSweepAndTheNoInputTimer) {
  state("finalizing");
  advance(83 * 2);
  state("hidden");
  EXPECT_FALSE(waveform().sweeping());
  EXPECT_EQ(waveform().mode(), Mode::stopped);
  EXPECT_FALSE(panel.panel().isVisible());
  EXPECT_EQ(loop().activeTimerCount(), 0u);
  advance(1000);
  // The two steps made before hiding remain: hiding stops the timer but does not set the phase
  // back. A timer left running would have made twelve more steps in this second.
  EXPECT_EQ(waveform().phase(), 2);

  state("recording", 0.0);
  state("hidden");
  EXPECT_EQ(loop().activeTimerCount(), 0u);
  advance(5000);
  EXPECT_EQ(shownText(), std::nullopt);
  EXPECT_FALSE(panel.panel().isVisible());
}

TEST_F(DictationPanelTest, ReduceMotionIsReadAtEachUse) {
  reduceMotion(true);
  state("finalizing");
  EXPECT_FALSE(waveform().sweeping());
  // Uses the same weights as the recording bars with a different scale: the first bar is 0.42 × 7
  // + 7 = 9.94 and the middle one 14.
  expectBars(bars(), {9.94, 11.76, 13.3, 14, 12.74, 11.2, 9.66}, "still bars w × 7 + 7");
  // No signal follows the change, so the new heights can only come from reading the setting when a
  // bar is asked for.
  reduceMotion(false);
  expectBars(bars(), {18, 13.67, 9.33, 5, 5, 5, 5}, "drawn from the setting of the moment");

  reduceMotion(true);
  state("recording", 0.5);
  // Under Reduce Motion the level is rounded to a whole number of thirds: 0.5 × 3 = 1.5 becomes 2,
  // 0.1 × 3 = 0.3 becomes 0 and 0.17 × 3 = 0.51 becomes 1.
  EXPECT_DOUBLE_EQ(waveform().level(), 2.0 / 3) << "thirds";
  state("recording", 0.1);
  EXPECT_EQ(waveform().level(), 0);
  state("recording", 0.17);
  EXPECT_DOUBLE_EQ(waveform().level(), 1.0 / 3) << "a half third rounds away from zero";

  // A result stands at once, alone, with no delayed step.
  frameChanges();
  state("terminal", std::nullopt, "failed", "capture_failed");
  EXPECT_TRUE(state().waveformHidden());
  EXPECT_EQ(waveform().mode(), Mode::stopped);
  EXPECT_EQ(state().labelOpacity(), 1);
  EXPECT_EQ(shownText(), "!  Recording stopped");
  EXPECT_EQ(loop().activeTimerCount(), 0u);
  for (const Json& change : frameChanges()) EXPECT_FALSE(change.contains("animation")) << change.dump();
  EXPECT_EQ(frame(), (Rect{720 - 87, 32, 174, 46}));
}

TEST_F(DictationPanelTest, AWidthChangeOfAHiddenPanelIsSetAtOnceOnlyWhenItDiffers) {
  state("hidden");
  frameChanges();
  // Calls the display step directly to choose a width freely. The first hidden signal built
  // nothing, so this call creates the panel at 132 points wide, and creation is traced as a
  // different event from a frame change.
  panel.showSignal(132, "x", DictationPanelColor::label, false);
  std::vector<Json> changes = frameChanges();
  ASSERT_EQ(changes.size(), 1u) << "the same width: only the placement";
  EXPECT_FALSE(changes[0].contains("animation"));
  state("hidden");
  panel.showSignal(180, "x", DictationPanelColor::label, false);
  changes = frameChanges();
  // The new width comes first and the placement second, both while the panel is still hidden, so
  // neither has anything to animate.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0]["frame"][2], 180);
  EXPECT_FALSE(changes[0].contains("animation"));
  // Visible: animated, even to the same width.
  panel.showSignal(180, "x", DictationPanelColor::label, false);
  changes = frameChanges();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0]["animation"]["duration_s"], 0.16);
}

TEST_F(DictationPanelTest, PlacementFollowsThePointersScreenElseTheMainScreen) {
  struct Case {
    Point pointer;
    std::vector<Screen> screens;
    Rect expected;
  } cases[] = {
      {{2000, 100}, {kMain, kSecond}, {1440 + 960 - 77, -160 + 32, 154, 46}},
      {{1440, 900}, {kMain, kSecond}, {720 - 77, 32, 154, 46}},   // a corner both share: the first
      {{5000, 5000}, {kMain, kSecond}, {720 - 77, 32, 154, 46}},  // on no screen: the main one
      {{2000, 100}, {}, {720 - 77, 32, 154, 46}},                 // no screen: left where it was
  };
  for (const Case& c : cases) {
    world().setScreens({kMain});
    world().setPointer({700, 450});
    // Places the panel on the main screen alone before each case, so the case with no screens has
    // a known position to keep and no case depends on the one before.
    state("finalizing");
    world().setScreens(c.screens);
    world().setPointer(c.pointer);
    state("finalizing");
    EXPECT_EQ(frame(), c.expected) << c.pointer.x << "," << c.pointer.y;
  }
}

TEST_F(DictationPanelTest, TheMaterialTakesContrastAndTransparencyOnceWhenBuilt) {
  // The settings must change before the first signal, because that signal builds the panel and
  // fixes its material.
  contrastAndTransparency(true);
  state("recording", 0.2);
  EXPECT_TRUE(panel.material().increaseContrast);
  EXPECT_TRUE(panel.material().reduceTransparency);
  contrastAndTransparency(false);
  state("terminal", std::nullopt, "inserted");
  EXPECT_TRUE(panel.material().increaseContrast);
  EXPECT_TRUE(panel.material().reduceTransparency);
}

TEST_F(DictationPanelTest, AChangeOfTheDisplaySettingsDrawsTheSystemColoursOfTheNewAppearance) {
  state("finalizing");
  const PixelImage light = viewPanel().render(2);
  // Read after the first picture, so that any layout made for drawing it is already counted and
  // the increase below belongs to the appearance change.
  const int builds = viewPanel().buildCount();
  SimDisplayChange dark;
  dark.darkAppearance = true;
  display(dark);
  const PixelImage drawn = viewPanel().render(2);
  EXPECT_EQ(viewPanel().buildCount(), builds + 1);
  EXPECT_NE(drawn.bytes, light.bytes);
  EXPECT_FALSE(panel.material().increaseContrast) << "the material stays as it was made";
}

TEST_F(DictationPanelTest, AClickOnThePanelReachesWhatLiesBelow) {
  state("finalizing");
  Json fields = Json::object();
  const Rect at = frame();
  // Clicks the centre of the panel, where it would surely be hit if it took the mouse; the desktop
  // would then name it in the fields.
  desktop.services.panels.click({at.x + at.width / 2, at.y + at.height / 2}, fields);
  EXPECT_FALSE(fields.contains("panel")) << fields.dump();
  EXPECT_FALSE(panel.panel().isKey());
}

// The bars are drawn over the laid-out row as the waveform stands at drawing time (the gallery
// shows every phase).
TEST_F(DictationPanelTest, ThePictureShowsTheBarsOfTheMomentInTheAccentColour) {
  state("recording", 1.0);
  // Takes points and reads a picture drawn at two pixels per point. The bytes are stored blue,
  // green, red, alpha and are returned as red, green, blue, alpha.
  const auto pixelAt = [](const PixelImage& image, double x, double y) {
    const std::size_t offset = static_cast<std::size_t>(y * 2) * image.stride + static_cast<std::size_t>(x * 2) * 4;
    return std::array<int, 4>{image.bytes[offset + 2], image.bytes[offset + 1], image.bytes[offset],
                              image.bytes[offset + 3]};
  };
  // The waveform alone, centred: its bar 3 stands at x = (132 − 47) / 2 + 21 .. 24, 22 points tall.
  const PixelImage loud = viewPanel().render(2);
  EXPECT_EQ(loud.width, 264);
  EXPECT_EQ(loud.height, 92);
  // The sample is at x = 65, the middle of bar 3, and 10 points below the centre line. A bar 22
  // points tall reaches 11 points below it and covers the sample; one 4 points tall reaches only
  // 2.
  const std::array<int, 4> bar = pixelAt(loud, 42.5 + 22.5, 23 + 10);
  EXPECT_GT(bar[2], 200) << "blue accent";
  EXPECT_LT(bar[0], 100);
  state("recording", 0.0);  // 4 points tall now: 10 points below the centre is the light material
  const PixelImage quiet = viewPanel().render(2);
  EXPECT_GT(pixelAt(quiet, 42.5 + 22.5, 23 + 10)[0], 150);
  // The centre line still falls on the short bar, which shows that it shrank and did not vanish.
  EXPECT_LT(pixelAt(quiet, 42.5 + 22.5, 23)[0], 100);
  EXPECT_EQ(viewPanel().renderCount(), 2);
}

}  // namespace
}  // namespace zorvat
