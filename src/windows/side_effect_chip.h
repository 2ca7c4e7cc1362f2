#pragma once
// The capsule at the end of a plan step that says what running the step does: "Reads",
// "Undoable", "No undo", or the host's code itself when it is none of the three. It keeps its ideal
// size, so the step's label beside it gives way instead.

#include <string>
#include <string_view>

#include "ui/color.h"
#include "ui/view.h"

namespace zorvat {

// The chip's text: "read", "reversible" and "no_undo" compared exactly (case and blanks count).
std::string sideEffectChipLabel(std::string_view sideEffect);

View SideEffectChip(std::string_view sideEffect, Appearance colorScheme);

}  // namespace zorvat
