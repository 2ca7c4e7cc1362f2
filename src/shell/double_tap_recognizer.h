#pragma once
// The three double-tap recognisers: Tavro Cursor (default right Option), Tavro Action (default left
// Option) and voice input (default right Command). Each is a pure state machine over the key tap's
// events with the current uptime in whole milliseconds; the key router feeds them and the
// dispatcher reconfigures and resets them. Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "shell/overlay_hotkey.h"

namespace zorvat {

// The tap machine the three share: a double tap fires on the second press when it comes at most
// 350 ms after the first release.
class DoubleTapRecognizer {
 public:
  static constexpr std::int64_t kMaxTapGapMs = 350;

  explicit DoubleTapRecognizer(OverlayHotkey hotkey) : current_(std::move(hotkey)), spec_(specFor(current_)) {}

  // True when this event completes a double tap of the current hotkey; a foreign key event resets.
  bool observe(std::uint32_t type, std::int64_t keyCode, std::uint64_t flags, std::int64_t nowMs);
  // Forgets a pending first tap and an awaited release; the hotkey stays.
  void reset();

  const OverlayHotkey& current() const { return current_; }
  void setCurrent(OverlayHotkey hotkey) {
    current_ = std::move(hotkey);
    spec_ = specFor(current_);
  }
  std::optional<std::int64_t> firstTapUpAtMs() const { return firstTapUpAtMs_; }
  bool awaitingUpAfterDown() const { return awaitingUpAfterDown_; }

 private:
  OverlayHotkey current_;
  HotkeySpec spec_;  // parsed once per hotkey, not per key event
  std::optional<std::int64_t> firstTapUpAtMs_;
  bool awaitingUpAfterDown_ = false;
};

// What the three recognisers share: the tap machine on their current hotkey and the flag that
// hands the shortcut to the host.
class ConfigurableHotKey {
 public:
  const OverlayHotkey& current() const { return tap_.current(); }
  bool hostManagedShortcut() const { return hostManagedShortcut_; }
  const DoubleTapRecognizer& tapState() const { return tap_; }
  // Forgets the pending tap; the hotkey and the switches stay.
  void reset() { tap_.reset(); }

 protected:
  explicit ConfigurableHotKey(const OverlayHotkey& defaultHotkey) : tap_(defaultHotkey) {}
  // The hotkey for a present and valid raw value, else the default; the flag says which.
  static std::pair<OverlayHotkey, bool> hotkeyOrDefault(const std::optional<std::string>& rawValue,
                                                        const OverlayHotkey& defaultHotkey);
  // Every update: the pending tap is forgotten, the host-managed flag stored, the hotkey chosen.
  // Answers whether the raw value was present and valid.
  bool configure(const std::optional<std::string>& rawValue, const OverlayHotkey& defaultHotkey,
                 bool hostManagedShortcut);

  DoubleTapRecognizer tap_;
  bool hostManagedShortcut_ = false;
};

class TavroCursorHotKey : public ConfigurableHotKey {
 public:
  enum class Decision { none, trigger };
  static const OverlayHotkey& defaultHotkey() { return OverlayHotkey::rightOption; }

  TavroCursorHotKey() : ConfigurableHotKey(defaultHotkey()) {}
  // While the host manages the shortcut itself nothing is recognised and a pending tap stays.
  Decision observe(std::uint32_t type, std::int64_t keyCode, std::uint64_t flags, std::int64_t nowMs);
  // Answers whether the raw value was present and valid; otherwise the default hotkey is used.
  bool update(const std::optional<std::string>& rawValue, bool hostManagedShortcut);
};

enum class TavroActionDecision { none, trigger };

class TavroActionHotKey : public ConfigurableHotKey {
 public:
  static const OverlayHotkey& defaultHotkey() { return OverlayHotkey::leftOption; }

  TavroActionHotKey() : ConfigurableHotKey(defaultHotkey()) {}
  // Recognised only while enabled and not managed by the host.
  TavroActionDecision observe(std::uint32_t type, std::int64_t keyCode, std::uint64_t flags, std::int64_t nowMs);
  // An absent enabled flag counts as off.
  bool update(const std::optional<std::string>& rawValue, std::optional<bool> enabledFlag, bool hostManagedShortcut);
  bool enabled() const { return enabled_; }

 private:
  bool enabled_ = false;
};

enum class VoiceInputHotKeyDecision { none, start, stop };

class VoiceInputHotKey : public ConfigurableHotKey {
 public:
  static const OverlayHotkey& defaultHotkey() { return OverlayHotkey::rightCommand; }

  VoiceInputHotKey() : ConfigurableHotKey(defaultHotkey()) {}
  // A double tap starts a session when none is active, stops recording in a recording session and
  // does nothing while the session finalizes.
  VoiceInputHotKeyDecision observe(std::uint32_t type, std::int64_t keyCode, std::uint64_t flags, std::int64_t nowMs);
  // A configuration that repeats the hotkey and the enabled flag keeps a running session; any
  // change ends it.
  bool update(const std::optional<std::string>& rawValue, std::optional<bool> enabledFlag, bool hostManagedShortcut);
  bool enabled() const { return enabled_; }

  // The host's own shortcut: honoured only while enabled and managed by the host; forgets a
  // pending tap, then decides as a double tap would.
  VoiceInputHotKeyDecision hostTrigger();
  // The session as the host's dictation state reports it; forgets a pending tap.
  void followSession(bool active, bool recording);
  // No session any more (cancelled, or the process ends); forgets a pending tap.
  void endSession() { followSession(false, false); }

  // A session is recording or finalizing.
  bool isSessionActive() const { return isSessionActive_; }
  bool isRecording() const { return isRecording_; }

 private:
  // Starts a session, stops a recording one, or leaves a finalizing one alone.
  VoiceInputHotKeyDecision fire();

  bool enabled_ = false;
  bool isSessionActive_ = false;
  bool isRecording_ = false;
};

}  // namespace zorvat
