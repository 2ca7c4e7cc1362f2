#pragma once
// The cursor overlay's root view: renders the overlay state as one of its faces (thinking bubble,
// reply pills, review card, error bubble, or nothing while hidden), filling the panel it is given,
// and hands the user's actions to the controller's callbacks.
//
// Each face's identity is its kind, so its views' kept state (a pill's hover, the editor's caret)
// lasts while the kind stays and starts over with a new face. The bubble and the card own the
// reduce-transparency setting they follow: it is read when such a face comes in and dropped with
// it. It tells its observers when the state or the followed setting changed. Main loop only.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "overlay/overlay_state.h"
#include "platform/display_preferences.h"
#include "ui/accessibility_display_preferences.h"
#include "ui/observable.h"
#include "ui/view.h"

namespace zorvat {

struct OverlayActions {
  std::function<void(std::size_t index, const std::string& text)> onSelect;  // a reply pill
  std::function<void(const std::string& candidateId)> onReviewSelect;        // a review row
  std::function<void()> onReviewEdit;
  std::function<void()> onReviewApprove;
  std::function<void()> onReviewRegenerate;
  std::function<void()> onClose;
  std::function<void(std::string text)> onReviewEditText;  // the review editor's text, as typed
};

// The animation key of a kind: "candidates-" and the list joined with "|", "review-<cycle>-<version>",
// "error-" and the message, "hidden", "thinking".
std::string stateKey(const OverlayState::Kind& kind);

class OverlayContent final : public Observable {
 public:
  OverlayContent(const OverlayState& state, OverlayActions actions, DisplayPreferencesPort& displayPreferences);
  OverlayContent(const OverlayContent&) = delete;
  OverlayContent& operator=(const OverlayContent&) = delete;

  std::string stateKey() const { return zorvat::stateKey(state_.kind()); }

  // The current face in `appearance`, filling the size it is offered.
  View body(Appearance appearance);

 private:
  void stateChanged();
  void followCardPreferences(bool glassFace);

  const OverlayState& state_;
  OverlayActions actions_;
  DisplayPreferencesPort& displayPreferences_;
  std::unique_ptr<AccessibilityDisplayPreferences> cardPreferences_;
  Subscription cardSubscription_;
  std::size_t kindIndex_;  // which alternative of the kind is shown
  Subscription stateSubscription_;
};

}  // namespace zorvat
