#include "workspace/apply_transaction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/timestamp.h"
#include "support/apply_scene.h"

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
  scene.baseline = {{"a.txt", {"alpha", false, 0640}},
                    {"b.txt", {"beta"}},
                    {"d/old.txt", {"gone"}},
                    {"keep.txt", {"same"}}};
  scene.staged = {{"a.txt", {"alpha 2"}},
                  {"b.txt", {"beta 2"}},
                  {"c/new.txt", {"#!/bin/sh\n", true}},
                  {"keep.txt", {"same"}}};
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

struct OutcomeCase {
  const char* name;
  std::function<void(ApplyScene&)> arrange;  // after build, before apply
  std::function<void(DoATaskWorkspaceNativeReceipt&)> expect;  // fields beyond the common ones
  std::vector<std::string> tree;             // workspace afterwards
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
       [](DoATaskWorkspaceNativeReceipt& r) {
         r.status = "reverted";
         r.applied_change_count = 3;
         r.reverted_change_count = 3;
         r.final_readback_state = "approved_baseline";
         r.failure_reason = "file_locked";
       },
       kBaselineTree},
      {"second copy out of space: reverted, disk_full",
       [](ApplyScene& s) { s.fs.failOperation(FsOp::write, ENOSPC, 1, "-1-swap-"); },
       [](DoATaskWorkspaceNativeReceipt& r) {
         r.status = "reverted";
         r.applied_change_count = 1;
         r.reverted_change_count = 1;
         r.final_readback_state = "approved_baseline";
         r.failure_reason = "disk_full";
       },
       kBaselineTree},
      {"window closes before the second change: reverted, approval_invalid",
       [](ApplyScene& s) {
         s.fs.beforeOperation(FsOp::openAt, [&s] { s.clock.setWallMillis(*parseTimestamp(ApplyScene::kPerformBy)); }, 1,
                              "do-a-task-1/b.txt");
       },
       [](DoATaskWorkspaceNativeReceipt& r) {
         r.status = "reverted";
         r.applied_change_count = 1;
         r.reverted_change_count = 1;
         r.final_readback_state = "approved_baseline";
         r.failure_reason = "approval_invalid";
         r.completed_at = ApplyScene::kPerformBy;
       },
       kBaselineTree},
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
       {}, true},
      {"workspace edited first: conflict, source_changed",
       [](ApplyScene& s) { s.tree.file("work/a.txt", "edited by the user"); },
       [](DoATaskWorkspaceNativeReceipt& r) {
         r.status = "conflict";
         r.final_readback_state = "different";
         r.source_matched_approved_baseline = false;
         r.failure_reason = "source_changed";
       },
       {}, false, 0},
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
      {"perform_by reached",
       [](ApplyScene& s) { s.clock.setWallMillis(*parseTimestamp(ApplyScene::kPerformBy)); }, true,
       "approvalExpired"},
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
    } else if (inWorkspace && (effect.op == FsOp::renameAt || effect.op == FsOp::mkdirAt ||
                               effect.op == FsOp::unlinkAt)) {
      dirty.insert(folderOf(effect.path));
      if (effect.op == FsOp::renameAt) {
        dirty.insert(folderOf(effect.toPath));
        const bool install = effect.path.find("-new-") != std::string::npos ||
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
