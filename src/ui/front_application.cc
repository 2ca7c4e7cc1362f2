/*
 * Remembers a process by its pid alone and activates it again only when it is still running and
 * still frontmost, so a stale pid or a later switch of application activates nothing.
 */
#include "ui/front_application.h"

namespace zorvat {

std::optional<Pid> frontApplicationToRestore(WorkspaceAppsPort& apps) {
  const std::optional<RunningApplication> front = apps.frontmostApplication();
  return front ? std::optional<Pid>(front->pid) : std::nullopt;
}

void restoreFrontApplication(WorkspaceAppsPort& apps, std::optional<Pid> remembered) {
  if (!remembered || !apps.runningApplication(*remembered)) return;
  const std::optional<RunningApplication> front = apps.frontmostApplication();
  if (!front || front->pid != *remembered) return;
  apps.activateApplication(*remembered);
}

}  // namespace zorvat
