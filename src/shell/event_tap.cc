/*
 * Turns the events of one listen-only keyboard tap into calls on the voice, action and cursor
 * triggers, or into the answer to a pending hotkey capture. The tap's callback either re-arms it
 * after a time-out or hands the event to route(), where the first stage that claims or drops the
 * event ends the routing, so later recognisers do not see it. Answering a capture also opens a
 * suppression window, which route() checks against the uptime. The triggers must be connected
 * before a key is routed, because their pointers are used without a null check.
 */
#include "shell/event_tap.h"

#include "shell/tavro_action_trigger.h"
#include "shell/tavro_cursor_trigger.h"
#include "shell/voice_input_trigger.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

constexpr std::string_view kNotTrusted = "EventTap: accessibility not granted; will retry on permission_status flip";
constexpr std::string_view kCreateFailed = "EventTap: CGEvent.tapCreate returned nil";
constexpr std::string_view kStarted = "EventTap started";
constexpr std::string_view kRearmed = "EventTap: re-armed after timeout";

}  // namespace

void EventTapService::connectTriggers(VoiceInputTrigger& voice, TavroActionTrigger& action,
                                      TavroCursorTrigger& cursor) {
  voice_ = &voice;
  action_ = &action;
  cursor_ = &cursor;
}

void EventTapService::start() {
  if (tap_.installed()) return;
  // Input monitoring plays no part here: the tap is created on accessibility trust alone.
  if (!ports_.permissions.isAccessibilityTrusted()) {
    events_.emit(OverlayEvent::Log{LogLevel::warn, std::string(kNotTrusted)});
    return;
  }
  // A listen-only tap cannot swallow keys, so the hotkey presses still reach the front
  // application. The callback may hold a bare this because tap_ is a member and goes with the
  // service.
  if (!tap_.createListenOnly(kKeyboardEventMask, [this](const TapEvent& event) { onTapEvent(event); })) {
    events_.emit(OverlayEvent::Log{LogLevel::error, std::string(kCreateFailed)});
    return;
  }
  tap_.enable(true);
  events_.emit(OverlayEvent::Log{LogLevel::info, std::string(kStarted)});
}

void EventTapService::onTapEvent(const TapEvent& event) {
  if (event.type == EventType::kTapDisabledByTimeout) {
    // A tap the system switched off for a slow callback comes straight back; one the user's input
    // switched off (secure input) is left to the system.
    if (!tap_.installed()) return;
    tap_.enable(true);
    events_.emit(OverlayEvent::Log{LogLevel::warn, std::string(kRearmed)});
    if (onRearmedAfterTimeout_) onRearmedAfterTimeout_();
    return;
  }
  route(event.type, event.keyCode, event.flags);
}

bool EventTapService::answerHotkeyCapture(std::uint32_t type, std::int64_t keyCode, std::int64_t now) {
  if (!hotkeyCapture_) return false;
  const std::optional<OverlayHotkey> named = overlayHotkeyForPhysicalEvent(type, keyCode);
  // An event that names no hotkey leaves the question open and goes on through the normal routing.
  if (!named) return false;
  HotkeyCapture answered = std::move(*hotkeyCapture_);
  // Moving the strings out leaves the optional engaged; without this reset the next hotkey press
  // would count as a second answer.
  hotkeyCapture_.reset();
  // The taps that chose the hotkey must not also trigger it.
  suppressHotkeyRecognitionUntilMs_ = now + kSuppressAfterCaptureMs;
  cursorHotKey_.reset();
  actionHotKey_.reset();
  events_.emit(
      OverlayEvent::HotkeyCaptured{std::move(answered.feature), std::move(answered.captureId), named->rawValue});
  return true;
}

void EventTapService::route(std::uint32_t type, std::int64_t keyCode, std::uint64_t flags) {
  // Uptime in whole milliseconds, as every input-handling time is taken.
  const std::int64_t now = ports_.clock.uptimeMillis();
  if (answerHotkeyCapture(type, keyCode, now)) return;
  // An answer at uptime 10000 sets the limit to 10350: an event at 10349 is dropped, one at 10350
  // is handled.
  if (now < suppressHotkeyRecognitionUntilMs_) return;

  if (type == EventType::kKeyDown && keyCode == KeyCode::kEscape) {
    // Escape breaks a pending voice tap in either case. With no session active it then goes on to
    // the recognisers like other keys.
    voiceHotKey_.reset();
    if (voiceHotKey_.isSessionActive()) {
      voice_->cancelVoiceInput();
      return;
    }
  }

  switch (voiceHotKey_.observe(type, keyCode, flags, now)) {
    case VoiceInputHotKeyDecision::start:
      voice_->startVoiceInput();
      return;
    case VoiceInputHotKeyDecision::stop:
      voice_->stopVoiceInput();
      return;
    case VoiceInputHotKeyDecision::none:
      break;
  }

  if (actionHotKey_.observe(type, keyCode, flags, now) == TavroActionDecision::trigger) {
    // This event does not reach the cursor recogniser, so a first tap pending there has to be
    // forgotten here.
    cursorHotKey_.reset();
    action_->handleActionTrigger(ports_.screens.pointerLocation());
    return;
  }
  if (cursorHotKey_.observe(type, keyCode, flags, now) == TavroCursorHotKey::Decision::trigger) {
    cursor_->handleTrigger(ports_.screens.pointerLocation());
  }
}

bool EventTapService::updateCursorHotkey(const std::optional<std::string>& rawValue, bool hostManagedShortcut) {
  return cursorHotKey_.update(rawValue, hostManagedShortcut);
}

bool EventTapService::updateActionHotkey(const std::optional<std::string>& rawValue, std::optional<bool> enabled,
                                         bool hostManagedShortcut) {
  return actionHotKey_.update(rawValue, enabled, hostManagedShortcut);
}

bool EventTapService::updateVoiceHotkey(const std::optional<std::string>& rawValue, std::optional<bool> enabled,
                                        bool hostManagedShortcut) {
  return voiceHotKey_.update(rawValue, enabled, hostManagedShortcut);
}

void EventTapService::beginHotkeyCapture(HotkeyCapture capture) {
  hotkeyCapture_ = std::move(capture);
  resetCaptureRecognizers();
}

void EventTapService::cancelHotkeyCapture(const HotkeyCapture& capture) {
  // An empty optional differs from any capture, so a cancel arriving after the answer stops here
  // and leaves the suppression window running.
  if (hotkeyCapture_ != capture) return;
  hotkeyCapture_.reset();
  resetCaptureRecognizers();
}

void EventTapService::resetCaptureRecognizers() {
  suppressHotkeyRecognitionUntilMs_ = 0;
  cursorHotKey_.reset();
  actionHotKey_.reset();
}

}  // namespace zorvat
