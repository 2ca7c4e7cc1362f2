#pragma once
// The platform's key vocabulary: virtual key codes (positions on the keyboard, not characters) and
// the event flags that ride on every key event. Values are the Quartz ones, which every backend
// speaks; a backend for another window system maps its own codes onto these.

#include <cstdint>

namespace zorvat {

namespace KeyCode {
inline constexpr std::int64_t kA = 0;
inline constexpr std::int64_t kS = 1;
inline constexpr std::int64_t kZ = 6;
inline constexpr std::int64_t kX = 7;
inline constexpr std::int64_t kC = 8;
inline constexpr std::int64_t kV = 9;
inline constexpr std::int64_t kE = 14;
inline constexpr std::int64_t k1 = 18;
inline constexpr std::int64_t k3 = 20;
inline constexpr std::int64_t kReturn = 36;
inline constexpr std::int64_t kTab = 48;
inline constexpr std::int64_t kSpace = 49;
inline constexpr std::int64_t kDelete = 51;
inline constexpr std::int64_t kEscape = 53;
inline constexpr std::int64_t kRightCommand = 54;
inline constexpr std::int64_t kLeftCommand = 55;
inline constexpr std::int64_t kLeftShift = 56;
inline constexpr std::int64_t kCapsLock = 57;
inline constexpr std::int64_t kLeftOption = 58;
inline constexpr std::int64_t kLeftControl = 59;
inline constexpr std::int64_t kRightShift = 60;
inline constexpr std::int64_t kRightOption = 61;
inline constexpr std::int64_t kRightControl = 62;
inline constexpr std::int64_t kFunction = 63;
inline constexpr std::int64_t kKeypadEnter = 76;
inline constexpr std::int64_t kHome = 115;
inline constexpr std::int64_t kForwardDelete = 117;
inline constexpr std::int64_t kEnd = 119;
inline constexpr std::int64_t kLeftArrow = 123;
inline constexpr std::int64_t kRightArrow = 124;
inline constexpr std::int64_t kDownArrow = 125;
inline constexpr std::int64_t kUpArrow = 126;
}  // namespace KeyCode

namespace EventFlag {
// Device-independent masks: set while either key of the pair is held (Caps Lock while locked).
inline constexpr std::uint64_t kAlphaShift = 0x10000;
inline constexpr std::uint64_t kShift = 0x20000;
inline constexpr std::uint64_t kControl = 0x40000;
inline constexpr std::uint64_t kAlternate = 0x80000;
inline constexpr std::uint64_t kCommand = 0x100000;
inline constexpr std::uint64_t kSecondaryFn = 0x800000;
// Set on every event the hardware produced rather than one coalesced from others.
inline constexpr std::uint64_t kNonCoalesced = 0x100;
// Device-dependent bits that say which side of a pair is held.
inline constexpr std::uint64_t kDeviceLeftControl = 0x1;
inline constexpr std::uint64_t kDeviceLeftShift = 0x2;
inline constexpr std::uint64_t kDeviceRightShift = 0x4;
inline constexpr std::uint64_t kDeviceLeftCommand = 0x8;
inline constexpr std::uint64_t kDeviceRightCommand = 0x10;
inline constexpr std::uint64_t kDeviceLeftAlternate = 0x20;
inline constexpr std::uint64_t kDeviceRightAlternate = 0x40;
inline constexpr std::uint64_t kDeviceRightControl = 0x2000;
}  // namespace EventFlag

}  // namespace zorvat
