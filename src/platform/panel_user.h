#pragma once
// How a user reaches a panel's elements and types into it. The simulated desktop's user and the
// tests' view probe both follow these rules, so a test written on one holds on the other:
// - elements are counted depth first, parents before their children (the index of the second
//   match is 1);
// - a click moves the pointer onto the centre of the element, presses and releases there (also on
//   a drag area: a click never drags), and leaves the pointer where it is;
// - a scroll moves the pointer onto the centre of the element and turns the wheel there by whole
//   steps (positive: the content moves up, showing what lies below), the pointer staying;
// - an element's text is what the user reads on it: a static text's value or a button's title
//   (its label); an editor is found by its label or identifier, as its text changes with typing;
// - a text is typed one key a code point (a user-perceived character made of several code points
//   takes several keys), a line break the Return key typing "\r"; a key has its US keyboard code,
//   a character off the keyboard code 0, as an input method gives it.

#include <string_view>
#include <vector>

#include "platform/key_event.h"
#include "platform/panel_content.h"

namespace zorvat {

// Every element under `roots`, depth first, parents before their children.
std::vector<const PanelAccessibilityNode*> elementsDepthFirst(const std::vector<PanelAccessibilityNode>& roots);
// The answer points into `roots`: a temporary tree would be gone before it is read.
std::vector<const PanelAccessibilityNode*> elementsDepthFirst(std::vector<PanelAccessibilityNode>&&) = delete;

// Whether the element shows `text` as its text.
bool elementShowsText(const PanelAccessibilityNode& element, std::string_view text);

// The key presses that type `text` (UTF-8), in order.
std::vector<KeyEvent> keysTyping(std::string_view text);

}  // namespace zorvat
