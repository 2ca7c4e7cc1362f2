/*
 * Turns hotkey text into the key code and flag to match, and a physical key event back into such
 * text. One table of eight modifiers serves both directions, so a name and its key code stay
 * paired. Text that is not in the table is read as a key hotkey, whose code is the last piece
 * after a hyphen. The functions keep no state between calls.
 */
#include "shell/overlay_hotkey.h"

#include <charconv>

namespace zorvat {
namespace {

constexpr std::string_view kKeyPrefix = "key:mac-";

struct Modifier {
  std::string_view name;
  std::int64_t keyCode;
  // The left and right keys of a pair share this bit, so only keyCode tells them apart.
  std::uint64_t flag;
};

// In the order of knownModifierValues.
constexpr std::array<Modifier, 8> kModifiers = {{
    {"rightOption", KeyCode::kRightOption, EventFlag::kAlternate},
    {"leftOption", KeyCode::kLeftOption, EventFlag::kAlternate},
    {"rightCommand", KeyCode::kRightCommand, EventFlag::kCommand},
    {"leftCommand", KeyCode::kLeftCommand, EventFlag::kCommand},
    {"rightControl", KeyCode::kRightControl, EventFlag::kControl},
    {"leftControl", KeyCode::kLeftControl, EventFlag::kControl},
    {"rightShift", KeyCode::kRightShift, EventFlag::kShift},
    {"leftShift", KeyCode::kLeftShift, EventFlag::kShift},
}};

const Modifier* modifierNamed(std::string_view name) {
  for (const Modifier& modifier : kModifiers) {
    if (modifier.name == name) return &modifier;
  }
  return nullptr;
}

bool isAsciiDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The last non-empty piece between hyphens, as a decimal 64-bit number; -1 when there is none or
// it does not parse whole.
std::int64_t keyCodeOf(std::string_view rawValue) {
  std::string_view last;
  std::size_t start = 0;
  // "key:mac-49" gives "key:mac", then "49". After a trailing hyphen start equals the size, and
  // that pass finds an empty piece and keeps the previous one.
  while (start <= rawValue.size()) {
    std::size_t end = rawValue.find('-', start);
    if (end == std::string_view::npos) end = rawValue.size();
    if (end > start) last = rawValue.substr(start, end - start);
    start = end + 1;
  }
  std::int64_t code = -1;
  const auto [rest, error] = std::from_chars(last.data(), last.data() + last.size(), code);
  // from_chars stops at the first character that is no digit, so the check on rest refuses "49a";
  // a number too large for 64 bits comes back as an error.
  if (last.empty() || error != std::errc() || rest != last.data() + last.size()) return -1;
  return code;
}

}  // namespace

const OverlayHotkey OverlayHotkey::rightOption{"rightOption"};
const OverlayHotkey OverlayHotkey::leftOption{"leftOption"};
const OverlayHotkey OverlayHotkey::rightCommand{"rightCommand"};
const OverlayHotkey OverlayHotkey::leftCommand{"leftCommand"};
const OverlayHotkey OverlayHotkey::rightControl{"rightControl"};
const OverlayHotkey OverlayHotkey::leftControl{"leftControl"};
const OverlayHotkey OverlayHotkey::rightShift{"rightShift"};
const OverlayHotkey OverlayHotkey::leftShift{"leftShift"};

const std::array<std::string_view, 8> OverlayHotkey::knownModifierValues = {
    kModifiers[0].name, kModifiers[1].name, kModifiers[2].name, kModifiers[3].name,
    kModifiers[4].name, kModifiers[5].name, kModifiers[6].name, kModifiers[7].name};

std::optional<OverlayHotkey> OverlayHotkey::fromRawValue(std::string_view rawValue) {
  if (modifierNamed(rawValue) != nullptr) return OverlayHotkey{std::string(rawValue)};
  // Only the form is checked: digits too large for 64 bits pass here, and specFor gives them -1.
  if (rawValue.starts_with(kKeyPrefix) && isAsciiDigits(rawValue.substr(kKeyPrefix.size()))) {
    return OverlayHotkey{std::string(rawValue)};
  }
  return std::nullopt;
}

HotkeySpec specFor(const OverlayHotkey& hotkey) {
  if (const Modifier* modifier = modifierNamed(hotkey.rawValue)) {
    return HotkeySpec{modifier->keyCode, modifier->flag, true};
  }
  return HotkeySpec{keyCodeOf(hotkey.rawValue), 0, false};
}

std::optional<OverlayHotkey> overlayHotkeyForPhysicalEvent(std::uint32_t type, std::int64_t keyCode) {
  if (type == EventType::kKeyDown || type == EventType::kKeyUp) {
    // With -1 the text would be "key:mac--1", which fromRawValue refuses and keyCodeOf would read
    // as 1.
    if (keyCode < 0) return std::nullopt;
    return OverlayHotkey{std::string(kKeyPrefix) + std::to_string(keyCode)};
  }
  if (type == EventType::kFlagsChanged) {
    for (const Modifier& modifier : kModifiers) {
      // The flags are not passed in, so the press and the release of a modifier give the same
      // name.
      if (modifier.keyCode == keyCode) return OverlayHotkey{std::string(modifier.name)};
    }
  }
  return std::nullopt;
}

}  // namespace zorvat
