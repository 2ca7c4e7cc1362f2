#pragma once
// The state views keep for themselves across rebuilds (hover, an editor's caret and
// focus), by identity (view_identity.h). A panel's tree is rebuilt from its state object; before it
// is laid out, applyTo() hands every view that restyles itself its kept state.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "ui/edit_history.h"
#include "ui/view.h"

namespace zorvat {

struct NodeState {
  bool hovered = false;
  bool focused = false;
  bool pressed = false;              // a button between the mouse going down on it and up again
  bool disabled = false;             // set on each restyle: the view or one around it is disabled in this tree
  bool inKeyWindow = true;           // set on each restyle: the panel is the key window (focus shows only there)
  std::size_t caret = 0;             // an editor's caret: a byte offset on a grapheme boundary of its text
  std::size_t anchor = 0;            // the other end of its selection (the caret's own place when none)
  std::optional<double> goalX;       // the column Up and Down keep, from the first of a run of them
  double scrollOffset = 0;           // a scroll view's offset, in points
  std::optional<Rect> caretRect;     // a focused editor: where its caret is drawn, in its own frame
  std::vector<Rect> selectionRects;  // and its selection, when it has one instead of a caret
  EditHistory history;               // an editor's undo and redo
};

class ViewStates {
 public:
  // The state of the view at `identity`, created blank.
  NodeState& at(const std::string& identity) { return states_[identity]; }
  const NodeState* find(const std::string& identity) const;

  // Calls applyState of every view of `root` that has one with its kept state, and forgets the
  // state of views the tree no longer has. `inKeyWindow`: whether the panel is the key window.
  void applyTo(View& root, bool inKeyWindow = true);

 private:
  std::map<std::string, NodeState> states_;
};

}  // namespace zorvat
