#include "shell/tavro_action_trigger.h"

#include "wire/not_built.h"

namespace zorvat {

// The gate, the paste-destination snapshot, the screenshot and the event arrive with the
// observation readers; until then every trigger says so.
void TavroActionTrigger::handleActionTrigger(Point) { reportNotBuilt(events_, "EventTap.handleActionTrigger"); }

}  // namespace zorvat
