/*
 * Keeps each simulated grant in its own atomic flag, which a setter stores and a query loads, so a
 * change shows at the next query.
 */
#include "platform/sim/sim_permissions.h"

namespace zorvat {

bool SimPermissions::isAccessibilityTrusted() { return accessibility_.load(); }

// Grants nothing itself: it counts the request, even when access is already granted, and returns
// the flag as it stands.
bool SimPermissions::requestAccessibilityWithPrompt() {
  promptRequests_.fetch_add(1);
  return accessibility_.load();
}

bool SimPermissions::isInputMonitoringGranted() { return inputMonitoring_.load(); }

bool SimPermissions::isScreenCapturePreflightGranted() { return screenCapture_.load(); }

void SimPermissions::setAccessibilityTrusted(bool granted) { accessibility_.store(granted); }

void SimPermissions::setInputMonitoringGranted(bool granted) { inputMonitoring_.store(granted); }

void SimPermissions::setScreenCaptureGranted(bool granted) { screenCapture_.store(granted); }

std::int64_t SimPermissions::promptRequestCount() const { return promptRequests_.load(); }

}  // namespace zorvat
