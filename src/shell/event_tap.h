#pragma once
// The helper's one global key tap. Main thread only.

#include "platform/permissions_port.h"
#include "wire/event_sink.h"

namespace zorvat {

class EventTapService {
 public:
  EventTapService(PermissionsPort& permissions, EventSink& events) : permissions_(permissions), events_(events) {}

  // Creates and arms the tap unless it exists. Needs accessibility trust; without it a warning is
  // logged and a later call (from a permission-granted callback) tries again.
  void start();
  // True once the tap exists; it is never removed while the process runs.
  bool tapExists() const { return tap_; }

 private:
  PermissionsPort& permissions_;
  EventSink& events_;
  bool tap_ = false;
};

// The tap of the current overlay process.
namespace EventTap {
void start();
bool tapExists();
}  // namespace EventTap

}  // namespace zorvat
