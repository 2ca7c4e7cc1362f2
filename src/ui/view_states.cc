#include "ui/view_states.h"

#include <set>

#include "ui/view_identity.h"

namespace zorvat {

namespace {

void applyNode(View& view, std::string& identity, std::map<std::string, NodeState>& states, std::set<std::string>& seen,
               bool disabled, bool inKeyWindow) {
  disabled = disabled || view.interaction.disabled;
  if (view.interaction.applyState) {
    // By reference: an editor's state holds its undo history, which a copy would take for every
    // restyle. A view with no state yet is styled from a blank one.
    NodeState blank;
    const auto found = states.find(identity);
    NodeState& state = found != states.end() ? found->second : blank;
    state.disabled = disabled;
    state.inKeyWindow = inKeyWindow;
    view.interaction.applyState(view, state);
  }
  seen.insert(identity);
  const std::size_t length = identity.size();
  for (std::size_t i = 0; i < view.children.size(); ++i) {
    appendIdentityStep(identity, view.children[i], i);
    applyNode(view.children[i], identity, states, seen, disabled, inKeyWindow);
    identity.resize(length);
  }
}

}  // namespace

const NodeState* ViewStates::find(const std::string& identity) const {
  const auto found = states_.find(identity);
  return found != states_.end() ? &found->second : nullptr;
}

void ViewStates::applyTo(View& root, bool inKeyWindow) {
  std::set<std::string> seen;
  std::string identity;
  applyNode(root, identity, states_, seen, false, inKeyWindow);
  std::erase_if(states_, [&](const auto& entry) { return !seen.contains(entry.first); });
}

}  // namespace zorvat
