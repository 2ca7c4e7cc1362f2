/*
 * Works out the card's primary mode from its steps, draft and empty-plan flag on each read, and
 * groups the field changes that open or close the inline edit and the final-paste preview. Each
 * setter notifies separately, so views can hear a half-made change.
 */
#include "windows/flow_window_state.h"

#include "base/unicode.h"

namespace zorvat {

std::string_view FlowWindowState::rawValue(PrimaryMode mode) {
  switch (mode) {
    case PrimaryMode::execute:
      return "execute";
    case PrimaryMode::copy:
      return "copy";
    case PrimaryMode::done:
      return "done";
  }
  return "done";
}

FlowWindowState::PrimaryMode FlowWindowState::primaryMode() const {
  if (!steps_.empty()) {
    return PrimaryMode::execute;
  }
  // A draft of "" counts as none: without steps, the empty-plan flag then decides between execute
  // and done.
  if (draftBody_ && !draftBody_->empty()) {
    return PrimaryMode::copy;
  }
  return executeEmptyPlan_ ? PrimaryMode::execute : PrimaryMode::done;
}

bool FlowWindowState::showsSaveButton() const { return saveEnabled_ && primaryMode() == PrimaryMode::copy; }

std::optional<std::string> FlowWindowState::inlineEditSubmissionText() const {
  const std::string_view trimmed = trimBlank(editText_, BlankSet::host);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  // Copied because the trimmed view points into the edit text, which later typing replaces.
  return std::string(trimmed);
}

void FlowWindowState::beginInlineEdit() {
  setIsEditing(true);
  setEditText("");
  setActionError(std::nullopt);
}

void FlowWindowState::cancelInlineEdit() {
  setIsEditing(false);
  setEditText("");
  setActionError(std::nullopt);
}

void FlowWindowState::deleteLastInlineEditCharacter() {
  // Otherwise 0 - 1 would wrap to the largest size_t below.
  if (editText_.empty()) {
    return;
  }
  const std::size_t count = graphemeCount(editText_);
  setEditText(graphemePrefix(editText_, count - 1));
}

void FlowWindowState::showFinalPaste(std::string body, std::string destinationLabel,
                                     std::vector<FinalPasteLocalAttachment> attachments) {
  setIsFinalPastePreview(true);
  setFinalPasteBody(std::move(body));
  setFinalPasteDestinationLabel(std::move(destinationLabel));
  setFinalPasteAttachments(std::move(attachments));
  setFinalPasteAwaitingPerform(false);
  // The largest size_t, so a body of any piece count passes as wholly drawn until a smaller value
  // is set.
  setFinalPasteBodyPiecesShown(kAllPieces);
  setIsEditing(false);
  setActionError(std::nullopt);
}

void FlowWindowState::clearFinalPaste() {
  setIsFinalPastePreview(false);
  setFinalPasteBody("");
  setFinalPasteDestinationLabel("");
  setFinalPasteAttachments({});
  setFinalPasteAwaitingPerform(false);
  setFinalPasteBodyPiecesShown(kAllPieces);
}

}  // namespace zorvat
