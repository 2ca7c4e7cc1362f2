#include "shell/permission_monitor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "shell/event_tap.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

constexpr std::string_view kReady = "ready";
constexpr std::string_view kPermissionRequired = "permission_required";
constexpr std::string_view kRecordingDemoVariable = "ZORVAT_TAVRO_ACTION_RECORDING_DEMO";
constexpr std::string_view kPromptVariable = "ZORVAT_OVERLAY_REQUEST_ACCESSIBILITY_PROMPT";

// Known and false: none (before the first sample) does not count.
bool wasDenied(const std::optional<bool>& previous) { return previous.has_value() && !*previous; }

}  // namespace

PermissionMonitor::Sample PermissionMonitor::takeSample() {
  Sample sample;
  sample.accessibility = permissions_.isAccessibilityTrusted();
  sample.inputMonitoring = permissions_.isInputMonitoringGranted();
  sample.screenCaptureReadiness = permissions_.isScreenCapturePreflightGranted() ? kReady : kPermissionRequired;
  return sample;
}

bool PermissionMonitor::changedSinceLast(const Sample& sample) const {
  return !lastAccessibility_ || !lastInputMonitoring_ || !lastScreenCaptureReadiness_ ||
         *lastAccessibility_ != sample.accessibility || *lastInputMonitoring_ != sample.inputMonitoring ||
         *lastScreenCaptureReadiness_ != sample.screenCaptureReadiness;
}

// Stores the sample before anything is called, so a callback that calls emitCurrent() again sees no
// transition and does not recurse.
void PermissionMonitor::storeReportAndCallBack(const Sample& sample) {
  const std::optional<bool> previousAccessibility = lastAccessibility_;
  const std::optional<bool> previousInputMonitoring = lastInputMonitoring_;
  lastAccessibility_ = sample.accessibility;
  lastInputMonitoring_ = sample.inputMonitoring;
  lastScreenCaptureReadiness_ = sample.screenCaptureReadiness;

  const bool voiceInputReady = sample.accessibility && sample.inputMonitoring && tap_.tapExists();
  events_.emit(OverlayEvent::PermissionStatus{sample.accessibility, sample.inputMonitoring, voiceInputReady,
                                              sample.screenCaptureReadiness});

  if (sample.accessibility && wasDenied(previousAccessibility) && onAccessibilityGranted_) {
    onAccessibilityGranted_();
  }
  if (sample.inputMonitoring && wasDenied(previousInputMonitoring) && onInputMonitoringGranted_) {
    onInputMonitoringGranted_();
  }
}

void PermissionMonitor::pollTick() {
  const Sample sample = takeSample();
  if (!changedSinceLast(sample)) return;
  storeReportAndCallBack(sample);
}

void PermissionMonitor::emitCurrent() { storeReportAndCallBack(takeSample()); }

void PermissionMonitor::startMonitoring(double intervalSeconds) {
  // Whole milliseconds, at least one; a non-finite or absurd interval schedules nothing rather than
  // a timer that fires continuously or overflows.
  constexpr double kMaxSeconds = 86400.0;
  if (!std::isfinite(intervalSeconds) || intervalSeconds <= 0 || intervalSeconds > kMaxSeconds) return;
  const auto intervalMillis = std::max<std::int64_t>(1, std::llround(intervalSeconds * 1000.0));
  // One poll for the process: a second start replaces the first instead of doubling the ticks.
  pollTimer_.start(intervalMillis, [this] { pollTick(); });
}

bool PermissionMonitor::requestAccessibilityPromptIfNeeded(const Environment& environment) {
  if (Permissions::shouldRequestAccessibilityPrompt(environment, permissions_.isAccessibilityTrusted())) {
    return permissions_.requestAccessibilityWithPrompt();
  }
  return permissions_.isAccessibilityTrusted();
}

namespace Permissions {

bool shouldRequestAccessibilityPrompt(const Environment& environment, bool alreadyTrusted) {
  if (alreadyTrusted) return false;
  if (environment.empty()) return false;
  return switchIsOn(environment, kRecordingDemoVariable) || switchIsOn(environment, kPromptVariable);
}

}  // namespace Permissions
}  // namespace zorvat
