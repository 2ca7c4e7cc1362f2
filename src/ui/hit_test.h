#pragma once
// Finds the view a point of a laid-out tree lands on, as a click would: views are tried in reverse
// paint order (what is drawn last is on top), and only views with a role (a button, an editor, a
// drag area) and selectable texts take the point. Views with hit testing off, views at opacity 0 and everything in them
// pass it through, as does the part of a clipped or scrolled view outside its frame; a disabled view still
// takes the point, so a click on a disabled button goes no further.

#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "ui/placed_view.h"

namespace zorvat {

// The nodes from the root down to the view that was hit. Reused across calls, it allocates nothing
// once it has grown to the depth of the tree.
struct HitPath {
  std::vector<const PlacedView*> nodes;

  bool empty() const { return nodes.empty(); }
  const PlacedView& target() const { return *nodes.back(); }
  // Whether the target or a view around it is disabled.
  bool disabled() const;
};

// What takes the point: a click goes to views with a role, the pointer hovers those and views
// that watch the hover.
enum class HitKind { click, hover };

// Fills `path` with the view at `point` (root coordinates); false, and `path` empty, when the
// point lands on nothing that takes it.
bool hitTest(const PlacedView& root, Point point, HitPath& path, HitKind kind = HitKind::click);

// The identity of the last node of `path` within its tree (view_identity.h).
std::string identityOf(const std::vector<const PlacedView*>& path);
// The placed view at `identity`, or null when the tree has none there.
const PlacedView* findByIdentity(const PlacedView& root, std::string_view identity);
// The identities of the views on `path` that take the kind of hit, outermost first.
std::vector<std::string> identitiesTaking(const std::vector<const PlacedView*>& path, HitKind kind);

}  // namespace zorvat
