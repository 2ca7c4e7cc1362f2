/*
 * Decides whether an input concerns the request being served, moves the state if so, and tells the
 * caller what to do. The request id held in the state is the sole test of staleness.
 */
#include "overlay/panel_state_machine.h"

namespace zorvat {

PanelEffect PanelStateMachine::apply(const PanelInput& input) {
  // Points into state_, so it is valid only until state_.value is assigned; each branch compares
  // ids first.
  const std::string* active = state_.activeRequestId();
  const auto isActive = [active](const std::string& id) { return active != nullptr && *active == id; };
  // A show always wins: after r1 then r2, a late done for r1 is ignored.
  if (const auto* show = std::get_if<PanelInput::Show>(&input.value)) {
    state_.value = PanelState::Thinking{show->requestId};
    return PanelEffect::apply;
  }
  if (const auto* delta = std::get_if<PanelInput::Delta>(&input.value)) {
    // Deltas leave the state as it is, and still count once the candidates are in.
    return isActive(delta->requestId) ? PanelEffect::delta : PanelEffect::ignore;
  }
  if (const auto* done = std::get_if<PanelInput::Done>(&input.value)) {
    if (!isActive(done->requestId)) return PanelEffect::ignore;
    state_.value = PanelState::Candidates{done->requestId, done->candidates};
    return PanelEffect::apply;
  }
  if (const auto* error = std::get_if<PanelInput::Error>(&input.value)) {
    if (!isActive(error->requestId)) return PanelEffect::ignore;
    state_.value = PanelState::Hidden{};
    return PanelEffect::apply;
  }
  if (const auto* hide = std::get_if<PanelInput::Hide>(&input.value)) {
    // Without an id a hide never closes an active request; it only confirms that none is open.
    if (!hide->requestId) return active == nullptr ? PanelEffect::apply : PanelEffect::ignore;
    if (!isActive(*hide->requestId)) return PanelEffect::ignore;
    state_.value = PanelState::Hidden{};
    return PanelEffect::apply;
  }
  state_.value = PanelState::Hidden{};  // reset
  return PanelEffect::apply;
}

}  // namespace zorvat
