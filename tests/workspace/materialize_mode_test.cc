// The materialise mode run in process: the line it writes for a known tree, the copy it leaves in
// the stage, its refusals (status 2, nothing written, stage untouched) and the changes of the
// workspace it catches while it copies.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/digest.h"
#include "platform/linux/thread_worker_pool.h"
#include "support/workspace_mode_harness.h"
#include "support/workspace_mode_in_process.h"
#include "support/workspace_temp_tree.h"
#include "workspace/materialize.h"
#include "workspace/materialize_one_shot.h"

namespace zorvat::workspace {
namespace {

using testsupport::FsCallMatch;
using testsupport::FsOp;
using testsupport::InProcessMode;
using testsupport::snapshotTree;
using testsupport::TreeSnapshot;
using testsupport::WorkspaceTempTree;

const std::vector<std::string> kFlag = {"--do-a-task-workspace-materialize"};

// The content digest, computed here from its definition.
std::string contentSha256(const std::string& bytes) { return sha256Hex(std::string("file\0", 5) + bytes); }

class MaterializeModeTest : public ::testing::Test {
 public:
  MaterializeModeTest() : workspace(0755), stageParent(0700) {
    stageParent.folder("stage", 0700);
    mode.environment = {{"ZORVAT_NATIVE_WORKSPACE_MATERIALIZE", "1"}, {"ZORVAT_NATIVE_WORKSPACE_ROOT_FDS", "3,4"}};
  }

  std::string stagePath() const { return stageParent.at("stage"); }

  int run(const std::vector<std::string>& arguments = kFlag) {
    mode.inherited.give(3, workspace.path());
    mode.inherited.give(4, stagePath());
    auto process = mode.process();
    return DoATaskWorkspaceMaterializeOneShot::run(arguments, process);
  }

  // The small tree of the golden line: a folder, a file, an owner-executable file, a non-ASCII name.
  void buildSmallTree() {
    workspace.folder("docs", 0755);
    workspace.file("docs/a.txt", "hello\n", 0664);
    workspace.file("run.sh", "#!/bin/sh\necho hi\n", 0755);
    workspace.file("r\xC3\xA9sum\xC3\xA9.txt", "\xC3\xBC", 0644);
  }

  WorkspaceTempTree workspace;
  WorkspaceTempTree stageParent;
  InProcessMode mode;
};

TEST_F(MaterializeModeTest, WritesTheManifestLineAndAPrivateCopy) {
  buildSmallTree();
  const TreeSnapshot before = snapshotTree(workspace.path());

  ASSERT_EQ(run(), 0);

  const std::string expected =
      std::string(R"({"entries":[)") +
      R"({"byte_size":0,"kind":"directory","owner_executable":true,"portable_path":"docs"},)" +
      R"({"byte_size":6,"kind":"file","owner_executable":false,"portable_path":"docs\/a.txt","sha256":")" +
      contentSha256("hello\n") + R"("},)" +
      R"({"byte_size":18,"kind":"file","owner_executable":true,"portable_path":"run.sh","sha256":")" +
      contentSha256("#!/bin/sh\necho hi\n") + R"("},)" +
      "{\"byte_size\":2,\"kind\":\"file\",\"owner_executable\":false,\"portable_path\":\"r\xC3\xA9sum\xC3\xA9.txt\","
      "\"sha256\":\"" +
      contentSha256("\xC3\xBC") + "\"}" + R"(],"version":"zorvat.do-a-task-workspace-native-materialization\/v1"})" +
      "\n";
  EXPECT_EQ(mode.streams.output, expected);

  EXPECT_EQ(snapshotTree(workspace.path()), before) << "the workspace is only read";
  const TreeSnapshot stage = snapshotTree(stagePath());
  ASSERT_EQ(stage.size(), before.size());
  for (const auto& [path, node] : before) {
    ASSERT_TRUE(stage.contains(path)) << path;
    EXPECT_EQ(stage.at(path).type, node.type) << path;
    EXPECT_EQ(stage.at(path).content, node.content) << path;
  }
  EXPECT_EQ(stage.at("docs").permissions, 0700u);
  EXPECT_EQ(stage.at("docs/a.txt").permissions, 0600u);
  EXPECT_EQ(stage.at("run.sh").permissions, 0700u);
  EXPECT_EQ(stage.at("r\xC3\xA9sum\xC3\xA9.txt").permissions, 0600u);
}

TEST_F(MaterializeModeTest, EmptyWorkspaceGivesAnEmptyList) {
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(mode.streams.output,
            "{\"entries\":[],\"version\":\"zorvat.do-a-task-workspace-native-materialization\\/v1\"}\n");
  EXPECT_TRUE(snapshotTree(stagePath()).empty());
}

TEST_F(MaterializeModeTest, EveryCopyIsFlushedAndNothingIsEverDeletedOrRenamed) {
  buildSmallTree();
  ASSERT_EQ(run(), 0);
  const auto& effects = mode.fs.effects();
  std::size_t created = 0;
  for (std::size_t i = 0; i < effects.size(); ++i) {
    EXPECT_NE(effects[i].op, FsOp::unlinkAt);
    EXPECT_NE(effects[i].op, FsOp::renameAt);
    if (effects[i].op != FsOp::openAt || (effects[i].flags & O_CREAT) == 0) continue;
    ++created;
    bool flushed = false;
    for (std::size_t j = i + 1; j < effects.size() && !flushed; ++j) {
      flushed = effects[j].op == FsOp::fsync && effects[j].path == effects[i].path;
    }
    EXPECT_TRUE(flushed) << effects[i].path;
  }
  EXPECT_EQ(created, 3u);
}

// The copy's one read of a file is also its proof (scan, copy, scan again: three opens, not a
// separate verifying read), and with a pool the copies are made and flushed on its workers, so
// their flushes can be committed together.
TEST_F(MaterializeModeTest, EachFileIsReadOnceToCopyItAndTheCopiesAreFlushedOnTheWorkers) {
  buildSmallTree();
  ThreadWorkerPool pool(kMaxHashThreads);
  mode.hashing = {&pool, kMaxHashThreads};
  std::map<std::string, std::atomic<int>> opens;
  for (const char* file : {"docs/a.txt", "run.sh", "r\xC3\xA9sum\xC3\xA9.txt"}) {
    std::atomic<int>& count = opens[file];
    mode.fs.before(FsCallMatch::operation(FsOp::openAt, 1, workspace.at(file)).andLater(), [&count] { ++count; });
  }
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> flushedOffThread = 0;
  mode.fs.before(FsCallMatch::operation(FsOp::fsync, 1, stagePath()).andLater(), [&] {
    if (std::this_thread::get_id() != caller) ++flushedOffThread;
  });

  ASSERT_EQ(run(), 0);

  for (const auto& [file, count] : opens) EXPECT_EQ(count.load(), 3) << file;
  EXPECT_EQ(flushedOffThread.load(), 3);
}

TEST_F(MaterializeModeTest, WritingFailureIsStatusTwo) {
  buildSmallTree();
  mode.streams.failWrites = true;
  EXPECT_EQ(run(), 2);
}

// Each case is refused with status 2 before anything reaches the stage.
struct Refusal {
  const char* name;
  std::function<void(MaterializeModeTest&)> arrange;
  std::vector<std::string> arguments = kFlag;
};

class MaterializeRefusalTest : public MaterializeModeTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(MaterializeRefusalTest, RefusesWithoutWritingOrTouchingTheStage) {
  workspace.folder("docs", 0755);
  workspace.file("docs/a.txt", "hello\n", 0644);
  GetParam().arrange(*this);
  const TreeSnapshot workspaceBefore = snapshotTree(workspace.path());
  const TreeSnapshot stageBefore = snapshotTree(stagePath());
  const struct stat stageStatus = stageParent.status("stage");

  EXPECT_EQ(run(GetParam().arguments), 2);

  EXPECT_EQ(mode.streams.output, "");
  EXPECT_EQ(snapshotTree(stagePath()), stageBefore);
  EXPECT_EQ(stageParent.status("stage").st_mode, stageStatus.st_mode);
  EXPECT_EQ(snapshotTree(workspace.path()), workspaceBefore);
  for (const auto& effect : mode.fs.effects()) {
    EXPECT_NE(effect.path.find(stagePath()), 0u) << "touched " << effect.path;
  }
}

// Lists 100,001 empty files where the workspace holds one: the scan's entry limit without making
// them. Every alias is opened and looked at as the one real file.
class ManyNamesFileSystem final : public FileSystemWrapper {
 public:
  ManyNamesFileSystem(FileSystem& target, std::string folder) : FileSystemWrapper(target), folder_(std::move(folder)) {}
  SysResult<std::vector<DirectoryEntry>> listDirectory(int dirFd) override {
    auto listed = target().listDirectory(dirFd);
    if (!listed || testsupport::FaultFileSystem::descriptorPath(dirFd) != folder_) return listed;
    for (int i = 0; i < 100'001; ++i) listed->push_back({"alias-" + std::to_string(i)});
    return listed;
  }
  SysResult<int> openAt(int dirFd, const std::string& name, int flags, mode_t mode) override {
    return target().openAt(dirFd, real(name), flags, mode);
  }
  SysResult<struct stat> fstatAt(int dirFd, const std::string& name, int flags) override {
    return target().fstatAt(dirFd, real(name), flags);
  }

 private:
  static std::string real(const std::string& name) { return name.rfind("alias-", 0) == 0 ? "empty" : name; }
  std::string folder_;
};

INSTANTIATE_TEST_SUITE_P(
    Cases, MaterializeRefusalTest,
    ::testing::Values(
        Refusal{"StageNotEmpty", [](MaterializeModeTest& test) { test.stageParent.folder("stage/x", 0700); }},
        Refusal{"StageNotPrivate", [](MaterializeModeTest& test) { ::chmod(test.stagePath().c_str(), 0750); }},
        Refusal{"DescriptorListOfApply",
                [](MaterializeModeTest& test) { test.mode.environment["ZORVAT_NATIVE_WORKSPACE_ROOT_FDS"] = "3,4,5"; }},
        Refusal{"DescriptorListMissing",
                [](MaterializeModeTest& test) { test.mode.environment.erase("ZORVAT_NATIVE_WORKSPACE_ROOT_FDS"); }},
        Refusal{"SwitchNotExactlyOne",
                [](MaterializeModeTest& test) { test.mode.environment["ZORVAT_NATIVE_WORKSPACE_MATERIALIZE"] = "1 "; }},
        Refusal{"SecondArgument",
                [](MaterializeModeTest&) {},
                {"--do-a-task-workspace-materialize", "--do-a-task-workspace-materialize"}},
        Refusal{"SymbolicLink", [](MaterializeModeTest& test) { test.workspace.link("/etc/hostname", "docs/link"); }},
        Refusal{"HardLink", [](MaterializeModeTest& test) { test.workspace.hardLink("docs/a.txt", "docs/b.txt"); }},
        Refusal{"CaseCollision", [](MaterializeModeTest& test) { test.workspace.file("docs/A.txt", "other", 0644); }},
        Refusal{"NameNotNfc", [](MaterializeModeTest& test) { test.workspace.file("docs/e\xCC\x81.txt", "", 0644); }}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(MaterializeModeTest, SameFolderTwiceIsRefused) {
  mode.inherited.give(3, stagePath());
  mode.inherited.give(4, stagePath());
  auto process = mode.process();
  EXPECT_EQ(DoATaskWorkspaceMaterializeOneShot::run(kFlag, process), 2);
  EXPECT_EQ(mode.streams.output, "");
}

TEST_F(MaterializeModeTest, TreeOverTheEntryLimitIsRefusedBeforeAnythingIsCopied) {
  workspace.file("empty", "", 0644);
  testsupport::InheritedDescriptorFileSystem inherited;
  inherited.give(3, workspace.path());
  inherited.give(4, stagePath());
  ManyNamesFileSystem many(inherited, workspace.path());
  auto held = DoATaskWorkspaceApplyBroker::materialize(many, 3, 4);
  EXPECT_EQ(testsupport::outcome(held), "invalidBoundary");
  EXPECT_TRUE(snapshotTree(stagePath()).empty());
}

// Another process changes the workspace between two steps of the copy; the mode ends with status
// 2, writes nothing, leaves what it copied so far and never touches the workspace itself.
struct Race {
  const char* name;
  FsCallMatch when;  // the hook runs before this call
  std::function<void(WorkspaceTempTree&)> change;
};

// Each race with the copies made on the calling thread, and again as jobs of the worker pool.
class MaterializeRaceTest : public MaterializeModeTest, public ::testing::WithParamInterface<std::tuple<Race, bool>> {};

TEST_P(MaterializeRaceTest, EndsWithStatusTwoAndTheWorkspaceUntouched) {
  const auto& [race, onPool] = GetParam();
  ThreadWorkerPool pool(kMaxHashThreads);
  if (onPool) mode.hashing = {&pool, kMaxHashThreads};
  workspace.folder("docs", 0755);
  workspace.file("docs/a.txt", std::string(600'000, 'a'), 0644);
  workspace.file("docs/b.txt", "b", 0644);
  mode.fs.before(race.when, [&] { race.change(workspace); });

  EXPECT_EQ(run(), 2);

  EXPECT_EQ(mode.streams.output, "");
  for (const auto& effect : mode.fs.effects()) {
    EXPECT_EQ(effect.path.find(workspace.path()), std::string::npos) << "touched " << effect.path;
    EXPECT_NE(effect.op, FsOp::unlinkAt);
    EXPECT_NE(effect.op, FsOp::renameAt);
  }
  EXPECT_TRUE(stageParent.exists("stage/docs")) << "what was made stays";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaterializeRaceTest,
    ::testing::Combine(::testing::Values(
                           // The second write of a.txt's copy: a.txt grows while it is read.
                           Race{"AppendedDuringCopy", FsCallMatch::operation(FsOp::write, 2, "/stage/docs/a.txt"),
                                [](WorkspaceTempTree& w) { w.append("docs/a.txt", "more"); }},
                           // The copy's flush: the bytes already read are rewritten in place (same size).
                           Race{"RewrittenDuringCopy", FsCallMatch::operation(FsOp::fsync, 1, "/stage/docs/a.txt"),
                                [](WorkspaceTempTree& w) {
                                  const int fd = ::open(w.at("docs/a.txt").c_str(), O_WRONLY | O_CLOEXEC);
                                  (void)::pwrite(fd, "b", 1, 0);
                                  ::close(fd);
                                }},
                           // The copy's flush: the source's owner-execute bit is set (its status-change time moves).
                           Race{"ModeChangedDuringCopy", FsCallMatch::operation(FsOp::fsync, 1, "/stage/docs/a.txt"),
                                [](WorkspaceTempTree& w) { ::chmod(w.at("docs/a.txt").c_str(), 0755); }},
                           // Before the copy of b.txt starts: b.txt is replaced by other content.
                           Race{"ReplacedBeforeCopy", FsCallMatch::operation(FsOp::mkdirAt, 1),
                                [](WorkspaceTempTree& w) { w.file("docs/b.txt", "c", 0644); }},
                           // After the copy, before the second scan: a new file appears.
                           Race{"AddedAfterCopy", FsCallMatch::operation(FsOp::fsync, 1, "/stage/docs/b.txt"),
                                [](WorkspaceTempTree& w) { w.file("new.txt", "", 0644); }},
                           // A file becomes a link to a file outside before it is opened for the copy.
                           Race{"SwappedForALink", FsCallMatch::operation(FsOp::openAt, 1, "/stage/docs/a.txt"),
                                [](WorkspaceTempTree& w) {
                                  ::unlink(w.at("docs/b.txt").c_str());
                                  w.link("/etc/hostname", "docs/b.txt");
                                }}),
                       ::testing::Bool()),
    [](const auto& param) {
      return std::string(std::get<0>(param.param).name) + (std::get<1>(param.param) ? "OnThePool" : "");
    });

}  // namespace
}  // namespace zorvat::workspace
