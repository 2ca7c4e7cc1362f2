#include "shell/tavro_cursor_trigger.h"

#include "wire/not_built.h"

namespace zorvat {

// The gate, the screenshot, the time-limited conversation capture and the event arrive with the
// observation readers; until then every trigger says so.
void TavroCursorTrigger::handleTrigger(Point) { reportNotBuilt(events_, "EventTap.handleTrigger"); }

}  // namespace zorvat
