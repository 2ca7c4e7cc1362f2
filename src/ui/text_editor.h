#pragma once
// A multi-line text editor bound to a string: it shows `text` as it is (never as markup) and hands
// every edit to `onEdit`, whose owner stores the new text and builds the view again. A click
// focuses it and its panel becomes key; the panel's content (view_panel.h) keeps its caret and
// focus by identity and sends it the keys while it is focused; the click places the caret. A
// focused editor shows a ring and its caret.

#include <functional>
#include <string>

#include "ui/font.h"
#include "ui/view.h"

namespace zorvat {

View TextEditor(const std::string& text, std::function<void(std::string text)> onEdit, Font font = {});

}  // namespace zorvat
