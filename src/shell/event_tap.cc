#include "shell/event_tap.h"

#include "shell/overlay_process.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

constexpr const char* kNotTrusted = "EventTap: accessibility not granted; will retry on permission_status flip";
constexpr const char* kStarted = "EventTap started";

}  // namespace

void EventTapService::start() {
  if (tap_) return;
  if (!permissions_.isAccessibilityTrusted()) {
    events_.emit(OverlayEvent::Log{LogLevel::warn, kNotTrusted});
    return;
  }
  tap_ = true;
  events_.emit(OverlayEvent::Log{LogLevel::info, kStarted});
}

void EventTap::start() { OverlayProcess::current().eventTap().start(); }
bool EventTap::tapExists() { return OverlayProcess::current().eventTap().tapExists(); }

}  // namespace zorvat
