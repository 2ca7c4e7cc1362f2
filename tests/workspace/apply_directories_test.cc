/*
 * Exercises the two directory steps of applying a workspace change on real temporary folders:
 * creating the missing parents of a file, and moving obsolete folders aside. Both steps announce a
 * change through a gate before making it, and then add it to an undo log that rollback can replay.
 * The scene below wires these parts together, and its gate can run a hook in the middle of a step
 * to imitate another process. The tests check the order of these effects and that a refusal leaves
 * the folder alone.
 */
#include "workspace/apply_directories.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/linux/posix_file_system.h"
#include "support/fault_file_system.h"
#include "support/workspace_temp_tree.h"
#include "workspace/wire.h"

namespace zorvat::workspace {
namespace {

using testsupport::FaultFileSystem;
using testsupport::FsOp;
using testsupport::outcome;
using testsupport::WorkspaceTempTree;

DoATaskWorkspaceNativeManifestEntry folder(const std::string& path) {
  return {path, "directory", std::nullopt, 0, true};
}

// A workspace root and a gate that records what it was asked to journal (a test may make it do
// something else meanwhile, as another process would).
struct DirectoryScene {
  // The folder has to exist before it can be held as the root.
  DirectoryScene() {
    tree.folder("work");
    held = testsupport::holdRoot(fs, tree.at("work"));
  }
  // Returns the callback that the broker calls before each change. The hook runs inside that call,
  // after the record and before the change on disk, which is the window in which another process
  // could interfere. The callback points back to this scene, so the scene must outlive it.
  RecordMutation gate() {
    return [this](const DoATaskWorkspaceApplyJournalOperation& operation) -> WorkspaceResult<void> {
      journalled.push_back(operation.kind + " " + operation.portable_path);
      if (duringJournal) duringJournal();
      return {};
    };
  }
  // Only the folders listed in stagedFolders may be created on the way to the path; the manifest
  // is keyed by that same relative path.
  WorkspaceResult<void> ensure(const std::string& path, const std::vector<std::string>& stagedFolders) {
    ManifestMap staged;
    for (const auto& f : stagedFolders) staged.emplace(f, folder(f));
    return DoATaskWorkspaceApplyBroker::ensureParentDirectories(fs, held.root, path, staged, gate(), undo);
  }
  // The second manifest is passed empty, so each baseline folder counts as obsolete.
  WorkspaceResult<void> removeObsolete(const std::vector<std::string>& baselineFolders) {
    ManifestMap baseline;
    for (const auto& f : baselineFolders) baseline.emplace(f, folder(f));
    return DoATaskWorkspaceApplyBroker::removeObsoleteDirectories(fs, held.root, baseline, {}, gate(), undo);
  }
  // Looks at the top level of the root only, since that is where moved folders are expected to end
  // up.
  std::vector<std::string> backups() const {
    std::vector<std::string> found;
    for (const auto& name : tree.names("work")) {
      if (name.starts_with(Wire::kDirectoryBackupPrefix)) found.push_back(name);
    }
    return found;
  }

  // Members are destroyed in reverse order, so the held root goes before the file system and the
  // tree it refers to.
  WorkspaceTempTree tree;
  FaultFileSystem fs{posixFileSystem()};
  testsupport::HeldTestRoot held;
  UndoLog undo;
  std::vector<std::string> journalled;
  std::function<void()> duringJournal;
};

// The existing folder a keeps its mode 0755 and gets no record. a/b and a/b/c are journalled,
// created with mode 0700 and logged for undo, in that order. The last part of the path, f.txt, is
// the file itself and is not created.
TEST(ApplyDirectoriesTest, CreatesOnlyTheMissingStagedFoldersTopDown) {
  DirectoryScene scene;
  scene.tree.folder("work/a", 0755);
  ASSERT_TRUE(scene.ensure("a/b/c/f.txt", {"a", "a/b", "a/b/c"}));
  EXPECT_EQ(scene.journalled, (std::vector<std::string>{"created_directory a/b", "created_directory a/b/c"}));
  EXPECT_EQ(scene.undo,
            (UndoLog{{DoATaskWorkspaceAppliedOperation::CreatedDirectory{scene.held.root.path + "/a/b"}},
                     {DoATaskWorkspaceAppliedOperation::CreatedDirectory{scene.held.root.path + "/a/b/c"}}}));
  EXPECT_EQ(scene.tree.status("work/a/b").st_mode & 07777, 0700u);
  EXPECT_EQ(scene.tree.status("work/a").st_mode & 07777, 0755u);
  // Each new folder's parent is synced before the next one is journalled.
  EXPECT_LT(scene.fs.firstEffect(FsOp::fsync, scene.tree.at("work/a")),
            scene.fs.firstEffect(FsOp::mkdirAt, scene.tree.at("work/a/b/c")));
}

// Each row must be refused before anything is journalled, created or logged for undo.
TEST(ApplyDirectoriesTest, RefusesAParentThatIsNotAStagedFolderOfTheRoot) {
  struct Case {
    const char* name;
    std::function<void(WorkspaceTempTree&)> arrange;
    std::vector<std::string> staged;
  };
  const std::vector<Case> cases = {
      {"a file in the way", [](WorkspaceTempTree& t) { t.file("work/a", "file"); }, {"a"}},
      {"a link in the way",
       [](WorkspaceTempTree& t) {
         // The link leads to a real folder, so following it would work; it is refused for being a
         // link.
         t.folder("elsewhere");
         t.link(t.at("elsewhere"), "work/a");
       },
       {"a"}},
      {"not a staged folder", [](WorkspaceTempTree&) {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DirectoryScene scene;
    c.arrange(scene.tree);
    const auto before = scene.tree.names("work");
    EXPECT_EQ(outcome(scene.ensure("a/f.txt", c.staged)), "invalidBoundary");
    EXPECT_EQ(scene.tree.names("work"), before);
    EXPECT_TRUE(scene.journalled.empty());
    EXPECT_TRUE(scene.undo.empty());
  }
}

// Deepest first is necessary: a still holds b until b has been moved, and a folder that holds
// anything is not moved.
TEST(ApplyDirectoriesTest, MovesObsoleteFoldersDeepestFirstIntoTheRoot) {
  DirectoryScene scene;
  scene.tree.folder("work/a");
  scene.tree.folder("work/a/b");
  ASSERT_TRUE(scene.removeObsolete({"a", "a/b"}));
  ASSERT_EQ(scene.journalled.size(), 2u);
  EXPECT_EQ(scene.journalled[0], "removed_directory a/b");
  EXPECT_EQ(scene.journalled[1], "removed_directory a");
  EXPECT_EQ(scene.backups().size(), 2u);
  // Two names in total, both of them backups: neither original is left, and the backup of a/b lies
  // in the root and not inside the backup of a.
  EXPECT_EQ(scene.tree.names("work").size(), 2u);
  ASSERT_EQ(scene.undo.size(), 2u);
  EXPECT_EQ(std::get<DoATaskWorkspaceAppliedOperation::RemovedDirectory>(scene.undo[0].value).path,
            scene.held.root.path + "/a/b");
}

TEST(ApplyDirectoriesTest, MissingObsoleteFolderIsThePosixError) {
  DirectoryScene scene;
  EXPECT_EQ(outcome(scene.removeObsolete({"gone"})), "errno:ENOENT");
}

// A folder that holds anything is the user's: it is not moved, whether the file was there before,
// arrived while the move was journalled, or arrived just before the rename (then the move is
// recorded and the rollback puts the folder back with the file in it).
TEST(ApplyDirectoriesTest, ObsoleteFolderThatGainedAFileIsNotMoved) {
  struct Case {
    const char* name;
    std::function<void(DirectoryScene&)> arrange;
    // Undo entries expected after the refusal: 0 when the file is noticed before the rename, 1
    // when the rename has already happened.
    std::size_t undone;
  };
  auto addFile = [](DirectoryScene& s) { s.tree.file("work/old/late.txt", "arrived"); };
  const std::vector<Case> cases = {
      {"before the step", [&](DirectoryScene& s) { addFile(s); }, 0},
      {"while the move is journalled", [&](DirectoryScene& s) { s.duringJournal = [&] { addFile(s); }; }, 0},
      {"just before the rename", [&](DirectoryScene& s) { s.fs.beforeOperation(FsOp::renameAt, [&] { addFile(s); }); },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DirectoryScene scene;
    scene.tree.folder("work/old");
    c.arrange(scene);
    EXPECT_EQ(outcome(scene.removeObsolete({"old"})), "sourceChanged");
    EXPECT_EQ(scene.undo.size(), c.undone);
    // Has nothing to do in the first two rows, whose undo log is empty. In the third it moves the
    // folder back under its old name, so all three rows end in the same state.
    DoATaskWorkspaceApplyBroker::rollback(scene.fs, scene.undo, scene.held.root, scene.held.root);
    EXPECT_EQ(scene.tree.names("work"), std::vector<std::string>{"old"});
    EXPECT_EQ(scene.tree.read("work/old/late.txt"), "arrived");
  }
}

}  // namespace
}  // namespace zorvat::workspace
