#pragma once
// The dispatcher of host commands in the normal way of running. Main thread.

#include "shell/overlay_command.h"

namespace zorvat {

void handleHostCommand(const OverlayCommand& command);

}  // namespace zorvat
