/*
 * Holds what the overlay's faces draw and the rules for picking and approving a review candidate.
 * Setters store a value and then notify, so observers read the new one. The live edit sits in
 * editedText_, while editBuffers_ keeps a text per candidate and catches up when the selection
 * changes. An approval is computed from the live edit, not from the buffers.
 */
#include "overlay/overlay_state.h"

#include <utility>

#include "base/unicode.h"

namespace zorvat {

void OverlayState::setKind(Kind kind) {
  kind_ = std::move(kind);
  notifyChanged();
}

void OverlayState::setIsAction(bool isAction) {
  isAction_ = isAction;
  notifyChanged();
}

void OverlayState::setSelectedCandidateId(std::optional<std::string> candidateId) {
  selectedCandidateId_ = std::move(candidateId);
  notifyChanged();
}

void OverlayState::setEditedText(std::string text) {
  editedText_ = std::move(text);
  notifyChanged();
}

void OverlayState::setEditBuffer(const std::string& candidateId, std::string text) {
  editBuffers_[candidateId] = std::move(text);
  notifyChanged();
}

void OverlayState::setIsEditing(bool isEditing) {
  isEditing_ = isEditing;
  notifyChanged();
}

void OverlayState::setBusy(bool busy) {
  busy_ = busy;
  notifyChanged();
}

void OverlayState::setApprovedPastePending(bool pending) {
  approvedPastePending_ = pending;
  notifyChanged();
}

void OverlayState::setApprovalRefusal(std::optional<std::string> reason) {
  approvalRefusal_ = std::move(reason);
  notifyChanged();
}

void OverlayState::setApprovalUnavailable(bool unavailable) {
  approvalUnavailable_ = unavailable;
  notifyChanged();
}

// The pointer leads into kind_, so it must not be kept across a setKind.
const DraftReview* OverlayState::review() const {
  const auto* review = std::get_if<Kind::Review>(&kind_.value);
  return review != nullptr ? &review->review : nullptr;
}

void OverlayState::resetReviewUI() {
  // The fields are assigned directly, not through their setters, so observers get one notification
  // and never see a half-cleared card.
  selectedCandidateId_.reset();
  editedText_.clear();
  editBuffers_.clear();
  isEditing_ = false;
  busy_ = false;
  approvedPastePending_ = false;
  approvalRefusal_.reset();
  notifyChanged();
}

bool OverlayState::selectReviewCandidate(const std::string& candidateId, const DraftReview& review) {
  if (busy_ || approvedPastePending_) {
    return false;
  }
  const DraftReviewCandidate* candidate = findCandidate(review, candidateId);
  if (candidate == nullptr) {
    return false;
  }
  // Saving comes before the lookup below. With A edited from "Hi" to "Hi!", selecting B stores
  // "Hi!" under A, and returning to A loads it. Selecting A again also keeps the live edit, which
  // an older buffer would otherwise replace.
  if (selectedCandidateId_) {
    editBuffers_[*selectedCandidateId_] = editedText_;
  }
  selectedCandidateId_ = candidate->candidateId;
  const auto buffer = editBuffers_.find(candidate->candidateId);
  editedText_ = buffer != editBuffers_.end() ? buffer->second : candidate->text;
  editBuffers_[candidate->candidateId] = editedText_;
  isEditing_ = false;
  notifyChanged();
  return true;
}

std::optional<DraftReviewApproval> OverlayState::approval(const DraftReview& review) const {
  if (busy_ || approvedPastePending_) {
    return std::nullopt;
  }
  const DraftReviewCandidate* candidate = findCandidate(review, selectedCandidateId_);
  if (candidate == nullptr) {
    return std::nullopt;
  }
  const std::string_view trimmed = trimBlank(editedText_, BlankSet::host);
  // Counted after trimming: 400 characters between two spaces pass, 401 do not, and a text of
  // blanks alone counts 0.
  const std::size_t clusters = graphemeCount(trimmed);
  if (clusters == 0 || clusters > kApprovedReplyMaxClusters) {
    return std::nullopt;
  }
  return DraftReviewApproval{candidate->candidateId, std::string(trimmed)};
}

const DraftReviewCandidate* findCandidate(const DraftReview& review, const std::optional<std::string>& candidateId) {
  if (!candidateId) {
    return nullptr;
  }
  // The first match wins if ids repeat. The result points into the caller's review and lives no
  // longer than it.
  for (const DraftReviewCandidate& candidate : review.candidates) {
    if (candidate.candidateId == *candidateId) {
      return &candidate;
    }
  }
  return nullptr;
}

}  // namespace zorvat
