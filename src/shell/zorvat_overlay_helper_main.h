#pragma once
// The executable's entry: picks a one-shot workspace mode from the first argument, or starts the
// long-running overlay process in its fixed order and runs it until the application terminates.

#include <functional>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace zorvat::ZorvatOverlayHelperMain {

// What the overlay process needs of the process around it; the executable's main wires it.
struct ProcessWiring {
  int inFd = 0;
  int outFd = 1;
  // Routes SIGTERM and SIGINT to onSignal on the main loop's thread. Called before any thread of
  // the helper starts, so that no thread ever takes the signals' default action.
  std::function<void(std::function<void()> onSignal)> routeTerminationSignals;
};

// arguments: the process arguments without the program path. A workspace mode ends the process
// with the mode's status; the overlay process (desktop() wired) ends with status 0 after the
// events handed to the writer are flushed. Never returns.
[[noreturn]] void main(const std::vector<std::string>& arguments, const Environment& environment,
                       const ProcessWiring& wiring);

// The overlay process's start-up and run (every argument list that names no workspace mode).
[[noreturn]] void runOverlay(const Environment& environment, const ProcessWiring& wiring);

// On only for exactly "1".
bool isEvidenceModeOn(const Environment& environment);

// Installs the two permission-granted callbacks that arm the key tap and the focus observer.
void installPermissionCallbacks();

}  // namespace zorvat::ZorvatOverlayHelperMain
