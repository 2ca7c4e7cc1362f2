#pragma once
// The one gate every workspace change of an apply passes: the mutation clock refuses once the
// approval window has closed (or the clock stepped back), runs the begin hook at the first change,
// and recordMutation journals the change before it is made. An apply that ends before its first
// change therefore leaves no journal and writes no start line.
//
//   DoATaskWorkspaceMutationClock clock(performBy, systemClock, startInstant, beginHook);
//   JournalSlot journal;            // filled by the begin hook
//   auto gate = DoATaskWorkspaceApplyBroker::mutationGate(clock, journal);
//   if (auto recorded = gate(operation); !recorded) return Failure(recorded.error());
//   ... make the change ...

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "workspace/apply_journal.h"
#include "workspace/apply_protocol.h"
#include "workspace/engine_error.h"
#include "workspace/file_verification.h"
#include "workspace/root.h"

namespace zorvat::workspace {

// Called once with the start-time text when the first change begins; may refuse.
using BeginHook = std::function<WorkspaceResult<void>(const std::string& startedAt)>;

// The journal of the attempt, once the begin hook has created it.
using JournalSlot = std::optional<DoATaskWorkspaceApplyJournal>;

class DoATaskWorkspaceMutationClock {
 public:
  // `startInstant` is the transaction's start in whole milliseconds; `now` is read on every request.
  DoATaskWorkspaceMutationClock(std::int64_t performBy, const Clock& now, std::int64_t startInstant, BeginHook onBegin);

  // The current instant, or `approvalExpired` once time has reached `performBy` or run backwards;
  // after the first refusal every request is refused.
  WorkspaceResult<std::int64_t> currentTime();
  // currentTime(), and at the first change the begin hook followed by a second look at the clock.
  WorkspaceResult<void> beforeMutation();

  bool began() const { return began_; }
  // The start time of the first change, once began() is true.
  const std::optional<std::string>& startedAt() const { return startedAt_; }

 private:
  std::int64_t performBy_;
  const Clock& now_;
  BeginHook onBegin_;
  std::int64_t lastNow_;
  bool authorityFailed_ = false;
  bool began_ = false;
  std::optional<std::string> startedAt_;
};

// What the begin hook of one attempt checks and creates.
struct BeginContext {
  FileSystem& fs;
  const DoATaskWorkspaceNativeCommand& command;
  const DoATaskWorkspaceRoot& source;
  const DoATaskWorkspaceRoot& stage;
  const DoATaskWorkspaceRoot& stagingParent;
  std::string stagingLeaf;
  std::optional<std::int64_t> workspaceGrantRevision;
  BeginHook onBegin;  // the caller's: writes its start line
  JournalSlot& journal;
};

namespace DoATaskWorkspaceApplyBroker {

// The begin hook: grant revision, the three roots again, the journal created and bound to the
// roots, then the caller's onBegin. A failure after the journal was created removes that journal
// again while it records no operation, so a refused start leaves nothing behind; when it cannot be
// removed the answer is `recoveryRequired`.
WorkspaceResult<void> beginAttempt(BeginContext& context, const std::string& startedAt);

// The gate: the clock's permission, then the operation appended to the journal. `recoveryRequired`
// when no journal exists.
WorkspaceResult<void> recordMutation(DoATaskWorkspaceMutationClock& clock, JournalSlot& journal,
                                     const DoATaskWorkspaceApplyJournalOperation& operation);
// recordMutation bound to one clock and slot, in the form the copy and directory steps take.
RecordMutation mutationGate(DoATaskWorkspaceMutationClock& clock, JournalSlot& journal);

}  // namespace DoATaskWorkspaceApplyBroker
}  // namespace zorvat::workspace
