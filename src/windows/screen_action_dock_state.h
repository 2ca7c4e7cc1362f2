#pragma once
// What the screen action dock shows: the phase of the screen task, its labels, a status or
// validation message, up to three candidate tasks, which candidate's evidence is open, and the
// inline editor's target and text. The dock's controller moves it; the dock's view only reads it.
// Every setter tells the observers. Main loop
// only.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/observable.h"
#include "windows/inline_edit_filter.h"
#include "wire/overlay_command_items.h"

namespace zorvat {

enum class ScreenActionDockPhase { capturing, understanding, proposed, empty, saving, saved, error };

// The phase's wire name ("capturing", ...).
std::string_view rawValue(ScreenActionDockPhase phase);
// The phase of an exact wire name (case-sensitive); none for any other text.
std::optional<ScreenActionDockPhase> screenActionDockPhase(std::string_view raw);

// The editor target of a task the user types on their own, in place of a candidate's id.
inline constexpr std::string_view kScreenInstructionSentinel = "__screen_instruction__";
// The longest task, in user-perceived characters, the editor holds and a submission may carry.
inline constexpr std::size_t kScreenTaskTextLimit = kInlineEditMaxGraphemes;

// What the dock's controls call; the controller decides what follows.
struct ScreenActionDockActions {
  std::function<void(const ScreenTaskDockCandidate&)> onSelect;
  std::function<void(const ScreenTaskDockCandidate&)> onEdit;
  std::function<void()> onInstruction;
  std::function<void()> onReview;
  std::function<void()> onCommitEdit;
  std::function<void()> onCancelEdit;
  std::function<void()> onDismiss;
  std::function<void(std::optional<std::string> candidateId)> onToggleEvidence;  // the row to open, none to close
};

class ScreenActionDockState final : public Observable {
 public:
  ScreenActionDockState() = default;

  ScreenActionDockPhase phase() const { return phase_; }
  const std::string& scopeLabel() const { return scopeLabel_; }
  const std::string& appLabel() const { return appLabel_; }
  const std::optional<std::string>& message() const { return message_; }
  const std::vector<ScreenTaskDockCandidate>& candidates() const { return candidates_; }
  const std::optional<std::string>& expandedCandidateId() const { return expandedCandidateId_; }
  const std::optional<std::string>& editorCandidateId() const { return editorCandidateId_; }
  const std::string& editorText() const { return editorText_; }

  // The editor is open: it has a target, or text typed without one.
  bool isEditing() const { return editorCandidateId_.has_value() || !editorText_.empty(); }
  // The editor takes a task of the user's own rather than a candidate's wording.
  bool isCustomEditing() const { return editorCandidateId_ == kScreenInstructionSentinel; }

  void setPhase(ScreenActionDockPhase phase);
  void setScopeLabel(std::string label);
  void setAppLabel(std::string label);
  void setMessage(std::optional<std::string> message);
  void setCandidates(std::vector<ScreenTaskDockCandidate> candidates);
  void setExpandedCandidateId(std::optional<std::string> id);
  void setEditorCandidateId(std::optional<std::string> id);
  // Whatever writes the text, it never holds more than kScreenTaskTextLimit characters: a longer
  // text keeps its first ones.
  void setEditorText(std::string text);

 private:
  ScreenActionDockPhase phase_ = ScreenActionDockPhase::capturing;
  std::string scopeLabel_ = "Window";
  std::string appLabel_ = "Current window";
  std::optional<std::string> message_;
  std::vector<ScreenTaskDockCandidate> candidates_;
  std::optional<std::string> expandedCandidateId_;
  std::optional<std::string> editorCandidateId_;
  std::string editorText_;
};

}  // namespace zorvat
