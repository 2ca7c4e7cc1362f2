#pragma once
// One event monitor held by its owner: installing replaces the monitor installed before, and the
// monitor is removed when the owner lets go of it or is destroyed, so no event reaches an owner
// that is gone. Main thread only, like the monitors themselves.

#include <utility>

#include "platform/panel_host.h"

namespace zorvat {

class ScopedMonitor {
 public:
  explicit ScopedMonitor(PanelHostPort& host) : host_(host) {}
  ~ScopedMonitor() { remove(); }
  ScopedMonitor(const ScopedMonitor&) = delete;
  ScopedMonitor& operator=(const ScopedMonitor&) = delete;

  // Sees key downs meant for the helper's key panel, whichever panel that is (KeyEvent::window).
  void installKeyDown(PanelHostPort::KeyDownMonitor monitor) {
    remove();
    id_ = host_.addLocalKeyDownMonitor(std::move(monitor));
  }
  // Sees left mouse downs meant for other applications.
  void installMouseDownElsewhere(PanelHostPort::MouseDownMonitor monitor) {
    remove();
    id_ = host_.addGlobalLeftMouseDownMonitor(std::move(monitor));
  }
  void remove() {
    if (id_ != 0) host_.removeMonitor(id_);
    id_ = 0;
  }
  bool installed() const { return id_ != 0; }

 private:
  PanelHostPort& host_;
  PanelHostPort::MonitorId id_ = 0;
};

}  // namespace zorvat
