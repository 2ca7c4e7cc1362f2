/*
 * Forwards the request to whichever overlay process is current when called.
 */
#include "shell/application.h"

#include "shell/overlay_process.h"

namespace zorvat::Application {

void terminate() { OverlayProcess::current().terminate(); }

}  // namespace zorvat::Application
