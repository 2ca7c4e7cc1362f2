/*
 * Handles one host command at a time: its type is noted with the desktop session, then the
 * allow-list decides between a warning event and an action on the progress panel or the process.
 */
#include "shell/hud_evidence_mode.h"

#include "shell/overlay_process.h"
#include "windows/progress_hud_panel.h"
#include "wire/command_decoder.h"
#include "wire/overlay_event.h"

namespace zorvat {

namespace {

constexpr std::string_view kDisallowedCommand = "HUD evidence mode ignored a disallowed command";

}  // namespace

bool HudEvidenceMode::allows(const OverlayCommand& command) {
  return command.is<OverlayCommand::FlowProgress>() || command.is<OverlayCommand::SynthesizeProgressOpen>() ||
         command.is<OverlayCommand::Shutdown>();
}

void handleEvidenceModeCommand(OverlayProcess& process, const OverlayCommand& command) {
  // Noted before the check, so a refused command is recorded too.
  process.ports().desktopSession.noteHostCommand(JSONRPC::commandType(command));
  if (!HudEvidenceMode::allows(command)) {
    process.events().emit(OverlayEvent::Log{LogLevel::warn, std::string(kDisallowedCommand)});
    return;
  }
  ProgressHudPanel& hud = process.progressHud();
  // The last branch below is reached by Shutdown alone; a command added to allows without its own
  // branch here would end the process.
  if (const auto* progress = command.get<OverlayCommand::FlowProgress>()) {
    hud.update(progress->requestId, progress->items);
  } else if (command.is<OverlayCommand::SynthesizeProgressOpen>()) {
    hud.synthesizeOpen();
  } else {
    // Only the progress panel exists in this mode, so it is the only one to close.
    hud.dismiss();
    process.terminate();
  }
}

}  // namespace zorvat
