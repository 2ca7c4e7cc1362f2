#pragma once
// The cursor overlay: one controller beside the mouse pointer for one Tavro Cursor or Tavro Action
// request (thinking bubble, reply pills or review card, error bubble), and the record of which
// request it serves. Callers state what they want (open, show, dismiss, hide if serving); the
// record and the panel stay the controller's own. Main thread only.

#include <optional>
#include <string>
#include <vector>

#include "overlay/panel_state_machine.h"
#include "platform/geometry.h"
#include "wire/event_sink.h"

namespace zorvat {

struct DraftReview;

class OverlayPanel {
 public:
  explicit OverlayPanel(EventSink& events) : events_(events) {}
  OverlayPanel(const OverlayPanel&) = delete;
  OverlayPanel& operator=(const OverlayPanel&) = delete;

  // Opens the overlay for a new request at the point (screen points, origin at the top-left of the
  // main screen, y growing downwards); action is true for Tavro Action requests.
  void showThinking(Point at, const std::string& requestId, bool action);
  // The host's one to three candidates, with an optional review cycle, for the active request.
  void showCandidates(const std::string& requestId, const std::vector<std::string>& candidates,
                      const DraftReview* review);
  // The host's confirmation of an approved review reply.
  void commitReview(const std::string& requestId, const std::string& cycleId, const std::string& candidateId,
                    const std::string& finalText, const std::string& pasteToken);
  // The host's generation error for the active request.
  void draftErrored(const std::string& requestId, const std::string& errorCode, const std::string& message);
  // A choice of the first candidate made by the host.
  void synthesizeSelectFirstCandidate();

  // Closes the overlay whatever request it serves; reports the dismissal only if it was visible.
  void dismiss(const std::string& reason);
  // The host's hide: closes the overlay (reason "host_hide") only while it serves requestId; a hide
  // without an id closes nothing.
  void hideIfServing(const std::optional<std::string>& requestId);

  // Which request the overlay serves.
  const PanelState& state() const { return machine_.state(); }

 private:
  // Closes the panel once the record is hidden.
  void renderDismiss(const std::string& reason);

  EventSink& events_;
  PanelStateMachine machine_;
};

}  // namespace zorvat
