#pragma once
// The screen action dock's card: a header (mark, title, application, scope chip, close button), a
// body for the phase (a status line, the candidate rows, the empty state, or the inline editor
// while the state is editing) and the phase's footer, on the glass card, 544 points wide with its
// transparent margin. A pure function of the state: controls call the controller's actions.

#include <string>
#include <string_view>

#include "ui/color.h"
#include "ui/view.h"
#include "windows/screen_action_dock_state.h"
#include "wire/overlay_command_items.h"

namespace zorvat {

// The card's width with its margin, the width of the dock's panel.
inline constexpr double kScreenActionDockWidth = 544;
// The tallest the dock's panel grows; a taller card is cut above its footer and its long texts
// scroll.
inline constexpr double kScreenActionDockMaxHeight = 620;

View ScreenActionDockView(const ScreenActionDockState& state, const ScreenActionDockActions& actions,
                          Appearance appearance, bool reduceTransparency);

// The header's title in a phase, also while the editor is open.
std::string_view screenActionDockTitle(ScreenActionDockPhase phase);

// The three chips of a candidate.
std::string effectChipText(std::string_view effectClass);
std::string timeChipText(std::string_view estimatedTimeClass);
std::string costChipText(std::string_view estimatedCostClass);

}  // namespace zorvat
