#include "shell/zorvat_overlay_helper_main.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "workspace/apply_one_shot.h"
#include "workspace/materialize_one_shot.h"
#include "workspace/mode_flag.h"
#include "workspace/stage_cleanup_one_shot.h"
#include "workspace/v2_session.h"

namespace zorvat::ZorvatOverlayHelperMain {

namespace {

using ModeRun = std::int32_t (*)(const std::vector<std::string>&, workspace::ModeProcess&, const WorkspaceWiring&);

// The modes that need nothing beyond the process frame.
template <std::int32_t (*Run)(const std::vector<std::string>&, workspace::ModeProcess&)>
std::int32_t framed(const std::vector<std::string>& arguments, workspace::ModeProcess& process,
                    const WorkspaceWiring&) {
  return Run(arguments, process);
}

std::int32_t runV2Session(const std::vector<std::string>& arguments, workspace::ModeProcess& process,
                          const WorkspaceWiring& modeWiring) {
  // The key store's service is a build setting; an empty one names no item, so no key is found.
  const workspace::DoATaskWorkspaceNativeV2KeychainReceiptSigner signer(modeWiring.keyStore,
                                                                        ZORVAT_V2_RECEIPT_SIGNER_SERVICE);
  return workspace::DoATaskWorkspaceNativeV2Session::run(arguments, signer, process);
}

struct WorkspaceMode {
  std::string_view flag;
  ModeRun run;
};

// Compared in this order, for exact equality only. The recover flag reaches the same operation,
// which tells the two apart from the argument list.
constexpr WorkspaceMode kWorkspaceModes[] = {
    {workspace::ModeFlag::kApply, framed<workspace::DoATaskWorkspaceApplyOneShot::run>},
    {workspace::ModeFlag::kApplyRecover, framed<workspace::DoATaskWorkspaceApplyOneShot::run>},
    {workspace::ModeFlag::kMaterialize, framed<workspace::DoATaskWorkspaceMaterializeOneShot::run>},
    {workspace::ModeFlag::kCleanStage, framed<workspace::DoATaskWorkspaceStageCleanupOneShot::run>},
    {workspace::ModeFlag::kPrepareV2, runV2Session},
};

}  // namespace

void main(const std::vector<std::string>& arguments, const Environment& environment, const WorkspaceWiring& modeWiring,
          const ProcessWiring& wiring) {
  if (!arguments.empty()) {
    for (const WorkspaceMode& mode : kWorkspaceModes) {
      if (arguments.front() == mode.flag) {
        workspace::ModeProcess process{modeWiring.fileSystem, environment, modeWiring.clock, modeWiring.streams,
                                       modeWiring.hashing};
        // The whole list goes to the mode, which refuses anything beyond its one flag.
        std::exit(mode.run(arguments, process, modeWiring));
      }
    }
  }
  runOverlay(environment, wiring.overlayPorts(), modeWiring.fileSystem, modeWiring.streams, wiring);
}

}  // namespace zorvat::ZorvatOverlayHelperMain
