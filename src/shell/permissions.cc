#include "shell/permissions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/permissions_port.h"
#include "shell/event_tap.h"
#include "shell/json_rpc.h"
#include "shell/overlay_event.h"

namespace zorvat::Permissions {
namespace {

constexpr const char* kReady = "ready";
constexpr const char* kPermissionRequired = "permission_required";
constexpr const char* kRecordingDemoVariable = "ZORVAT_TAVRO_ACTION_RECORDING_DEMO";
constexpr const char* kPromptVariable = "ZORVAT_OVERLAY_REQUEST_ACCESSIBILITY_PROMPT";
constexpr const char* kSwitchOn = "1";

struct Sample {
  bool accessibility = false;
  bool inputMonitoring = false;
  std::string screenCaptureReadiness;
};

// Without a port nothing is granted, as on a desktop where the user has granted nothing.
Sample takeSample() {
  PermissionsPort* port = desktop().permissions;
  if (port == nullptr) return {false, false, kPermissionRequired};
  Sample sample;
  sample.accessibility = port->isAccessibilityTrusted();
  sample.inputMonitoring = port->isInputMonitoringGranted();
  sample.screenCaptureReadiness = port->isScreenCapturePreflightGranted() ? kReady : kPermissionRequired;
  return sample;
}

// Known and false: none (before the first sample) does not count.
bool wasDenied(const std::optional<bool>& previous) { return previous.has_value() && !*previous; }

bool changedSinceLast(const Sample& sample) {
  return !lastAccessibility || !lastInputMonitoring || !lastScreenCaptureReadiness ||
         *lastAccessibility != sample.accessibility || *lastInputMonitoring != sample.inputMonitoring ||
         *lastScreenCaptureReadiness != sample.screenCaptureReadiness;
}

// Stores the sample before anything is called, so a callback that calls emitCurrent() again sees no
// transition and does not recurse.
void storeReportAndCallBack(const Sample& sample) {
  const std::optional<bool> previousAccessibility = lastAccessibility;
  const std::optional<bool> previousInputMonitoring = lastInputMonitoring;
  lastAccessibility = sample.accessibility;
  lastInputMonitoring = sample.inputMonitoring;
  lastScreenCaptureReadiness = sample.screenCaptureReadiness;

  const bool voiceInputReady = sample.accessibility && sample.inputMonitoring && EventTap::tapExists();
  JSONRPC::emit(OverlayEvent::PermissionStatus{sample.accessibility, sample.inputMonitoring, voiceInputReady,
                                               sample.screenCaptureReadiness});

  if (sample.accessibility && wasDenied(previousAccessibility) && onAccessibilityGranted) {
    onAccessibilityGranted();
  }
  if (sample.inputMonitoring && wasDenied(previousInputMonitoring) && onInputMonitoringGranted) {
    onInputMonitoringGranted();
  }
}

void pollTick() {
  const Sample sample = takeSample();
  if (!changedSinceLast(sample)) return;
  storeReportAndCallBack(sample);
}

bool switchIsOn(const Environment& environment, const char* name) {
  const auto found = environment.find(name);
  return found != environment.end() && found->second == kSwitchOn;
}

}  // namespace

void emitCurrent() { storeReportAndCallBack(takeSample()); }

void startMonitoring(double intervalSeconds) {
  MainLoop* loop = desktop().loop;
  if (loop == nullptr) return;
  // Whole milliseconds, at least one; a non-finite or absurd interval schedules nothing rather than
  // a timer that fires continuously or overflows.
  constexpr double kMaxSeconds = 86400.0;
  if (!std::isfinite(intervalSeconds) || intervalSeconds <= 0 || intervalSeconds > kMaxSeconds) return;
  const auto intervalMillis = std::max<std::int64_t>(1, std::llround(intervalSeconds * 1000.0));
  // One poll for the process: a second start replaces the first instead of doubling the ticks.
  if (pollTimer) loop->cancel(*pollTimer);
  pollTimer = loop->every(intervalMillis, [] { pollTick(); });
}

bool requestAccessibilityPromptIfNeeded(const Environment& environment) {
  PermissionsPort* port = desktop().permissions;
  if (port == nullptr) return false;
  if (shouldRequestAccessibilityPrompt(environment, port->isAccessibilityTrusted())) {
    return port->requestAccessibilityWithPrompt();
  }
  return port->isAccessibilityTrusted();
}

bool shouldRequestAccessibilityPrompt(const Environment& environment, bool alreadyTrusted) {
  if (alreadyTrusted) return false;
  if (environment.empty()) return false;
  if (switchIsOn(environment, kRecordingDemoVariable)) return true;
  if (switchIsOn(environment, kPromptVariable)) return true;
  return false;
}

}  // namespace zorvat::Permissions
