#pragma once
// Follows the accessibility focus of the frontmost application while the allow list admits it, and
// tells the host of every change of the focused element in "focus_event". For applications built
// on Chromium it also switches their accessibility tree on, which they build only on request.
// Every call to the watched application (the switch, the observer's registration, the role read)
// holds the main thread for at most one bounded look; a registration that runs out is tried again at
// the next activation. Activations that arrive while the main thread is busy are taken together:
// only the application in front when their turn comes is registered and read, so switching quickly
// among slow applications never builds a backlog. A focus event names the application whose
// element it reports, and goes out only while that application is the watched front one. Main
// thread only.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/main_loop.h"
#include "platform/owned_tasks.h"
#include "platform/permissions_port.h"
#include "platform/scoped_observer.h"
#include "platform/workspace_apps.h"
#include "shell/allow_list.h"
#include "wire/event_sink.h"

namespace zorvat {

class BudgetedAccessibility;

class FocusObserverService {
 public:
  // The applications whose accessibility tree is switched on when they are watched.
  static const std::set<std::string, std::less<>>& chromiumBundles();

  struct Ports {
    WorkspaceAppsPort& workspaceApps;
    AccessibilityPort& accessibility;
    PermissionsPort& permissions;
    MainLoop& loop;
    const Clock& clock;
  };

  FocusObserverService(Ports ports, const AllowList& allowList, EventSink& events)
      : ports_(ports), allowList_(allowList), events_(events) {}
  ~FocusObserverService();
  FocusObserverService(const FocusObserverService&) = delete;
  FocusObserverService& operator=(const FocusObserverService&) = delete;

  // Installs the activation observer once and watches the frontmost application. Needs
  // accessibility trust; without it a warning is logged and the permission-granted callback calls
  // start() again.
  void start();

  // The application last activated, watched or not.
  const std::optional<std::string>& currentBundleId() const { return currentBundleId_; }
  Pid currentPid() const { return currentPid_; }
  bool isObserving() const { return observer_.has_value(); }

 private:
  // Notes an activation; the newest one noted is followed once the activations before it are in.
  void activated(const RunningApplication& app);
  void followLatestActivation();
  // Drops the previous watch and, for an admitted application, sets up a new one.
  void subscribe(const RunningApplication& app);
  void unsubscribe();
  // Creates the observer of the application being watched and adds its notification.
  void registerObserver(const RunningApplication& app);
  void focusChanged(const AXElement& element);
  // The front application when it is the watched one and owns the element: whose focus a
  // notification may still report.
  std::optional<RunningApplication> watchedFrontOwning(const AXElement& element) const;
  // Warns of a failed registration step; one that ran out of time only the first time in a row.
  void warnRegistration(const BudgetedAccessibility& registering, Pid pid, std::string message);

  Ports ports_;
  const AllowList& allowList_;
  EventSink& events_;

  WorkspaceAppsObserver workspaceObserver_{ports_.workspaceApps};
  std::optional<std::string> currentBundleId_;
  Pid currentPid_ = 0;
  std::optional<AccessibilityPort::ObserverId> observer_;
  std::optional<AXElement> observedAppElement_;
  std::uint64_t watchGeneration_ = 0;                   // one more each time a watch ends
  std::optional<RunningApplication> latestActivation_;  // noted, not yet followed
  std::set<Pid> registrationRanOut_;                    // applications whose last registration ran out of time
  OwnedTasks tasks_{ports_.loop};                       // a focus event posted after the service is gone never goes out
};

}  // namespace zorvat
