#include "delivery/dictation_insertion_coordinator.h"

#include "base/timestamp.h"

namespace zorvat {

DictationInsertResult dictationInsertResult(const PerformDictationInsertCommand& command, std::int64_t observedAtMillis,
                                            const DictationTerminalInsertionResult& terminal) {
  return DictationInsertResult{command, formatTimestamp(observedAtMillis), terminal.outcome, terminal.failureCode};
}

DictationInsertionCoordinator::DictationInsertionCoordinator(Ports ports)
    : inserter_(ports), core_(inserter_.port(), [&clock = ports.clock] { return clock.wallMillis(); }) {}

void DictationInsertionCoordinator::perform(const PerformDictationInsertCommand& command, std::int64_t nowMillis,
                                            Completion completion) {
  // Everything checked before the write, here and in the write's own route, is one look; the look
  // ends with this call however it leaves.
  struct ChecksLook {
    explicit ChecksLook(DictationInserter& of) : inserter(of) { inserter.beginChecks(); }
    ~ChecksLook() { inserter.endChecks(); }
    ChecksLook(const ChecksLook&) = delete;
    ChecksLook& operator=(const ChecksLook&) = delete;
    DictationInserter& inserter;
  } look(inserter_);
  core_.perform(command, nowMillis, std::move(completion));
}

}  // namespace zorvat
