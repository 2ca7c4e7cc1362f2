#pragma once
// The application object: every way of ending the overlay process goes through terminate().

namespace zorvat::Application {

// Ends the current overlay process (OverlayProcess::terminate). Main thread only.
void terminate();

}  // namespace zorvat::Application
