/*
 * Answers each question from the current overlay process's switches at the moment of the call,
 * keeping no copy, so a change shows at once.
 */
#include "shell/capture_switches.h"

#include "shell/overlay_process.h"

namespace zorvat {

bool VisualDraftCapture::enabled() { return OverlayProcess::current().captureSwitches().visualDraft; }
bool WorkspaceObservationCapture::enabled() {
  return OverlayProcess::current().captureSwitches().workspaceObservation;
}
bool WorkspaceVisualObservationCapture::enabled() {
  return OverlayProcess::current().captureSwitches().workspaceVisualObservation;
}

}  // namespace zorvat
