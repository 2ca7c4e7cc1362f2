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

}  // namespace zorvat
