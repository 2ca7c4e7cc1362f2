#pragma once
// The application object: every way of ending the overlay process goes through terminate().

#include <functional>

namespace zorvat::Application {

// Installs what terminate() does; production stops the main loop (main then flushes the writer
// and exits 0), tests record the call.
void setTerminator(std::function<void()> terminator);
// Ends the overlay process. Main thread only.
void terminate();

}  // namespace zorvat::Application
