#pragma once
// The cursor overlay: one controller beside the mouse pointer for one Tavro Cursor or Tavro Action
// request (thinking bubble, reply pills or review card, error bubble), and the record of which
// request it serves. Main thread only.

#include <string>
#include <vector>

#include "base/current_instance.h"
#include "overlay/panel_state_machine.h"
#include "platform/geometry.h"
#include "wire/event_sink.h"

namespace zorvat {

struct DraftReview;

class OverlayPanel : public CurrentInstance<OverlayPanel> {
 public:
  explicit OverlayPanel(EventSink& events) : events_(events) {}

  // The one of the current overlay process.
  static OverlayPanel& shared() { return current(); }

  PanelStateMachine machine;

  // Opens the overlay for a new request at the point (screen points, origin at the top-left of the
  // main screen, y growing downwards); action is true for Tavro Action requests.
  void showThinking(Point at, const std::string& requestId, bool action);
  // The host's one to three candidates, with an optional review cycle, for the active request.
  void showCandidates(const std::string& requestId, const std::vector<std::string>& candidates,
                      const DraftReview* review);
  // The host's confirmation of an approved review reply.
  void commitReview(const std::string& requestId, const std::string& cycleId, const std::string& candidateId,
                    const std::string& finalText, const std::string& pasteToken);
  void draftErrored(const std::string& requestId, const std::string& errorCode, const std::string& message);
  // Closes the overlay and, if it was visible, reports the dismissal. Callers set machine.state to
  // hidden first.
  void renderDismiss(const std::string& reason);
  // A choice of the first candidate made by the host.
  void synthesizeSelectFirstCandidate();

 private:
  EventSink& events_;
};

}  // namespace zorvat
