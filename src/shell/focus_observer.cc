#include "shell/focus_observer.h"

#include "shell/overlay_process.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

constexpr const char* kNotTrusted =
    "FocusObserver: accessibility not granted; will retry on permission_status flip";

}  // namespace

void FocusObserverService::start() {
  if (!permissions_.isAccessibilityTrusted()) {
    events_.emit(OverlayEvent::Log{LogLevel::warn, kNotTrusted});
    return;
  }
  // Watching the frontmost application's focus arrives with the application-activation port.
}

void FocusObserver::start() { OverlayProcess::current().focusObserver().start(); }

}  // namespace zorvat
