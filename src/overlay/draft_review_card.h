#pragma once
// The overlay's review face: a glass card with a header ("Choose how to reply", the situation
// summary, regenerate and close), one row per reply approach, and, once an approach of this review
// is selected, a footer with "Edit", a line saying why an approval was refused or cannot be sent,
// and the approve button. The selected row opens an editor in
// place while the state says it is editing; the editor writes the state's edited text and carries
// the identifier the controller reads it back by. Every other action goes to the callbacks. The
// card takes the frame it is given.

#include <functional>
#include <string>
#include <string_view>

#include "overlay/overlay_state.h"
#include "ui/color.h"
#include "ui/view.h"

namespace zorvat {

inline constexpr std::string_view kReviewEditorIdentifier = "tavro-cursor-reply-editor";
// The footer's line while the request has nothing an approval could be pasted into.
inline constexpr std::string_view kApprovalUnavailableNote = "Nothing here to paste into. Copy your reply to use it.";

struct DraftReviewCardActions {
  std::function<void(const std::string& candidateId)> onSelect;  // a row, while not busy or pending
  std::function<void()> onBeginEdit;                             // "Edit"
  std::function<void()> onApprove;                               // the approve button
  std::function<void()> onRegenerate;                            // the regenerate button
  std::function<void()> onClose;                                 // the close button
  std::function<void(std::string text)> onEditText;              // the editor's text, as typed
};

// The colours of the card in one appearance.
struct DraftReviewCardColors {
  Color primaryText;
  Color secondaryText;
  Color dividerTint;
  Color rowFill;
  Color rowOutline;
  Color selectedBackground;
  Color selectedInk;

  static DraftReviewCardColors of(Appearance appearance);
};

// The approve button's text: "Pasting…" busy with a paste pending, "Saving…" busy, "Retry paste"
// with a paste pending, else "Approve".
std::string_view approveLabel(bool busy, bool approvedPastePending);

// Reads `state` when built and again when a row is clicked; the editor's typing goes to onEditText.
View DraftReviewCard(const OverlayState& state, const DraftReview& review, const DraftReviewCardActions& actions,
                     Appearance appearance, bool reduceTransparency);

}  // namespace zorvat
