/*
 * Turns a clear colour view into a window's drag area.
 */
#include "windows/window_drag_handle.h"

namespace zorvat {

View WindowDragHandle() { return ColorView(Color::clear()).windowDragArea(); }

}  // namespace zorvat
