#include "workspace/readback.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/apply_scene.h"
#include "workspace/recovery.h"

namespace zorvat::workspace {
namespace {

using testsupport::ApplyScene;
using testsupport::FaultStop;
using testsupport::FsCallMatch;
using testsupport::FsOp;
using testsupport::outcome;

// Read-back with the three folders open on descriptors, as the session holds them.
WorkspaceResult<DoATaskWorkspaceNativeReceipt> readback(ApplyScene& scene) {
  const int source = ::open(scene.workspace().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int stage = ::open(scene.stage().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int parent = ::open(scene.tree.at(scene.parentFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  auto result = DoATaskWorkspaceApplyBroker::readback(
      scene.fs, scene.clock, scene.command,
      {.sourceDescriptor = source, .stageDescriptor = stage, .stagingParentDescriptor = parent});
  ::close(source);
  ::close(stage);
  ::close(parent);
  return result;
}

void everyKind(ApplyScene& scene) {
  scene.baseline = {{"a.txt", {"alpha"}}, {"d/old.txt", {"gone"}}, {"keep.txt", {"same"}}};
  scene.staged = {{"a.txt", {"alpha 2"}}, {"c/new.txt", {"#!/bin/sh\n", true}}, {"keep.txt", {"same"}}};
}

// Stopped once applied, before the deleted file's backup is isolated for deletion.
void stopWhileDeletingBackups(ApplyScene& scene) {
  scene.fs.stopAt(FsCallMatch::operation(FsOp::renameAt, 1, "-deleted-"));
  try {
    (void)scene.apply();
  } catch (const FaultStop&) {
  }
  scene.fs.clearRules();
}

std::string deletedBackup(const ApplyScene& scene) {
  for (const auto& name : scene.engineNamesLeft()) {
    if (name.find("-deleted-") != std::string::npos) return "work/" + name;
  }
  return {};
}

struct Case {
  const char* name;
  std::function<void(ApplyScene&)> arrange;  // sets the files, builds, runs what leaves the journal
  std::string expected;                      // "applied", "reverted" or the failure
  std::int64_t counted = 0;                  // applied_change_count = reverted_change_count when reverted
};

// What read-back answers for each state an attempt can leave, and that it changes nothing.
TEST(ReadbackTest, OutcomeTable) {
  const std::vector<Case> cases = {
      {"applied and every backup cleaned",
       [](ApplyScene& s) {
         everyKind(s);
         s.retainJournal = true;
         s.build();
         ASSERT_TRUE(s.apply());
       },
       "applied", 3},
      {"reverted: an added file undone",
       [](ApplyScene& s) {
         s.baseline = {{"keep.txt", {"same"}}};
         s.staged = {{"keep.txt", {"same"}}, {"new.txt", {"new"}}};
         s.retainJournal = true;
         s.build();
         s.fs.failOperation(FsOp::openAt, EIO, 1, "/work/new.txt");
         const auto receipt = s.apply();
         ASSERT_TRUE(receipt) << outcome(receipt);
         ASSERT_EQ(receipt->status, "reverted");
       },
       "reverted", 1},
      {"applied, a backup still present",
       [](ApplyScene& s) {
         everyKind(s);
         s.build();
         stopWhileDeletingBackups(s);
       },
       "recoveryRequired"},
      {"applied, a backup missing but not marked cleaned",
       [](ApplyScene& s) {
         everyKind(s);
         s.build();
         stopWhileDeletingBackups(s);
         std::filesystem::remove(s.tree.at(deletedBackup(s)));
       },
       "recoveryRequired"},
      {"a backup that no longer holds the old file",
       [](ApplyScene& s) {
         everyKind(s);
         s.build();
         stopWhileDeletingBackups(s);
         s.tree.append(deletedBackup(s), "!");
       },
       "applyFailed"},
      {"no journal",
       [](ApplyScene& s) {
         everyKind(s);
         s.build();
       },
       "recoveryRequired"},
      {"a stage that changed",
       [](ApplyScene& s) {
         everyKind(s);
         s.retainJournal = true;
         s.build();
         ASSERT_TRUE(s.apply());
         s.tree.append(s.stageFolder + "/a.txt", "!");
       },
       "stageChanged"},
  };
  for (const auto& c : cases) {
    ApplyScene scene;
    c.arrange(scene);
    const bool journal = scene.journalExists();
    const auto names = scene.tree.names("work");
    const auto first = readback(scene);
    const auto second = readback(scene);
    EXPECT_EQ(scene.journalExists(), journal) << c.name;
    EXPECT_EQ(scene.tree.names("work"), names) << c.name;
    if (c.expected != "applied" && c.expected != "reverted") {
      EXPECT_EQ(outcome(first), c.expected) << c.name;
      EXPECT_EQ(outcome(second), c.expected) << c.name;
      continue;
    }
    ASSERT_TRUE(first) << c.name << ": " << outcome(first);
    ASSERT_TRUE(second) << c.name;
    EXPECT_EQ(*first, *second) << c.name;
    EXPECT_EQ(first->status, c.expected) << c.name;
    EXPECT_FALSE(first->reconciliation_required) << c.name;
    if (c.expected == "applied") {
      EXPECT_EQ(first->final_readback_state, "reviewed_change_set") << c.name;
      EXPECT_EQ(first->applied_change_count, c.counted) << c.name;
      EXPECT_EQ(first->reverted_change_count, 0) << c.name;
      EXPECT_FALSE(first->failure_reason) << c.name;
    } else {
      EXPECT_EQ(first->final_readback_state, "approved_baseline") << c.name;
      EXPECT_EQ(first->applied_change_count, c.counted) << c.name;
      EXPECT_EQ(first->reverted_change_count, c.counted) << c.name;
      EXPECT_EQ(first->failure_reason, "apply_failed") << c.name;
    }
  }
}

// An attempt stopped between creating its journal and recording its first operation changed
// nothing: the next read-back or recovery settles the journal and reports the attempt as not
// applied; nothing is left for a later run to answer for.
TEST(ReadbackTest, AJournalWithNoOperationSettles) {
  for (const bool byRecovery : {false, true}) {
    SCOPED_TRACE(byRecovery ? "recovery" : "read-back");
    ApplyScene scene;
    everyKind(scene);
    scene.retainJournal = true;
    scene.build();
    scene.fs.stopAt(FsCallMatch::operation(FsOp::openAt, 2, ".tmp-"));
    EXPECT_THROW((void)scene.apply(), FaultStop);
    scene.fs.clearRules();
    ASSERT_TRUE(scene.journalExists());

    const auto settled =
        byRecovery ? DoATaskWorkspaceApplyBroker::recover(scene.fs, scene.clock, scene.command) : readback(scene);
    ASSERT_TRUE(settled) << outcome(settled);
    EXPECT_EQ(settled->status, "cancelled");
    EXPECT_EQ(settled->failure_reason, "cancelled");
    EXPECT_EQ(settled->final_readback_state, "approved_baseline");
    EXPECT_EQ(settled->applied_change_count, 0);
    EXPECT_EQ(settled->reverted_change_count, 0);
    EXPECT_FALSE(scene.journalExists());
    EXPECT_EQ(testsupport::treeContents(scene.tree, "work"), testsupport::filesContents(scene.baseline));
    EXPECT_EQ(outcome(readback(scene)), "recoveryRequired");
  }
}

// The reverted count never exceeds the approved change count, though a removed folder counts too.
TEST(ReadbackTest, RevertedCountIsBoundedByTheChangeCount) {
  ApplyScene scene;
  scene.baseline = {{"d/old.txt", {"gone"}}, {"keep.txt", {"same"}}};
  scene.staged = {{"keep.txt", {"same"}}, {"new.txt", {"new"}}};
  scene.retainJournal = true;
  scene.build();
  ASSERT_TRUE(scene.apply());
  // Put the baseline back by hand: the journal (applied, backups cleaned) records an added file, a
  // deleted file and a removed folder under a change count of 2.
  std::filesystem::remove(scene.tree.at("work/new.txt"));
  scene.tree.folder("work/d", 0755);
  scene.tree.file("work/d/old.txt", "gone", 0600);
  const auto receipt = readback(scene);
  ASSERT_TRUE(receipt) << outcome(receipt);
  EXPECT_EQ(receipt->status, "reverted");
  EXPECT_EQ(receipt->applied_change_count, 2);
  EXPECT_EQ(receipt->reverted_change_count, 2);
}

}  // namespace
}  // namespace zorvat::workspace
