#pragma once
// A multi-line text editor bound to a string: it shows `text` as it is (never as markup) and hands
// every edit to `onEdit`, whose owner stores the new text and builds the view again. Like the
// platform's editor it takes all the room it is offered (a frame gives its size); its text starts
// at its top-leading corner, wraps with its line breaks kept, is never cut, and scrolls when it is
// taller than the box. A click focuses it and its panel becomes key. Its keys, clicks, caret,
// selection and undo are handled by the editors' controller (text_editor_controller.h), to which
// the panel's content (view_panel.h) forwards them; the controller keeps the caret and focus by
// identity and scrolls the caret into sight. A focused editor shows its caret and a ring around
// its box. The flow card's and the dock's inline edits are not this editor: their
// controllers' key monitors type into their state, and no key reaches a view there.

#include <functional>
#include <string>

#include "ui/font.h"
#include "ui/view.h"

namespace zorvat {

View TextEditor(const std::string& text, std::function<void(std::string text)> onEdit, Font font = {});

}  // namespace zorvat
