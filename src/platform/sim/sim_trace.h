#pragma once
// The record of what the helper did to the simulated desktop: one JSON object per line, each with
// the uptime in milliseconds ("t") and its kind ("event"), appended to a file as it happens so that
// a helper that dies early still leaves its trail. The lines are kept in memory only for a test that
// asks to read them: a long session writes them to its file and holds none, so its memory stays flat.
// Not thread-safe: SimWorld writes it under its mutex.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace zorvat {

namespace SimTraceEvent {
inline constexpr std::string_view kAccessibilityWrite = "ax_write";
inline constexpr std::string_view kTreeActivation = "ax_tree_activated";
inline constexpr std::string_view kTapCreated = "tap_created";
inline constexpr std::string_view kTapRefused = "tap_refused";
inline constexpr std::string_view kTapEnabled = "tap_enabled";
inline constexpr std::string_view kTapRemoved = "tap_removed";
inline constexpr std::string_view kObserverCreated = "ax_observer_created";
inline constexpr std::string_view kObserverRefused = "ax_observer_refused";
inline constexpr std::string_view kNotificationAdded = "ax_notification_added";
inline constexpr std::string_view kNotificationRefused = "ax_notification_refused";
inline constexpr std::string_view kObserverReleased = "ax_observer_released";
inline constexpr std::string_view kActivationRequested = "activate_requested";
inline constexpr std::string_view kStepRun = "step_run";
inline constexpr std::string_view kStepFailed = "step_failed";
inline constexpr std::string_view kFinalState = "final_state";
inline constexpr std::string_view kUserKey = "user_key";
inline constexpr std::string_view kKeyDelivered = "key_delivered";
inline constexpr std::string_view kPanelCreated = "panel_created";
inline constexpr std::string_view kPanelDestroyed = "panel_destroyed";
inline constexpr std::string_view kPanelOrderedIn = "panel_ordered_in";
inline constexpr std::string_view kPanelOrderedOut = "panel_ordered_out";
inline constexpr std::string_view kPanelFrame = "panel_frame";
inline constexpr std::string_view kPanelKey = "panel_key";
inline constexpr std::string_view kPanelIgnoresMouse = "panel_ignores_mouse";
inline constexpr std::string_view kPanelContent = "panel_content";
inline constexpr std::string_view kPanelSnapshot = "panel_snapshot";
inline constexpr std::string_view kMonitorAdded = "monitor_added";
inline constexpr std::string_view kMonitorRemoved = "monitor_removed";
inline constexpr std::string_view kDisplayChanged = "display_changed";
inline constexpr std::string_view kSoundSetUp = "sound_set_up";
inline constexpr std::string_view kSoundSetUpFailed = "sound_set_up_failed";
inline constexpr std::string_view kSoundCue = "sound_cue";
inline constexpr std::string_view kHelperWarning = "helper_warning";
inline constexpr std::string_view kHostLine = "host_line";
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
  void record(std::int64_t uptimeMillis, std::string_view event, Json fields = Json::object());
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
