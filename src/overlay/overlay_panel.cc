#include "overlay/overlay_panel.h"

#include "wire/not_built.h"

namespace zorvat {

// The bubble, pills, review card and their views arrive with the cursor overlay.

void OverlayPanel::showThinking(Point, const std::string&, bool) { reportNotBuilt(events_, "OverlayPanel.showThinking"); }

void OverlayPanel::showCandidates(const std::string&, const std::vector<std::string>&, const DraftReview*) {
  reportNotBuilt(events_, "OverlayPanel.showCandidates");
}

void OverlayPanel::commitReview(const std::string&, const std::string&, const std::string&, const std::string&,
                                const std::string&) {
  reportNotBuilt(events_, "OverlayPanel.commitReview");
}

void OverlayPanel::draftErrored(const std::string&, const std::string&, const std::string&) {
  reportNotBuilt(events_, "OverlayPanel.draftErrored");
}

// Never visible yet, so there is no dismissal to report.
void OverlayPanel::renderDismiss(const std::string&) {}

void OverlayPanel::synthesizeSelectFirstCandidate() {
  reportNotBuilt(events_, "OverlayPanel.synthesizeSelectFirstCandidate");
}

}  // namespace zorvat
