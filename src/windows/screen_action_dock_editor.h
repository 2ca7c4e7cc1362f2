#pragma once
// The dock's inline editor, shown in place of the card's body while the state is editing: a task
// of the user's own ("Tell Zorvat what to do", "Find tasks") or a candidate's new wording ("Edit
// this task", "Save task"). The box shows the state's text, the end of it when it runs past the
// box; the dock's key monitor does the typing. A validation message stands under the box.

#include "ui/view.h"
#include "windows/screen_action_dock_colors.h"
#include "windows/screen_action_dock_state.h"

namespace zorvat {

// Height of the text box without its padding: the editor takes it whatever its text.
inline constexpr double kScreenActionDockEditorHeight = 90;

View ScreenActionDockEditor(const ScreenActionDockState& state, const ScreenActionDockActions& actions,
                            const ScreenActionDockColors& colors);

}  // namespace zorvat
