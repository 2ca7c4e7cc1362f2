#include "platform/panel_user.h"

#include <cstdint>
#include <string>
#include <utility>

#include "base/unicode.h"
#include "platform/accessibility_names.h"

namespace zorvat {

namespace {

void collect(const std::vector<PanelAccessibilityNode>& nodes, std::vector<const PanelAccessibilityNode*>& out) {
  for (const PanelAccessibilityNode& node : nodes) {
    out.push_back(&node);
    collect(node.children, out);
  }
}

// The key code a character has on a US keyboard; 0 for a character off it.
std::int64_t keyCodeForCharacter(char32_t c) {
  // The characters of the keys by key code, from 0 ("a") on; a blank where the code is no
  // character's.
  static constexpr std::string_view kRow = "asdfhgzxcv bqweryt123465=97-80]ou[ip\rlj'k;\\,/nm.\t `";
  if (c == '\n' || c == '\r') return KeyCode::kReturn;
  if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
  if (c < 0x80) {
    const std::size_t at = kRow.find(static_cast<char>(c));
    if (at != std::string_view::npos && c != ' ') return static_cast<std::int64_t>(at);
  }
  return c == ' ' ? KeyCode::kSpace : 0;
}

}  // namespace

std::vector<const PanelAccessibilityNode*> elementsDepthFirst(const std::vector<PanelAccessibilityNode>& roots) {
  std::vector<const PanelAccessibilityNode*> out;
  collect(roots, out);
  return out;
}

bool elementShowsText(const PanelAccessibilityNode& element, std::string_view text) {
  if (element.role == AXRole::kStaticText) return element.value == text;
  return element.role == AXRole::kButton && element.label == text;
}

std::vector<KeyEvent> keysTyping(std::string_view text) {
  std::vector<KeyEvent> keys;
  for (const char32_t code : toUtf32(text)) {
    const std::string bytes = toUtf8(std::u32string_view(&code, 1));
    KeyEvent event;
    event.keyCode = keyCodeForCharacter(code);
    event.characters = bytes == "\n" ? "\r" : bytes;
    event.charactersIgnoringModifiers = event.characters;
    keys.push_back(std::move(event));
  }
  return keys;
}

}  // namespace zorvat
