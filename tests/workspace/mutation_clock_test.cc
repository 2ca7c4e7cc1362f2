/*
 * Drives the clock that guards workspace changes, first alone, then through the broker's gate and
 * inside a whole apply. The unit tests set a scripted wall time and call beforeMutation()
 * repeatedly to see when the begin hook runs, which start text it gets and when permission is
 * refused. The scene tests run the broker over a small file tree and then check the recorded file
 * system effects, the start lines and the tree. An attempt refused at its first mutation must
 * leave no journal and no changed file.
 */
#include "workspace/mutation_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/timestamp.h"
#include "support/apply_scene.h"
#include "support/scripted_clock.h"

namespace zorvat::workspace {
namespace {

using testsupport::ApplyScene;
using testsupport::FsOp;
using testsupport::outcome;
using testsupport::ScriptedClock;

constexpr std::int64_t kStart = 1'714'557'601'000;  // 2024-05-01T10:00:01.000Z
// The deadline is 10:00:05.000Z and is exclusive: kPerformBy - 1 is still allowed, kPerformBy is
// not.
constexpr std::int64_t kPerformBy = kStart + 4'000;

struct ClockCase {
  const char* name;
  std::vector<std::int64_t> readings;  // the time at each request
  std::vector<std::string> outcomes;   // of each request
};

// The clock's permission over a run of requests: equal instants pass, a step back or the deadline
// itself closes the window for every later request.
TEST(MutationClockTest, RefusesAtTheDeadlineAndForGoodAfterAStepBack) {
  // In the step back case +20 is later than +10 and well before the deadline, yet it is refused,
  // because the drop from +10 to +5 has already closed the window. The start given to the
  // constructor counts as an earlier instant, so a first reading of kStart - 1 is a step back too.
  const std::vector<ClockCase> cases = {
      {"same instant twice", {kStart, kStart, kStart}, {"ok", "ok", "ok"}},
      {"forward", {kStart + 1, kStart + 2'000}, {"ok", "ok"}},
      {"step back", {kStart + 10, kStart + 5, kStart + 20}, {"ok", "approvalExpired", "approvalExpired"}},
      {"before the start", {kStart - 1, kStart + 1}, {"approvalExpired", "approvalExpired"}},
      {"one before perform_by", {kPerformBy - 1}, {"ok"}},
      {"exactly perform_by", {kPerformBy, kStart}, {"approvalExpired", "approvalExpired"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedClock manual;
    int hooks = 0;
    DoATaskWorkspaceMutationClock clock(kPerformBy, manual, kStart, [&](const std::string&) -> WorkspaceResult<void> {
      ++hooks;
      return {};
    });
    std::vector<std::string> seen;
    for (std::int64_t t : c.readings) {
      manual.setWallMillis(t);
      seen.push_back(outcome(clock.beforeMutation()));
    }
    EXPECT_EQ(seen, c.outcomes);
    const bool anyAllowed = std::find(seen.begin(), seen.end(), "ok") != seen.end();
    // The hook runs on the first allowed request only: three allowed requests at kStart give one
    // call, and a case refused from its first request gives none.
    EXPECT_EQ(hooks, anyAllowed ? 1 : 0);
    EXPECT_EQ(clock.began(), anyAllowed);
  }
}

TEST(MutationClockTest, BeginsOnceWithTheTimeOfTheFirstMutation) {
  ScriptedClock manual;
  manual.setWallMillis(kStart + 1'250);
  std::vector<std::string> starts;
  DoATaskWorkspaceMutationClock clock(kPerformBy, manual, kStart,
                                      [&](const std::string& text) -> WorkspaceResult<void> {
                                        starts.push_back(text);
                                        return {};
                                      });
  ASSERT_TRUE(clock.beforeMutation());
  // A second run of the hook would add 10:00:03.000Z to the starts.
  manual.setWallMillis(kStart + 2'000);
  ASSERT_TRUE(clock.beforeMutation());
  EXPECT_EQ(starts, std::vector<std::string>{"2024-05-01T10:00:02.250Z"});
  EXPECT_EQ(clock.startedAt(), "2024-05-01T10:00:02.250Z");
}

// A refused hook leaves the clock unbegun, so the next mutation runs it again; a hook that takes
// the time past the deadline is refused by the second look at the clock.
TEST(MutationClockTest, HookFailureOrSlowHookLeavesItUnbegun) {
  ScriptedClock manual;
  manual.setWallMillis(kStart);
  int calls = 0;
  DoATaskWorkspaceMutationClock refusing(kPerformBy, manual, kStart, [&](const std::string&) -> WorkspaceResult<void> {
    if (++calls == 1) return Failure(PosixFailure{EPIPE});
    return {};
  });
  EXPECT_EQ(outcome(refusing.beforeMutation()), "errno:EPIPE");
  EXPECT_FALSE(refusing.began());
  // Time has not moved since the failed call and an equal instant passes, so a hook failure does
  // not close the window as a clock refusal does.
  EXPECT_TRUE(refusing.beforeMutation());
  EXPECT_EQ(calls, 2);

  DoATaskWorkspaceMutationClock slow(kPerformBy, manual, kStart, [&](const std::string&) -> WorkspaceResult<void> {
    // The first look sees kStart and lets the hook run. The hook moves the time to the deadline,
    // so the look after it refuses although the hook itself succeeded.
    manual.setWallMillis(kPerformBy);
    return {};
  });
  EXPECT_EQ(outcome(slow.beforeMutation()), "approvalExpired");
  EXPECT_FALSE(slow.began());
  EXPECT_FALSE(slow.startedAt().has_value());
}

TEST(MutationClockTest, GateWithoutJournalRequiresRecovery) {
  ScriptedClock manual;
  manual.setWallMillis(kStart);
  DoATaskWorkspaceMutationClock clock(kPerformBy, manual, kStart,
                                      [](const std::string&) -> WorkspaceResult<void> { return {}; });
  // The slot stays empty. The time is inside the window and the hook accepts, so the refusal comes
  // from the missing journal; one by the clock would read approvalExpired.
  JournalSlot journal;
  DoATaskWorkspaceApplyJournalOperation operation;
  EXPECT_EQ(outcome(DoATaskWorkspaceApplyBroker::recordMutation(clock, journal, operation)), "recoveryRequired");
}

// --- The begin hook inside a whole apply ---

void threeChanges(ApplyScene& scene) {
  scene.baseline = {{"a.txt", {"alpha"}}, {"b.txt", {"beta"}}};
  scene.staged = {{"a.txt", {"alpha 2"}}, {"b.txt", {"beta 2"}}, {"n/c.txt", {"new"}}};
}

// Counts the successful RENAME_NOREPLACE renames onto a target ending in the journal's leaf.
// Working from the effect log finds a journal even when it was removed again before the check.
std::size_t journalsCreated(const ApplyScene& scene) {
  std::size_t created = 0;
  for (const auto& effect : scene.fs.effects()) {
    created += effect.op == FsOp::renameAt && effect.flags == RENAME_NOREPLACE && effect.error == 0 &&
               effect.toPath.ends_with(scene.journalLeaf());
  }
  return created;
}

TEST(MutationClockTest, OneJournalAndOneStartPerAttempt) {
  ApplyScene scene;
  threeChanges(scene);
  scene.build();
  const auto receipt = scene.apply();
  ASSERT_TRUE(receipt) << outcome(receipt);
  EXPECT_EQ(receipt->status, "applied");
  EXPECT_EQ(scene.startLines, std::vector<std::string>{"2024-05-01T10:00:01.000Z"});
  EXPECT_EQ(journalsCreated(scene), 1u);
  EXPECT_FALSE(scene.journalExists());
}

TEST(MutationClockTest, FirstMutationRefusedByTheClockLeavesNoJournalAndNoStart) {
  ApplyScene scene;
  threeChanges(scene);
  scene.build();
  // The transaction's own look is inside the window; the gate's first look is at the deadline.
  ScriptedClock clock({kStart, kStart + 4'000});
  // The broker is called directly so that it reads this test's clock and not the scene's; the
  // three descriptors are then the test's own to open and close.
  const int source = ::open(scene.workspace().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int stage = ::open(scene.stage().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int parent = ::open(scene.tree.at("parent").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int starts = 0;
  DoATaskWorkspaceApplyBroker::ApplyOptions options;
  options.sourceDescriptor = source;
  options.stageDescriptor = stage;
  options.stagingParentDescriptor = parent;
  // A revision of 0 is refused with recoveryRequired, which could hide the clock's answer.
  options.workspaceGrantRevision = 1;
  const auto result = DoATaskWorkspaceApplyBroker::apply(
      scene.fs, clock, scene.command,
      [&](const std::string&) -> WorkspaceResult<void> {
        ++starts;
        return {};
      },
      options);
  ::close(source);
  ::close(stage);
  ::close(parent);
  EXPECT_EQ(outcome(result), "approvalExpired");
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(journalsCreated(scene), 0u);
  EXPECT_EQ(scene.tree.read("work/a.txt"), "alpha");
}

// A refused start (the caller could not write its start line) or a missing grant revision leaves
// neither a journal nor a change behind, so "failed without a line" still means "nothing changed".
TEST(MutationClockTest, RefusedBeginLeavesNothingBehind) {
  struct Case {
    const char* name;
    bool refuseStart;
    std::int64_t revision;
    std::string failure;
    std::size_t starts;
  };
  // A refused start line is still recorded in startLines, hence 1; with revision 0 the attempt
  // ends before the hook is called, hence 0.
  for (const Case& c : {Case{"start line refused", true, 1, "errno:EPIPE", 1},
                        Case{"no grant revision", false, 0, "recoveryRequired", 0}}) {
    SCOPED_TRACE(c.name);
    ApplyScene scene;
    threeChanges(scene);
    scene.refuseStart = c.refuseStart;
    scene.revision = c.revision;
    scene.build();
    EXPECT_EQ(outcome(scene.apply()), c.failure);
    EXPECT_EQ(scene.startLines.size(), c.starts);
    EXPECT_FALSE(scene.journalExists());
    // journalExists() answers for the journal alone; the full listing shows a leftover under any
    // name.
    EXPECT_EQ(scene.tree.names("parent"), std::vector<std::string>{"do-a-task-1"});
    EXPECT_EQ(scene.tree.names("work"), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(scene.tree.read("work/a.txt"), "alpha");
  }
}

}  // namespace
}  // namespace zorvat::workspace
