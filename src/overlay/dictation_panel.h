#pragma once
// The small status capsule at the bottom centre of the screen that follows a voice-input session:
// a live level waveform while recording (with "No input yet" when nothing is heard for 2.5 s),
// "Polishing" with a sweeping waveform while the host finalises the transcript, and a one-line
// result. It floats above other applications and never takes the mouse or the keyboard.
//
// This controller writes what the row shows into its state (dictation_panel_state.h), which the
// view reads; the waveform's bars follow the level or the sweep on their own. The panel is built
// when it is first shown (hiding it before that builds nothing), so the
// Increase Contrast and Reduce Transparency settings its material takes are those of that moment.
// Every change of state raises a version, and a delayed step (the no-input check, the result's
// fade) acts only while the version it was armed under is current. Width changes are animated
// unless Reduce Motion is on; the frame takes its target at once. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "overlay/dictation_panel_state.h"
#include "overlay/dictation_panel_view.h"
#include "overlay/dictation_result.h"
#include "overlay/dictation_waveform_view.h"
#include "platform/one_shot_timer.h"
#include "platform/owned_tasks.h"
#include "platform/panel_host.h"
#include "ui/hosted_view_panel.h"
#include "ui/panel_services.h"
#include "ui/view_panel.h"

namespace zorvat {

class DictationPanel {
 public:
  static constexpr double kHeight = 46;
  static constexpr double kRecordingWidth = 132;
  static constexpr double kNoInputWidth = 166;
  // The finalizing signal: the voice stop shows it, as the host's "finalizing" state does.
  static constexpr double kFinalizingWidth = 154;
  static constexpr std::string_view kFinalizingText = "Polishing";
  static constexpr double kHeardLevel = 0.035;
  static constexpr std::int64_t kNoInputMillis = 2500;
  static constexpr std::int64_t kResultFadeDelayMillis = 120;
  static constexpr double kResultFadeSeconds = 0.14;
  static constexpr double kWidthAnimationSeconds = 0.16;
  static constexpr double kBottomMargin = 32;

  explicit DictationPanel(PanelServices services);
  ~DictationPanel();
  DictationPanel(const DictationPanel&) = delete;
  DictationPanel& operator=(const DictationPanel&) = delete;

  // The validated values of the host's "dictation_state"; the partial text is not shown.
  void update(const std::string& state, const std::optional<std::string>& outcome,
              const std::optional<std::string>& failureReason, const std::optional<std::string>& partialText,
              std::optional<double> audioLevel);
  // The listening state at the current input level.
  void showRecording(double level);
  // A status text at a panel width in points, with the sweeping waveform when finalizing.
  void showSignal(double width, const std::string& text, DictationPanelColor color, bool finalizing);
  // The terminal result of a session.
  void showResult(const std::optional<std::string>& outcome, const std::optional<std::string>& failureReason);
  // Stops the waveform and the timers and orders the panel out.
  void hide();

  // What tests and the gallery read.
  bool isBuilt() const { return built_ != nullptr; }
  bool listening() const { return listening_; }
  bool heardInput() const { return heardInput_; }
  std::uint64_t transitionVersion() const { return transitionVersion_; }
  const DictationPanelState& state() const { return state_; }
  // The panel's parts, built first if they are not yet.
  Panel& panel();
  DictationWaveformView& waveform();
  // The settings the material was made with.
  DictationPanelMaterial material();
  // The view the panel hosts, once the panel is built.
  ViewPanel* viewPanel();

 private:
  struct Built;

  Built& built();
  // The drawing changed: the built panel draws it again before it is next seen.
  void redraw();
  void animateWidth(double width);
  void positionBottomCenter();
  void armNoInputCheck();
  void showNoInputHint();
  void fadeInResult(std::uint64_t version);
  bool reduceMotion() { return services_.displayPreferences.current().reduceMotion; }

  PanelServices services_;
  DictationPanelState state_;
  std::unique_ptr<Built> built_;
  OneShotTimer noInputTimer_{services_.loop};
  bool listening_ = false;
  bool heardInput_ = false;
  std::uint64_t transitionVersion_ = 0;
  OwnedTasks tasks_{services_.loop};
};

}  // namespace zorvat
