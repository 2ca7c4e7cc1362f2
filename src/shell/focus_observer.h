#pragma once
// Follows the accessibility focus of the frontmost allow-listed application. Main thread only.

namespace zorvat::FocusObserver {

// Starts watching the frontmost application. Needs accessibility trust; without it a warning is
// logged and the permission-granted callback calls start() again.
void start();

}  // namespace zorvat::FocusObserver
