#pragma once
// The dispatcher of host commands in the normal way of running. Main thread.

#include "wire/overlay_command.h"

namespace zorvat {

void handleHostCommand(const OverlayCommand& command);

}  // namespace zorvat
