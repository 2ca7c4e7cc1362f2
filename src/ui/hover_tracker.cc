/*
 * Compares the identities under the pointer with those of the last move and reports the
 * difference, first to the views left, then to those entered. It keeps identities rather than
 * nodes, so the comparison holds across trees; a view no longer in the tree has its state cleared
 * but gets no call.
 */
#include "ui/hover_tracker.h"

#include <algorithm>

namespace zorvat {

namespace {

void tell(const PlacedView& root, const std::string& identity, bool inside) {
  const PlacedView* node = findByIdentity(root, identity);
  if (node != nullptr && node->view->interaction.onHover) {
    node->view->interaction.onHover(inside);
  }
}

bool contains(const std::vector<std::string>& identities, const std::string& identity) {
  return std::find(identities.begin(), identities.end(), identity) != identities.end();
}

}  // namespace

bool HoverTracker::moved(const PlacedView& root, std::optional<Point> location, ViewStates& states) {
  std::vector<std::string> now;
  if (location && hitTest(root, *location, path_, HitKind::hover)) {
    now = identitiesTaking(path_.nodes, HitKind::hover);
  }
  if (now == hovered_) {
    return false;
  }
  const std::vector<std::string> before = std::move(hovered_);
  // The new list is in place before the handlers run, so one that reads hovered() sees where the
  // pointer is now.
  hovered_ = std::move(now);
  for (const std::string& identity : before) {
    if (!contains(hovered_, identity)) {
      states.at(identity).hovered = false;
      tell(root, identity, false);
    }
  }
  for (const std::string& identity : hovered_) {
    if (!contains(before, identity)) {
      states.at(identity).hovered = true;
      tell(root, identity, true);
    }
  }
  return true;
}

}  // namespace zorvat
