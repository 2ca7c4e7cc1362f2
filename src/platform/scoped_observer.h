#pragma once
// One observer of a port held by its owner: the port's id for it is given up when the owner lets
// go of it, holds another in its place or is destroyed, so no notification reaches an owner that is
// gone. For the ports whose observers are ids (never 0) given back through removeObserver: the
// workspace's applications and the display settings. Main thread only, like the observers.

#include "platform/display_preferences.h"
#include "platform/workspace_apps.h"

namespace zorvat {

template <typename Port>
class ScopedObserver {
 public:
  using ObserverId = typename Port::ObserverId;

  explicit ScopedObserver(Port& port) : port_(port) {}
  // Holds `id`, the port's answer to adding an observer.
  ScopedObserver(Port& port, ObserverId id) : port_(port), id_(id) {}
  ~ScopedObserver() { remove(); }
  ScopedObserver(const ScopedObserver&) = delete;
  ScopedObserver& operator=(const ScopedObserver&) = delete;

  // Holds `id` in place of the observer held before, which is removed.
  void hold(ObserverId id) {
    remove();
    id_ = id;
  }
  void remove() {
    if (id_ != 0) port_.removeObserver(id_);
    id_ = 0;
  }
  bool installed() const { return id_ != 0; }

 private:
  Port& port_;
  ObserverId id_ = 0;
};

using WorkspaceAppsObserver = ScopedObserver<WorkspaceAppsPort>;
using DisplayPreferencesObserver = ScopedObserver<DisplayPreferencesPort>;

}  // namespace zorvat
