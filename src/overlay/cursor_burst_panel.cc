#include "overlay/cursor_burst_panel.h"

namespace zorvat {

// Nothing is ever shown until the panel's views are built, so there is nothing to tear down.
void CursorBurstPanel::teardown() {}

}  // namespace zorvat
