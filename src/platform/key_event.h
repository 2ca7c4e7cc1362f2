#pragma once
// A key press as the platform hands it to the helper's own panels and their key monitors: the
// virtual key code and modifier flags (key_codes.h) with the characters the key types, and the
// panel it is for.

#include <cstdint>
#include <string>

#include "platform/key_codes.h"

namespace zorvat {

class Panel;

struct KeyEvent {
  std::int64_t keyCode = 0;  // virtual key code (KeyCode)
  std::uint64_t flags = 0;   // modifier flags held with the key (EventFlag)
  // The text the key types with the modifiers held (UTF-8); empty for a key that types nothing.
  std::string characters;
  // The text the key types with no modifier but Shift ("s" for Command-S, "S" for Command-Shift-S).
  std::string charactersIgnoringModifiers;
  // The helper's panel the key is for (the key window, panel_host.h); null for a key that no panel
  // of the helper's takes. A key monitor acts only on keys for its own panel: every monitor sees
  // every key the helper receives, whichever panel is key.
  const Panel* window = nullptr;
  bool operator==(const KeyEvent&) const = default;
};

}  // namespace zorvat
