#include "shell/focus_observer.h"

#include "platform/desktop.h"
#include "platform/permissions_port.h"
#include "shell/json_rpc.h"
#include "shell/overlay_event.h"

namespace zorvat::FocusObserver {
namespace {

constexpr const char* kNotTrusted =
    "FocusObserver: accessibility not granted; will retry on permission_status flip";

}  // namespace

void start() {
  PermissionsPort* port = desktop().permissions;
  if (port == nullptr || !port->isAccessibilityTrusted()) {
    JSONRPC::emit(OverlayEvent::Log{LogLevel::warn, kNotTrusted});
    return;
  }
  // Watching the frontmost application's focus arrives with the application-activation port.
}

}  // namespace zorvat::FocusObserver
