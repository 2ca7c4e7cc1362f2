#pragma once
// The three switches the host's configuration sets and the trigger flows read: visual drafts for
// Tavro Cursor in any application, the accessibility workspace observation, and visual screen-task
// capture (screenshots and local OCR). All off until the first configuration. Main thread only.

namespace zorvat {

struct CaptureSwitches {
  bool visualDraft = false;
  bool workspaceObservation = false;
  bool workspaceVisualObservation = false;
};

// The switches of the current overlay process, by the names the trigger flows use.
namespace VisualDraftCapture {
bool enabled();
}  // namespace VisualDraftCapture
namespace WorkspaceObservationCapture {
bool enabled();
}  // namespace WorkspaceObservationCapture
namespace WorkspaceVisualObservationCapture {
bool enabled();
}  // namespace WorkspaceVisualObservationCapture

}  // namespace zorvat
