#include "workspace/recovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/apply_scene.h"
#include "support/forked_run.h"

namespace zorvat::workspace {
namespace {

using testsupport::ApplyScene;
using testsupport::FaultStop;
using testsupport::FsCallMatch;
using testsupport::FsOp;
using testsupport::outcome;
using testsupport::SceneFile;

std::map<std::string, std::string> contentsOf(const testsupport::WorkspaceTempTree& tree, const std::string& folder) {
  return testsupport::treeContents(tree, folder);
}

std::map<std::string, std::string> expectedContents(const std::map<std::string, SceneFile>& files) {
  return testsupport::filesContents(files);
}

// Every journalled kind: a.txt modified, c/new.txt added in a new folder, d/old.txt deleted with
// its folder.
void everyKind(ApplyScene& scene) {
  scene.baseline = {{"a.txt", {"alpha"}}, {"d/old.txt", {"gone"}}, {"keep.txt", {"same"}}};
  scene.staged = {{"a.txt", {"alpha 2"}}, {"c/new.txt", {"#!/bin/sh\n", true}}, {"keep.txt", {"same"}}};
}

// Runs the apply and stops it (as a crash would) at the given call; false when it was not reached.
bool crashApplyAt(ApplyScene& scene, FsCallMatch match) {
  scene.fs.stopAt(std::move(match));
  bool stopped = false;
  try {
    (void)scene.apply();
  } catch (const FaultStop&) {
    stopped = true;
  }
  scene.fs.clearRules();
  return stopped;
}

WorkspaceResult<DoATaskWorkspaceNativeReceipt> recover(ApplyScene& scene) {
  return DoATaskWorkspaceApplyBroker::recover(scene.fs, scene.clock, scene.command);
}

// What recovery must leave: the workspace exactly in one approved state, agreeing with the
// receipt, no engine name anywhere in it, and the stage's parent holding the stage alone.
void expectSettled(ApplyScene& scene, const WorkspaceResult<DoATaskWorkspaceNativeReceipt>& result,
                   const std::string& where) {
  ASSERT_TRUE(result) << where << ": " << outcome(result);
  const auto& receipt = *result;
  const bool applied = receipt.status == "applied";
  EXPECT_EQ(contentsOf(scene.tree, "work"), expectedContents(applied ? scene.staged : scene.baseline)) << where;
  EXPECT_EQ(contentsOf(scene.tree, scene.stageFolder), expectedContents(scene.staged)) << where;
  EXPECT_EQ(scene.tree.names(scene.parentFolder), std::vector<std::string>{"do-a-task-1"}) << where;
  EXPECT_FALSE(receipt.reconciliation_required);
  if (applied) {
    EXPECT_EQ(receipt.final_readback_state, "reviewed_change_set") << where;
    EXPECT_EQ(receipt.applied_change_count, 3) << where;
  } else {
    EXPECT_EQ(receipt.final_readback_state, "approved_baseline") << where;
    EXPECT_EQ(receipt.applied_change_count, receipt.reverted_change_count) << where;
    EXPECT_EQ(receipt.status, receipt.reverted_change_count == 0 ? "cancelled" : "reverted") << where;
    EXPECT_EQ(receipt.failure_reason, receipt.reverted_change_count == 0 ? "cancelled" : "apply_failed") << where;
  }
}

// The calls of a whole apply, in order.
std::vector<FsOp> callsOfWholeApply() {
  ApplyScene probe;
  everyKind(probe);
  probe.build();
  EXPECT_TRUE(probe.apply());
  return probe.fs.calls();
}

// A crash before each call of the apply, then recovery: every crash point settles in an approved
// state with nothing left behind; without a journal nothing was changed (or all was finished).
TEST(RecoverySlowTest, EveryCrashPointOfAnApplySettles) {
  const std::vector<FsOp> calls = callsOfWholeApply();
  ASSERT_GT(calls.size(), 50u);
  std::map<std::string, int> outcomes;
  for (std::size_t call = 1; call <= calls.size(); ++call) {
    // Descriptors are closed, and the workspace's lock is let go, from destructors, where no crash
    // can be played; a crash there is the same as one at the next call (taking the lock changes
    // nothing either).
    if (calls[call - 1] == FsOp::close || calls[call - 1] == FsOp::flock) continue;
    ApplyScene scene;
    everyKind(scene);
    scene.build();
    ASSERT_TRUE(crashApplyAt(scene, FsCallMatch::number(call)));
    const std::string where = "crash at call " + std::to_string(call);
    if (!scene.journalExists()) {
      const auto result = recover(scene);
      EXPECT_EQ(outcome(result), "recoveryRequired") << where;
      const auto now = contentsOf(scene.tree, "work");
      EXPECT_TRUE(now == expectedContents(scene.baseline) || now == expectedContents(scene.staged)) << where;
      ++outcomes["no journal"];
      continue;
    }
    const auto result = recover(scene);
    expectSettled(scene, result, where);
    if (result) ++outcomes[result->status];
  }
  // The sweep reached each way out.
  EXPECT_GT(outcomes["applied"], 0);
  EXPECT_GT(outcomes["reverted"], 0);
  EXPECT_GT(outcomes["cancelled"], 0);
}

// A crash inside recovery itself (at each of its calls) is settled by the next recovery, for crash
// points of the apply in each phase: copying, between the changes, and while deleting backups.
TEST(RecoverySlowTest, ACrashInsideRecoveryIsSettledByTheNext) {
  const std::vector<FsCallMatch> applyCrashes = {
      FsCallMatch::operation(FsOp::fchmod, 1, "-new-"),              // a temporary never marked installed
      FsCallMatch::operation(FsOp::renameAt, 1, "/work/d/old.txt"),  // modified and added in place
      FsCallMatch::operation(FsOp::unlinkAt, 1, "cleanup-backup"),   // applied, backups being deleted
  };
  for (std::size_t which = 0; which < applyCrashes.size(); ++which) {
    std::vector<FsOp> recoveryCalls;
    {
      ApplyScene probe;
      everyKind(probe);
      probe.build();
      ASSERT_TRUE(crashApplyAt(probe, applyCrashes[which]));
      const std::size_t before = probe.fs.callCount();
      ASSERT_TRUE(recover(probe)) << which;
      recoveryCalls.assign(probe.fs.calls().begin() + static_cast<std::ptrdiff_t>(before), probe.fs.calls().end());
    }
    for (std::size_t call = 1; call <= recoveryCalls.size(); ++call) {
      if (recoveryCalls[call - 1] == FsOp::close || recoveryCalls[call - 1] == FsOp::flock) continue;
      ApplyScene scene;
      everyKind(scene);
      scene.build();
      ASSERT_TRUE(crashApplyAt(scene, applyCrashes[which]));
      const std::size_t base = scene.fs.callCount();
      scene.fs.stopAtCall(base + call);
      try {
        (void)recover(scene);
      } catch (const FaultStop&) {
      }
      scene.fs.clearRules();
      const std::string where =
          "apply crash " + std::to_string(which) + ", recovery crash at call " + std::to_string(call);
      if (!scene.journalExists()) {
        // Stopped after the journal was removed: the workspace is already settled.
        const auto now = contentsOf(scene.tree, "work");
        EXPECT_TRUE(now == expectedContents(scene.baseline) || now == expectedContents(scene.staged)) << where;
        continue;
      }
      expectSettled(scene, recover(scene), where);
    }
  }
}

TEST(RecoveryTest, NoJournalIsRecoveryRequiredAndChangesNothing) {
  ApplyScene scene;
  everyKind(scene);
  scene.build();
  // A first journal version written but never put in place is ours to delete.
  const std::string leftover = scene.parentFolder + "/" + scene.journalLeaf() +
                               std::string(Wire::kJournalTemporaryInfix) + "0b6c4f9e-2f7d-4c1a-9d3e-5a8b7c6d5e4f";
  scene.tree.file(leftover, "{}", 0600);
  EXPECT_EQ(outcome(recover(scene)), "recoveryRequired");
  EXPECT_FALSE(scene.tree.exists(leftover));
  EXPECT_EQ(contentsOf(scene.tree, "work"), expectedContents(scene.baseline));
}

// A stage that changed since the attempt is never completed from: the attempt is undone from the
// workspace's backups, the stage is left as found, and the receipt says the stage did not match.
TEST(RecoveryTest, AStageThatChangedIsLeftAndTheAttemptUndone) {
  ApplyScene scene;
  everyKind(scene);
  scene.build();
  ASSERT_TRUE(crashApplyAt(scene, FsCallMatch::operation(FsOp::renameAt, 1, "/work/d/old.txt")));
  scene.tree.append(scene.stageFolder + "/a.txt", "!");
  const auto stage = contentsOf(scene.tree, scene.stageFolder);
  const auto result = recover(scene);
  ASSERT_TRUE(result) << outcome(result);
  EXPECT_EQ(result->status, "reverted");
  EXPECT_FALSE(result->stage_matched_reviewed_change_set);
  EXPECT_EQ(result->failure_reason, "stage_changed");
  EXPECT_EQ(contentsOf(scene.tree, "work"), expectedContents(scene.baseline));
  EXPECT_EQ(contentsOf(scene.tree, scene.stageFolder), stage);
  EXPECT_FALSE(scene.journalExists());
}

// Completion deletes a backup only once proven: one whose content changed stops recovery under
// its own name, with the journal kept.
// Stopped before the deleted file's backup is isolated for deletion: the attempt is applied.
TEST(RecoveryTest, ABackupThatNoLongerHoldsTheOldFileIsKept) {
  ApplyScene scene;
  everyKind(scene);
  scene.build();
  ASSERT_TRUE(crashApplyAt(scene, FsCallMatch::operation(FsOp::renameAt, 1, "-deleted-")));
  std::string backup;
  for (const auto& name : scene.engineNamesLeft()) {
    if (name.find("-deleted-") != std::string::npos) backup = name;
  }
  ASSERT_FALSE(backup.empty());
  scene.tree.append("work/" + backup, "tampered");
  EXPECT_FALSE(recover(scene));
  EXPECT_TRUE(scene.tree.exists("work/" + backup));
  EXPECT_TRUE(scene.journalExists());
}

// A file under a temporary's journalled name that the copy cannot have left (another mode, another
// link) is never deleted: it is left where it is, with the folder it lies in, and the attempt
// settles as uncertain.
TEST(RecoveryTest, AnUninstalledTemporaryIsDeletedOnlyWhenProvenOurs) {
  struct Case {
    const char* name;
    std::function<void(ApplyScene&, const std::string&)> tamper;
    bool proven;
  };
  const std::vector<Case> cases = {
      {"as the copy left it", [](ApplyScene&, const std::string&) {}, true},
      {"readable by others", [](ApplyScene& s, const std::string& t) { ::chmod(s.tree.at(t).c_str(), 0644); }, false},
      {"a second link", [](ApplyScene& s, const std::string& t) { s.tree.hardLink(t, "other-link"); }, false},
      {"larger than the staged file",
       [](ApplyScene& s, const std::string& t) { s.tree.append(t, std::string(64, 'x')); }, false},
  };
  for (const auto& c : cases) {
    ApplyScene scene;
    everyKind(scene);
    scene.build();
    ASSERT_TRUE(crashApplyAt(scene, FsCallMatch::operation(FsOp::fchmod, 1, "-new-"))) << c.name;
    std::string temporary;
    for (const auto& name : scene.tree.names("work/c")) temporary = "work/c/" + name;
    ASSERT_FALSE(temporary.empty()) << c.name;
    c.tamper(scene, temporary);
    const ino_t inode = scene.tree.status(temporary).st_ino;
    const auto result = recover(scene);
    if (c.proven) {
      expectSettled(scene, result, c.name);
      continue;
    }
    ASSERT_TRUE(result) << c.name << ": " << outcome(result);
    EXPECT_EQ(result->status, "uncertain") << c.name;
    EXPECT_TRUE(result->reconciliation_required) << c.name;
    EXPECT_EQ(scene.tree.status(temporary).st_ino, inode) << c.name;
    EXPECT_FALSE(scene.journalExists()) << c.name;
    EXPECT_EQ(scene.tree.read("work/a.txt"), "alpha") << c.name;
  }
}

// The attempt stopped between journalling an added file and renaming its copy into place, and
// someone else (another attempt, the user) then put a file with the same bytes at the path: it is
// not the attempt's copy, so recovery deletes only that copy, leaves the file and settles.
TEST(RecoveryTest, AnAddedPathHoldingAnEqualFileOfAnotherIdentityIsLeftAlone) {
  ApplyScene scene;
  scene.baseline = {{"keep.txt", {"same"}}};
  scene.staged = {{"keep.txt", {"same"}}, {"new.txt", {"added"}}};
  scene.build();
  ASSERT_TRUE(crashApplyAt(scene, FsCallMatch::operation(FsOp::renameAt, 1, "-new-")));
  scene.tree.file("work/new.txt", "added");
  const ino_t theirs = scene.tree.status("work/new.txt").st_ino;

  const auto result = recover(scene);
  ASSERT_TRUE(result) << outcome(result);
  EXPECT_EQ(result->status, "cancelled");
  EXPECT_EQ(result->final_readback_state, "reviewed_change_set");
  EXPECT_FALSE(result->reconciliation_required);
  EXPECT_EQ(scene.tree.status("work/new.txt").st_ino, theirs);
  EXPECT_EQ(contentsOf(scene.tree, "work"), expectedContents(scene.staged));
  EXPECT_FALSE(scene.journalExists());
  // Nothing is left to settle, and nothing more is touched.
  EXPECT_EQ(outcome(recover(scene)), "recoveryRequired");
  EXPECT_EQ(scene.tree.status("work/new.txt").st_ino, theirs);
}

// --- Two attempts of one change set, from two stages, as two processes ---

using testsupport::exitStatusOf;
using testsupport::Rendezvous;
using testsupport::StopSide;

// How a forked apply ended, as its exit status.
constexpr int kChildApplied = 10;
constexpr int kChildOtherReceipt = 11;
constexpr int kChildRefused = 12;

// Forks a process that applies `command` from `stage`, stopping at `match` until let go.
pid_t forkApply(ApplyScene& scene, const DoATaskWorkspaceNativeCommand& command, const std::string& stage,
                FsCallMatch match, StopSide side, Rendezvous& rendezvous) {
  return testsupport::forkStoppingAt(std::move(match), side, rendezvous, [&](testsupport::FaultFileSystem& fs) {
    DoATaskWorkspaceApplyBroker::ApplyOptions options;
    options.sourceDescriptor = ::open(scene.workspace().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    options.stageDescriptor = ::open(stage.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    options.stagingParentDescriptor =
        ::open(scene.tree.at(scene.parentFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    options.workspaceGrantRevision = 1;
    const auto receipt = DoATaskWorkspaceApplyBroker::apply(
        fs, scene.clock, command, [](const std::string&) -> WorkspaceResult<void> { return {}; }, options);
    return !receipt ? kChildRefused : receipt->status == "applied" ? kChildApplied : kChildOtherReceipt;
  });
}

// Two attempts of one change set from two stages never interleave: while the first holds the
// workspace (stopped after journalling its added file, before renaming its copy into place) the
// second is turned away untouched. The first is then killed; its recovery takes back only its own
// copy, the second applies, and no later recovery removes anything of what it installed.
TEST(RecoveryTest, TwoAttemptsFromTwoStagesNeverUndoEachOther) {
  for (const bool firstStageWins : {true, false}) {
    SCOPED_TRACE(firstStageWins ? "the first stage wins" : "the second stage wins");
    ApplyScene scene;
    scene.baseline = {{"b.txt", {"old"}}, {"keep.txt", {"same"}}};
    scene.staged = {{"a.txt", {"added"}}, {"b.txt", {"new"}}, {"keep.txt", {"same"}}};
    scene.build();
    const std::string secondStageFolder = scene.parentFolder + "/do-a-task-2";
    scene.tree.folder(secondStageFolder, 0700);
    for (const auto& [path, file] : scene.staged) scene.tree.file(secondStageFolder + "/" + path, file.content);
    DoATaskWorkspaceNativeCommand second = scene.command;
    second.staging_root_path = scene.tree.at(secondStageFolder);
    second.authority.staging_id = second.claim.staging_id = "5d7c0a1e-3b2f-4c8d-9e6a-1f2b3c4d5e6f";
    second.authority.apply_attempt_id = second.claim.apply_attempt_id = "8e1f2a3b-4c5d-4e6f-8a7b-9c0d1e2f3a4b";

    const DoATaskWorkspaceNativeCommand& winner = firstStageWins ? scene.command : second;
    const DoATaskWorkspaceNativeCommand& loser = firstStageWins ? second : scene.command;
    Rendezvous loserAtItsRename;
    const pid_t loserRun =
        forkApply(scene, loser, loser.staging_root_path, FsCallMatch::operation(FsOp::renameAt, 1, "-new-"),
                  StopSide::before, loserAtItsRename);
    ASSERT_TRUE(loserAtItsRename.waitForArrival());
    const auto during = contentsOf(scene.tree, "work");
    Rendezvous unused;
    const pid_t turnedAway =
        forkApply(scene, winner, winner.staging_root_path, FsCallMatch::operation(FsOp::renameAt, 1, "no such name"),
                  StopSide::before, unused);
    EXPECT_EQ(exitStatusOf(turnedAway), kChildRefused);
    EXPECT_EQ(contentsOf(scene.tree, "work"), during);
    testsupport::killChild(loserRun);

    const auto settled = DoATaskWorkspaceApplyBroker::recover(scene.fs, scene.clock, loser);
    ASSERT_TRUE(settled) << outcome(settled);
    EXPECT_EQ(settled->status, "cancelled");
    EXPECT_EQ(contentsOf(scene.tree, "work"), expectedContents(scene.baseline));

    Rendezvous winnerInstalled;
    const pid_t winnerRun =
        forkApply(scene, winner, winner.staging_root_path, FsCallMatch::operation(FsOp::renameAt, 1, "-new-"),
                  StopSide::after, winnerInstalled);
    ASSERT_TRUE(winnerInstalled.waitForArrival());
    const ino_t installed = scene.tree.status("work/a.txt").st_ino;
    winnerInstalled.letGo();
    EXPECT_EQ(exitStatusOf(winnerRun), kChildApplied);
    EXPECT_EQ(contentsOf(scene.tree, "work"), expectedContents(scene.staged));
    EXPECT_EQ(scene.tree.names(scene.parentFolder), (std::vector<std::string>{"do-a-task-1", "do-a-task-2"}));
    for (const auto& command : {loser, winner}) {
      EXPECT_EQ(outcome(DoATaskWorkspaceApplyBroker::recover(scene.fs, scene.clock, command)), "recoveryRequired");
    }
    EXPECT_EQ(contentsOf(scene.tree, "work"), expectedContents(scene.staged));
    EXPECT_EQ(scene.tree.status("work/a.txt").st_ino, installed);
  }
}

// Once the tree is proven, a backup deleted by a run that stopped before marking it cleaned does
// not keep recovery stuck.
TEST(RecoveryTest, ABackupGoneButNotMarkedCleanedIsAccepted) {
  ApplyScene scene;
  everyKind(scene);
  scene.build();
  ASSERT_TRUE(crashApplyAt(scene, FsCallMatch::operation(FsOp::renameAt, 1, "-deleted-")));
  for (const auto& name : scene.engineNamesLeft()) {
    if (name.find("-deleted-") != std::string::npos) std::filesystem::remove(scene.tree.at("work/" + name));
  }
  const auto result = recover(scene);
  expectSettled(scene, result, "backup gone");
  EXPECT_EQ(result->status, "applied");
}

// The receipt carries the attempt's start time, not the time of the recovery.
TEST(RecoveryTest, TheReceiptKeepsTheAttemptsStartTime) {
  ApplyScene scene;
  everyKind(scene);
  scene.build();
  const std::string started = "2024-05-01T10:00:01.000Z";
  ASSERT_TRUE(crashApplyAt(scene, FsCallMatch::operation(FsOp::renameAt, 1, "/work/d/old.txt")));
  scene.clock.setWallMillis(*parseTimestamp("2024-05-02T08:00:00.000Z"));
  const auto result = recover(scene);
  ASSERT_TRUE(result) << outcome(result);
  EXPECT_EQ(result->started_at, started);
  EXPECT_EQ(result->completed_at, "2024-05-02T08:00:00.000Z");
  EXPECT_EQ(result->status, "reverted");
  EXPECT_EQ(result->reverted_change_count, 2);
}

}  // namespace
}  // namespace zorvat::workspace
