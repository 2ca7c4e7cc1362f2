#pragma once
// The semantic capture of the active window: what the frontmost application's focused window shows,
// read through the accessibility interface alone, within a time budget, a visit budget and a text
// budget, never from a browser or a window that protects its content, never with the text of a
// secure field, and discarded whole when the window changed while it was read. Blocks the calling
// thread (the main thread) for at most the time budget plus one platform call's rounding.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/permissions_port.h"
#include "platform/workspace_apps.h"
#include "wire/ax_active_window_semantic_capture.h"

namespace zorvat::AXWorkspaceObservationReader {

// What a capture reads: trust, the frontmost application, the accessibility tree and the clock.
struct SemanticCapturePorts {
  // The ports of this name in a wider record (the platform's, a caller's own).
  template <typename Ports>
  static SemanticCapturePorts of(const Ports& ports) {
    return {
        .permissions = ports.permissions,
        .workspaceApps = ports.workspaceApps,
        .accessibility = ports.accessibility,
        .clock = ports.clock,
    };
  }

  PermissionsPort& permissions;
  WorkspaceAppsPort& workspaceApps;
  AccessibilityPort& accessibility;
  const Clock& clock;
};

// The values every caller passes.
inline constexpr std::int64_t kCaptureMaxElements = 96;
inline constexpr std::int64_t kCaptureMaxTextCharacters = 12000;
inline constexpr std::int64_t kCaptureMaxDurationMilliseconds = 250;

// The capture of the focused window of the application pid, which must be frontmost with exactly
// bundleId; none on any refusal (no trust, a browser, protected content, no window, the deadline
// passed, the window changed). Limits above the values above are lowered to them.
std::optional<AXActiveWindowSemanticCapture> captureActiveWindow(const SemanticCapturePorts& ports, Pid pid,
                                                                 const std::string& bundleId, std::int64_t maxElements,
                                                                 std::int64_t maxTextCharacters,
                                                                 std::int64_t maxCaptureDurationMilliseconds);

}  // namespace zorvat::AXWorkspaceObservationReader
