#pragma once
// Follows the accessibility focus of the frontmost allow-listed application. Main thread only.

#include "platform/permissions_port.h"
#include "wire/event_sink.h"

namespace zorvat {

class FocusObserverService {
 public:
  FocusObserverService(PermissionsPort& permissions, EventSink& events) : permissions_(permissions), events_(events) {}

  // Starts watching the frontmost application. Needs accessibility trust; without it a warning is
  // logged and the permission-granted callback calls start() again.
  void start();

 private:
  PermissionsPort& permissions_;
  EventSink& events_;
};

// The observer of the current overlay process.
namespace FocusObserver {
void start();
}  // namespace FocusObserver

}  // namespace zorvat
