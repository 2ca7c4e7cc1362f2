#include "shell/zorvat_overlay_helper_main.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "workspace/one_shot.h"

namespace zorvat::ZorvatOverlayHelperMain {

namespace {

using ModeRun = std::int32_t (*)(const std::vector<std::string>&);

std::int32_t runV2Session(const std::vector<std::string>& arguments) {
  const DoATaskWorkspaceNativeV2KeychainReceiptSigner signer;
  return DoATaskWorkspaceNativeV2Session::run(arguments, signer);
}

struct WorkspaceMode {
  std::string_view flag;
  ModeRun run;
};

// Compared in this order, for exact equality only. The recover flag reaches the same operation,
// which tells the two apart from the argument list.
constexpr WorkspaceMode kWorkspaceModes[] = {
    {DoATaskWorkspaceModeFlag::apply, DoATaskWorkspaceApplyOneShot::run},
    {DoATaskWorkspaceModeFlag::applyRecover, DoATaskWorkspaceApplyOneShot::run},
    {DoATaskWorkspaceModeFlag::materialize, DoATaskWorkspaceMaterializeOneShot::run},
    {DoATaskWorkspaceModeFlag::cleanStage, DoATaskWorkspaceStageCleanupOneShot::run},
    {DoATaskWorkspaceModeFlag::prepareV2, runV2Session},
};

}  // namespace

void main(const std::vector<std::string>& arguments, const Environment& environment, PlatformPorts ports,
          const ProcessWiring& wiring) {
  if (!arguments.empty()) {
    for (const WorkspaceMode& mode : kWorkspaceModes) {
      if (arguments.front() == mode.flag) {
        // The whole list goes to the mode, which refuses anything beyond its one flag.
        std::exit(mode.run(arguments));
      }
    }
  }
  runOverlay(environment, ports, wiring);
}

}  // namespace zorvat::ZorvatOverlayHelperMain
