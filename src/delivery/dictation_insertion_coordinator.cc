#include "delivery/dictation_insertion_coordinator.h"

#include "wire/not_built.h"

namespace zorvat {

// The ledger, the retained targets and the guarded insert arrive with text delivery; until then
// every call says so and no completion is ever called with a made-up result.

void DictationInsertionCoordinator::captureStopTarget(const std::string&) {
  reportNotBuilt(events_, "DictationInsertionCoordinator.captureStopTarget");
}

void DictationInsertionCoordinator::discard(const std::string&) {
  reportNotBuilt(events_, "DictationInsertionCoordinator.discard");
}

void DictationInsertionCoordinator::perform(const PerformDictationInsertCommand&, std::int64_t, Completion) {
  reportNotBuilt(events_, "DictationInsertionCoordinator.perform");
}

}  // namespace zorvat
