#pragma once
// A multi-line text editor with a model of its own (EditorModel, view.h): it shows the model's text
// as it is (never as markup), reports it as its accessibility value, and hands every edit to the
// model's binding, whose owner stores the new text and builds the view again. Like the
// platform's editor it takes all the room it is offered (a frame gives its size); its text starts
// at its top-leading corner, wraps with its line breaks kept, is never cut, and scrolls when it is
// taller than the box. A click focuses it and its panel becomes key. Its keys, clicks, caret,
// selection and undo are handled by the editors' controller (text_editor_controller.h), to which
// the panel's content (view_panel.h) forwards them; the controller keeps the caret and focus by
// identity and scrolls the caret into sight. A focused editor shows its caret and a ring around
// its box. The flow card's and the dock's inline edits are not this editor: their
// controllers' key monitors type into their state, and no key reaches a view there.

#include <functional>
#include <optional>
#include <string>

#include "ui/font.h"
#include "ui/placed_view.h"
#include "ui/view.h"

namespace zorvat {

// An editor whose model (EditorModel in view.h) holds `text`, `font` and `onEdit`.
View TextEditor(const std::string& text, std::function<void(std::string text)> onEdit, Font font = {});

// Where layout put an editor's parts: its text, the width that text wraps at (what its frame
// offers it), the scroll view it scrolls in, with that view's identity below the editor's, and
// what that view scrolls (the text with its inset, moved up by the offset).
struct PlacedEditorParts {
  const PlacedView* text = nullptr;
  double wrapWidth = 0;
  const PlacedView* scroll = nullptr;
  std::string scrollIdentity;
  const PlacedView* scrolled = nullptr;
};

// The parts of `editor`, a TextEditor's placed view, found by their names whatever wraps them;
// none when it has no text part or a scroll view without its content.
std::optional<PlacedEditorParts> placedEditorParts(const PlacedView& editor);

}  // namespace zorvat
