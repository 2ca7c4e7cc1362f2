#pragma once
// The controller of a panel's text editors (text_editor.h): which editor has the focus, and what
// a press, a drag and a key do to its caret, selection, text and undo history, as the platform's
// multi-line editor does. The panel's content (view_panel.h) builds, lays out and draws the tree
// and forwards presses on an editor, drags, releases and keys here; this controller reads each
// editor's text and font from its model (EditorModel, view.h), keeps its caret, selection and
// history in the panel's view states by identity, writes new text through the model's binding, and
// asks the panel to restyle (or to rebuild, after an edit) so the change is laid out and drawn.
//
// Keys go to the focused editor only; as on the platform, it keeps the focus through clicks on
// buttons and on the background until another editor is clicked or the panel's controller
// resigns it.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/panel_content.h"
#include "ui/edit_history.h"
#include "ui/editor_text_layout.h"
#include "ui/placed_view.h"
#include "ui/text_editing.h"
#include "ui/text_measurer.h"
#include "ui/view_states.h"

namespace zorvat {

// The pasteboard as the editors' Copy, Cut and Paste reach it.
struct EditorPasteboard {
  // Command-V: the plain text on the pasteboard, none when it holds no text; unset, no paste.
  std::function<std::optional<std::string>()> readPlainText;
  // Command-C and Command-X: puts plain text on the pasteboard, alone; false when the pasteboard
  // refused it (a cut then keeps its text); unset, no copy.
  std::function<bool(const std::string& text)> writePlainText;
};

class TextEditorController {
 public:
  // What the controller asks of the panel that hosts its editors.
  struct Panel {
    // The view states changed: apply them, lay the tree out (which calls updateCaret) and redraw.
    std::function<void()> restyle;
    // An editor's binding wrote new text: build the tree again now.
    std::function<void()> rebuild;
    EditorPasteboard pasteboard;
  };

  // `states` and `placed` are the panel's, read and written as they are at each call.
  TextEditorController(ViewStates& states, const PlacedView& placed, TextMeasurer& measurer, Panel panel);
  TextEditorController(const TextEditorController&) = delete;
  TextEditorController& operator=(const TextEditorController&) = delete;

  // The identity of the focused editor, if any.
  const std::optional<std::string>& focused() const { return focused_; }
  // The focused editor's view states are gone with its view: nothing has the focus any more.
  void dropFocusIfGone();

  // A press in the editor `editor` (identity `identity`): it takes the focus, and the press places
  // the caret, selects a word or the whole text, or extends the selection from its anchor.
  void press(const std::string& identity, const PlacedView& editor, Point location, const MouseDownDetails& details);
  // Whether a press in an editor is down: a drag then extends its selection.
  bool selecting() const { return selecting_; }
  void dragTo(Point location);
  void release() { selecting_ = false; }

  // A key for the focused editor; false when none has the focus or the key is not the editor's.
  bool keyDown(const KeyEvent& event);
  // Puts plain text in place of the focused editor's selection (at its caret); false when no
  // editor has the focus.
  bool paste(std::string_view text);

  // Gives up the editor focus; nothing takes keys until an editor is clicked again.
  void resignFocus();
  // Gives the focus to the first enabled editor of the tree (depth first), its caret at the end of
  // its text, as a controller that makes a text view first responder; false when there is none.
  bool focusFirstEditor();
  // The first enabled editor of the tree (depth first); null when there is none.
  const PlacedView* firstEnabledEditor() const;

  // Moves the focused editor's caret mark to its caret, scrolling its text to show it after an
  // edit, a click or a new focus; answers whether any view state changed (the panel then applies
  // the states and lays out once more).
  bool updateCaret();

 private:
  const PlacedView* focusedNode() const;
  bool commandKey(const KeyEvent& event);
  // Moves the focused editor's caret to where `to` takes it; `extend` keeps the selection's anchor,
  // else a selection collapses to its start or end (`towardEnd`) first.
  bool moveCaret(const std::function<std::size_t(const EditorTextLayout& layout, std::size_t caret)>& to, bool extend,
                 bool towardEnd, bool vertical = false);
  bool deleteKey(bool forward);
  // Deletes from the caret to where `to` takes it (a selection instead, whole), one undo step.
  bool deleteTo(const std::function<std::size_t(const EditorTextLayout& layout, std::size_t caret)>& to);
  bool copySelection(bool cut);
  bool undo(bool redo);
  // Scrolls the focused editor's text to its top or bottom, the caret staying where it is.
  bool scrollEditorTo(bool end);
  // Applies `change` to the focused editor's text and selection, one undo step of `kind`; false
  // when no editor has the focus.
  bool edit(const std::function<TextEdit(const std::string& text, std::size_t anchor, std::size_t caret)>& change,
            EditHistory::Kind kind);
  // Shows `content` in the focused editor, through its binding.
  void show(const PlacedView& node, const EditorContent& content);

  ViewStates& states_;
  const PlacedView& placed_;
  TextMeasurer& measurer_;
  Panel panel_;
  std::optional<std::string> focused_;
  bool selecting_ = false;                           // the mouse went down in the focused editor and is not up
  std::pair<std::size_t, std::size_t> pressedWord_;  // a double click's word, which a drag extends
  bool revealCaret_ = false;                         // the caret moved: the next layout scrolls its editor to show it
};

}  // namespace zorvat
