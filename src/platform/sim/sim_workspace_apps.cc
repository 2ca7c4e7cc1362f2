/*
 * Answers questions about running applications from the shared model and registers observers
 * there. Each query returns copies made under the world's lock, so callers hold nothing that
 * points into the model. Activation is left to the world, which notifies the observers stored
 * here.
 */
#include "platform/sim/sim_workspace_apps.h"

namespace zorvat {

namespace {

RunningApplication describe(const SimApplication& app) { return RunningApplication{app.pid, app.bundleId, app.name}; }

}  // namespace

std::optional<RunningApplication> SimWorkspaceApps::frontmostApplication() {
  return world_.withModel([](SimDesktopModel& model) -> std::optional<RunningApplication> {
    if (!model.frontmost) return std::nullopt;
    const SimApplication* app = model.application(*model.frontmost);
    if (app == nullptr) return std::nullopt;
    return describe(*app);
  });
}

std::vector<RunningApplication> SimWorkspaceApps::runningApplications() {
  return world_.withModel([](SimDesktopModel& model) {
    std::vector<RunningApplication> running;
    for (const SimApplication& app : model.applications) {
      if (app.running) running.push_back(describe(app));
    }
    return running;
  });
}

// Needs no check of the running flag: the model's lookup already skips applications that have
// stopped.
std::optional<RunningApplication> SimWorkspaceApps::runningApplication(Pid pid) {
  return world_.withModel([pid](SimDesktopModel& model) -> std::optional<RunningApplication> {
    const SimApplication* app = model.application(pid);
    if (app == nullptr) return std::nullopt;
    return describe(*app);
  });
}

bool SimWorkspaceApps::activateApplication(Pid pid) {
  // Both calls take the world's lock for themselves, one after the other. The result is also true
  // when the application was already in front.
  const bool activated = world_.activate(pid);
  world_.trace(SimTraceEvent::kActivationRequested, {{"pid", pid}, {"activated", activated}});
  return activated;
}

WorkspaceAppsPort::ObserverId SimWorkspaceApps::add(bool activation, Observer observer) {
  return world_.withModel([&](SimDesktopModel& model) {
    // The id is drawn and the observer stored in one hold of the lock, so a switch sees the
    // registration complete or not at all.
    const ObserverId id = model.nextId++;
    model.workspaceObservers[id] = SimWorkspaceObserver{activation, std::move(observer)};
    return id;
  });
}

void SimWorkspaceApps::removeObserver(ObserverId observer) {
  // Deliveries already posted carry only the id, so erasing the entry is enough to silence them.
  world_.withModel([observer](SimDesktopModel& model) { model.workspaceObservers.erase(observer); });
}

}  // namespace zorvat
