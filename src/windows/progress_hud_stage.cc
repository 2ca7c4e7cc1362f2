/*
 * Classifies stages and turns progress fractions into percentages. Both texts go through one
 * clamped conversion, so the visible percentage and the spoken one agree.
 */
#include "windows/progress_hud_stage.h"

#include <cmath>

#include "base/unicode.h"

namespace zorvat {

namespace {

constexpr std::string_view kReviewMarker = "click to review";

}  // namespace

bool isTerminalStage(const FlowProgressItem& item) {
  return item.state == FlowProgressState::kSucceeded || item.state == FlowProgressState::kFailed;
}

bool isActiveStage(const FlowProgressItem& item) {
  return item.state == FlowProgressState::kRunning || item.state == FlowProgressState::kAwaiting;
}

bool isReviewableStage(const FlowProgressItem& item) {
  // The title's wording decides this, in any letter case; an awaiting stage without the phrase is
  // not reviewable.
  return item.state == FlowProgressState::kAwaiting && caseFoldContains(item.title, kReviewMarker);
}

bool showsProgress(const FlowProgressItem& item) {
  return item.state == FlowProgressState::kRunning && item.progress.has_value();
}

double clampedProgress(double progress) {
  if (!(progress > 0)) return 0;  // also a NaN
  return progress > 1 ? 1 : progress;
}

// Rounds down, so 0.999 gives 99 and 100 is kept for finished work. Clamping first keeps the cast
// to int defined for NaN and infinite input.
int progressPercent(double progress) {
  // The epsilon keeps a value such as 0.29, stored as 0.28999..., at 29 once multiplied.
  return static_cast<int>(std::floor(clampedProgress(progress) * 100 + 1e-9));
}

std::string percentText(double progress) { return std::to_string(progressPercent(progress)) + "%"; }

std::string percentAccessibilityValue(double progress) {
  return std::to_string(progressPercent(progress)) + " percent";
}

}  // namespace zorvat
