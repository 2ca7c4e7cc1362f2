#pragma once
// The permission monitor: samples the helper's three permissions, reports them to the host in
// "permission_status" and calls the granted callbacks that arm the key tap and the focus observer
// when a permission arrives while the helper runs. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/environment.h"
#include "platform/main_loop.h"
#include "platform/permissions_port.h"
#include "platform/repeating_timer.h"
#include "wire/event_sink.h"

namespace zorvat {

class EventTapService;

class PermissionMonitor {
 public:
  struct Ports {
    PermissionsPort& permissions;
    MainLoop& loop;  // the polls
  };

  PermissionMonitor(Ports ports, EventSink& events, const EventTapService& tap)
      : permissions_(ports.permissions), events_(events), tap_(tap), pollTimer_(ports.loop) {}
  PermissionMonitor(const PermissionMonitor&) = delete;
  PermissionMonitor& operator=(const PermissionMonitor&) = delete;

  // Called when accessibility trust, or input monitoring, goes from false to true; the owning
  // process sets them once, before the first sample.
  void setOnAccessibilityGranted(std::function<void()> granted) { onAccessibilityGranted_ = std::move(granted); }
  void setOnInputMonitoringGranted(std::function<void()> granted) { onInputMonitoringGranted_ = std::move(granted); }

  // Samples, stores, writes "permission_status" whatever changed, then runs the granted callbacks.
  void emitCurrent();
  // Polls every intervalSeconds on the loop; a tick writes "permission_status" only when the sample
  // differs from the last one. A second start replaces the first.
  void startMonitoring(double intervalSeconds);
  // Shows the system's accessibility prompt when the environment asks for it and the helper is not
  // trusted yet; answers the trust state.
  bool requestAccessibilityPromptIfNeeded(const Environment& environment);

  // The last sample; none until the first one.
  std::optional<bool> lastAccessibility() const { return lastAccessibility_; }
  std::optional<bool> lastInputMonitoring() const { return lastInputMonitoring_; }

 private:
  struct Sample {
    bool accessibility = false;
    bool inputMonitoring = false;
    std::string screenCaptureReadiness;
  };
  Sample takeSample();
  bool changedSinceLast(const Sample& sample) const;
  void storeReportAndCallBack(const Sample& sample);
  void pollTick();

  PermissionsPort& permissions_;
  EventSink& events_;
  const EventTapService& tap_;
  std::function<void()> onAccessibilityGranted_;
  std::function<void()> onInputMonitoringGranted_;
  std::optional<bool> lastAccessibility_;
  std::optional<bool> lastInputMonitoring_;
  std::optional<std::string> lastScreenCaptureReadiness_;
  RepeatingTimer pollTimer_;
};

namespace Permissions {
// Pure: whether the start-up should show the accessibility prompt.
bool shouldRequestAccessibilityPrompt(const Environment& environment, bool alreadyTrusted);
}  // namespace Permissions

}  // namespace zorvat
