#pragma once
// A hotkey as the host names it: one of eight modifier keys by name, or "key:mac-" followed by a
// mac virtual key code in decimal. Also what one physical key event names while the host waits for
// the user to press the hotkey of their choice.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/event_tap_port.h"

namespace zorvat {

struct OverlayHotkey {
  std::string rawValue;

  // The hotkey for a valid raw value: a modifier name, or the whole text "key:mac-" and ASCII
  // digits (nothing before or after, not even a newline).
  static std::optional<OverlayHotkey> fromRawValue(std::string_view rawValue);

  static const OverlayHotkey rightOption;
  static const OverlayHotkey leftOption;
  static const OverlayHotkey rightCommand;
  static const OverlayHotkey leftCommand;
  static const OverlayHotkey rightControl;
  static const OverlayHotkey leftControl;
  static const OverlayHotkey rightShift;
  static const OverlayHotkey leftShift;

  // The eight modifier names, in their fixed order.
  static const std::array<std::string_view, 8> knownModifierValues;

  bool operator==(const OverlayHotkey&) const = default;
};

// What a recogniser matches for a hotkey.
struct HotkeySpec {
  std::int64_t keyCode = -1;   // -1 for a key code no event carries
  std::uint64_t flagMask = 0;  // the modifier's flag bit; 0 for a key hotkey
  bool isModifier = false;
};

// A modifier's key code and flag; for a key hotkey its code, or -1 when the digits do not fit 64 bits.
HotkeySpec specFor(const OverlayHotkey& hotkey);

// The hotkey one physical key event names: a key down or up names "key:mac-<code>" (none for a
// negative code), a flags change names the modifier whose key code it carries (none for Caps Lock,
// Function and every other code); any other event type names none.
std::optional<OverlayHotkey> overlayHotkeyForPhysicalEvent(std::uint32_t type, std::int64_t keyCode);

}  // namespace zorvat
