#include "shell/event_tap.h"

#include "platform/desktop.h"
#include "platform/permissions_port.h"
#include "shell/json_rpc.h"
#include "shell/overlay_event.h"

namespace zorvat::EventTap {
namespace {

constexpr const char* kNotTrusted = "EventTap: accessibility not granted; will retry on permission_status flip";
constexpr const char* kStarted = "EventTap started";

bool isAccessibilityTrusted() {
  PermissionsPort* port = desktop().permissions;
  return port != nullptr && port->isAccessibilityTrusted();
}

}  // namespace

void start() {
  if (tap) return;
  if (!isAccessibilityTrusted()) {
    JSONRPC::emit(OverlayEvent::Log{LogLevel::warn, kNotTrusted});
    return;
  }
  tap = true;
  JSONRPC::emit(OverlayEvent::Log{LogLevel::info, kStarted});
}

bool tapExists() { return tap; }

}  // namespace zorvat::EventTap
