#include "shell/zorvat_overlay_helper_main.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "workspace/apply_one_shot.h"
#include "workspace/materialize_one_shot.h"
#include "workspace/mode_flags.h"
#include "workspace/stage_cleanup_one_shot.h"
#include "workspace/v2_session.h"

namespace zorvat::ZorvatOverlayHelperMain {

namespace {


using ModeRun = std::int32_t (*)(const std::vector<std::string>&, DoATaskWorkspaceModeProcess&,
                                 const WorkspaceWiring&);

// The modes that need nothing beyond the process frame.
template <std::int32_t (*Run)(const std::vector<std::string>&, DoATaskWorkspaceModeProcess&)>
std::int32_t framed(const std::vector<std::string>& arguments, DoATaskWorkspaceModeProcess& process,
                    const WorkspaceWiring&) {
  return Run(arguments, process);
}

std::int32_t runV2Session(const std::vector<std::string>& arguments, DoATaskWorkspaceModeProcess& process,
                          const WorkspaceWiring& workspace) {
  // The key store's service is a build setting; an empty one names no item, so no key is found.
  const DoATaskWorkspaceNativeV2KeychainReceiptSigner signer(workspace.keyStore, ZORVAT_V2_RECEIPT_SIGNER_SERVICE);
  return DoATaskWorkspaceNativeV2Session::run(arguments, signer, process);
}

struct WorkspaceMode {
  std::string_view flag;
  ModeRun run;
};

// Compared in this order, for exact equality only. The recover flag reaches the same operation,
// which tells the two apart from the argument list.
constexpr WorkspaceMode kWorkspaceModes[] = {
    {DoATaskWorkspaceModeFlag::kApply, framed<DoATaskWorkspaceApplyOneShot::run>},
    {DoATaskWorkspaceModeFlag::kApplyRecover, framed<DoATaskWorkspaceApplyOneShot::run>},
    {DoATaskWorkspaceModeFlag::kMaterialize, framed<DoATaskWorkspaceMaterializeOneShot::run>},
    {DoATaskWorkspaceModeFlag::kCleanStage, framed<DoATaskWorkspaceStageCleanupOneShot::run>},
    {DoATaskWorkspaceModeFlag::kPrepareV2, runV2Session},
};

}  // namespace

void main(const std::vector<std::string>& arguments, const Environment& environment,
          const WorkspaceWiring& workspace, const ProcessWiring& wiring) {
  if (!arguments.empty()) {
    for (const WorkspaceMode& mode : kWorkspaceModes) {
      if (arguments.front() == mode.flag) {
        DoATaskWorkspaceModeProcess process{workspace.fileSystem, environment, workspace.clock, workspace.streams};
        // The whole list goes to the mode, which refuses anything beyond its one flag.
        std::exit(mode.run(arguments, process, workspace));
      }
    }
  }
  runOverlay(environment, wiring.overlayPorts(), wiring);
}

}  // namespace zorvat::ZorvatOverlayHelperMain
