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

using ModeRun = std::int32_t (*)(const std::vector<std::string>&, DoATaskWorkspaceModeProcess&);

std::int32_t runV2Session(const std::vector<std::string>& arguments, DoATaskWorkspaceModeProcess& process) {
  // Until the entry is handed the desktop's key store, no key is ever found: every session that
  // reaches its signing step is refused before the engine runs.
  class NoKeyStore final : public KeyStore {
   public:
    KeyStoreResult lookup(std::string_view, std::string_view, std::size_t) const override {
      return Failure(KeyStoreFailure::unavailable);
    }
  };
  const NoKeyStore keyStore;
#ifdef ZORVAT_V2_RECEIPT_SIGNER_SERVICE
  const std::string service = ZORVAT_V2_RECEIPT_SIGNER_SERVICE;
#else
  const std::string service;  // names no item
#endif
  const DoATaskWorkspaceNativeV2KeychainReceiptSigner signer(keyStore, service);
  return DoATaskWorkspaceNativeV2Session::run(arguments, signer, process);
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

void main(const std::vector<std::string>& arguments, const Environment& environment,
          const WorkspaceWiring& workspace, const ProcessWiring& wiring) {
  if (!arguments.empty()) {
    for (const WorkspaceMode& mode : kWorkspaceModes) {
      if (arguments.front() == mode.flag) {
        DoATaskWorkspaceModeProcess process{workspace.fileSystem, environment, workspace.clock, workspace.streams};
        // The whole list goes to the mode, which refuses anything beyond its one flag.
        std::exit(mode.run(arguments, process));
      }
    }
  }
  runOverlay(environment, wiring.overlayPorts(), wiring);
}

}  // namespace zorvat::ZorvatOverlayHelperMain
