#pragma once
// The accessibility tree of a laid-out view tree, as the platform would expose the helper's own
// panel: its significant views with role, label, identifier, value, help, frame, enabled and
// focused. Significant are texts ("AXStaticText"), symbols ("AXImage"), views with a role of their
// own (buttons, editors, spinners) and views with a label or an identifier ("AXGroup" unless they
// say otherwise); the rest only pass their significant descendants up. A button or editor is one
// element: its label's texts are not exposed apart, and without a label of its own it is called by
// its first text or symbol name, as a symbol is by its name; an editor's value is its model's text.
// Views hidden from accessibility or at opacity 0 are left out with everything in them.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/panel_content.h"
#include "ui/placed_view.h"

namespace zorvat {

// `focusedEditor` is the identity (view_identity.h) of the editor with the focus, if any.
std::vector<PanelAccessibilityNode> accessibilityProjection(const PlacedView& root,
                                                            const std::optional<std::string>& focusedEditor);

// The elements of `roots` breadth first, each without its children, at most `limit` of them (the
// read-back of an editor walks at most 120).
inline constexpr std::size_t kAccessibilityWalkLimit = 120;
std::vector<PanelAccessibilityNode> breadthFirst(const std::vector<PanelAccessibilityNode>& roots,
                                                 std::size_t limit = kAccessibilityWalkLimit);

}  // namespace zorvat
