#pragma once
// The dictation insertion of the helper: one coordinator for the life of the process.

#include "delivery/dictation_insertion_coordinator.h"

namespace zorvat::DictationInserter {

// The coordinator of the current overlay process; the voice trigger and the dictation commands all
// use this one. Main thread.
inline DictationInsertionCoordinator& coordinator() { return DictationInsertionCoordinator::current(); }

}  // namespace zorvat::DictationInserter
