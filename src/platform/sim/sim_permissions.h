#pragma once
// The simulated desktop's permissions: nothing is granted until a test or a scene grants it, and the
// accessibility prompt is only counted (the simulated user never answers it).

#include <atomic>
#include <cstdint>

#include "platform/permissions_port.h"

namespace zorvat {

class SimPermissions final : public PermissionsPort {
 public:
  bool isAccessibilityTrusted() override;
  bool requestAccessibilityWithPrompt() override;
  bool isInputMonitoringGranted() override;
  bool isScreenCapturePreflightGranted() override;

  void setAccessibilityTrusted(bool granted);
  void setInputMonitoringGranted(bool granted);
  void setScreenCaptureGranted(bool granted);
  // How many times the accessibility prompt was asked for.
  std::int64_t promptRequestCount() const;

 private:
  // Atomics: capture workers read these while the main thread or a scene script changes them.
  std::atomic<bool> accessibility_{false};
  std::atomic<bool> inputMonitoring_{false};
  std::atomic<bool> screenCapture_{false};
  std::atomic<std::int64_t> promptRequests_{0};
};

}  // namespace zorvat
