#include "shell/host_command_handler.h"

#include "shell/application.h"

namespace zorvat {

void handleHostCommand(const OverlayCommand& command) {
  // Only shutdown is served so far; the other commands are dispatched once their panels exist.
  if (command.is<OverlayCommand::Shutdown>()) {
    Application::terminate();
  }
}

}  // namespace zorvat
