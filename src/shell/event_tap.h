#pragma once
// The helper's one global key tap and the routing of every key event it delivers: the answer to a
// pending hotkey capture, the suppression window after one, Escape cancelling a voice session, and
// the three double-tap recognisers (voice, then Tavro Action, then Tavro Cursor). The tap, the
// recognisers, both trigger throttles and the voice request id live here. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/event_tap_port.h"
#include "platform/geometry.h"
#include "platform/permissions_port.h"
#include "platform/screens.h"
#include "shell/double_tap_recognizer.h"
#include "shell/mouse_throttle.h"
#include "wire/event_sink.h"

namespace zorvat {

class VoiceInputTrigger;
class TavroActionTrigger;
class TavroCursorTrigger;

// A hotkey capture the host asked for and the user has not answered yet.
struct HotkeyCapture {
  std::string feature;
  std::string captureId;
  bool operator==(const HotkeyCapture&) const = default;
};

class EventTapService {
 public:
  static constexpr std::int64_t kSuppressAfterCaptureMs = 350;
  static constexpr std::int64_t kTriggerThrottleMs = 120;

  EventTapService(EventTapPort& port, PermissionsPort& permissions, const Clock& clock, ScreensPort& screens,
                  EventSink& events)
      : port_(port), permissions_(permissions), clock_(clock), screens_(screens), events_(events) {}
  EventTapService(const EventTapService&) = delete;
  EventTapService& operator=(const EventTapService&) = delete;

  // Where routed decisions go; the owning process connects them once, before start().
  void connectTriggers(VoiceInputTrigger& voice, TavroActionTrigger& action, TavroCursorTrigger& cursor);
  // Called after the tap was re-armed following a time-out (the host then hears the permissions).
  std::function<void()> onRearmedAfterTimeout;

  // Creates and arms the tap unless it exists. Needs accessibility trust; without it, or when the
  // system refuses the tap, a later call (from a permission-granted callback) tries again.
  void start();
  // True once the tap exists; it is never removed while the process runs.
  bool tapExists() const { return tap_ != 0; }

  // Routes one key event, in a fixed order; see the .cc.
  void route(std::uint32_t type, std::int64_t keyCode, std::uint64_t flags);

  // Clears the suppression window and the tap state of the Tavro Cursor and Tavro Action
  // recognisers (the voice recogniser keeps its own).
  void resetCaptureRecognizers();

  // Uptime in whole milliseconds, as every input-handling time is taken.
  std::int64_t nowMs() const { return clock_.uptimeMillis(); }

  TavroCursorHotKey cursorHotKey;
  TavroActionHotKey actionHotKey;
  VoiceInputHotKey voiceHotKey;
  std::optional<HotkeyCapture> hotkeyCapture;
  std::int64_t suppressHotkeyRecognitionUntilMs = 0;
  bool cursorCaptureInProgress = false;
  MouseThrottle throttle{kTriggerThrottleMs};
  MouseThrottle actionThrottle{kTriggerThrottleMs};
  std::optional<std::string> currentVoiceRequestId;

 private:
  void onTapEvent(const TapEvent& event);
  // True when the event answered the pending capture.
  bool answerHotkeyCapture(std::uint32_t type, std::int64_t keyCode, std::int64_t now);

  EventTapPort& port_;
  PermissionsPort& permissions_;
  const Clock& clock_;
  ScreensPort& screens_;
  EventSink& events_;
  VoiceInputTrigger* voice_ = nullptr;
  TavroActionTrigger* action_ = nullptr;
  TavroCursorTrigger* cursor_ = nullptr;
  EventTapPort::TapId tap_ = 0;
};

// The tap and trigger entry points of the current overlay process, by the names the rest of the
// helper uses.
namespace EventTap {
void start();
bool tapExists();
void route(std::uint32_t type, std::int64_t keyCode, std::uint64_t flags);
void startVoiceInput();
void stopVoiceInput();
void cancelVoiceInput();
void hostTriggerVoiceInput();
// point: screen coordinates with the origin at the bottom left of the main screen.
void handleTrigger(Point at);
void handleActionTrigger(Point at);
}  // namespace EventTap

}  // namespace zorvat
