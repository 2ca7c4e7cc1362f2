// No walk or descriptor-anchored open of the engine crosses a mount, bind mounts of the same file
// system included (they show the root's device, so only the mount tells them apart). First through
// the seam, with a file system that reports another mount under one name, so the refusals are
// proven wherever this process may not mount; then with real bind mounts made before and during
// each mode (skipped with a message where mounting is not permitted).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/posix_file_system.h"
#include "platform/linux/thread_worker_pool.h"
#include "support/apply_scene.h"
#include "support/fault_file_system.h"
#include "support/workspace_temp_tree.h"
#include "workspace/manifest_scan.h"
#include "workspace/materialize.h"
#include "workspace/recovery.h"
#include "workspace/stage_cleanup.h"

namespace zorvat::workspace {
namespace {

using namespace DoATaskWorkspaceApplyBroker;
using testsupport::ApplyScene;
using testsupport::FaultFileSystem;
using testsupport::FaultStop;
using testsupport::FsCallMatch;
using testsupport::FsOp;
using testsupport::holdRoot;
using testsupport::outcome;
using testsupport::treeContents;
using testsupport::WorkspaceTempTree;

// The real file system, except that every entry whose path has a component `marked` is reported
// on a mount of its own, as a bind mount of the same file system would be. With `noMountIds` it
// reports no mount ids at all, as a kernel without them does.
class MountedAt : public FileSystemWrapper {
 public:
  explicit MountedAt(std::string marked, bool noMountIds = false)
      : FileSystemWrapper(posixFileSystem()), marked_("/" + std::move(marked)), noMountIds_(noMountIds) {}

  SysResult<std::optional<std::uint64_t>> mountIdAt(int dirFd, const std::string& name, int flags) override {
    if (noMountIds_) return std::optional<std::uint64_t>();
    auto mount = target().mountIdAt(dirFd, name, flags);
    if (!mount || !*mount) return mount;
    const std::string path =
        name.empty() ? FaultFileSystem::descriptorPath(dirFd) : FaultFileSystem::namePath(dirFd, name);
    const std::size_t at = path.find(marked_);
    const bool inside =
        at != std::string::npos && (at + marked_.size() == path.size() || path[at + marked_.size()] == '/');
    if (inside) return std::optional<std::uint64_t>(**mount + 1000);
    return mount;
  }

 private:
  std::string marked_;
  bool noMountIds_;
};

int openFolder(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// A workspace with a folder `vendor` (a file inside) and a file `lib.txt` beside it.
struct MarkedTree {
  WorkspaceTempTree work{0755};
  WorkspaceTempTree stageParent{0700};
  MarkedTree() {
    work.file("a.txt", "a", 0644);
    work.folder("vendor", 0755);
    work.file("vendor/secret.txt", "secret", 0644);
    stageParent.folder("stage", 0700);
  }
};

struct SeamCase {
  const char* name;
  const char* marked;                                        // the name reported on another mount
  std::function<std::string(FileSystem&, MarkedTree&)> run;  // the outcome
};

void PrintTo(const SeamCase& seamCase, std::ostream* out) { *out << seamCase.name; }

class MountSeamTest : public ::testing::TestWithParam<SeamCase> {};

TEST_P(MountSeamTest, AnEntryOnAnotherMountIsRefused) {
  MarkedTree tree;
  MountedAt fs(GetParam().marked);
  EXPECT_EQ(GetParam().run(fs, tree), "invalidBoundary");
  EXPECT_TRUE(treeContents(tree.stageParent, "stage").empty()) << "nothing was copied";

  // Where the kernel reports no mount ids, the device test stands alone and the same run passes.
  MarkedTree plain;
  MountedAt without(GetParam().marked, true);
  EXPECT_EQ(GetParam().run(without, plain), "ok");
}

std::string scanOn(FileSystem& fs, MarkedTree& tree, const HashWorkers& workers) {
  auto held = holdRoot(fs, tree.work.path());
  return outcome(scan(fs, held.root, {}, workers));
}

// A pool of its own for each run, joined before the run answers: worker threads left running at
// the process's exit would keep the digests' per-thread state past the library's own clean-up.
std::string scanOnAPool(FileSystem& fs, MarkedTree& tree) {
  ThreadWorkerPool pool(kMaxHashThreads);
  return scanOn(fs, tree, {&pool, kMaxHashThreads});
}

std::string materializeOn(FileSystem& fs, MarkedTree& tree) {
  const int source = openFolder(tree.work.path());
  const int stage = openFolder(tree.stageParent.at("stage"));
  ThreadWorkerPool pool(kMaxHashThreads);
  const auto result = materialize(fs, source, stage, {&pool, kMaxHashThreads});
  ::close(source);
  ::close(stage);
  return outcome(result);
}

INSTANTIATE_TEST_SUITE_P(
    Walks, MountSeamTest,
    ::testing::Values(SeamCase{"ScanMeetsAMountedFolder", "vendor",
                               [](FileSystem& fs, MarkedTree& tree) { return scanOn(fs, tree, {}); }},
                      SeamCase{"ScanOnThePoolMeetsAMountedFolder", "vendor", scanOnAPool},
                      SeamCase{"ScanMeetsAMountedFile", "secret.txt",
                               [](FileSystem& fs, MarkedTree& tree) { return scanOn(fs, tree, {}); }},
                      SeamCase{"WalkThroughAMountedFolder", "vendor",
                               [](FileSystem& fs, MarkedTree& tree) {
                                 auto held = holdRoot(fs, tree.work.path());
                                 return outcome(openRelativeParent(fs, held.root, "vendor/secret.txt"));
                               }},
                      SeamCase{"OpenOfAMountedFile", "secret.txt",
                               [](FileSystem& fs, MarkedTree& tree) {
                                 auto held = holdRoot(fs, tree.work.path());
                                 return outcome(
                                     openRelativeFile(fs, held.root, "vendor/secret.txt", O_RDONLY | O_CLOEXEC, 0));
                               }},
                      SeamCase{"LookThroughAMountedFolder", "vendor",
                               [](FileSystem& fs, MarkedTree& tree) {
                                 auto held = holdRoot(fs, tree.work.path());
                                 return outcome(statRelative(fs, held.root, "vendor/secret.txt"));
                               }},
                      SeamCase{"MaterializeMeetsAMountedFolder", "vendor", materializeOn},
                      SeamCase{"CleanStageMeetsAMountedFolder", "vendor",
                               [](FileSystem& fs, MarkedTree& tree) {
                                 // The workspace's parent holds it as a private stage would be held.
                                 WorkspaceTempTree parent(0755);
                                 parent.folder("do-a-task-1", 0700);
                                 parent.folder("do-a-task-1/vendor", 0700);
                                 parent.file("do-a-task-1/vendor/secret.txt", "secret");
                                 (void)tree;
                                 const int parentFd = openFolder(parent.path());
                                 const int stageFd = openFolder(parent.at("do-a-task-1"));
                                 const auto result = removePrivateStage(fs, parentFd, stageFd, "do-a-task-1");
                                 ::close(parentFd);
                                 ::close(stageFd);
                                 const bool kept = parent.exists("do-a-task-1/vendor/secret.txt");
                                 return result || kept ? outcome(result) : std::string("removed the mounted entry");
                               }}),
    [](const auto& param) { return std::string(param.param.name); });

// --- Real bind mounts ---

// Whether this process may bind-mount at all; the tests below skip with this message when not.
constexpr const char* kCannotMount = "bind mounts are not permitted here (needs root or CAP_SYS_ADMIN)";

// A folder of another tree, outside the workspace, bind-mounted over a workspace folder.
struct Outside {
  WorkspaceTempTree tree{0755};
  Outside() {
    tree.folder("sub", 0755);
    tree.file("sub/s1.txt", "s1", 0644);
    tree.file("sub/s2.txt", "s2", 0644);
    tree.folder("vendor", 0755);
    tree.file("vendor/secret.txt", "secret", 0644);
  }
  std::map<std::string, std::string> contents() const { return treeContents(tree, "."); }
};

class BindMountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The outside `sub` holds what the workspace's does: only the mount tells them apart.
    work.file("a.txt", "a", 0644);
    work.folder("sub", 0755);
    work.file("sub/s1.txt", "s1", 0644);
    work.file("sub/s2.txt", "s2", 0644);
    stageParent.folder("stage", 0700);
    work.folder("probe", 0755);
    if (!work.bindMount(outside.tree.at("vendor"), "probe")) GTEST_SKIP() << kCannotMount;
    ::umount2(work.at("probe").c_str(), MNT_DETACH);
    outsideBefore = outside.contents();
  }

  WorkspaceResult<std::vector<DoATaskWorkspaceNativeManifestEntry>> materializeWith(FileSystem& through) {
    const int source = openFolder(work.path());
    const int stage = openFolder(stageParent.at("stage"));
    auto result = materialize(through, source, stage, {&pool, kMaxHashThreads});
    ::close(source);
    ::close(stage);
    return result;
  }

  Outside outside;
  WorkspaceTempTree work{0755};
  WorkspaceTempTree stageParent{0700};
  ThreadWorkerPool pool{kMaxHashThreads};
  FaultFileSystem fs{posixFileSystem()};
  std::map<std::string, std::string> outsideBefore;
};

TEST_F(BindMountTest, MaterializeRefusesAMountAtStartAndCopiesNothingFromIt) {
  work.folder("vendor", 0755);
  ASSERT_TRUE(work.bindMount(outside.tree.at("vendor"), "vendor"));
  EXPECT_EQ(outcome(materializeWith(fs)), "invalidBoundary");
  EXPECT_FALSE(stageParent.exists("stage/vendor/secret.txt"));
  EXPECT_EQ(outside.contents(), outsideBefore);
}

TEST_F(BindMountTest, MaterializeRefusesAMountThatAppearsWhileItCopies) {
  // After the first scan, before the first copy: the copy would read the outside files.
  fs.before(FsCallMatch::operation(FsOp::mkdirAt, 1),
            [&] { ASSERT_TRUE(work.bindMount(outside.tree.at("sub"), "sub")); });
  EXPECT_EQ(outcome(materializeWith(fs)), "invalidBoundary");
  EXPECT_FALSE(stageParent.exists("stage/sub/s1.txt")) << "nothing of the mount was copied";
  EXPECT_EQ(outside.contents(), outsideBefore);
}

TEST_F(BindMountTest, ScanRefusesAMountAtStartAndOneThatAppearsWhileItWalks) {
  for (const HashWorkers& workers : {HashWorkers{}, HashWorkers{&pool, kMaxHashThreads}}) {
    work.folder("vendor", 0755);
    ASSERT_TRUE(work.bindMount(outside.tree.at("vendor"), "vendor"));
    {
      auto held = holdRoot(fs, work.path());
      EXPECT_EQ(outcome(scan(fs, held.root, {}, workers)), "invalidBoundary") << workers.threads;
    }
    ASSERT_EQ(::umount2(work.at("vendor").c_str(), MNT_DETACH), 0);
    ASSERT_EQ(::rmdir(work.at("vendor").c_str()), 0);

    // Looked at as the workspace's own folder, mounted on before it is opened.
    fs.before(FsCallMatch::operation(FsOp::openAt, 1, "/sub"),
              [&] { ASSERT_TRUE(work.bindMount(outside.tree.at("sub"), "sub")); });
    {
      auto held = holdRoot(fs, work.path());
      EXPECT_EQ(outcome(scan(fs, held.root, {}, workers)), "invalidBoundary") << workers.threads;
    }
    fs.clearRules();
    ASSERT_EQ(::umount2(work.at("sub").c_str(), MNT_DETACH), 0);
  }
  EXPECT_EQ(outside.contents(), outsideBefore);
}

// The apply and recover scenes: a.txt and both files of sub changed.
class BindMountApplyTest : public BindMountTest {
 protected:
  void SetUp() override {
    BindMountTest::SetUp();
    if (IsSkipped()) return;
    scene.baseline = {{"a.txt", {"a"}}, {"sub/s1.txt", {"s1"}}, {"sub/s2.txt", {"s2"}}, {"keep.txt", {"k"}}};
    scene.staged = {{"a.txt", {"a2"}}, {"sub/s1.txt", {"s1 new"}}, {"sub/s2.txt", {"s2 new"}}, {"keep.txt", {"k"}}};
    scene.build();
    // The outside files are the workspace's in every byte and mode.
    ::chmod(outside.tree.at("sub/s1.txt").c_str(), 0600);
    ::chmod(outside.tree.at("sub/s2.txt").c_str(), 0600);
    ::chmod(outside.tree.at("sub").c_str(), 0755);
    outsideBefore = outside.contents();
  }

  bool mountOverSub() { return scene.tree.bindMount(outside.tree.at("sub"), "work/sub"); }

  ApplyScene scene;
};

bool appliedOutside(const WorkspaceResult<DoATaskWorkspaceNativeReceipt>& result) {
  return result && result->status == "applied";
}

TEST_F(BindMountApplyTest, ApplyRefusesAMountAtStart) {
  ASSERT_TRUE(mountOverSub());
  const auto result = scene.apply();
  // a.txt comes first and is changed; the walk into sub is refused and the attempt undone.
  ASSERT_TRUE(result) << outcome(result);
  EXPECT_EQ(result->status, "reverted");
  EXPECT_EQ(scene.tree.read("work/a.txt"), "a");
  EXPECT_EQ(outside.contents(), outsideBefore);
}

TEST_F(BindMountApplyTest, ApplyNeverWritesThroughAMountThatAppearsInItsPause) {
  // Between the proving scans and the first change.
  scene.fs.before(FsCallMatch::operation(FsOp::renameAt, 1), [&] { ASSERT_TRUE(mountOverSub()); });
  const auto result = scene.apply();
  EXPECT_FALSE(appliedOutside(result)) << outcome(result);
  EXPECT_EQ(outside.contents(), outsideBefore);
}

// An apply stopped (as a crash would) after the swap of a.txt, before the first change in sub.
class BindMountRecoverTest : public BindMountApplyTest {
 protected:
  void SetUp() override {
    BindMountApplyTest::SetUp();
    if (IsSkipped()) return;
    scene.fs.stopAt(FsCallMatch::operation(FsOp::renameAt, 1, "/work/sub/"));
    EXPECT_THROW((void)scene.apply(), FaultStop);
    scene.fs.clearRules();
    ASSERT_TRUE(scene.journalExists());
  }

  WorkspaceResult<DoATaskWorkspaceNativeReceipt> recover() {
    return DoATaskWorkspaceApplyBroker::recover(scene.fs, scene.clock, scene.command);
  }
};

TEST_F(BindMountRecoverTest, RecoverRefusesAMountAtStartAndSettlesOnceItIsGone) {
  ASSERT_TRUE(mountOverSub());
  EXPECT_EQ(outcome(recover()), "invalidBoundary");
  EXPECT_EQ(outside.contents(), outsideBefore);
  EXPECT_TRUE(scene.journalExists()) << "kept for the run after the mount is gone";

  ASSERT_EQ(::umount2(scene.tree.at("work/sub").c_str(), MNT_DETACH), 0);
  const auto settled = recover();
  ASSERT_TRUE(settled) << outcome(settled);
  EXPECT_FALSE(scene.journalExists());
}

TEST_F(BindMountRecoverTest, RecoverRefusesAMountThatAppearsWhileItWalks) {
  scene.fs.before(FsCallMatch::operation(FsOp::openAt, 1, "/work/sub"), [&] { ASSERT_TRUE(mountOverSub()); });
  EXPECT_EQ(outcome(recover()), "invalidBoundary");
  EXPECT_EQ(outside.contents(), outsideBefore);
}

}  // namespace
}  // namespace zorvat::workspace
