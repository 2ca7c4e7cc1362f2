/*
 * Turns the overlay state into the view of its current face and tells observers when to ask for it
 * again. Notices come from two sources: the state, through stateChanged, and, while a glass face
 * is up, the display preferences. Each call of body builds a new tree from what both hold at that
 * moment. The index of the last kind seen decides when the preferences object is replaced, so
 * changes within one kind leave it alone.
 */
#include "overlay/overlay_content.h"

#include <utility>

#include "base/overloaded.h"
#include "overlay/chip_bar.h"
#include "overlay/draft_review_card.h"
#include "overlay/error_bubble.h"
#include "overlay/thinking_bubble.h"

namespace zorvat {

namespace {

using Kind = OverlayState::Kind;

// The identity of a face: its kind's name, so a face of another kind starts with fresh view state.
const char* faceName(const Kind& kind) {
  // There is no catch-all, so a new kind fails to compile until it has a name here.
  return std::visit(Overloaded{
                        [](const Kind::Candidates&) { return "candidates"; },
                        [](const Kind::Review&) { return "review"; },
                        [](const Kind::Error&) { return "error"; },
                        [](const Kind::Hidden&) { return "hidden"; },
                        [](const Kind::Thinking&) { return "thinking"; },
                    },
                    kind.value);
}

// The faces drawn on the glass card, which follow the reduce-transparency setting.
bool onGlass(const Kind& kind) {
  // Must match the faces that body hands reduceTransparency to; a face left out here would be
  // given false whatever the setting.
  return std::holds_alternative<Kind::Thinking>(kind.value) || std::holds_alternative<Kind::Review>(kind.value);
}

}  // namespace

// Unlike faceName, this changes with the content: the pills "Yes" and "No" give
// "candidates-Yes|No", and an empty list gives "candidates-".
std::string stateKey(const Kind& kind) {
  return std::visit(Overloaded{
                        [](const Kind::Candidates& c) {
                          std::string key = "candidates-";
                          for (std::size_t i = 0; i < c.list.size(); ++i) {
                            key += (i > 0 ? "|" : "") + c.list[i];
                          }
                          return key;
                        },
                        [](const Kind::Review& r) {
                          return "review-" + r.review.cycleId + "-" + std::to_string(r.review.candidateSetVersion);
                        },
                        [](const Kind::Error& e) { return "error-" + e.message; },
                        [](const Kind::Hidden&) { return std::string("hidden"); },
                        [](const Kind::Thinking&) { return std::string("thinking"); },
                    },
                    kind.value);
}

OverlayContent::OverlayContent(const OverlayState& state, OverlayActions actions,
                               DisplayPreferencesPort& displayPreferences)
    : state_(state),
      actions_(std::move(actions)),
      displayPreferences_(displayPreferences),
      kindIndex_(state.kind().value.index()) {
  // Needed for the face already showing: kindIndex_ holds its kind, so stateChanged would not see
  // it as new.
  followCardPreferences(onGlass(state.kind()));
  stateSubscription_ = state_.observe([this] { stateChanged(); });
}

View OverlayContent::body(Appearance appearance) {
  const bool reduceTransparency = cardPreferences_ != nullptr && cardPreferences_->shouldReduceTransparency();
  const Kind& kind = state_.kind();
  View face = std::visit(
      Overloaded{
          [&](const Kind::Candidates& c) {
            return ChipBar(c.list, ChipBarActions{actions_.onSelect, actions_.onClose}, appearance);
          },
          [&](const Kind::Review& r) {
            const DraftReviewCardActions card{actions_.onReviewSelect,  actions_.onReviewEdit,
                                              actions_.onReviewApprove, actions_.onReviewRegenerate,
                                              actions_.onClose,         actions_.onReviewEditText};
            return DraftReviewCard(state_, r.review, card, appearance, reduceTransparency);
          },
          [&](const Kind::Error& e) { return ErrorBubble(e.message); },
          [&](const Kind::Hidden&) { return EmptyView(); },
          [&](const Kind::Thinking&) { return ThinkingBubble(state_.isAction(), appearance, reduceTransparency); },
      },
      kind.value);
  // A review going from version 1 to 2 gets a new stateKey but keeps this id, so an open editor
  // keeps its view state.
  return std::move(face).id(faceName(kind)).frame(FlexibleFrame().maxWidth(kUnbounded).maxHeight(kUnbounded));
}

void OverlayContent::stateChanged() {
  const Kind& kind = state_.kind();
  if (kind.value.index() != kindIndex_) {
    kindIndex_ = kind.value.index();
    followCardPreferences(onGlass(kind));
  }
  // Comes after the preferences are replaced, so an observer that calls body at once gets the
  // setting for the new face.
  notifyChanged();
}

void OverlayContent::followCardPreferences(bool glassFace) {
  // The subscription goes before the object it watches. Going from thinking to review also passes
  // through here and reads the setting afresh.
  cardSubscription_.cancel();
  cardPreferences_.reset();
  if (glassFace) {
    cardPreferences_ = std::make_unique<AccessibilityDisplayPreferences>(displayPreferences_);
    cardSubscription_ = cardPreferences_->observe([this] { notifyChanged(); });
  }
}

}  // namespace zorvat
