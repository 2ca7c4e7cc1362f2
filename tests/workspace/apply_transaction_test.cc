#include "workspace/apply_transaction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/timestamp.h"
#include "support/apply_scene.h"
#include "workspace/recovery.h"

namespace zorvat::workspace {
namespace {

using testsupport::ApplyScene;
using testsupport::FsCallMatch;
using testsupport::FsOp;
using testsupport::outcome;

constexpr const char* kStarted = "2024-05-01T10:00:01.000Z";

// Four changes in this order: a.txt and b.txt modified, c/new.txt added in a new folder,
// d/old.txt deleted with its folder.
void fourChanges(ApplyScene& scene) {
  scene.baseline = {
      {"a.txt", {"alpha", false, 0640}}, {"b.txt", {"beta"}}, {"d/old.txt", {"gone"}}, {"keep.txt", {"same"}}};
  scene.staged = {
      {"a.txt", {"alpha 2"}}, {"b.txt", {"beta 2"}}, {"c/new.txt", {"#!/bin/sh\n", true}}, {"keep.txt", {"same"}}};
}

DoATaskWorkspaceNativeReceipt expectedReceipt(const ApplyScene& scene, const char* status) {
  DoATaskWorkspaceNativeReceipt receipt;
  receipt.version = "zorvat.do-a-task-local-workspace-staging/v1";
  receipt.apply_attempt_id = scene.command.authority.apply_attempt_id;
  receipt.staging_id = scene.command.authority.staging_id;
  receipt.change_set_id = scene.command.authority.change_set_id;
  receipt.execution_id = scene.command.authority.execution_id;
  receipt.source_root_handle_sha256 = scene.command.authority.source_root_handle_sha256;
  receipt.change_count = 4;
  receipt.status = status;
  receipt.started_at = kStarted;
  receipt.completed_at = kStarted;
  receipt.source_matched_approved_baseline = true;
  receipt.stage_matched_reviewed_change_set = true;
  return receipt;
}

std::vector<std::string> workspaceFiles(const ApplyScene& scene) {
  std::vector<std::string> found;
  for (const auto& name : scene.tree.names("work")) {
    found.push_back(name);
    if (scene.tree.status("work/" + name).st_mode & S_IFDIR) {
      for (const auto& inner : scene.tree.names("work/" + name)) found.push_back(name + "/" + inner);
    }
  }
  return found;
}

const std::vector<std::string> kBaselineTree = {"a.txt", "b.txt", "d", "d/old.txt", "keep.txt"};
const std::vector<std::string> kStagedTree = {"a.txt", "b.txt", "c", "c/new.txt", "keep.txt"};

// A receipt's fields for an attempt taken back after `changes` changes.
std::function<void(DoATaskWorkspaceNativeReceipt&)> reverted(int changes, std::string reason,
                                                             const char* completedAt = kStarted) {
  return [changes, reason, completedAt](DoATaskWorkspaceNativeReceipt& r) {
    r.status = "reverted";
    r.applied_change_count = changes;
    r.reverted_change_count = changes;
    r.final_readback_state = "approved_baseline";
    r.failure_reason = reason;
    r.completed_at = completedAt;
  };
}

struct OutcomeCase {
  const char* name;
  std::function<void(ApplyScene&)> arrange;                    // after build, before apply
  std::function<void(DoATaskWorkspaceNativeReceipt&)> expect;  // fields beyond the common ones
  std::vector<std::string> tree;                               // workspace afterwards
  bool journalKept = false;
  std::size_t startLines = 1;
};

// The outcome of an attempt, receipt field by field, with the workspace and journal it leaves.
TEST(ApplyTransactionTest, OutcomeTable) {
  const std::vector<OutcomeCase> cases = {
      {"applied", [](ApplyScene&) {},
       [](DoATaskWorkspaceNativeReceipt& r) {
         r.applied_change_count = 4;
         r.final_readback_state = "reviewed_change_set";
       },
       kStagedTree},
      {"last file busy: reverted, file_locked",
       [](ApplyScene& s) { s.fs.failOperation(FsOp::renameAt, EBUSY, 1, "/work/d/old.txt"); },
       reverted(3, "file_locked"), kBaselineTree},
      {"second copy out of space: reverted, disk_full",
       [](ApplyScene& s) { s.fs.failOperation(FsOp::write, ENOSPC, 1, "-1-swap-"); }, reverted(1, "disk_full"),
       kBaselineTree},
      {"window closes before the second change: reverted, approval_invalid",
       [](ApplyScene& s) {
         s.fs.beforeOperation(
             FsOp::openAt, [&s] { s.clock.setWallMillis(*parseTimestamp(ApplyScene::kPerformBy)); }, 2,
             "do-a-task-1/b.txt");
       },
       reverted(1, "approval_invalid", ApplyScene::kPerformBy), kBaselineTree},
      // Refused between the second copy and its swap: the copy is taken back, nothing stray.
      {"second target immutable or append-only (EPERM at the swap): reverted, file_locked",
       [](ApplyScene& s) { s.fs.failOperation(FsOp::renameAt, EPERM, 1, "-1-swap-"); }, reverted(1, "file_locked"),
       kBaselineTree},
      {"window closes after the second copy is flushed: reverted, approval_invalid",
       [](ApplyScene& s) {
         s.fs.beforeOperation(
             FsOp::fsync, [&s] { s.clock.setWallMillis(*parseTimestamp(ApplyScene::kPerformBy)); }, 1, "-1-swap-");
       },
       reverted(1, "approval_invalid", ApplyScene::kPerformBy), kBaselineTree},
      {"rollback blocked: uncertain, rollback_failed",
       [](ApplyScene& s) {
         s.fs.failOperation(FsOp::renameAt, EBUSY, 1, "/work/d/old.txt");
         s.fs.failOperation(FsOp::renameAt, EBUSY, 1, "/work/a.txt");
       },
       [](DoATaskWorkspaceNativeReceipt& r) {
         r.status = "uncertain";
         r.applied_change_count = 3;
         r.reverted_change_count = 2;
         r.final_readback_state = "different";
         r.reconciliation_required = true;
         r.failure_reason = "rollback_failed";
       },
       {},
       true},
      {"workspace edited first: conflict, source_changed",
       [](ApplyScene& s) { s.tree.file("work/a.txt", "edited by the user"); },
       [](DoATaskWorkspaceNativeReceipt& r) {
         r.status = "conflict";
         r.final_readback_state = "different";
         r.source_matched_approved_baseline = false;
         r.failure_reason = "source_changed";
       },
       {},
       false,
       0},
      {"stage edited first: conflict, stage_changed",
       [](ApplyScene& s) { s.tree.file(s.stageFolder + "/a.txt", "edited in the stage"); },
       [](DoATaskWorkspaceNativeReceipt& r) {
         r.status = "conflict";
         r.final_readback_state = "approved_baseline";
         r.stage_matched_reviewed_change_set = false;
         r.failure_reason = "stage_changed";
       },
       kBaselineTree, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyScene scene;
    fourChanges(scene);
    scene.build();
    const struct stat original = scene.tree.status("work/a.txt");
    c.arrange(scene);
    const auto receipt = scene.apply();
    ASSERT_TRUE(receipt) << outcome(receipt);
    DoATaskWorkspaceNativeReceipt expected = expectedReceipt(scene, "applied");
    c.expect(expected);
    EXPECT_EQ(*receipt, expected);
    EXPECT_EQ(scene.journalExists(), c.journalKept);
    EXPECT_EQ(scene.startLines.size(), c.startLines);
    if (!c.tree.empty()) {
      EXPECT_EQ(workspaceFiles(scene), c.tree);
      EXPECT_TRUE(scene.engineNamesLeft().empty());
    }
    if (c.tree == kBaselineTree) {
      // The original itself came back: same file, same permission bits.
      const struct stat restored = scene.tree.status("work/a.txt");
      EXPECT_EQ(restored.st_ino, original.st_ino);
      EXPECT_EQ(restored.st_mode, original.st_mode);
      EXPECT_EQ(scene.tree.read("work/a.txt"), "alpha");
      EXPECT_EQ(scene.tree.read("work/d/old.txt"), "gone");
    }
    if (c.journalKept) {
      // The rollback stopped at the first change: it stays applied, the later ones are undone.
      EXPECT_EQ(scene.tree.read("work/a.txt"), "alpha 2");
      EXPECT_EQ(scene.tree.read("work/b.txt"), "beta");
      EXPECT_FALSE(scene.tree.exists("work/c"));
    }
    if (c.tree == kStagedTree) {
      EXPECT_EQ(scene.tree.read("work/c/new.txt"), "#!/bin/sh\n");
      EXPECT_EQ(scene.tree.status("work/c/new.txt").st_mode & 07777, 0700u);
      EXPECT_EQ(scene.tree.status("work/c").st_mode & 07777, 0700u);
      EXPECT_EQ(scene.tree.read("work/b.txt"), "beta 2");
    }
  }
}

// Refused before any change: nothing is touched, no journal is created and no start is written.
TEST(ApplyTransactionTest, RefusalsBeforeAnyChange) {
  struct Case {
    const char* name;
    std::function<void(ApplyScene&)> arrange;
    bool withParent;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"perform_by reached", [](ApplyScene& s) { s.clock.setWallMillis(*parseTimestamp(ApplyScene::kPerformBy)); },
       true, "approvalExpired"},
      {"no staging parent descriptor", [](ApplyScene&) {}, false, "recoveryRequired"},
      {"stage inside the workspace",
       [](ApplyScene& s) {
         s.stageFolder = "work/do-a-task-1";
         s.parentFolder = "work";
         s.tree.folder(s.stageFolder, 0700);
         s.command.staging_root_path = s.stage();
       },
       true, "invalidBoundary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyScene scene;
    fourChanges(scene);
    scene.build();
    c.arrange(scene);
    const auto result = scene.apply(c.withParent);
    EXPECT_EQ(outcome(result), c.failure);
    EXPECT_TRUE(scene.startLines.empty());
    EXPECT_FALSE(scene.journalExists());
    EXPECT_EQ(scene.fs.countOf(FsOp::renameAt) + scene.fs.countOf(FsOp::mkdirAt) + scene.fs.countOf(FsOp::unlinkAt),
              0u);
  }
}

// A failure after the first change was journalled but before anything was installed cannot be
// proven away in memory: only recovery may go on, and the journal stays for it.
TEST(ApplyTransactionTest, FirstCopyFailingAfterItsJournalEntryRequiresRecovery) {
  ApplyScene scene;
  fourChanges(scene);
  scene.build();
  scene.fs.failOperation(FsOp::write, ENOSPC, 1, "-0-swap-");
  EXPECT_EQ(outcome(scene.apply()), "recoveryRequired");
  EXPECT_TRUE(scene.journalExists());
  EXPECT_EQ(workspaceFiles(scene), kBaselineTree);
}

TEST(ApplyTransactionTest, RetainedJournalOutlivesAnAppliedAttempt) {
  ApplyScene scene;
  fourChanges(scene);
  scene.retainJournal = true;
  scene.build();
  const auto receipt = scene.apply();
  ASSERT_TRUE(receipt) << outcome(receipt);
  EXPECT_EQ(receipt->status, "applied");
  EXPECT_TRUE(scene.journalExists());
  EXPECT_TRUE(scene.engineNamesLeft().empty());
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The durability order of a whole apply, read from the effect log: every temporary is flushed
// before the rename that installs it, and every workspace folder that a rename, mkdir or unlink
// changed is synced before the journal writes its next version and before the receipt.
TEST(ApplyTransactionTest, SyncsEachFileAndFolderBeforeTheJournalMovesOn) {
  ApplyScene scene;
  fourChanges(scene);
  scene.build();
  const auto receipt = scene.apply();
  ASSERT_TRUE(receipt) << outcome(receipt);
  ASSERT_EQ(receipt->status, "applied");

  const std::string workspace = scene.workspace();
  std::set<std::string> flushed;  // files
  std::set<std::string> dirty;    // folders
  std::size_t journalWrites = 0;
  std::size_t installs = 0;
  for (const auto& effect : scene.fs.effects()) {
    ASSERT_EQ(effect.error, 0) << effect.path;
    const bool inWorkspace = effect.path.starts_with(workspace + "/");
    if (effect.op == FsOp::fsync) {
      flushed.insert(effect.path);
      dirty.erase(effect.path);
    } else if (effect.op == FsOp::openAt && effect.path.find(scene.journalLeaf()) != std::string::npos) {
      ++journalWrites;
      EXPECT_TRUE(dirty.empty()) << "journal written while " << *dirty.begin() << " is not synced";
    } else if (inWorkspace &&
               (effect.op == FsOp::renameAt || effect.op == FsOp::mkdirAt || effect.op == FsOp::unlinkAt)) {
      dirty.insert(folderOf(effect.path));
      if (effect.op == FsOp::renameAt) {
        dirty.insert(folderOf(effect.toPath));
        const bool install =
            effect.path.find("-new-") != std::string::npos ||
            (effect.path.find("-swap-") != std::string::npos && effect.toPath.find("cleanup") == std::string::npos);
        if (install) {
          ++installs;
          EXPECT_TRUE(flushed.contains(effect.path)) << "installed before its flush: " << effect.path;
        }
      }
    }
  }
  EXPECT_TRUE(dirty.empty()) << "not synced before the receipt: " << *dirty.begin();
  EXPECT_EQ(installs, 3u);
  EXPECT_GT(journalWrites, 8u);
}

}  // namespace
}  // namespace zorvat::workspace

namespace zorvat::workspace {
namespace {

TEST(ApplyTransactionTest, FailureReasonNamesTheCause) {
  const std::vector<std::pair<EngineFailure, std::string>> cases = {
      {DoATaskWorkspaceApplyBrokerError::approvalExpired, "approval_invalid"},
      {PosixFailure{EPERM}, "file_locked"},
      {PosixFailure{EACCES}, "file_locked"},
      {PosixFailure{EBUSY}, "file_locked"},
      {PosixFailure{ENOSPC}, "disk_full"},
      {PosixFailure{EIO}, "apply_failed"},
      {DoATaskWorkspaceApplyBrokerError::sourceChanged, "apply_failed"},
      {DoATaskWorkspaceApplyJournalError::unavailable, "apply_failed"},
      {ProtocolFailure{"path"}, "apply_failed"},
  };
  for (const auto& [failure, reason] : cases) {
    EXPECT_EQ(DoATaskWorkspaceApplyBroker::failureReason(failure), reason) << reason;
  }
}

}  // namespace
}  // namespace zorvat::workspace

namespace zorvat::workspace {
namespace {

using testsupport::ApplyScene;
using testsupport::filesContents;
using testsupport::FsOp;
using testsupport::outcome;
using testsupport::treeContents;

using Contents = std::map<std::string, std::string>;

// A harmless edit by the user while the apply runs (before the second change): every change is
// proven undone, so the attempt is reverted for the reason that started the rollback, the journal
// goes, and the workspace is the baseline with the user's edit.
TEST(ApplyTransactionTest, AHarmlessEditDuringTheApplyEndsReverted) {
  struct Case {
    const char* name;
    std::function<void(ApplyScene&)> edit;
    std::function<void(Contents&)> expectEdit;  // on the baseline's contents
    std::int64_t applied;
  };
  const std::vector<Case> cases = {
      {"creates an unrelated file", [](ApplyScene& s) { s.tree.file("work/notes.txt", "mine"); },
       [](Contents& c) { c["notes.txt"] = "mine"; }, 4},
      {"edits an unrelated file", [](ApplyScene& s) { s.tree.file("work/keep.txt", "same, edited"); },
       [](Contents& c) { c["keep.txt"] = "same, edited"; }, 4},
      {"appends to a file a later change modifies", [](ApplyScene& s) { s.tree.append("work/b.txt", " and more"); },
       [](Contents& c) { c["b.txt"] = "beta and more"; }, 1},
      {"renames a file a later change modifies", [](ApplyScene& s) { s.tree.rename("work/b.txt", "work/b2.txt"); },
       [](Contents& c) {
         c.erase("b.txt");
         c["b2.txt"] = "beta";
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyScene scene;
    fourChanges(scene);
    scene.build();
    scene.fs.beforeOperation(
        FsOp::openAt, [&] { c.edit(scene); }, 1, "/work/b.txt");
    const auto receipt = scene.apply();
    ASSERT_TRUE(receipt) << outcome(receipt);
    EXPECT_EQ(receipt->status, "reverted");
    EXPECT_EQ(receipt->failure_reason, "source_changed");
    EXPECT_EQ(receipt->final_readback_state, "different");
    EXPECT_FALSE(receipt->reconciliation_required);
    EXPECT_EQ(receipt->applied_change_count, c.applied);
    EXPECT_EQ(receipt->reverted_change_count, c.applied);
    EXPECT_FALSE(scene.journalExists());
    Contents expected = filesContents(scene.baseline);
    c.expectEdit(expected);
    EXPECT_EQ(treeContents(scene.tree, "work"), expected);
  }
}

// The user touches one path the apply changed (appends to, deletes or chmods a swapped-in file, or
// recreates a deleted one) early, midway or late, and a later change fails. The rollback leaves
// that path as the user left it with its backup, undoes every other change, and reports what it
// reverted; one recover settles the rest, and the next finds nothing to do.
TEST(ApplyTransactionTest, APathTheUserTouchedIsLeftWithItsBackupAndRecoverSettles) {
  // Changes in order: 1 modified, 2 deleted, 3 modified, 4 deleted, 5 modified, 6 deleted, z deleted
  // (the last one fails).
  auto arrange = [](ApplyScene& s) {
    for (const char* name : {"1", "2", "3", "4", "5", "6", "z"}) {
      s.baseline[std::string(name) + ".txt"] = {std::string("old ") + name};
    }
    s.baseline["keep.txt"] = {"same"};
    for (const char* name : {"1", "3", "5"}) s.staged[std::string(name) + ".txt"] = {std::string("new ") + name};
    s.staged["keep.txt"] = {"same"};
  };
  struct Action {
    const char* name;
    bool onDeleted;  // acts on a deleted file (else on a modified one)
    std::function<void(ApplyScene&, const std::string&)> act;
    std::function<void(Contents&, const std::string&)> expect;  // the touched path afterwards
    mode_t mode = 0;                                            // of the touched file, when not 0
  };
  const std::vector<Action> actions = {
      {"appends to a swapped-in file", false,
       [](ApplyScene& s, const std::string& p) { s.tree.append("work/" + p, "+"); },
       [](Contents& c, const std::string& p) { c[p] = "new " + p.substr(0, 1) + "+"; }},
      {"deletes a swapped-in file", false,
       [](ApplyScene& s, const std::string& p) { EXPECT_EQ(::unlink(s.tree.at("work/" + p).c_str()), 0); },
       [](Contents& c, const std::string& p) { c.erase(p); }},
      {"makes a swapped-in file executable", false,
       [](ApplyScene& s, const std::string& p) { EXPECT_EQ(::chmod(s.tree.at("work/" + p).c_str(), 0700), 0); },
       [](Contents& c, const std::string& p) { c[p] = "new " + p.substr(0, 1); }, 0700},
      {"recreates a deleted file", true, [](ApplyScene& s, const std::string& p) { s.tree.file("work/" + p, "mine"); },
       [](Contents& c, const std::string& p) { c[p] = "mine"; }},
  };
  // Where: the touched change and the change before which the user acts.
  const std::vector<std::pair<std::string, std::string>> modifiedAt = {{"1", "2"}, {"3", "4"}, {"5", "6"}};
  const std::vector<std::pair<std::string, std::string>> deletedAt = {{"2", "3"}, {"4", "5"}, {"6", "z"}};
  for (const auto& action : actions) {
    for (const auto& [touched, next] : action.onDeleted ? deletedAt : modifiedAt) {
      const std::string path = touched + ".txt";
      SCOPED_TRACE(std::string(action.name) + " " + path);
      ApplyScene scene;
      arrange(scene);
      scene.build();
      scene.fs.beforeOperation(
          FsOp::openAt, [&] { action.act(scene, path); }, 1, "/work/" + next + ".txt");
      scene.fs.failOperation(FsOp::renameAt, EBUSY, 1, "/work/z.txt");
      const auto receipt = scene.apply();
      ASSERT_TRUE(receipt) << outcome(receipt);
      EXPECT_EQ(receipt->status, "uncertain");
      EXPECT_TRUE(receipt->reconciliation_required);
      EXPECT_EQ(receipt->applied_change_count, 6);
      EXPECT_EQ(receipt->reverted_change_count, 5);
      EXPECT_TRUE(scene.journalExists());

      // Every other path is back; the touched one is the user's; its backup holds the old file.
      Contents expected = filesContents(scene.baseline);
      action.expect(expected, path);
      const std::vector<std::string> backups = scene.engineNamesLeft();
      ASSERT_EQ(backups.size(), 1u);
      expected[backups[0]] = "old " + touched;
      EXPECT_EQ(treeContents(scene.tree, "work"), expected);
      if (action.mode != 0) {
        EXPECT_EQ(scene.tree.status("work/" + path).st_mode & 07777, action.mode);
      }

      const auto settled = DoATaskWorkspaceApplyBroker::recover(scene.fs, scene.clock, scene.command);
      ASSERT_TRUE(settled) << outcome(settled);
      EXPECT_EQ(settled->status, "uncertain");
      EXPECT_TRUE(settled->reconciliation_required);
      EXPECT_EQ(settled->reverted_change_count, 0);
      EXPECT_EQ(settled->final_readback_state, "different");
      EXPECT_FALSE(scene.journalExists());
      EXPECT_EQ(treeContents(scene.tree, "work"), expected);
      EXPECT_EQ(outcome(DoATaskWorkspaceApplyBroker::recover(scene.fs, scene.clock, scene.command)),
                "recoveryRequired");
      EXPECT_EQ(treeContents(scene.tree, "work"), expected);
    }
  }
}

}  // namespace
}  // namespace zorvat::workspace
