#pragma once
// The record of what the helper did to the simulated desktop: one JSON object per line, each with
// the uptime in milliseconds ("t") and its kind ("event"), appended to a file as it happens so that
// a helper that dies early still leaves its trail. The lines are kept in memory only for a test that
// asks to read them: a long session writes them to its file and holds none, so its memory stays flat.
// Not thread-safe: SimWorld writes it under its mutex.

#include <cstdio>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace zorvat {

namespace SimTraceEvent {
inline constexpr const char* kAccessibilityWrite = "ax_write";
inline constexpr const char* kTreeActivation = "ax_tree_activated";
inline constexpr const char* kTapCreated = "tap_created";
inline constexpr const char* kTapRefused = "tap_refused";
inline constexpr const char* kTapEnabled = "tap_enabled";
inline constexpr const char* kTapRemoved = "tap_removed";
inline constexpr const char* kObserverCreated = "ax_observer_created";
inline constexpr const char* kObserverRefused = "ax_observer_refused";
inline constexpr const char* kNotificationAdded = "ax_notification_added";
inline constexpr const char* kNotificationRefused = "ax_notification_refused";
inline constexpr const char* kObserverReleased = "ax_observer_released";
inline constexpr const char* kActivationRequested = "activate_requested";
inline constexpr const char* kStepRun = "step_run";
inline constexpr const char* kStepFailed = "step_failed";
inline constexpr const char* kFinalState = "final_state";
inline constexpr const char* kUserKey = "user_key";
inline constexpr const char* kKeyDelivered = "key_delivered";
inline constexpr const char* kPanelCreated = "panel_created";
inline constexpr const char* kPanelDestroyed = "panel_destroyed";
inline constexpr const char* kPanelOrderedIn = "panel_ordered_in";
inline constexpr const char* kPanelOrderedOut = "panel_ordered_out";
inline constexpr const char* kPanelFrame = "panel_frame";
inline constexpr const char* kPanelKey = "panel_key";
inline constexpr const char* kPanelIgnoresMouse = "panel_ignores_mouse";
inline constexpr const char* kPanelContent = "panel_content";
inline constexpr const char* kPanelSnapshot = "panel_snapshot";
inline constexpr const char* kMonitorAdded = "monitor_added";
inline constexpr const char* kMonitorRemoved = "monitor_removed";
inline constexpr const char* kDisplayChanged = "display_changed";
inline constexpr const char* kSoundSetUp = "sound_set_up";
inline constexpr const char* kSoundSetUpFailed = "sound_set_up_failed";
inline constexpr const char* kSoundCue = "sound_cue";
inline constexpr const char* kHelperWarning = "helper_warning";
inline constexpr const char* kHostLine = "host_line";
}  // namespace SimTraceEvent

// Whether the trace keeps every line it records in memory, for a test to read back.
enum class SimTraceLines { kDiscard, kKeep };

class SimTrace {
 public:
  explicit SimTrace(SimTraceLines keep) : keep_(keep) {}
  ~SimTrace();
  SimTrace(const SimTrace&) = delete;
  SimTrace& operator=(const SimTrace&) = delete;

  // Starts writing to a fresh file at path (truncated); the error says why it cannot.
  Result<void, std::string> openFile(const std::string& path);
  // Appends one line: fields plus "t" (uptime milliseconds) and "event".
  void record(std::int64_t uptimeMillis, const char* event, Json fields = Json::object());
  // Writes what is buffered and closes the file; later records are only kept, where lines are.
  void close();
  // Every line recorded, as objects. Only a trace built with SimTraceLines::kKeep has them; asking
  // any other ends the process, so a test that forgot to ask can never pass on an empty trace.
  const std::vector<Json>& lines() const;

 private:
  SimTraceLines keep_;
  std::FILE* file_ = nullptr;
  std::vector<Json> lines_;
};

}  // namespace zorvat
