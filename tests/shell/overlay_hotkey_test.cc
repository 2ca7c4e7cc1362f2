/*
 * Holds tables that take hotkeys both ways: from a raw text to a validity answer and to a key code
 * with its flag mask, and from a physical key event back to the text. The two directions share
 * their codes, so rightOption goes to 61 in one table and 61 comes back as rightOption in the
 * other. The tests share no state and can run in any order.
 */
#include "shell/overlay_hotkey.h"

#include <gtest/gtest.h>

namespace zorvat {
namespace {

TEST(OverlayHotkeyTest, AcceptsTheEightModifiersAndWholeKeyCodeTexts) {
  for (std::string_view name : OverlayHotkey::knownModifierValues) {
    EXPECT_TRUE(OverlayHotkey::fromRawValue(name)) << name;
  }
  // Leading zeros and more digits than 64 bits can hold are still valid, so a text is accepted for
  // its form and not for the number it gives.
  for (const char* valid : {"key:mac-0", "key:mac-96", "key:mac-007", "key:mac-99999999999999999999999"}) {
    EXPECT_TRUE(OverlayHotkey::fromRawValue(valid)) << valid;
  }
  for (const char* invalid : {"", "rightoption", "RightOption", "key:mac-", "key:mac--1", "key:mac-9a", " key:mac-9",
                              "key:mac-9\n", "key:mac-\xD9\xA3" /* an Arabic-Indic digit */, "key:pc-9", "capsLock"}) {
    EXPECT_FALSE(OverlayHotkey::fromRawValue(invalid)) << invalid;
  }
}

TEST(OverlayHotkeyTest, SpecOfModifiersAndKeys) {
  struct Case {
    const char* raw;
    std::int64_t keyCode;
    // The left and right key of a pair have the same mask, so only the key code tells them apart:
    // 61 and 58 both go with 0x80000.
    std::uint64_t flagMask;
    bool isModifier;
  } cases[] = {
      {"rightOption", 61, 0x80000, true},
      {"leftOption", 58, 0x80000, true},
      {"rightCommand", 54, 0x100000, true},
      {"leftCommand", 55, 0x100000, true},
      {"rightControl", 62, 0x40000, true},
      {"leftControl", 59, 0x40000, true},
      {"rightShift", 60, 0x20000, true},
      {"leftShift", 56, 0x20000, true},
      {"key:mac-96", 96, 0, false},
      {"key:mac-007", 7, 0, false},
      // Too long for 64 bits: valid, but no event carries the code.
      {"key:mac-99999999999999999999999", -1, 0, false},
  };
  for (const Case& c : cases) {
    const HotkeySpec entry = specFor(OverlayHotkey{c.raw});
    EXPECT_EQ(entry.keyCode, c.keyCode) << c.raw;
    EXPECT_EQ(entry.flagMask, c.flagMask) << c.raw;
    EXPECT_EQ(entry.isModifier, c.isModifier) << c.raw;
  }
}

TEST(OverlayHotkeyTest, PhysicalEventNames) {
  struct Case {
    std::uint32_t type;
    std::int64_t keyCode;
    const char* named;  // nullptr: names no hotkey
  } cases[] = {
      {EventType::kKeyDown, 53, "key:mac-53"},
      {EventType::kKeyUp, 36, "key:mac-36"},
      {EventType::kKeyDown, 0, "key:mac-0"},
      {EventType::kKeyDown, -1, nullptr},
      {EventType::kFlagsChanged, 54, "rightCommand"},
      {EventType::kFlagsChanged, 55, "leftCommand"},
      {EventType::kFlagsChanged, 56, "leftShift"},
      {EventType::kFlagsChanged, 58, "leftOption"},
      {EventType::kFlagsChanged, 59, "leftControl"},
      {EventType::kFlagsChanged, 60, "rightShift"},
      {EventType::kFlagsChanged, 61, "rightOption"},
      {EventType::kFlagsChanged, 62, "rightControl"},
      {EventType::kFlagsChanged, 57, nullptr} /* Caps Lock */,
      {EventType::kFlagsChanged, 63, nullptr} /* Function */,
      {EventType::kTapDisabledByTimeout, 0, nullptr},
      {14, 53, nullptr},
  };
  // The event type decides along with the code: 53 names a key on key down, but nothing under type
  // 14.
  for (const Case& c : cases) {
    const auto named = overlayHotkeyForPhysicalEvent(c.type, c.keyCode);
    if (c.named == nullptr) {
      EXPECT_FALSE(named) << c.type << "/" << c.keyCode;
    } else {
      // A fatal check, because the next line dereferences the optional.
      ASSERT_TRUE(named) << c.type << "/" << c.keyCode;
      EXPECT_EQ(named->rawValue, c.named);
    }
  }
}

}  // namespace
}  // namespace zorvat
