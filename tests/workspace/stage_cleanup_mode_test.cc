// The clean-stage mode run in process: the receipt it writes, the empty tombstone it leaves, the
// order in which it deletes and syncs, its input frame and its refusals.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/digest.h"
#include "support/workspace_mode_harness.h"
#include "support/workspace_mode_in_process.h"
#include "support/workspace_temp_tree.h"
#include "workspace/stage_cleanup_one_shot.h"

namespace zorvat::workspace {
namespace {

using testsupport::FsOp;
using testsupport::InProcessMode;
using testsupport::snapshotTree;
using testsupport::TreeSnapshot;
using testsupport::WorkspaceTempTree;

const std::vector<std::string> kFlag = {"--do-a-task-workspace-clean-stage"};
constexpr const char* kLeaf = "do-a-task-stage-1";
constexpr std::string_view kTombstonePrefix = ".zorvat-do-a-task-cleanup-stage-";

// The leaf is inserted without escaping, so callers must pass names that need none in JSON. The
// closing newline is part of the protocol: a case below removes it and is refused.
std::string commandLine(const std::string& leaf) {
  return R"({"stage_leaf":")" + leaf +
         R"(","version":"zorvat.do-a-task-workspace-native-stage-cleanup/v1"})"
         "\n";
}

// The members are public because the refusal cases change them from lambdas outside the class.
class StageCleanupModeTest : public ::testing::Test {
 public:
  // The parent is open to others while the stage is 0700: privacy is demanded of the stage and not
  // of the folder around it.
  StageCleanupModeTest() : parent(0755) {
    parent.folder(kLeaf, 0700);
    // The list names the parent as descriptor 3 and the stage as 4, and run() hands the folders
    // over under those numbers.
    mode.environment = {{"ZORVAT_NATIVE_WORKSPACE_STAGE_CLEANUP", "1"}, {"ZORVAT_NATIVE_WORKSPACE_ROOT_FDS", "3,4"}};
    mode.streams.input = commandLine(kLeaf);
  }

  std::string stagePath() const { return parent.at(kLeaf); }

  // Creates six entries, four files and two folders, a number the removal count depends on.
  // "open.txt" is readable by others on purpose: files may be, while a folder inside the stage may
  // not.
  void fillStage() {
    parent.file(std::string(kLeaf) + "/a.txt", "a", 0600);
    parent.file(std::string(kLeaf) + "/open.txt", "o", 0644);
    parent.folder(std::string(kLeaf) + "/sub", 0700);
    parent.file(std::string(kLeaf) + "/sub/b.txt", "b", 0700);
    parent.folder(std::string(kLeaf) + "/sub/deeper", 0700);
    parent.file(std::string(kLeaf) + "/sub/deeper/c.txt", "c", 0600);
  }

  // Environment, input and fault rules must be set before this call, since the process is built
  // from `mode` and run at once. The folders are parameters so that a case can hand over the wrong
  // ones.
  int run(const std::string& parentFolder, const std::string& stageFolder,
          const std::vector<std::string>& arguments = kFlag) {
    mode.inherited.give(3, parentFolder);
    mode.inherited.give(4, stageFolder);
    auto process = mode.process();
    return DoATaskWorkspaceStageCleanupOneShot::run(arguments, process);
  }
  int run() { return run(parent.path(), stagePath()); }

  // A second run of the mode over the same parent and stage, with a clean file system: its
  // status, and what it wrote in `again`.
  int runAgain(InProcessMode& again) {
    again.environment = mode.environment;
    again.streams.input = commandLine(kLeaf);
    again.inherited.give(3, parent.path());
    again.inherited.give(4, stagePath());
    auto process = again.process();
    return DoATaskWorkspaceStageCleanupOneShot::run(kFlag, process);
  }

  // The one name in the parent that begins with the tombstone prefix, or "".
  std::string tombstone() const {
    for (const std::string& name : parent.names()) {
      if (name.starts_with(kTombstonePrefix)) return name;
    }
    return "";
  }

  WorkspaceTempTree parent;
  InProcessMode mode;
};

TEST_F(StageCleanupModeTest, EmptiesTheStageUnderItsTombstoneAndWritesTheReceipt) {
  fillStage();
  // Read before the run, because the stage's name no longer exists afterwards.
  const struct stat stage = parent.status(kLeaf);

  ASSERT_EQ(run(), 0);

  const std::string leaf = tombstone();
  // The prefix has 32 characters, which leaves 36 for the part that differs from run to run.
  ASSERT_EQ(leaf.size(), 68u);
  EXPECT_EQ(parent.names(), std::vector<std::string>{leaf}) << "the stage's name is gone, nothing else is left";
  // The receipt's hash covers device, inode and new name joined by colons, so it is tied to this
  // folder and not to the name alone.
  const std::string identity = std::to_string(stage.st_dev) + ":" + std::to_string(stage.st_ino) + ":" + leaf;
  EXPECT_EQ(mode.streams.output, R"({"status":"contents_removed","tombstone_identity_sha256":")" + sha256Hex(identity) +
                                     R"(","tombstone_leaf":")" + leaf +
                                     R"(","version":"zorvat.do-a-task-workspace-native-stage-cleanup/v1"})"
                                     "\n");
  const struct stat kept = parent.status(leaf);
  // The same inode under the new name shows that the folder was renamed and emptied, not deleted
  // and made again.
  EXPECT_EQ(kept.st_ino, stage.st_ino);
  EXPECT_EQ(kept.st_mode, stage.st_mode);
  EXPECT_TRUE(snapshotTree(parent.at(leaf)).empty());
}

// Each folder is synced once, after its last removal and before it is removed itself (or the mode
// answers): one flush makes all of its removals durable together.
TEST_F(StageCleanupModeTest, EveryRemovalIsSyncedInItsFolderOnceItsEntriesAreGone) {
  fillStage();
  ASSERT_EQ(run(), 0);
  // The recorded effects keep the order in which they happened, so positions in this list can
  // prove that one step came before another.
  const auto& effects = mode.fs.effects();
  const auto folderOf = [](const std::string& path) { return path.substr(0, path.rfind('/')); };
  std::size_t removals = 0;
  std::map<std::string, std::size_t> syncs;
  // For each removal the inner loop looks ahead for the first sync of the folder it happened in.
  // If that folder is itself removed before such a sync turns up, the order is wrong.
  for (std::size_t i = 0; i < effects.size(); ++i) {
    if (effects[i].op == FsOp::fsync) ++syncs[effects[i].path];
    if (effects[i].op != FsOp::unlinkAt) continue;
    ++removals;
    const std::string folder = folderOf(effects[i].path);
    // An entry gets a private name before it is deleted, so the path in the record carries that
    // prefix and not the original name.
    EXPECT_NE(effects[i].path.find("/.zorvat-do-a-task-cleanup-entry-"), std::string::npos)
        << "deleted under the name it was found at: " << effects[i].path;
    bool synced = false;
    for (std::size_t j = i + 1; j < effects.size() && !synced; ++j) {
      ASSERT_FALSE(effects[j].op == FsOp::unlinkAt && effects[j].path == folder)
          << "removed before its removals were synced: " << folder;
      synced = effects[j].op == FsOp::fsync && effects[j].path == folder;
    }
    EXPECT_TRUE(synced) << effects[i].path;
  }
  // Four files and two folders; the stage itself is kept as the tombstone.
  EXPECT_EQ(removals, 6u);
  // The filter keeps "sub" and "sub/deeper", which sit under cleanup-entry names by then. The
  // parent and the stage are left out of the once-only check.
  for (const auto& [folder, count] : syncs) {
    if (folder.find("/.zorvat-do-a-task-cleanup-entry-") != std::string::npos) {
      EXPECT_EQ(count, 1u) << folder << " is synced once, not after each of its removals";
    }
  }
  EXPECT_EQ(syncs.size(), 4u) << "the parent, the stage, sub and sub/deeper";
  // The stage left its place (and the parent was synced) before anything inside it was touched.
  ASSERT_GE(effects.size(), 2u);
  // The rename is recorded under its source path, hence the stage's old name.
  EXPECT_EQ(effects[0].op, FsOp::renameAt);
  EXPECT_EQ(effects[0].path, stagePath());
  EXPECT_EQ(effects[1].op, FsOp::fsync);
  EXPECT_EQ(effects[1].path, parent.path());
}

TEST_F(StageCleanupModeTest, EveryRunTakesANewTombstone) {
  ASSERT_EQ(run(), 0);
  // Saved before the second run, because tombstone() returns the first match and two will exist by
  // then.
  const std::string first = tombstone();
  parent.folder(kLeaf, 0700);
  InProcessMode again;
  ASSERT_EQ(runAgain(again), 0);
  EXPECT_EQ(parent.names().size(), 2u);
  // The second receipt must name its own tombstone, not the one left by the first run.
  EXPECT_EQ(again.streams.output.find(first), std::string::npos);
}

TEST_F(StageCleanupModeTest, LinkInsideIsRefusedInPlaceAndWhatItPointsAtIsKept) {
  WorkspaceTempTree outside;
  outside.file("kept.txt", "keep me", 0600);
  outside.folder("dir", 0700);
  outside.file("dir/inner.txt", "inner", 0600);
  // Taken before the run, so that a deletion through either link, to the file or into the folder,
  // would show up as a difference.
  const TreeSnapshot outsideBefore = snapshotTree(outside.path());
  parent.file(std::string(kLeaf) + "/a.txt", "a", 0600);
  parent.link(outside.at("kept.txt"), std::string(kLeaf) + "/b-link");
  parent.link(outside.at("dir"), std::string(kLeaf) + "/c-link");
  const TreeSnapshot before = snapshotTree(parent.path());

  EXPECT_EQ(run(), 2);

  EXPECT_EQ(mode.streams.output, "");
  EXPECT_EQ(snapshotTree(outside.path()), outsideBefore);
  EXPECT_EQ(snapshotTree(parent.path()), before) << "the stage stays under its own name, whole";
  // No effects at all means the refusal came from a check made before the first rename. That is
  // why "a.txt", which could have been deleted, is still there as well.
  EXPECT_TRUE(mode.fs.effects().empty());
}

// Names as the tools in a stage write them: decomposed names are removed under the names they
// have; a decomposed and a composed spelling of one name side by side are one path, and refused.
TEST_F(StageCleanupModeTest, NamesInAnyNormalFormAreRemoved) {
  // Two code points, e and a combining acute accent, where the composed spelling uses one.
  const std::string decomposed = "cafe\u0301";
  // Unicode composition leaves this pair as two code points, so the name stays the same even in
  // composed normal form.
  const std::string devanagari = "\u0915\u093c";  // a decomposed nukta letter
  parent.folder(std::string(kLeaf) + "/d", 0700);
  parent.file(std::string(kLeaf) + "/d/" + decomposed, "cafe", 0600);
  parent.folder(std::string(kLeaf) + "/" + decomposed + "-folder", 0700);
  parent.file(std::string(kLeaf) + "/" + decomposed + "-folder/" + devanagari + ".txt", "x", 0600);
  // The composed spelling has no decomposed twin beside it: the file with the plain decomposed
  // name is in "d", and the folder's name has a different ending.
  parent.file(std::string(kLeaf) + "/caf\u00e9.txt", "composed", 0600);

  ASSERT_EQ(run(), 0);

  const std::string leaf = tombstone();
  ASSERT_FALSE(leaf.empty());
  EXPECT_EQ(parent.names(), std::vector<std::string>{leaf});
  EXPECT_TRUE(snapshotTree(parent.at(leaf)).empty());
}

// What the removal would refuse is found while the stage still has its name; once the host has
// dealt with it, the next run of the same command removes the stage.
TEST_F(StageCleanupModeTest, ARefusedStageStaysWhereTheNextRunRemovesIt) {
  parent.file(std::string(kLeaf) + "/a.txt", "a", 0600);
  parent.folder(std::string(kLeaf) + "/sub", 0700);
  // A FIFO is neither a file nor a folder, and it sits one level down, so the check has to look
  // below the stage's top level.
  ASSERT_EQ(::mkfifo(parent.at(std::string(kLeaf) + "/sub/pipe").c_str(), 0600), 0);

  EXPECT_EQ(run(), 2);
  EXPECT_EQ(parent.names(), std::vector<std::string>{kLeaf});
  // "a.txt", "sub" and the pipe are all present, so nothing was deleted ahead of the refusal.
  EXPECT_EQ(snapshotTree(stagePath()).size(), 3u);

  ASSERT_EQ(::unlink(parent.at(std::string(kLeaf) + "/sub/pipe").c_str()), 0);
  InProcessMode again;
  ASSERT_EQ(runAgain(again), 0);
  EXPECT_EQ(parent.names().size(), 1u);
  EXPECT_TRUE(parent.names().front().starts_with(kTombstonePrefix));
}

// Something the removal cannot take that turns up after the check (another process making it
// while the stage moves): the stage goes back under its own name with what is left of it, and once
// that is dealt with the next run finishes.
TEST_F(StageCleanupModeTest, AStageRefusedAfterItsMoveGoesBackUnderItsName) {
  parent.file(std::string(kLeaf) + "/a.txt", "a", 0600);
  parent.folder(std::string(kLeaf) + "/z", 0700);
  // The hook runs when the stage is about to move, after the check has passed. The path still uses
  // the stage's old name because the rename has not happened yet.
  mode.fs.beforeOperation(FsOp::renameAt,
                          [&] { ASSERT_EQ(::mkfifo(parent.at(std::string(kLeaf) + "/z/pipe").c_str(), 0600), 0); });

  EXPECT_EQ(run(), 2);

  EXPECT_EQ(mode.streams.output, "");
  // The stage's name is restored, but the deletions are not undone, as the next assertions show.
  EXPECT_EQ(parent.names(), std::vector<std::string>{kLeaf}) << "no tombstone is left behind";
  const TreeSnapshot left = snapshotTree(stagePath());
  ASSERT_EQ(left.size(), 2u) << "a.txt was deleted; the folder being emptied keeps the pipe";
  // The folder's path is the beginning of the pipe's path, so it sorts first in the snapshot.
  const std::string folder = left.begin()->first;
  // "z" had already been given its cleanup name when the pipe stopped its removal, and it keeps
  // that name inside the restored stage.
  EXPECT_TRUE(folder.starts_with(".zorvat-do-a-task-cleanup-entry-")) << folder;
  EXPECT_EQ(left.at(folder + "/pipe").type, '?') << "the pipe is kept as it was";

  ASSERT_EQ(::unlink(parent.at(std::string(kLeaf) + "/" + folder + "/pipe").c_str()), 0);
  // The second run has to accept a stage that still contains a folder under a cleanup name, or an
  // interrupted cleanup could not be finished.
  InProcessMode again;
  ASSERT_EQ(runAgain(again), 0);
  ASSERT_EQ(parent.names().size(), 1u);
  EXPECT_TRUE(parent.names().front().starts_with(kTombstonePrefix));
}

TEST_F(StageCleanupModeTest, FailedSyncOfAFolderStopsTheMode) {
  fillStage();
  // The path filter lets the syncs of the parent and the stage succeed, so the failure strikes a
  // folder inside the stage after deletion has begun.
  mode.fs.failOperation(FsOp::fsync, EIO, 1, "/.zorvat-do-a-task-cleanup-entry-");
  EXPECT_EQ(run(), 2);
  // Without a durable sync no receipt is written, so the caller is not told that the contents are
  // gone.
  EXPECT_EQ(mode.streams.output, "");
}

// Refused before the stage moves: status 2, no output, parent and stage exactly as they were.
struct Refusal {
  const char* name;
  // Applies one deviation to an otherwise valid setup, just before the run.
  std::function<void(StageCleanupModeTest&)> arrange;
  // Which folders play descriptors 3 and 4 (relative to the parent's path; "" is the parent).
  std::string parentFolder = "";
  std::string stageFolder = kLeaf;
};

// Adds a parameter to the existing fixture, so that each refusal starts from the same valid
// command and folders.
class StageCleanupRefusalTest : public StageCleanupModeTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(StageCleanupRefusalTest, LeavesEverythingInPlace) {
  fillStage();
  // These are decoys. "other" has a child with the stage's own leaf name, so matching by name
  // alone would accept the wrong parent. "do-a-task-other" has a valid prefix, so it can be
  // refused only for not being the folder behind descriptor 4.
  parent.folder("other", 0700);
  parent.folder("other/" + std::string(kLeaf), 0700);
  parent.folder("do-a-task-other", 0700);
  GetParam().arrange(*this);
  // Taken after arrange, since several cases add entries or change modes that must also survive
  // untouched.
  const TreeSnapshot before = snapshotTree(parent.path());
  const auto folder = [&](const std::string& relative) {
    return relative.empty() ? parent.path() : parent.at(relative);
  };

  EXPECT_EQ(run(folder(GetParam().parentFolder), folder(GetParam().stageFolder)), 2);

  EXPECT_EQ(mode.streams.output, "");
  EXPECT_EQ(snapshotTree(parent.path()), before);
  EXPECT_TRUE(mode.fs.effects().empty());
}

// Each case spoils one thing: the leaf, the folders handed over, the environment, the framing of
// the input line, or the contents of the stage. The two strings after some lambdas replace the
// default parent and stage folders.
INSTANTIATE_TEST_SUITE_P(
    Cases, StageCleanupRefusalTest,
    ::testing::Values(
        Refusal{"LeafWithoutPrefix",
                [](StageCleanupModeTest& test) { test.mode.streams.input = commandLine("other-stage"); }},
        Refusal{"LeafWithSlash",
                [](StageCleanupModeTest& test) { test.mode.streams.input = commandLine("do-a-task-x/y"); }},
        Refusal{"LeafNamesAnotherFolder",
                [](StageCleanupModeTest& test) { test.mode.streams.input = commandLine("do-a-task-other"); }},
        Refusal{"StageNotPrivate", [](StageCleanupModeTest& test) { ::chmod(test.stagePath().c_str(), 0750); }},
        Refusal{"ParentIsNotTheStagesParent", [](StageCleanupModeTest&) {}, "other"},
        Refusal{"StageIsTheParent", [](StageCleanupModeTest&) {}, "", ""},
        Refusal{
            "DescriptorListOfApply",
            [](StageCleanupModeTest& test) { test.mode.environment["ZORVAT_NATIVE_WORKSPACE_ROOT_FDS"] = "3,4,5"; }},
        Refusal{"SwitchNotExactlyOne",
                [](StageCleanupModeTest& test) {
                  // The switch has to be exactly "1"; another word that means yes does not turn
                  // the mode on.
                  test.mode.environment["ZORVAT_NATIVE_WORKSPACE_STAGE_CLEANUP"] = "true";
                }},
        Refusal{"WrongVersion",
                [](StageCleanupModeTest& test) {
                  // The line is well formed and names the right stage, so the version is the sole
                  // reason for refusal.
                  test.mode.streams.input = R"({"stage_leaf":"do-a-task-stage-1","version":"v0"})"
                                            "\n";
                }},
        Refusal{"InputOverTheLimit",
                [](StageCleanupModeTest& test) {
                  std::string line = commandLine(kLeaf);
                  // Spaces after the opening brace are legal JSON, so only the length is wrong.
                  // The padding brings the line, newline included, to 4,097 bytes, one more than
                  // the limit.
                  line.insert(1, 4'097 - line.size(), ' ');
                  test.mode.streams.input = line;
                }},
        Refusal{"NoFinalNewline", [](StageCleanupModeTest& test) { test.mode.streams.input.pop_back(); }},
        Refusal{"CarriageReturnBeforeNewline",
                [](StageCleanupModeTest& test) {
                  // Inserted before the final newline, so the line ends in CR LF and the newline
                  // rule itself is still met.
                  test.mode.streams.input.insert(test.mode.streams.input.size() - 1, "\r");
                }},
        Refusal{"TwoLines", [](StageCleanupModeTest& test) { test.mode.streams.input += commandLine(kLeaf); }},
        Refusal{"EmptyInput", [](StageCleanupModeTest& test) { test.mode.streams.input.clear(); }},
        Refusal{"FolderOpenToOthersInside",
                [](StageCleanupModeTest& test) { ::chmod(test.parent.at(std::string(kLeaf) + "/sub").c_str(), 0755); }},
        Refusal{"FifoInside",
                [](StageCleanupModeTest& test) {
                  ::mkfifo(test.parent.at(std::string(kLeaf) + "/sub/deeper/pipe").c_str(), 0600);
                }},
        Refusal{"HardLinkInside",
                [](StageCleanupModeTest& test) {
                  ::link(test.parent.at(std::string(kLeaf) + "/a.txt").c_str(),
                         test.parent.at(std::string(kLeaf) + "/sub/a-again.txt").c_str());
                }},
        Refusal{"ComposedAndDecomposedSpellingsOfOneName",
                [](StageCleanupModeTest& test) {
                  // Both names can exist side by side on a file system that compares bytes, but
                  // they become equal once normalised, so one portable path would stand for two
                  // files.
                  test.parent.file(std::string(kLeaf) + "/sub/caf\u00e9", "composed", 0600);
                  test.parent.file(std::string(kLeaf) + "/sub/cafe\u0301", "decomposed", 0600);
                }},
        Refusal{"NamesDifferingOnlyInCase",
                [](StageCleanupModeTest& test) {
                  // The same collision through letter case: two files here would be one on a
                  // system that ignores case.
                  test.parent.file(std::string(kLeaf) + "/sub/Readme", "1", 0600);
                  test.parent.file(std::string(kLeaf) + "/sub/README", "2", 0600);
                }}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(StageCleanupModeTest, InputOfExactlyTheLimitIsAccepted) {
  std::string line = commandLine(kLeaf);
  // Padded like the case over the limit, but to 4,096 bytes in total, so the final newline counts
  // towards the limit.
  line.insert(1, 4'096 - line.size(), ' ');
  mode.streams.input = line;
  EXPECT_EQ(run(), 0);
  // The size asked for stays 4,096 on every read, whatever has already arrived.
  for (std::size_t size : mode.streams.requestSizes) EXPECT_EQ(size, 4'096u);
}

TEST_F(StageCleanupModeTest, InterruptedReadIsMadeAgainAndAFailedReadRefuses) {
  // The two interruptions are used up before any data is delivered, so success shows that the read
  // was repeated.
  mode.streams.readErrors = {EINTR, EINTR};
  EXPECT_EQ(run(), 0);

  // The first run renamed the stage away, so a new one is needed. Otherwise the second refusal
  // could come from a missing folder and not from the read error.
  parent.folder(kLeaf, 0700);
  InProcessMode failing;
  failing.environment = mode.environment;
  failing.streams.input = commandLine(kLeaf);
  failing.streams.readErrors = {EIO};
  failing.inherited.give(3, parent.path());
  failing.inherited.give(4, stagePath());
  auto process = failing.process();
  EXPECT_EQ(DoATaskWorkspaceStageCleanupOneShot::run(kFlag, process), 2);
  EXPECT_EQ(failing.streams.output, "");
  // A failed read is discovered before the stage is touched, so the folder keeps its name.
  EXPECT_TRUE(failing.fs.effects().empty());
}

TEST_F(StageCleanupModeTest, WrongDescriptorListIsRefusedBeforeInputIsRead) {
  mode.environment["ZORVAT_NATIVE_WORKSPACE_ROOT_FDS"] = "3,4,5";
  EXPECT_EQ(run(), 2);
  // No read was requested, so the environment is checked first and a wrongly started process
  // leaves its input unconsumed.
  EXPECT_TRUE(mode.streams.requestSizes.empty());
}

}  // namespace
}  // namespace zorvat::workspace
