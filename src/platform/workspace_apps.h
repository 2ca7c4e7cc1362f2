#pragma once
// The running applications as the window system's workspace sees them: which one is frontmost, and
// notifications when that changes. Notifications arrive on the main loop.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorvat {

using Pid = std::int32_t;

struct RunningApplication {
  Pid pid = 0;
  std::optional<std::string> bundleId;  // none for an application without a bundle
  std::string name;                     // the localised name, possibly empty
  bool operator==(const RunningApplication&) const = default;
};

class WorkspaceAppsPort {
 public:
  using ObserverId = std::uint64_t;  // never 0
  using Observer = std::function<void(const RunningApplication&)>;

  virtual ~WorkspaceAppsPort() = default;
  // The application that receives key events now; none when no application is frontmost.
  virtual std::optional<RunningApplication> frontmostApplication() = 0;
  // Every running application with a user interface, in launch order.
  virtual std::vector<RunningApplication> runningApplications() = 0;
  // The running application with this process id; none when it is not running.
  virtual std::optional<RunningApplication> runningApplication(Pid pid) = 0;
  // Asks an application to come to the front; false when it is not running or refuses.
  virtual bool activateApplication(Pid pid) = 0;
  // Calls observer with each application that becomes frontmost, on the main loop.
  virtual ObserverId addActivationObserver(Observer observer) = 0;
  // Calls observer with each application that stops being frontmost, on the main loop.
  virtual ObserverId addDeactivationObserver(Observer observer) = 0;
  // Stops an observer; nothing is delivered to it after this returns. Unknown ids are ignored.
  virtual void removeObserver(ObserverId observer) = 0;
};

}  // namespace zorvat
