/*
 * Drives the dictation capsule through recording, finalizing, result and hidden. Each entry point
 * writes the row into the state, sets the waveform's mode, moves the panel and orders it in front
 * or out. Entering a new state raises transitionVersion_, which turns steps still waiting from the
 * previous state into no-ops. Width is set before position, because centring reads the width back
 * from the panel's frame.
 */
#include "overlay/dictation_panel.h"

#include <vector>

#include "platform/rect_geometry.h"
#include "platform/screens.h"
#include "wire/overlay_command.h"

namespace zorvat {

namespace {

using State = OverlayCommand::DictationState;

constexpr std::string_view kPanelName = "dictation";
constexpr std::string_view kNoInputText = "No input yet";
// The low, still waveform a result shows until the text fades in.
constexpr double kResultWaveformLevel = 0.12;

PanelStyle panelStyle() {
  PanelStyle style;
  style.level = PanelLevel::kFloating;
  style.hasShadow = true;
  style.canBecomeKey = false;
  style.ignoresMouse = true;
  return style;
}

}  // namespace

// The parts that exist only once the panel has been needed. The callbacks capture this object's
// address and the owner's, so it must stay where it was made, which the owner's unique_ptr
// ensures. The hosted panel's callbacks read the waveform and the material, so both are declared
// before it.
struct DictationPanel::Built {
  Built(DictationPanel& owner, const PanelServices& services)
      : waveform(services.loop, services.displayPreferences, [&owner] { owner.redraw(); }),
        material(takeMaterial(services.displayPreferences)),
        hosted(
            services, std::string(kPanelName), Rect{0, 0, kRecordingWidth, kHeight}, panelStyle(),
            [&owner, this](Appearance appearance) { return DictationPanelView(owner.state_, material, appearance); },
            owner.state_, viewOptions()) {}

  // Taken once: the material keeps the settings it was made with.
  static DictationPanelMaterial takeMaterial(DisplayPreferencesPort& display) {
    const DisplayPreferences now = display.current();
    return {now.increaseContrast, now.reduceTransparency};
  }

  ViewPanelOptions viewOptions() {
    ViewPanelOptions options;
    options.drawOver = [this](PixelImage& image, double scale, const PlacedView& row, Appearance appearance) {
      drawDictationWaveform(waveform, image, scale, row, appearance);
    };
    return options;
  }

  DictationWaveformView waveform;
  DictationPanelMaterial material;
  HostedViewPanel hosted;  // last: the waveform it draws over outlives it
};

DictationPanel::DictationPanel(PanelServices services) : services_(services) {}

DictationPanel::~DictationPanel() = default;

DictationPanel::Built& DictationPanel::built() {
  if (!built_) built_ = std::make_unique<Built>(*this, services_);
  return *built_;
}

Panel& DictationPanel::panel() { return built().hosted.panel(); }
DictationPanelMaterial DictationPanel::material() { return built().material; }
DictationWaveformView& DictationPanel::waveform() { return built().waveform; }
ViewPanel* DictationPanel::viewPanel() { return built_ ? &built_->hosted.view() : nullptr; }

// Before the panel is built there is nothing to draw; built_ is also still null while Built is
// being constructed.
void DictationPanel::redraw() {
  if (built_) built_->hosted.panel().setNeedsDisplay();
}

// A recording without a level counts as silence. A state that is none of the three known ones
// hides the panel.
void DictationPanel::update(const std::string& state, const std::optional<std::string>& outcome,
                            const std::optional<std::string>& failureReason, const std::optional<std::string>&,
                            std::optional<double> audioLevel) {
  if (state == State::kRecording) {
    showRecording(audioLevel.value_or(0));
  } else if (state == State::kFinalizing) {
    showSignal(kFinalizingWidth, std::string(kFinalizingText), DictationPanelColor::label, true);
  } else if (state == State::kTerminal) {
    showResult(outcome, failureReason);
  } else {
    hide();
  }
}

void DictationPanel::showRecording(double level) {
  Built& parts = built();
  // Called for each level of a recording; listening_ tells the first call from the rest, and the
  // other states clear it, so the next recording starts afresh.
  if (!listening_) {
    // The first level of a recording; later ones leave the no-input check running.
    listening_ = true;
    heardInput_ = false;
    // Raised before the check is armed, since armNoInputCheck() captures the version that stands
    // at that moment.
    ++transitionVersion_;
    // A result replaced before its fade leaves the opacity at 0, which would make the no-input
    // hint invisible.
    state_.setLabelOpacity(1);
    state_.setLabelHidden(true);
    animateWidth(kRecordingWidth);
    armNoInputCheck();
  }
  // A level of exactly 0.035 counts as heard. From then on heardInput_ stays true, so a later
  // silence in the same recording brings no hint. A hint already showing is taken away and the
  // width goes back from 166 to 132.
  if (level >= kHeardLevel) {
    heardInput_ = true;
    noInputTimer_.cancel();
    state_.setLabelHidden(true);
    animateWidth(kRecordingWidth);
  }
  state_.setWaveformHidden(false);
  parts.waveform.setListening(level);
  positionBottomCenter();
  parts.hosted.panel().orderFrontRegardless();
}

void DictationPanel::showSignal(double width, const std::string& text, DictationPanelColor color, bool finalizing) {
  Built& parts = built();
  listening_ = false;
  noInputTimer_.cancel();
  ++transitionVersion_;
  animateWidth(width);
  state_.setLabel(text, color);
  state_.setLabelHidden(false);
  state_.setWaveformHidden(false);
  // Without finalizing the bars keep the mode they already had.
  if (finalizing) parts.waveform.setFinalizing();
  positionBottomCenter();
  parts.hosted.panel().orderFrontRegardless();
}

// Shows the result in two steps: first the new width with a low waveform and a transparent label,
// then, 120 ms later, the label fading in over 0.14 s as the waveform leaves the row. With Reduce
// Motion both steps happen in this call.
void DictationPanel::showResult(const std::optional<std::string>& outcome,
                                const std::optional<std::string>& failureReason) {
  Built& parts = built();
  listening_ = false;
  noInputTimer_.cancel();
  // Kept for the delayed fade, which is not cancelled when another state arrives but finds its
  // version out of date.
  const std::uint64_t version = ++transitionVersion_;
  const DictationResult result = dictationResult(outcome, failureReason);
  animateWidth(result.width);
  parts.waveform.stopAt(DictationWaveformView::Mode::listening, kResultWaveformLevel);
  state_.setWaveformHidden(false);
  state_.setLabel(result.text, result.color);
  state_.setLabelOpacity(0);
  state_.setLabelHidden(false);
  positionBottomCenter();
  parts.hosted.panel().orderFrontRegardless();
  if (reduceMotion()) {
    // Without motion the text stands at once, alone.
    parts.waveform.stopAt(DictationWaveformView::Mode::stopped, 0);
    state_.setWaveformHidden(true);
    state_.setLabelOpacity(1);
    positionBottomCenter();
    return;
  }
  tasks_.after(kResultFadeDelayMillis, [this, version] { fadeInResult(version); });
}

void DictationPanel::fadeInResult(std::uint64_t version) {
  if (version != transitionVersion_) return;  // a newer state came first
  Built& parts = built();
  parts.waveform.stopAt(DictationWaveformView::Mode::stopped, 0);
  state_.setWaveformHidden(true);
  state_.setLabelOpacity(1, PanelAnimation{kResultFadeSeconds});
  // Places the panel again, since the pointer may have moved to another screen during the delay.
  positionBottomCenter();
}

void DictationPanel::hide() {
  listening_ = false;
  noInputTimer_.cancel();
  // Raised even when no panel is built, so a step armed earlier cannot act after hiding.
  ++transitionVersion_;
  // A panel never shown has nothing to hide, and building it would load the fonts for nothing.
  if (!built_) return;
  built_->waveform.stopAt(DictationWaveformView::Mode::stopped, 0);
  built_->hosted.panel().orderOut();
}

void DictationPanel::armNoInputCheck() {
  const std::uint64_t version = transitionVersion_;
  noInputTimer_.arm(kNoInputMillis, [this, version] {
    // The check itself runs as a task of its own, as the platform's timer hands it over.
    tasks_.post([this, version] {
      // The state can change between the timer firing and this task running, so the conditions are
      // tested here. Hearing input does not raise the version, which is why heardInput_ is tested
      // too.
      if (version == transitionVersion_ && listening_ && !heardInput_) showNoInputHint();
    });
  });
}

// Adds the hint beside the live waveform. The version stays as it is, because the recording goes
// on.
void DictationPanel::showNoInputHint() {
  state_.setLabel(std::string(kNoInputText), DictationPanelColor::secondaryLabel);
  state_.setLabelOpacity(1);
  state_.setLabelHidden(false);
  animateWidth(kNoInputWidth);
  positionBottomCenter();
}

// Changes only the width and keeps the origin, so callers follow it with positionBottomCenter().
void DictationPanel::animateWidth(double width) {
  Panel& panel = built().hosted.panel();
  const Rect frame = panel.frame();
  const Rect target{frame.x, frame.y, width, kHeight};
  // A hidden panel takes its width at once, as nobody would see the animation.
  if (!reduceMotion() && panel.isVisible()) {
    panel.setFrame(target, PanelAnimation{kWidthAnimationSeconds, PanelAnimation::Curve::kEaseOut});
  } else if (width != frame.width) {
    panel.setFrame(target);
  }
}

// Centres the panel on the screen that holds the pointer, using the visible frame. For a visible
// frame from x 0 with width 1440, a 154-point panel gets x = 720 - 77 = 643.
void DictationPanel::positionBottomCenter() {
  const std::optional<Screen> screen = screenHolding(services_.screens, services_.screens.pointerLocation());
  // With no screen under the pointer the panel stays where it is.
  if (!screen) return;
  const Rect visible = standardizedRect(screen->visibleFrame);
  Panel& panel = built().hosted.panel();
  const Rect frame = panel.frame();
  const double x = visible.x + visible.width / 2 - frame.width / 2;
  panel.setFrame({x, visible.y + kBottomMargin, frame.width, frame.height});
}

}  // namespace zorvat
