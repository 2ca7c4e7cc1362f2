#pragma once
// The helper's one global key tap. Main thread only.

namespace zorvat::EventTap {

// True once the tap exists; it is never removed while the process runs.
inline bool tap = false;

// Creates and arms the tap unless it exists. Needs accessibility trust; without it a warning is
// logged and a later call (from a permission-granted callback) tries again.
void start();
bool tapExists();

}  // namespace zorvat::EventTap
