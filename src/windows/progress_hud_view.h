#pragma once
// What the progress heads-up panel draws from its model: a collapsed chip 140 points wide (brand
// mark, summary bar, expand control) or an expanded card (brand mark, status title, pin, collapse
// and close controls, up to four stage rows and a line counting the stages left out), in the
// panel's top-right corner. The user's clicks go to the controller's callbacks. Also the pure rules
// that sum a stage list up: its status title, its summary progress and which stages get a row.

#include <functional>
#include <string>
#include <vector>

#include "ui/color.h"
#include "ui/view.h"
#include "windows/progress_hud_model.h"

namespace zorvat {

struct ProgressHudCallbacks {
  std::function<void()> onTogglePin;
  std::function<void()> onToggleCollapse;
  std::function<void()> onDismiss;
  std::function<void(const std::string& id)> onDismissItem;
  std::function<void()> onOpen;
};

struct ProgressHudView {
  static constexpr double collapsedChipWidth = 140;
  // The expanded card fills its panel, which the controller keeps this wide while expanded.
  static constexpr double kExpandedCardWidth = 390;

  // The view of `model` in an appearance, with the glass drawn opaque when transparency is reduced.
  static View body(const ProgressHudModel& model, const ProgressHudCallbacks& callbacks, Appearance appearance,
                   bool reduceTransparency);

  // "Failed", "Ready", "Running", "Queued" or "Done", by the first rule the stages meet.
  static std::string statusTitle(const std::vector<FlowProgressItem>& items);
  // From 0 to 1: the first running stage decides, else a reviewable one, an awaiting one, an
  // unfinished one; no stage at all counts as done.
  static double summaryProgress(const std::vector<FlowProgressItem>& items);
  // The first `visibleCap` stages, the first reviewable stage of the whole list put in the last
  // place when it is not among them.
  static std::vector<FlowProgressItem> visibleItems(const std::vector<FlowProgressItem>& items, int visibleCap);
  // The stages that get no row.
  static int hiddenCount(const std::vector<FlowProgressItem>& items, int visibleCap);
};

}  // namespace zorvat
