#pragma once
// The one-line result the dictation panel ends a voice session with: which text, at which panel
// width and in which colour, chosen by the host's outcome and, for the other outcomes, its failure
// reason.

#include <optional>
#include <string>

namespace zorvat {

// The system colours the panel's status text is drawn in.
enum class DictationPanelColor { label, secondaryLabel, controlAccent, red };

struct DictationResult {
  std::string text;  // a symbol, two spaces, the words
  double width = 0;  // of the panel, in points
  DictationPanelColor color = DictationPanelColor::label;
  bool operator==(const DictationResult&) const = default;
};

DictationResult dictationResult(const std::optional<std::string>& outcome,
                                const std::optional<std::string>& failureReason);

}  // namespace zorvat
