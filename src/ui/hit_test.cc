/*
 * Searches a placed tree depth first for the topmost view that takes a point, keeping the chain of
 * nodes from the root as it goes. Such a chain can be turned into a textual identity, one step per
 * level below the root, and that text can be walked down a tree again. Paths hold pointers into
 * their tree and last no longer than it does; an identity can be looked up in a tree built later.
 */
#include "ui/hit_test.h"

#include <algorithm>
#include <cstddef>

#include "platform/rect_geometry.h"
#include "ui/view_identity.h"

namespace zorvat {

namespace {

bool passesThrough(const View& view) {
  if (!view.interaction.allowsHitTesting) {
    return true;
  }
  const auto* opacity = view.as<OpacityNode>();
  // Written as a negated comparison so that an opacity of NaN counts as invisible too.
  return opacity != nullptr && !(opacity->opacity > 0);
}

// The index of the i-th child in reverse paint order: a background's content is drawn over what is
// behind it, every other view draws its children in order.
std::size_t topmostFirst(const PlacedView& node, std::size_t i) {
  const std::size_t count = node.children.size();
  if (node.view->as<BackgroundNode>() != nullptr) {
    return i;
  }
  return count - 1 - i;
}

bool takes(const View& view, HitKind kind) {
  if (view.interaction.role != InteractionInfo::Role::none) {
    return true;
  }
  if (kind == HitKind::click) {
    // A selectable text takes the mouse-down to start a selection, so nothing behind it does.
    const auto* text = view.as<TextNode>();
    return text != nullptr && text->selectable;
  }
  return view.interaction.onHover != nullptr;
}

bool hitNode(const PlacedView& node, Point point, HitPath& path, HitKind kind) {
  const View& view = *node.view;
  if (passesThrough(view)) {
    return false;
  }
  // Other views do not confine their children, so a child placed beyond its parent's frame can
  // still be hit there.
  if ((view.as<ClipNode>() != nullptr || view.as<ScrollNode>() != nullptr) &&
      !rectContainsPointHalfOpen(node.frame, point)) {
    return false;
  }
  path.nodes.push_back(&node);
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    if (hitNode(node.children[topmostFirst(node, i)], point, path, kind)) {
      return true;
    }
  }
  if (takes(view, kind) && rectContainsPointHalfOpen(node.frame, point)) {
    return true;
  }
  // Neither the view nor anything in it took the point, so it leaves the path before the search
  // moves on to the next sibling.
  path.nodes.pop_back();
  return false;
}

}  // namespace

bool HitPath::disabled() const {
  for (const PlacedView* node : nodes) {
    if (node->view->interaction.disabled) {
      return true;
    }
  }
  return false;
}

bool hitTest(const PlacedView& root, Point point, HitPath& path, HitKind kind) {
  path.nodes.clear();
  return hitNode(root, point, path, kind);
}

std::string identityOf(const std::vector<const PlacedView*>& path) {
  std::string identity;
  // The root adds no step. Later indices come from pointer arithmetic, so a node must be an
  // element of the children of the node before it.
  for (std::size_t i = 1; i < path.size(); ++i) {
    appendIdentityStep(identity, *path[i]->view, static_cast<std::size_t>(path[i] - path[i - 1]->children.data()));
  }
  return identity;
}

const PlacedView* findByIdentity(const PlacedView& root, std::string_view identity) {
  const PlacedView* node = &root;
  while (!identity.empty()) {
    if (identity.front() != '/') {
      return nullptr;
    }
    identity.remove_prefix(1);
    const std::size_t end = std::min(identity.find('/'), identity.size());
    const std::string_view step = identity.substr(0, end);
    identity.remove_prefix(end);
    const PlacedView* next = nullptr;
    for (std::size_t i = 0; i < node->children.size() && next == nullptr; ++i) {
      const View& child = *node->children[i].view;
      // A keyed child answers to '#' and its key, not to its index: "/1/#row" goes to the root's
      // second child, if that has no key, then to its child keyed "row". The first match wins.
      const bool matches = child.key ? step.size() > 1 && step.front() == '#' && step.substr(1) == *child.key
                                     : step == std::to_string(i);
      if (matches) {
        next = &node->children[i];
      }
    }
    if (next == nullptr) {
      return nullptr;
    }
    node = next;
  }
  return node;
}

std::vector<std::string> identitiesTaking(const std::vector<const PlacedView*>& path, HitKind kind) {
  std::vector<std::string> identities;
  std::string identity;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) {
      appendIdentityStep(identity, *path[i]->view, static_cast<std::size_t>(path[i] - path[i - 1]->children.data()));
    }
    if (takes(*path[i]->view, kind)) {
      identities.push_back(identity);
    }
  }
  return identities;
}

}  // namespace zorvat
