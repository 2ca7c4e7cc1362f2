#pragma once
// How the progress heads-up panel reads one stage of a running task: which states count as ended
// or active, which stage waits for the user's review, and how its unbounded progress number is
// shown.

#include <string>

#include "wire/overlay_command_items.h"

namespace zorvat {

// "succeeded" or "failed".
bool isTerminalStage(const FlowProgressItem& item);
// "running" or "awaiting".
bool isActiveStage(const FlowProgressItem& item);
// An "awaiting" stage whose title contains "click to review", ignoring case.
bool isReviewableStage(const FlowProgressItem& item);
// A "running" stage that reports a progress number: it shows a percentage and a bar.
bool showsProgress(const FlowProgressItem& item);

// 0 at or below 0 (and for a number that is not one), 1 above 1, else the number itself.
double clampedProgress(double progress);
// The clamped progress in whole percent, the fraction dropped: 0.999 is 99, 0.29 is 29.
int progressPercent(double progress);
// "42%", as the row shows it.
std::string percentText(double progress);
// "42 percent", as a bar tells accessibility.
std::string percentAccessibilityValue(double progress);

}  // namespace zorvat
