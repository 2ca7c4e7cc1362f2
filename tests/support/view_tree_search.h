#pragma once
// Finds nodes of a view tree, or of its placement, by their kind: what a test reads to check a
// colour, a font or a frame that the accessibility tree does not show.

#include <functional>
#include <vector>

#include "ui/placed_view.h"
#include "ui/view.h"

namespace zorvat::testsupport {

// The first node of the tree, depth first, that holds a T and passes `accept`.
template <class T>
const T* firstNode(
    const View& view, const std::function<bool(const T&)>& accept = [](const T&) { return true; }) {
  if (const T* node = view.as<T>(); node != nullptr && accept(*node)) {
    return node;
  }
  for (const View& child : view.children) {
    if (const T* found = firstNode<T>(child, accept)) {
      return found;
    }
  }
  return nullptr;
}

// Every node that holds a T, depth first.
template <class T>
std::vector<const T*> allNodes(const View& view) {
  std::vector<const T*> out;
  if (const T* node = view.as<T>()) {
    out.push_back(node);
  }
  for (const View& child : view.children) {
    for (const T* found : allNodes<T>(child)) {
      out.push_back(found);
    }
  }
  return out;
}

// The first placed view, depth first, whose view holds a T.
template <class T>
const PlacedView* firstPlaced(const PlacedView& placed) {
  if (placed.view->as<T>() != nullptr) {
    return &placed;
  }
  for (const PlacedView& child : placed.children) {
    if (const PlacedView* found = firstPlaced<T>(child)) {
      return found;
    }
  }
  return nullptr;
}

// Every placed view whose view holds a T, depth first, nested ones included.
template <class T>
std::vector<const PlacedView*> allPlaced(const PlacedView& placed) {
  std::vector<const PlacedView*> out;
  if (placed.view->as<T>() != nullptr) out.push_back(&placed);
  for (const PlacedView& child : placed.children) {
    for (const PlacedView* found : allPlaced<T>(child)) out.push_back(found);
  }
  return out;
}

}  // namespace zorvat::testsupport
