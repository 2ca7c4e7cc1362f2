/*
 * Lets workspace changes through only inside the approval window and writes each one to the
 * journal first. A call of the gate goes to recordMutation, which asks beforeMutation for
 * permission; the first such request runs the begin hook, whose work is beginAttempt. That call
 * fills the shared journal slot, so the slot is empty until then and recordMutation may read it
 * only after permission was given. A refusal by the clock is final, while a refusal by the hook
 * leaves the attempt unbegun.
 */
#include "workspace/mutation_clock.h"

#include <utility>

#include "base/timestamp.h"

namespace zorvat::workspace {

DoATaskWorkspaceMutationClock::DoATaskWorkspaceMutationClock(std::int64_t performBy, const Clock& now,
                                                             std::int64_t startInstant, BeginHook onBegin)
    : performBy_(performBy), now_(now), onBegin_(std::move(onBegin)), lastNow_(startInstant) {}

// With a start of 1000 and performBy 5000, readings of 1000 and 4999 pass and 5000 is refused. A
// reading of 4000 after 4999 is refused as well, and so is every later one.
WorkspaceResult<std::int64_t> DoATaskWorkspaceMutationClock::currentTime() {
  if (authorityFailed_) return Failure(DoATaskWorkspaceApplyBrokerError::approvalExpired);
  const std::int64_t t = now_.wallMillis();
  // A clock that steps back could reopen a closed window, so it is treated as expired for good.
  if (t >= lastNow_ && t < performBy_) {
    lastNow_ = t;
    return t;
  }
  authorityFailed_ = true;
  return Failure(DoATaskWorkspaceApplyBrokerError::approvalExpired);
}

WorkspaceResult<void> DoATaskWorkspaceMutationClock::beforeMutation() {
  const auto t = currentTime();
  if (!t) return Failure(t.error());
  if (began_) return {};
  // The text is made once, before the hook runs, so the journal, the caller's start line and
  // startedAt() all carry the same instant.
  std::string text = formatTimestamp(*t);
  if (auto begun = onBegin_(text); !begun) return begun;
  // The hook may have taken long enough for the window to close.
  if (const auto again = currentTime(); !again) return Failure(again.error());
  // Set only after the hook and the second look have both passed, so began() being true implies
  // that startedAt() holds a value.
  startedAt_ = std::move(text);
  began_ = true;
  return {};
}

namespace DoATaskWorkspaceApplyBroker {

namespace {

// A journal that records nothing yet describes no change; removing it keeps "no start, nothing to
// recover" true for the caller.
WorkspaceResult<void> discardUnusedJournal(JournalSlot& journal, EngineFailure cause) {
  // The emptiness test comes before remove(), so a journal that holds operations is never deleted
  // here. Clearing the slot afterwards stops recordMutation from appending to a removed journal.
  if (journal && journal->operations().empty() && journal->remove()) {
    journal.reset();
    return Failure(std::move(cause));
  }
  return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
}

}  // namespace

WorkspaceResult<void> beginAttempt(BeginContext& context, const std::string& startedAt) {
  if (!context.workspaceGrantRevision || *context.workspaceGrantRevision < 1) {
    return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
  }
  // The roots are checked again before the journal exists, so a failure here needs no cleanup.
  for (const DoATaskWorkspaceRoot* root : {&context.source, &context.stage, &context.stagingParent}) {
    if (auto held = verifyRootAndLocator(context.fs, *root); !held) return held;
  }
  const auto child = stageIsHeldChild(context.fs, context.stage, context.stagingParent, context.stagingLeaf);
  if (!child) return Failure(child.error());
  if (!*child) return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);

  auto created = DoATaskWorkspaceApplyJournal::create(context.fs, context.command, *context.workspaceGrantRevision,
                                                      context.source.device, context.source.inode, context.stage.device,
                                                      context.stage.inode, context.stagingParent.descriptor, startedAt);
  if (!created) return Failure(created.error());
  // The journal enters the slot before it is checked, because both failure paths below discard it
  // through that slot.
  context.journal.emplace(std::move(*created));

  if (auto bound = context.journal->assertRootIdentity(context.source.device, context.source.inode,
                                                       context.stage.device, context.stage.inode,
                                                       context.stagingParent.device, context.stagingParent.inode);
      !bound) {
    return discardUnusedJournal(context.journal, bound.error());
  }
  if (auto announced = context.onBegin(startedAt); !announced) {
    return discardUnusedJournal(context.journal, announced.error());
  }
  return {};
}

WorkspaceResult<void> recordMutation(DoATaskWorkspaceMutationClock& clock, JournalSlot& journal,
                                     const DoATaskWorkspaceApplyJournalOperation& operation) {
  if (auto allowed = clock.beforeMutation(); !allowed) return allowed;
  if (!journal) return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
  return journal->append(operation);
}

RecordMutation mutationGate(DoATaskWorkspaceMutationClock& clock, JournalSlot& journal) {
  // Both captures are references: the gate sees the journal that the hook creates later, and the
  // clock and slot must outlive it.
  return [&clock, &journal](const DoATaskWorkspaceApplyJournalOperation& operation) {
    return recordMutation(clock, journal, operation);
  };
}

}  // namespace DoATaskWorkspaceApplyBroker
}  // namespace zorvat::workspace
