/*
 * Turns raw key events into double taps, and double taps into decisions for three hotkeys. The
 * recogniser remembers only whether a press awaits its release and when the first tap ended. The
 * hotkeys put their own gates in front of it: an enabled flag for two of them, and for all three a
 * host-managed mode in which observed events are ignored. The voice hotkey also tracks a session,
 * so the same gesture can start or stop a recording.
 */
#include "shell/double_tap_recognizer.h"

#include <algorithm>

namespace zorvat {
namespace {

bool isKeyEvent(std::uint32_t type) { return type == EventType::kKeyDown || type == EventType::kKeyUp; }

}  // namespace

bool DoubleTapRecognizer::observe(std::uint32_t type, std::int64_t keyCode, std::uint64_t flags, std::int64_t nowMs) {
  const bool keyEvent = isKeyEvent(type);
  const bool flagsEvent = type == EventType::kFlagsChanged;
  // Other kinds of event leave a half-finished double tap as it was.
  if (!keyEvent && !flagsEvent) return false;
  // A modifier hotkey listens to its own flag change only; a key hotkey to its own key's down and
  // up, so that any modifier change between the taps breaks its double tap. A code that did not
  // fit 64 bits (-1) matches nothing, whatever a backend delivers.
  const bool ownEvent = spec_.keyCode >= 0 && keyCode == spec_.keyCode && (spec_.isModifier ? flagsEvent : keyEvent);
  if (!ownEvent) {
    reset();
    return false;
  }
  // A modifier has no separate down and up events: its flag change is a press when all bits of the
  // mask are set, otherwise a release.
  const bool isPress = spec_.isModifier ? (flags & spec_.flagMask) == spec_.flagMask : type == EventType::kKeyDown;

  if (isPress) {
    // The second press decides, without waiting for its release. With the first release at 150, a
    // press at 150 + kMaxTapGapMs still counts, and one millisecond later it starts a new first
    // tap. A time before the release counts as a gap of 0.
    if (firstTapUpAtMs_ && std::max<std::int64_t>(0, nowMs - *firstTapUpAtMs_) <= kMaxTapGapMs) {
      reset();
      return true;
    }
    firstTapUpAtMs_.reset();
    awaitingUpAfterDown_ = true;
    return false;
  }
  // A release whose press was not seen, or was discarded by a reset, does not count as a tap.
  if (awaitingUpAfterDown_) {
    awaitingUpAfterDown_ = false;
    firstTapUpAtMs_ = nowMs;
  }
  return false;
}

void DoubleTapRecognizer::reset() {
  firstTapUpAtMs_.reset();
  awaitingUpAfterDown_ = false;
}

// The flag is false when the default stands in, whether the value was missing or could not be
// parsed.
std::pair<OverlayHotkey, bool> ConfigurableHotKey::hotkeyOrDefault(const std::optional<std::string>& rawValue,
                                                                   const OverlayHotkey& defaultHotkey) {
  if (rawValue) {
    if (auto hotkey = OverlayHotkey::fromRawValue(*rawValue)) return {std::move(*hotkey), true};
  }
  return {defaultHotkey, false};
}

TavroCursorHotKey::Decision TavroCursorHotKey::observe(std::uint32_t type, std::int64_t keyCode, std::uint64_t flags,
                                                       std::int64_t nowMs) {
  if (hostManagedShortcut_) return Decision::none;
  return tap_.observe(type, keyCode, flags, nowMs) ? Decision::trigger : Decision::none;
}

bool ConfigurableHotKey::configure(const std::optional<std::string>& rawValue, const OverlayHotkey& defaultHotkey,
                                   bool hostManagedShortcut) {
  // Half a double tap made with the old key must not be completed with the new one.
  tap_.reset();
  hostManagedShortcut_ = hostManagedShortcut;
  auto [hotkey, accepted] = hotkeyOrDefault(rawValue, defaultHotkey);
  tap_.setCurrent(std::move(hotkey));
  return accepted;
}

bool TavroCursorHotKey::update(const std::optional<std::string>& rawValue, bool hostManagedShortcut) {
  return configure(rawValue, defaultHotkey(), hostManagedShortcut);
}

TavroActionDecision TavroActionHotKey::observe(std::uint32_t type, std::int64_t keyCode, std::uint64_t flags,
                                               std::int64_t nowMs) {
  if (!enabled_ || hostManagedShortcut_) return TavroActionDecision::none;
  return tap_.observe(type, keyCode, flags, nowMs) ? TavroActionDecision::trigger : TavroActionDecision::none;
}

bool TavroActionHotKey::update(const std::optional<std::string>& rawValue, std::optional<bool> enabledFlag,
                               bool hostManagedShortcut) {
  // A missing flag switches the hotkey off.
  enabled_ = enabledFlag.value_or(false);
  return configure(rawValue, defaultHotkey(), hostManagedShortcut);
}

VoiceInputHotKeyDecision VoiceInputHotKey::observe(std::uint32_t type, std::int64_t keyCode, std::uint64_t flags,
                                                   std::int64_t nowMs) {
  if (!enabled_ || hostManagedShortcut_) return VoiceInputHotKeyDecision::none;
  if (!tap_.observe(type, keyCode, flags, nowMs)) return VoiceInputHotKeyDecision::none;
  return fire();
}

VoiceInputHotKeyDecision VoiceInputHotKey::hostTrigger() {
  // The reverse of the gate in observe: a host trigger counts only in host-managed mode and
  // observed taps only outside it, so one gesture cannot fire by both routes.
  if (!hostManagedShortcut_ || !enabled_) return VoiceInputHotKeyDecision::none;
  tap_.reset();
  return fire();
}

// The first call starts, the second stops. Stopping leaves the session active, so further calls
// give none until followSession or update clears it.
VoiceInputHotKeyDecision VoiceInputHotKey::fire() {
  if (!isSessionActive_) {
    isSessionActive_ = true;
    isRecording_ = true;
    return VoiceInputHotKeyDecision::start;
  }
  if (isRecording_) {
    isRecording_ = false;
    return VoiceInputHotKeyDecision::stop;
  }
  return VoiceInputHotKeyDecision::none;
}

// Overwrites the tracked state with the caller's, so the next trigger is judged by the session as
// reported.
void VoiceInputHotKey::followSession(bool active, bool recording) {
  tap_.reset();
  isSessionActive_ = active;
  isRecording_ = recording;
}

bool VoiceInputHotKey::update(const std::optional<std::string>& rawValue, std::optional<bool> enabledFlag,
                              bool hostManagedShortcut) {
  const bool enabled = enabledFlag.value_or(false);
  // Compared before configure replaces the current hotkey. Sending the same settings again keeps a
  // running session, while a changed key or enabled flag forgets it.
  if (enabled != enabled_ || hotkeyOrDefault(rawValue, defaultHotkey()).first != current()) {
    isSessionActive_ = false;
    isRecording_ = false;
  }
  enabled_ = enabled;
  return configure(rawValue, defaultHotkey(), hostManagedShortcut);
}

}  // namespace zorvat
