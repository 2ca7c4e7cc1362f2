#pragma once
// The progress-panel-only evidence mode: a restricted way of running in which the host can drive
// nothing but the progress heads-up panel and the shutdown.

#include "wire/overlay_command.h"

namespace zorvat {

class OverlayProcess;

namespace HudEvidenceMode {
// True exactly for flow progress, the synthesised progress open and shutdown.
bool allows(const OverlayCommand& command);
}  // namespace HudEvidenceMode

// The command handler of the evidence mode, in place of dispatchHostCommand. Main thread.
void handleEvidenceModeCommand(OverlayProcess& process, const OverlayCommand& command);

}  // namespace zorvat
