#pragma once
// The dispatcher of host commands in the normal way of running: each decoded command goes to the
// handler of the window or service it concerns (cursor overlay, dock, screen-task capture, flow
// window, progress panel, configuration, voice input, capture triggers, shutdown), which asks that
// object for what it wants. It keeps no state of its own. Main thread.

#include <string>
#include <string_view>

#include "wire/overlay_command.h"

namespace zorvat {

class OverlayProcess;

// Never fails (decoding already refused bad lines).
void dispatchHostCommand(OverlayProcess& process, const OverlayCommand& command);

// The cursor overlay's error code for the code of a "flow_error".
std::string flowErrorToOverlayCode(std::string_view code);

}  // namespace zorvat
