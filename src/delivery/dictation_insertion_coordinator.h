#pragma once
// The arbiter of dictation inserts. When a voice session stops it retains the field that had the
// focus; when the host asks to insert that session's transcript it decides whether the field may
// still receive it and what the host hears back. Each request id is performed at most once, nothing
// is written unless the stop-time field is still there, eligible and unchanged, no write starts
// later than half a second before the host's deadline, and no result is reported at or after it.
//
// BasicDictationInsertionCoordinator holds these rules over any port (tests use fakes);
// DictationInsertionCoordinator is the process's one instance over the accessibility port.
// Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "base/unicode.h"
#include "delivery/dictation_inserter.h"
#include "delivery/dictation_insertion_port.h"
#include "platform/owned_tasks.h"
#include "wire/dictation_insert_protocol.h"

namespace zorvat {

namespace DictationInsertFailure {
inline constexpr std::string_view kDuplicateRequest = "duplicate_request";
inline constexpr std::string_view kPerformExpired = "perform_expired";
inline constexpr std::string_view kCancelledAfterDirectWrite = "cancelled_after_direct_write";
}  // namespace DictationInsertFailure

// What the host is told: an outcome and, for "failed" and "uncertain", a code.
struct DictationTerminalInsertionResult {
  DictationInsertOutcome outcome = DictationInsertOutcome::noDestination;
  std::optional<std::string> failureCode;

  static DictationTerminalInsertionResult failed(std::string_view code) {
    return {DictationInsertOutcome::failed, std::string(code)};
  }
  static DictationTerminalInsertionResult uncertain(std::string_view code) {
    return {DictationInsertOutcome::uncertain, std::string(code)};
  }
  static DictationTerminalInsertionResult noDestination() { return {DictationInsertOutcome::noDestination, {}}; }
  static DictationTerminalInsertionResult inserted() { return {DictationInsertOutcome::inserted, {}}; }
};

// The result object for a command, stamped with the time it was built.
DictationInsertResult dictationInsertResult(const PerformDictationInsertCommand& command, std::int64_t observedAtMillis,
                                            const DictationTerminalInsertionResult& terminal);

// Request ids already performed; an id never leaves it while the process runs.
struct DictationRequestLedger {
  std::set<std::string> consumed;
  // False when the id was already there.
  bool consume(const std::string& requestId) { return consumed.insert(requestId).second; }
};

template <class Target>
class BasicDictationInsertionCoordinator {
 public:
  using Completion = std::function<void(DictationInsertResult)>;
  // Wall-clock time in milliseconds since the Unix epoch.
  using WallClock = std::function<std::int64_t()>;
  static constexpr std::int64_t kResultReportMarginMillis = 500;

  BasicDictationInsertionCoordinator(DictationInsertionPort<Target> port, WallClock clock)
      : state_(std::move(port), std::move(clock)) {}
  BasicDictationInsertionCoordinator(const BasicDictationInsertionCoordinator&) = delete;
  BasicDictationInsertionCoordinator& operator=(const BasicDictationInsertionCoordinator&) = delete;

  // Retains the focused editable field for a voice request; only the first stop of an id captures,
  // even when it found nothing.
  void captureStopTarget(const std::string& requestId) {
    State& s = state_;
    if (!s.attemptedStopCaptureRequestIds.insert(requestId).second) return;
    if (std::optional<Target> target = s.port.captureTarget()) s.retainedTargets.insert_or_assign(requestId, *target);
  }

  // Drops what is retained for the id and lets a later stop capture again; an insert running for
  // it is marked cancelled, so its result is never reported as a success. The ledger stays.
  void discard(const std::string& requestId) {
    State& s = state_;
    s.retainedTargets.erase(requestId);
    s.attemptedStopCaptureRequestIds.erase(requestId);
    if (s.activeRequestIds.contains(requestId)) s.cancelledRequestIds.insert(requestId);
  }

  // Runs the guarded insert; the completion gets at most one result, possibly after perform
  // returns, and never at or after the command's perform-by time.
  void perform(const PerformDictationInsertCommand& command, std::int64_t nowMillis, Completion completion) {
    State& s = state_;
    const std::int64_t performBy = command.performBy;
    auto report = [&](const DictationTerminalInsertionResult& terminal) {
      completeIfReportable(s, command, terminal, completion);
    };
    if (!s.requestLedger.consume(command.requestId)) {
      return report(DictationTerminalInsertionResult::failed(DictationInsertFailure::kDuplicateRequest));
    }
    if (!(nowMillis + kResultReportMarginMillis < performBy)) {
      return report(DictationTerminalInsertionResult::failed(DictationInsertFailure::kPerformExpired));
    }
    if (!s.port.hasAuthority()) return report(DictationTerminalInsertionResult::noDestination());
    auto retained = s.retainedTargets.find(command.requestId);
    if (retained == s.retainedTargets.end()) return report(DictationTerminalInsertionResult::noDestination());
    const Target target = std::move(retained->second);
    s.retainedTargets.erase(retained);
    // Twice: a field that changes between two looks is not one to write into.
    if (!stillAsCaptured(s, target) || !stillAsCaptured(s, target)) {
      return report(DictationTerminalInsertionResult::noDestination());
    }
    s.activeRequestIds.insert(command.requestId);
    insert(command, target, std::move(completion));
  }

  // Test access to the held state.
  bool holdsTarget(const std::string& requestId) const { return state_.retainedTargets.contains(requestId); }
  bool isActive(const std::string& requestId) const { return state_.activeRequestIds.contains(requestId); }

 private:
  struct State {
    State(DictationInsertionPort<Target> p, WallClock c) : port(std::move(p)), clock(std::move(c)) {}
    DictationInsertionPort<Target> port;
    WallClock clock;
    DictationRequestLedger requestLedger;
    std::map<std::string, Target> retainedTargets;
    std::set<std::string> attemptedStopCaptureRequestIds;
    std::set<std::string> activeRequestIds;
    std::set<std::string> cancelledRequestIds;

    // Still active and not cancelled: the request's closures may act.
    bool inFlight(const std::string& requestId) const {
      return activeRequestIds.contains(requestId) && !cancelledRequestIds.contains(requestId);
    }
  };

  static bool stillAsCaptured(State& s, const Target& target) {
    if (!s.port.isEligible(target) || !s.port.targetUnchanged(target)) return false;
    const std::optional<std::string> current = s.port.currentValue(target);
    return current && canonicallyEqual(*current, s.port.originalValue(target));
  }

  // The port may call the guards and the completion after the coordinator is gone: they then
  // answer false and report nothing.
  void insert(const PerformDictationInsertCommand& command, const Target& target, Completion completion) {
    const std::string requestId = command.requestId;
    const std::int64_t performBy = command.performBy;
    auto canStartMutation = callbacks_.guard([this, requestId, performBy] {
      return state_.inFlight(requestId) && state_.clock() + kResultReportMarginMillis < performBy;
    });
    auto canObserveResult = callbacks_.guard(
        [this, requestId, performBy] { return state_.inFlight(requestId) && state_.clock() < performBy; });
    auto done =
        callbacks_.guard([this, command, completion = std::move(completion)](DictationDirectInsertionResult result) {
          // Only the first completion of a write counts.
          if (state_.activeRequestIds.erase(command.requestId) == 0) return;
          const bool cancelled = state_.cancelledRequestIds.erase(command.requestId) > 0;
          completeIfReportable(state_, command, terminalOf(result, cancelled), completion);
        });
    state_.port.insertDirect(command.text, target, std::move(canStartMutation), std::move(canObserveResult),
                             std::move(done));
  }

  static DictationTerminalInsertionResult terminalOf(const DictationDirectInsertionResult& result, bool cancelled) {
    switch (result.kind) {
      case DictationDirectInsertionResult::Kind::notApplied:
        return DictationTerminalInsertionResult::noDestination();
      case DictationDirectInsertionResult::Kind::uncertain:
        return DictationTerminalInsertionResult::uncertain(result.code);
      case DictationDirectInsertionResult::Kind::inserted:
        break;
    }
    // Written after the host gave the session up: the host must not count it as delivered.
    if (cancelled)
      return DictationTerminalInsertionResult::uncertain(DictationInsertFailure::kCancelledAfterDirectWrite);
    return DictationTerminalInsertionResult::inserted();
  }

  // A result that would reach the host at or after its deadline is dropped: the host has moved on.
  static void completeIfReportable(State& s, const PerformDictationInsertCommand& command,
                                   const DictationTerminalInsertionResult& terminal, const Completion& completion) {
    const std::int64_t now = s.clock();
    if (!(now < command.performBy)) return;
    if (completion) completion(dictationInsertResult(command, now, terminal));
  }

  State state_;
  OwnedCallbacks callbacks_;
};

// The process's coordinator: the rules above over the accessibility port, on the wall clock.
class DictationInsertionCoordinator final {
 public:
  using Completion = BasicDictationInsertionCoordinator<DictationInserter::Target>::Completion;
  // What the inserter reads and writes through; the wall clock is the same clock's.
  using Ports = DictationInserter::Ports;

  explicit DictationInsertionCoordinator(Ports ports);
  DictationInsertionCoordinator(const DictationInsertionCoordinator&) = delete;
  DictationInsertionCoordinator& operator=(const DictationInsertionCoordinator&) = delete;

  void captureStopTarget(const std::string& requestId) { core_.captureStopTarget(requestId); }
  void discard(const std::string& requestId) { core_.discard(requestId); }
  // nowMillis is wall-clock time.
  void perform(const PerformDictationInsertCommand& command, std::int64_t nowMillis, Completion completion);

  bool holdsTarget(const std::string& requestId) const { return core_.holdsTarget(requestId); }

 private:
  DictationInserter inserter_;
  BasicDictationInsertionCoordinator<DictationInserter::Target> core_;
};

}  // namespace zorvat
