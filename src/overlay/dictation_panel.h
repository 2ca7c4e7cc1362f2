#pragma once
// The small status capsule at the bottom centre of the screen that follows a voice-input session.
// Main thread only.

#include <optional>
#include <string>

#include "wire/event_sink.h"

namespace zorvat {

// The system colours the panel's status text is drawn in.
enum class DictationPanelColor { label, secondaryLabel, controlAccent, red };

class DictationPanel {
 public:
  explicit DictationPanel(EventSink& events) : events_(events) {}
  DictationPanel(const DictationPanel&) = delete;
  DictationPanel& operator=(const DictationPanel&) = delete;

  // The validated values of the host's "dictation_state".
  void update(const std::string& state, const std::optional<std::string>& outcome,
              const std::optional<std::string>& failureReason, const std::optional<std::string>& partialText,
              std::optional<double> audioLevel);
  // A status text at a panel width in points, with the sweeping waveform when finalizing.
  void showSignal(double width, const std::string& text, DictationPanelColor color, bool finalizing);
  void hide();

 private:
  EventSink& events_;
};

}  // namespace zorvat
