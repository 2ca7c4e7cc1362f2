#include "delivery/dictation_insertion_coordinator.h"

#include "base/timestamp.h"

namespace zorvat {

DictationInsertResult dictationInsertResult(const PerformDictationInsertCommand& command, std::int64_t observedAtMillis,
                                            const DictationTerminalInsertionResult& terminal) {
  return DictationInsertResult{command, formatTimestamp(observedAtMillis), terminal.outcome, terminal.failureCode};
}

DictationInsertionCoordinator::DictationInsertionCoordinator(PlatformPorts ports)
    : inserter_(ports), core_(inserter_.port(), [&clock = ports.clock] { return clock.wallMillis(); }) {}

void DictationInsertionCoordinator::perform(const PerformDictationInsertCommand& command, std::int64_t nowMillis,
                                            Completion completion) {
  // Everything checked before the write, here and in the write's own route, is one look.
  inserter_.beginChecks();
  core_.perform(command, nowMillis, std::move(completion));
  inserter_.endChecks();
}

}  // namespace zorvat
