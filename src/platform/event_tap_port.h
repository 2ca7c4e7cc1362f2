#pragma once
// The system's global keyboard event tap: a listen-only observer of every key event the user makes,
// whichever application is frontmost. Events arrive on the main loop in the order they happened.

#include <cstdint>
#include <functional>

#include "platform/key_codes.h"

namespace zorvat {

// Event types as the tap reports them (Quartz numbering).
namespace EventType {
inline constexpr std::uint32_t kKeyDown = 10;
inline constexpr std::uint32_t kKeyUp = 11;
inline constexpr std::uint32_t kFlagsChanged = 12;
// The system switched the tap off because a callback was too slow (-2 as unsigned).
inline constexpr std::uint32_t kTapDisabledByTimeout = 0xFFFFFFFEu;
// The user's input switched the tap off (secure input, -1 as unsigned).
inline constexpr std::uint32_t kTapDisabledByUserInput = 0xFFFFFFFFu;
}  // namespace EventType

// The event mask bit of one event type: 1 << type.
constexpr std::uint64_t eventMaskBit(std::uint32_t type) { return std::uint64_t{1} << type; }
// Key down, key up and flags changed (0x1C00).
inline constexpr std::uint64_t kKeyboardEventMask =
    eventMaskBit(EventType::kKeyDown) | eventMaskBit(EventType::kKeyUp) | eventMaskBit(EventType::kFlagsChanged);

struct TapEvent {
  std::uint32_t type = 0;
  std::int64_t keyCode = 0;      // virtual key code (KeyCode); 0 for the tap-disabled types
  std::uint64_t flags = 0;       // event flags (EventFlag) after the event took effect
  std::int64_t uptimeNanos = 0;  // when the event happened, on the Clock's uptime
};

class EventTapPort {
 public:
  using TapId = std::uint64_t;  // never 0
  using Callback = std::function<void(const TapEvent&)>;

  virtual ~EventTapPort() = default;
  // Creates a listen-only session tap at the head for the types in eventMask; 0 when the system refuses it.
  virtual TapId createListenOnlyTap(std::uint64_t eventMask, Callback callback) = 0;
  // Switches a tap on or off; a new tap delivers nothing until enabled. Unknown ids are ignored.
  virtual void enableTap(TapId tap, bool enabled) = 0;
  // Whether the tap is currently on (the system may switch it off, reporting a disabled type).
  virtual bool isTapEnabled(TapId tap) = 0;
  // Removes a tap: it delivers nothing from then on. Unknown ids are ignored.
  virtual void removeTap(TapId tap) = 0;
};

}  // namespace zorvat
