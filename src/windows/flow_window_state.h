#pragma once
// What the flow card shows: the plan or draft of a request, its grounding line, the final-paste
// preview and the inline edit. Every setter is a change its views hear (observable.h), also when
// the value stays the same; the operations below are sequences of such changes, in the order the
// controller relies on. Main loop only.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/observable.h"
#include "wire/final_paste_binding.h"
#include "wire/overlay_command_items.h"

namespace zorvat {

class FlowWindowState final : public Observable {
 public:
  enum class PrimaryMode { execute, copy, done };
  // "execute", "copy", "done": the action the primary button sends.
  static std::string_view rawValue(PrimaryMode mode);

  static constexpr std::string_view kDefaultPrimaryLabel = "Execute";
  static constexpr std::size_t kAllPieces = static_cast<std::size_t>(-1);

  const std::string& title() const { return title_; }
  const std::vector<FlowStep>& steps() const { return steps_; }
  const std::string& primaryLabel() const { return primaryLabel_; }
  const std::optional<std::string>& draftBody() const { return draftBody_; }
  const std::optional<std::string>& actionError() const { return actionError_; }
  const std::optional<FlowGrounding>& grounding() const { return grounding_; }
  bool saveEnabled() const { return saveEnabled_; }
  bool executeEmptyPlan() const { return executeEmptyPlan_; }
  bool isFinalPastePreview() const { return isFinalPastePreview_; }
  const std::string& finalPasteBody() const { return finalPasteBody_; }
  const std::string& finalPasteDestinationLabel() const { return finalPasteDestinationLabel_; }
  const std::vector<FinalPasteLocalAttachment>& finalPasteAttachments() const { return finalPasteAttachments_; }
  bool finalPasteAwaitingPerform() const { return finalPasteAwaitingPerform_; }
  // How many pieces of the body (finalPasteBodyPieces) are laid out and drawn; all of them unless
  // the controller lays a long body out a piece at a time.
  std::size_t finalPasteBodyPiecesShown() const { return finalPasteBodyPiecesShown_; }
  bool isEditing() const { return isEditing_; }
  const std::string& editText() const { return editText_; }

  void setTitle(std::string value) { assign(title_, std::move(value)); }
  void setSteps(std::vector<FlowStep> value) { assign(steps_, std::move(value)); }
  void setPrimaryLabel(std::string value) { assign(primaryLabel_, std::move(value)); }
  void setDraftBody(std::optional<std::string> value) { assign(draftBody_, std::move(value)); }
  void setActionError(std::optional<std::string> value) { assign(actionError_, std::move(value)); }
  void setGrounding(std::optional<FlowGrounding> value) { assign(grounding_, std::move(value)); }
  void setSaveEnabled(bool value) { assign(saveEnabled_, value); }
  void setExecuteEmptyPlan(bool value) { assign(executeEmptyPlan_, value); }
  void setIsFinalPastePreview(bool value) { assign(isFinalPastePreview_, value); }
  void setFinalPasteBody(std::string value) { assign(finalPasteBody_, std::move(value)); }
  void setFinalPasteDestinationLabel(std::string value) { assign(finalPasteDestinationLabel_, std::move(value)); }
  void setFinalPasteAttachments(std::vector<FinalPasteLocalAttachment> value) {
    assign(finalPasteAttachments_, std::move(value));
  }
  void setFinalPasteAwaitingPerform(bool value) { assign(finalPasteAwaitingPerform_, value); }
  void setFinalPasteBodyPiecesShown(std::size_t value) { assign(finalPasteBodyPiecesShown_, value); }
  void setIsEditing(bool value) { assign(isEditing_, value); }
  void setEditText(std::string value) { assign(editText_, std::move(value)); }

  // Derived, computed on every read.
  // execute with steps; else copy with a non-empty draft; else execute for an empty plan the host
  // wants run; else done.
  PrimaryMode primaryMode() const;
  bool showsSaveButton() const;
  // The edit text without blanks and line breaks at either end; none when nothing is left.
  std::optional<std::string> inlineEditSubmissionText() const;

  void beginInlineEdit();
  void cancelInlineEdit();
  // Removes the last user-perceived character, not the last byte or code unit.
  void deleteLastInlineEditCharacter();
  // Enters the preview; the edit text is left as it is.
  void showFinalPaste(std::string body, std::string destinationLabel,
                      std::vector<FinalPasteLocalAttachment> attachments);
  void clearFinalPaste();

 private:
  template <class T>
  void assign(T& field, T value) {
    field = std::move(value);
    notifyChanged();
  }

  std::string title_;
  std::vector<FlowStep> steps_;
  std::string primaryLabel_{kDefaultPrimaryLabel};
  std::optional<std::string> draftBody_;
  std::optional<std::string> actionError_;
  std::optional<FlowGrounding> grounding_;
  bool saveEnabled_ = false;
  bool executeEmptyPlan_ = false;
  bool isFinalPastePreview_ = false;
  std::string finalPasteBody_;
  std::string finalPasteDestinationLabel_;
  std::vector<FinalPasteLocalAttachment> finalPasteAttachments_;
  bool finalPasteAwaitingPerform_ = false;
  std::size_t finalPasteBodyPiecesShown_ = kAllPieces;
  bool isEditing_ = false;
  std::string editText_;
};

}  // namespace zorvat
