#include "overlay/overlay_panel.h"

#include "wire/not_built.h"

namespace zorvat {
namespace {

constexpr const char* kHostHide = "host_hide";

}  // namespace

// The bubble, pills, review card and their views arrive with the cursor overlay; the record of
// which request is served is kept already, so the host's hides and stale messages are judged now.

void OverlayPanel::showThinking(Point, const std::string& requestId, bool) {
  machine_.apply(PanelInput{PanelInput::Show{requestId}});
  reportNotBuilt(events_, "OverlayPanel.showThinking");
}

void OverlayPanel::showCandidates(const std::string& requestId, const std::vector<std::string>& candidates,
                                  const DraftReview*) {
  machine_.apply(PanelInput{PanelInput::Done{requestId, candidates}});
  reportNotBuilt(events_, "OverlayPanel.showCandidates");
}

void OverlayPanel::commitReview(const std::string&, const std::string&, const std::string&, const std::string&,
                                const std::string&) {
  reportNotBuilt(events_, "OverlayPanel.commitReview");
}

void OverlayPanel::draftErrored(const std::string& requestId, const std::string&, const std::string&) {
  machine_.apply(PanelInput{PanelInput::Error{requestId}});
  reportNotBuilt(events_, "OverlayPanel.draftErrored");
}

void OverlayPanel::synthesizeSelectFirstCandidate() {
  reportNotBuilt(events_, "OverlayPanel.synthesizeSelectFirstCandidate");
}

void OverlayPanel::dismiss(const std::string& reason) {
  machine_.apply(PanelInput{PanelInput::Reset{}});
  renderDismiss(reason);
}

void OverlayPanel::hideIfServing(const std::optional<std::string>& requestId) {
  if (machine_.apply(PanelInput{PanelInput::Hide{requestId}}) == PanelEffect::apply) renderDismiss(kHostHide);
}

// Never visible yet, so there is no dismissal to report.
void OverlayPanel::renderDismiss(const std::string&) {}

}  // namespace zorvat
