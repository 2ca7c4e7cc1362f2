#pragma once
// The helper's one global key tap and the routing of every key event it delivers: the answer to a
// pending hotkey capture, the suppression window after one, Escape cancelling a voice session, and
// the three double-tap recognisers (voice, then Tavro Action, then Tavro Cursor). The tap, the
// recognisers and the pending capture are its own; callers change them only through the
// operations below. The triggers keep their throttles, busy flag and request id. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/event_tap_port.h"
#include "platform/permissions_port.h"
#include "platform/scoped_event_tap.h"
#include "platform/screens.h"
#include "shell/double_tap_recognizer.h"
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

  struct Ports {
    EventTapPort& eventTap;
    PermissionsPort& permissions;
    const Clock& clock;
    ScreensPort& screens;
  };

  EventTapService(Ports ports, EventSink& events) : ports_(ports), events_(events) {}
  EventTapService(const EventTapService&) = delete;
  EventTapService& operator=(const EventTapService&) = delete;

  // Where routed decisions go; the owning process connects them once, before start().
  void connectTriggers(VoiceInputTrigger& voice, TavroActionTrigger& action, TavroCursorTrigger& cursor);
  // Called after the tap was re-armed following a time-out (the host then hears the permissions).
  void setOnRearmedAfterTimeout(std::function<void()> onRearmed) { onRearmedAfterTimeout_ = std::move(onRearmed); }

  // Creates and arms the tap unless it exists. Needs accessibility trust; without it, or when the
  // system refuses the tap, a later call (from a permission-granted callback) tries again.
  void start();
  // True once the tap exists; it is never removed while the process runs.
  bool tapExists() const { return tap_.installed(); }

  // Routes one key event, in a fixed order; see the .cc.
  void route(std::uint32_t type, std::int64_t keyCode, std::uint64_t flags);

  // The host's configuration of the three hotkeys. Each answers whether the raw value was present
  // and valid; otherwise the recogniser takes its default hotkey.
  bool updateCursorHotkey(const std::optional<std::string>& rawValue, bool hostManagedShortcut);
  bool updateActionHotkey(const std::optional<std::string>& rawValue, std::optional<bool> enabled,
                          bool hostManagedShortcut);
  bool updateVoiceHotkey(const std::optional<std::string>& rawValue, std::optional<bool> enabled,
                         bool hostManagedShortcut);

  // Answers the host's next hotkey question with the user's next key (replacing a pending one).
  void beginHotkeyCapture(HotkeyCapture capture);
  // Withdraws the pending question, only when both its feature and its capture id match.
  void cancelHotkeyCapture(const HotkeyCapture& capture);

  // The voice session, which the voice recogniser's double taps also move.
  VoiceInputHotKeyDecision hostTriggerVoice() { return voiceHotKey_.hostTrigger(); }
  void followVoiceSession(bool active, bool recording) { voiceHotKey_.followSession(active, recording); }
  void endVoiceSession() { voiceHotKey_.endSession(); }
  // Forgets a pending first tap, so a trigger's own keys never count towards another double tap.
  void forgetCursorTap() { cursorHotKey_.reset(); }
  void forgetActionTap() { actionHotKey_.reset(); }

  const TavroCursorHotKey& cursorHotKey() const { return cursorHotKey_; }
  const TavroActionHotKey& actionHotKey() const { return actionHotKey_; }
  const VoiceInputHotKey& voiceHotKey() const { return voiceHotKey_; }
  const std::optional<HotkeyCapture>& hotkeyCapture() const { return hotkeyCapture_; }
  // Key events before this uptime are dropped: the taps that answered a capture.
  std::int64_t suppressHotkeyRecognitionUntilMs() const { return suppressHotkeyRecognitionUntilMs_; }

 private:
  void onTapEvent(const TapEvent& event);
  // True when the event answered the pending capture.
  bool answerHotkeyCapture(std::uint32_t type, std::int64_t keyCode, std::int64_t now);
  // Clears the suppression window and the tap state of the Tavro Cursor and Tavro Action
  // recognisers (the voice recogniser keeps its own).
  void resetCaptureRecognizers();

  Ports ports_;
  EventSink& events_;
  std::function<void()> onRearmedAfterTimeout_;
  VoiceInputTrigger* voice_ = nullptr;
  TavroActionTrigger* action_ = nullptr;
  TavroCursorTrigger* cursor_ = nullptr;
  ScopedEventTap tap_{ports_.eventTap};  // removed with the service

  TavroCursorHotKey cursorHotKey_;
  TavroActionHotKey actionHotKey_;
  VoiceInputHotKey voiceHotKey_;
  std::optional<HotkeyCapture> hotkeyCapture_;
  std::int64_t suppressHotkeyRecognitionUntilMs_ = 0;
};

}  // namespace zorvat
