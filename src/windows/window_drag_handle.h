#pragma once
// An invisible view that fills its frame and turns a mouse-down on it into a drag of the window
// that shows it. Laid behind a card, it takes only the clicks that nothing in front took.

#include "ui/view.h"

namespace zorvat {

View WindowDragHandle();

}  // namespace zorvat
