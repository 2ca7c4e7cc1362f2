#pragma once
// The simulated desktop's running applications and the frontmost one. Activations come from the
// simulated user (SimWorld::activate) or from the helper's own request, which is traced.

#include "platform/sim/sim_world.h"
#include "platform/workspace_apps.h"

namespace zorvat {

class SimWorkspaceApps final : public WorkspaceAppsPort {
 public:
  explicit SimWorkspaceApps(SimWorld& world) : world_(world) {}

  std::optional<RunningApplication> frontmostApplication() override;
  std::vector<RunningApplication> runningApplications() override;
  std::optional<RunningApplication> runningApplication(Pid pid) override;
  bool activateApplication(Pid pid) override;
  ObserverId addActivationObserver(Observer observer) override { return add(true, std::move(observer)); }
  ObserverId addDeactivationObserver(Observer observer) override { return add(false, std::move(observer)); }
  void removeObserver(ObserverId observer) override;

 private:
  ObserverId add(bool activation, Observer observer);
  SimWorld& world_;
};

}  // namespace zorvat
