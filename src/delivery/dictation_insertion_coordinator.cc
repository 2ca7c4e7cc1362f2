#include "delivery/dictation_insertion_coordinator.h"

#include "base/timestamp.h"

namespace zorvat {

DictationInsertResult dictationInsertResult(const PerformDictationInsertCommand& command, std::int64_t observedAtMillis,
                                            const DictationTerminalInsertionResult& terminal) {
  return DictationInsertResult{command, formatTimestamp(observedAtMillis), terminal.outcome, terminal.failureCode};
}

DictationInsertionCoordinator::DictationInsertionCoordinator(PlatformPorts ports)
    : inserter_(ports), core_(inserter_.port(), [&clock = ports.clock] { return clock.wallMillis(); }) {}

}  // namespace zorvat
