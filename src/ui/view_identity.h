#pragma once
// Where a view sits in its tree, as a path from the root: each step is the child's key when it
// has one (a row's id), else its index among its siblings. A tree built again from new state gives
// the same identities to the same views, so the state a view keeps (hover, pressed, caret) follows
// it across rebuilds. The root's identity is the empty string.

#include <cstddef>
#include <string>

#include "ui/view.h"

namespace zorvat {

// Appends the step from a parent to `child`, its child at `index`.
void appendIdentityStep(std::string& identity, const View& child, std::size_t index);

}  // namespace zorvat
