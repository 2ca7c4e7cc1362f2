#pragma once
// The dispatcher of host commands in the normal way of running: each decoded command goes to the
// panel, trigger or text-delivery operation that serves it; "config" sets the switches, the allow
// list and the three hotkey recognisers. It keeps no state of its own. Main thread.

#include <string>
#include <string_view>

#include "wire/overlay_command.h"

namespace zorvat {

class OverlayProcess;

// The current overlay process's dispatcher; never fails (decoding already refused bad lines).
void handleHostCommand(const OverlayCommand& command);
// The same for a given process.
void dispatchHostCommand(OverlayProcess& process, const OverlayCommand& command);

// The cursor overlay's error code for the code of a "flow_error".
std::string flowErrorToOverlayCode(std::string_view code);

// The wire type a command arrived as ("recapture_screen_task" for all three recapture cases).
std::string_view hostCommandType(const OverlayCommand& command);

}  // namespace zorvat
