#pragma once
// The permission monitor: samples the helper's three permissions, reports them to the host in
// "permission_status" and calls the granted callbacks that arm the key tap and the focus observer
// when a permission arrives while the helper runs. Main thread only.

#include <functional>
#include <optional>
#include <string>

#include "platform/desktop.h"
#include "platform/main_loop.h"

namespace zorvat::Permissions {

// The last sample; none until the first one.
inline std::optional<bool> lastAccessibility;
inline std::optional<bool> lastInputMonitoring;
inline std::optional<std::string> lastScreenCaptureReadiness;
// The poll timer, kept for the life of the process.
inline std::optional<MainLoop::TimerId> pollTimer;

// Called when accessibility trust, or input monitoring, goes from false to true.
inline std::function<void()> onAccessibilityGranted;
inline std::function<void()> onInputMonitoringGranted;

// Samples, stores, writes "permission_status" whatever changed, then runs the granted callbacks.
void emitCurrent();
// Polls every intervalSeconds on the desktop's loop; a tick writes "permission_status" only when
// the sample differs from the last one.
void startMonitoring(double intervalSeconds);
// Shows the system's accessibility prompt when the environment asks for it and the helper is not
// trusted yet; answers the trust state.
bool requestAccessibilityPromptIfNeeded(const Environment& environment);
bool shouldRequestAccessibilityPrompt(const Environment& environment, bool alreadyTrusted);

}  // namespace zorvat::Permissions
