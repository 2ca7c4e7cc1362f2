#pragma once
// The cursor overlay's view model: which face it shows and the review card's selection, edit and
// approval flags. Every published field tells the faces when it is set (also to the value it had),
// so the panel that follows it is built again. The selection and approval rules of the review card
// live here, so the controller and the card read one answer. Main loop only.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/observable.h"
#include "wire/overlay_command_items.h"

namespace zorvat {

// An approved review reply: the selected candidate and its edited text, trimmed of blanks at both
// ends, 1 to kApprovedReplyMaxClusters user-perceived characters.
struct DraftReviewApproval {
  std::string candidateId;
  std::string finalText;
  bool operator==(const DraftReviewApproval&) const = default;
};

inline constexpr std::size_t kApprovedReplyMaxClusters = 400;

class OverlayState final : public Observable {
 public:
  // Which face the overlay shows.
  struct Kind {
    struct Candidates {
      std::vector<std::string> list;
      bool operator==(const Candidates&) const = default;
    };
    struct Review {
      DraftReview review;
      bool operator==(const Review&) const = default;
    };
    struct Error {
      std::string message;
      bool operator==(const Error&) const = default;
    };
    struct Hidden {
      bool operator==(const Hidden&) const = default;
    };
    struct Thinking {
      bool operator==(const Thinking&) const = default;
    };

    std::variant<Candidates, Review, Error, Hidden, Thinking> value = Hidden{};

    static Kind candidates(std::vector<std::string> list) { return {Candidates{std::move(list)}}; }
    static Kind review(DraftReview review) { return {Review{std::move(review)}}; }
    static Kind error(std::string message) { return {Error{std::move(message)}}; }
    static Kind hidden() { return {Hidden{}}; }
    static Kind thinking() { return {Thinking{}}; }

    bool operator==(const Kind&) const = default;
  };

  OverlayState() = default;

  // Published fields.
  const Kind& kind() const { return kind_; }
  void setKind(Kind kind);
  // The request came from the Tavro Action trigger; only the thinking bubble reads it.
  bool isAction() const { return isAction_; }
  void setIsAction(bool isAction);
  const std::optional<std::string>& selectedCandidateId() const { return selectedCandidateId_; }
  void setSelectedCandidateId(std::optional<std::string> candidateId);
  // The selected candidate's text as edited; the card's editor writes it.
  const std::string& editedText() const { return editedText_; }
  void setEditedText(std::string text);
  // The last edited text of every candidate selected in this review.
  const std::map<std::string, std::string>& editBuffers() const { return editBuffers_; }
  void setEditBuffer(const std::string& candidateId, std::string text);
  bool isEditing() const { return isEditing_; }
  void setIsEditing(bool isEditing);
  // A review action is with the host or an approved paste runs: review input is refused.
  bool busy() const { return busy_; }
  void setBusy(bool busy);
  // The host confirmed an approval whose paste has not succeeded yet.
  bool approvedPastePending() const { return approvedPastePending_; }
  void setApprovedPastePending(bool pending);
  // Why the last approval was refused, shown on the card beside the kept edit; none otherwise.
  const std::optional<std::string>& approvalRefusal() const { return approvalRefusal_; }
  void setApprovalRefusal(std::optional<std::string> reason);
  // The request has nothing an approval could be pasted into (an action request, or no conversation
  // was found when it opened): the card says so before the user approves.
  bool approvalUnavailable() const { return approvalUnavailable_; }
  void setApprovalUnavailable(bool unavailable);

  // The overlay's panel takes the keyboard for the review editor. Not published: only the
  // controller reads it, when it dismisses the overlay.
  bool acceptsReviewKeyboardFocus() const { return acceptsReviewKeyboardFocus_; }
  void setAcceptsReviewKeyboardFocus(bool accepts) { acceptsReviewKeyboardFocus_ = accepts; }

  // The review shown, or null on every other face.
  const DraftReview* review() const;

  // Clears the review face's selection, edits, flags and refusal; the kind, isAction and
  // approvalUnavailable, which belong to the request, stay.
  void resetReviewUI();
  // Selects a candidate of `review` and loads its text: its own buffer when it was selected before
  // in this review, else the host's text. The previous selection keeps its edit in its buffer.
  // Refused (false, nothing changed) while busy, while a paste is pending, or for an id the review
  // does not hold. Selecting the selected candidate again reloads its buffer and closes the editor.
  bool selectReviewCandidate(const std::string& candidateId, const DraftReview& review);
  // What approving now would send: the selected candidate of `review` and the edited text trimmed
  // of blanks; none while busy or pending, without such a selection, or for a text of 0 or more
  // than kApprovedReplyMaxClusters user-perceived characters.
  std::optional<DraftReviewApproval> approval(const DraftReview& review) const;

 private:
  Kind kind_;
  bool isAction_ = false;
  std::optional<std::string> selectedCandidateId_;
  std::string editedText_;
  std::map<std::string, std::string> editBuffers_;
  bool isEditing_ = false;
  bool busy_ = false;
  bool approvedPastePending_ = false;
  std::optional<std::string> approvalRefusal_;
  bool approvalUnavailable_ = false;
  bool acceptsReviewKeyboardFocus_ = false;
};

// The candidate of `review` with `candidateId`, or null.
const DraftReviewCandidate* findCandidate(const DraftReview& review, const std::optional<std::string>& candidateId);

}  // namespace zorvat
