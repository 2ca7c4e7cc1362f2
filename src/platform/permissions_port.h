#pragma once
// What the system says about the helper's three permissions. Every call samples the current state.

namespace zorvat {

class PermissionsPort {
 public:
  virtual ~PermissionsPort() = default;
  virtual bool isAccessibilityTrusted() = 0;
  // Shows the system's accessibility prompt and answers the trust state.
  virtual bool requestAccessibilityWithPrompt() = 0;
  virtual bool isInputMonitoringGranted() = 0;
  virtual bool isScreenCapturePreflightGranted() = 0;
};

}  // namespace zorvat
