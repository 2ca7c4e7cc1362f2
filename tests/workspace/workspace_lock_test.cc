// One apply, recovery or read-back at a time on a workspace, with real processes: the run that
// holds the workspace goes on, the other is turned away at once and touches nothing, whichever
// kind each is and whichever comes first; a killed holder leaves the workspace free.

#include "workspace/workspace_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

#include "support/apply_scene.h"
#include "support/forked_run.h"
#include "workspace/readback.h"
#include "workspace/recovery.h"

namespace zorvat::workspace {
namespace {

using testsupport::ApplyScene;
using testsupport::FaultFileSystem;
using testsupport::FaultStop;
using testsupport::FsCallMatch;
using testsupport::FsOp;
using testsupport::outcome;
using testsupport::Rendezvous;
using testsupport::StopSide;

enum class Run { apply, recover, readback };

const char* nameOf(Run run) {
  switch (run) {
    case Run::apply:
      return "apply";
    case Run::recover:
      return "recover";
    case Run::readback:
      return "readback";
  }
  return "?";
}

struct Folders {
  int source;
  int stage;
  int parent;
};

// One run of `kind` on the scene's folders through `fs`, with descriptors of its own, as a process
// of its own would hold them. The start lines it would write are counted in `started`.
WorkspaceResult<DoATaskWorkspaceNativeReceipt> runWith(Run kind, ApplyScene& scene, FileSystem& fs, int& started,
                                                       const Folders& folders) {
  if (kind == Run::recover) return DoATaskWorkspaceApplyBroker::recover(fs, scene.clock, scene.command);
  DoATaskWorkspaceApplyBroker::ApplyOptions options{
      .sourceDescriptor = folders.source, .stageDescriptor = folders.stage, .stagingParentDescriptor = folders.parent};
  if (kind == Run::readback) return DoATaskWorkspaceApplyBroker::readback(fs, scene.clock, scene.command, options);
  options.workspaceGrantRevision = 1;
  options.retainJournalAfterTerminal = scene.retainJournal;
  return DoATaskWorkspaceApplyBroker::apply(
      fs, scene.clock, scene.command,
      [&](const std::string&) -> WorkspaceResult<void> {
        ++started;
        return {};
      },
      options);
}

WorkspaceResult<DoATaskWorkspaceNativeReceipt> runOnce(Run kind, ApplyScene& scene, FileSystem& fs, int& started) {
  const Folders folders{::open(scene.workspace().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                        ::open(scene.stage().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                        ::open(scene.tree.at(scene.parentFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  auto result = runWith(kind, scene, fs, started, folders);
  for (const int fd : {folders.source, folders.stage, folders.parent}) ::close(fd);
  return result;
}

// Everything a turned-away run could have touched: the workspace and the stage's parent, with the
// journal's bytes.
std::map<std::string, std::string> everything(const ApplyScene& scene) {
  auto found = testsupport::treeContents(scene.tree, "work");
  for (const auto& [path, bytes] : testsupport::treeContents(scene.tree, scene.parentFolder)) {
    found["parent:" + path] = bytes;
  }
  return found;
}

// What the holder must find on disk before it starts, and where it stops while holding.
struct Holding {
  Run holder;
  Run rival;
  std::function<void(ApplyScene&)> arrange;
  FsCallMatch stop;
  StopSide side;
  std::string rivalAnswer;   // how the turned-away run answers
  std::string holderStatus;  // the receipt the holder ends with
};

void changeSet(ApplyScene& scene) {
  scene.baseline = {{"a.txt", {"alpha"}}, {"d/old.txt", {"gone"}}, {"keep.txt", {"same"}}};
  scene.staged = {{"a.txt", {"alpha 2"}}, {"c/new.txt", {"new"}}, {"keep.txt", {"same"}}};
}

// An apply stopped after its first change (a.txt swapped in), leaving its journal for recovery.
void crashedApply(ApplyScene& scene) {
  scene.fs.stopAt(FsCallMatch::operation(FsOp::renameAt, 1, "-new-"));
  try {
    (void)scene.apply();
  } catch (const FaultStop&) {
  }
  scene.fs.clearRules();
}

std::vector<Holding> holdings() {
  const auto fresh = [](ApplyScene&) {};
  const auto retained = [](ApplyScene& scene) {
    scene.retainJournal = true;
    ASSERT_TRUE(scene.apply());
  };
  const auto firstRename = FsCallMatch::operation(FsOp::renameAt, 1);
  const auto firstListing = FsCallMatch::operation(FsOp::listDirectory, 1);
  return {
      {Run::apply, Run::recover, fresh, firstRename, StopSide::after, "errno:EAGAIN", "applied"},
      {Run::recover, Run::apply, crashedApply, firstRename, StopSide::before, "errno:EAGAIN", "reverted"},
      {Run::apply, Run::readback, [](ApplyScene& scene) { scene.retainJournal = true; }, firstRename, StopSide::after,
       "recoveryRequired", "applied"},
      {Run::readback, Run::apply, retained, firstListing, StopSide::before, "errno:EAGAIN", "applied"},
      {Run::readback, Run::recover, retained, firstListing, StopSide::before, "errno:EAGAIN", "applied"},
  };
}

TEST(WorkspaceLockTest, TheRunHoldingTheWorkspaceGoesOnAndTheOtherIsTurnedAwayUntouched) {
  for (const Holding& holding : holdings()) {
    SCOPED_TRACE(std::string(nameOf(holding.holder)) + " holds, " + nameOf(holding.rival) + " comes second");
    ApplyScene scene;
    changeSet(scene);
    scene.build();
    holding.arrange(scene);

    Rendezvous holding_;
    const pid_t holder = testsupport::forkStoppingAt(holding.stop, holding.side, holding_, [&](FaultFileSystem& fs) {
      int started = 0;
      const auto result = runOnce(holding.holder, scene, fs, started);
      return result && result->status == holding.holderStatus ? 0 : 1;
    });
    ASSERT_TRUE(holding_.waitForArrival());
    const auto before = everything(scene);
    int started = 0;
    const auto rival = runOnce(holding.rival, scene, scene.fs, started);
    EXPECT_EQ(outcome(rival), holding.rivalAnswer);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(everything(scene), before);
    holding_.letGo();
    EXPECT_EQ(testsupport::exitStatusOf(holder), 0);
  }
}

// Two applies of one change set from two stages: the second is turned away before it reads or
// writes anything, so it leaves no journal of its own.
TEST(WorkspaceLockTest, ASecondApplyFromAnotherStageIsTurnedAway) {
  ApplyScene scene;
  changeSet(scene);
  scene.build();
  const std::string secondStage = scene.parentFolder + "/do-a-task-2";
  scene.tree.folder(secondStage, 0700);
  scene.tree.folder(secondStage + "/c", 0700);
  for (const auto& [path, file] : scene.staged) scene.tree.file(secondStage + "/" + path, file.content);
  DoATaskWorkspaceNativeCommand second = scene.command;
  second.staging_root_path = scene.tree.at(secondStage);
  second.authority.staging_id = second.claim.staging_id = "5d7c0a1e-3b2f-4c8d-9e6a-1f2b3c4d5e6f";
  second.authority.apply_attempt_id = second.claim.apply_attempt_id = "8e1f2a3b-4c5d-4e6f-8a7b-9c0d1e2f3a4b";

  Rendezvous holding;
  const pid_t holder = testsupport::forkStoppingAt(FsCallMatch::operation(FsOp::renameAt, 1), StopSide::after, holding,
                                                   [&](FaultFileSystem& fs) {
                                                     int started = 0;
                                                     const auto result = runOnce(Run::apply, scene, fs, started);
                                                     return result && result->status == "applied" ? 0 : 1;
                                                   });
  ASSERT_TRUE(holding.waitForArrival());
  const auto before = everything(scene);
  scene.command = second;
  scene.stageFolder = secondStage;
  int started = 0;
  EXPECT_EQ(outcome(runOnce(Run::apply, scene, scene.fs, started)), "errno:EAGAIN");
  EXPECT_EQ(started, 0);
  EXPECT_EQ(everything(scene), before);
  holding.letGo();
  EXPECT_EQ(testsupport::exitStatusOf(holder), 0);
}

// Two runs handed one open folder (a host that passes the same descriptor to both, or its
// duplicate) are still two runs: the second is turned away, and the first keeps the workspace
// after it.
TEST(WorkspaceLockTest, RunsGivenOneOpenFolderAreStillKeptApart) {
  ApplyScene scene;
  changeSet(scene);
  scene.build();
  const int root = ::open(scene.workspace().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  const int duplicate = ::dup(root);
  ASSERT_GE(duplicate, 0);
  {
    auto first = WorkspaceLock::take(scene.fs, root);
    ASSERT_TRUE(first) << outcome(first);
    for (int given : {root, duplicate}) {
      auto second = WorkspaceLock::take(scene.fs, given);
      ASSERT_FALSE(second);
      EXPECT_TRUE(WorkspaceLock::isHeldElsewhere(second.error()));
    }
  }
  EXPECT_TRUE(WorkspaceLock::take(scene.fs, duplicate)) << "free again once the first let go";
  ::close(duplicate);
  ::close(root);
}

// The lock goes with the process: an apply killed while it holds the workspace leaves it to the
// recovery that follows.
TEST(WorkspaceLockTest, AKilledHolderLeavesTheWorkspaceFree) {
  ApplyScene scene;
  changeSet(scene);
  scene.build();
  Rendezvous holding;
  const pid_t holder = testsupport::forkStoppingAt(FsCallMatch::operation(FsOp::renameAt, 1), StopSide::after, holding,
                                                   [&](FaultFileSystem& fs) {
                                                     int started = 0;
                                                     return runOnce(Run::apply, scene, fs, started) ? 0 : 1;
                                                   });
  ASSERT_TRUE(holding.waitForArrival());
  testsupport::killChild(holder);
  ASSERT_TRUE(scene.journalExists());
  const auto settled = DoATaskWorkspaceApplyBroker::recover(scene.fs, scene.clock, scene.command);
  ASSERT_TRUE(settled) << outcome(settled);
  EXPECT_EQ(testsupport::treeContents(scene.tree, "work"), testsupport::filesContents(scene.baseline));
  EXPECT_FALSE(scene.journalExists());
}

}  // namespace
}  // namespace zorvat::workspace
