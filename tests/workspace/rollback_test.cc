/*
 * Checks the undo of applied workspace operations and the removal of the backups they keep, on
 * real files in a temporary tree. UndoScene puts on disk what an applied operation leaves behind
 * and returns the matching record, which the broker then works from. The broker reaches the disk
 * through FaultFileSystem, which notes the effects of its calls and runs hooks before or after a
 * chosen one; the race tests use such hooks to change a file between two steps. The tests arrange
 * files directly through the tree, and judge the outcome by names, bytes, inodes and the noted
 * effects.
 */
#include "workspace/rollback.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/posix_file_system.h"
#include "support/fault_file_system.h"
#include "support/workspace_temp_tree.h"
#include "workspace/wire.h"

namespace zorvat::workspace {
namespace {

using testsupport::FaultFileSystem;
using testsupport::fileEntry;
using testsupport::FsOp;
using testsupport::outcome;
using testsupport::WorkspaceTempTree;

const std::string kSwap = ".zorvat-do-a-task-attempt-1-swap-7c9e6679-7425-40de-944b-e07fc1f90ae7";
const std::string kDeleted = ".zorvat-do-a-task-attempt-2-deleted-3b241101-e2bb-4255-8caf-4136c566a962";
const std::string kDirectoryBackup = ".zorvat-do-a-task-directory-9a1f2b3c-4d5e-4f60-8a7b-8c9d0e1f2a3b";

// A workspace held as a root, with helpers that describe its files as the apply records them.
struct UndoScene {
  // The folder has to exist before it can be held as the root. The members used here are already
  // built, although they are declared further down.
  UndoScene() {
    tree.folder("work");
    held = testsupport::holdRoot(fs, tree.at("work"));
  }

  const DoATaskWorkspaceRoot& root() const { return held.root; }
  // Records carry full paths below the held root, whereas the tree's helpers take paths relative
  // to the temporary tree and so need the "work/" prefix.
  std::string at(const std::string& path) const { return root().path + "/" + path; }
  // Dereferences without a check, so the path must already name a regular file of this user with a
  // single link. Take the identity before a test adds a second link.
  DoATaskWorkspaceApplyRegularBackupIdentity identity(const std::string& path) const {
    return *DoATaskWorkspaceApplyRegularBackupIdentity::fromStat(tree.status("work/" + path), {::getuid(), ::getgid()});
  }
  // The file changes undone; `left` keeps the operations left as found.
  std::int64_t rollback(const UndoLog& log) {
    const auto outcome = DoATaskWorkspaceApplyBroker::rollback(fs, log, root(), root());
    left = outcome.left;
    return outcome.reverted;
  }
  // Looks for successful file removals only. A removed directory carries a flag in its unlinkAt
  // call and a refused removal carries an error, so neither counts.
  bool deletedAnything() const {
    for (const auto& effect : fs.effects()) {
      if (effect.op == FsOp::unlinkAt && effect.error == 0 && effect.flags == 0) return true;
    }
    return false;
  }

  // The state after a modification: new content at the path, the old file under the swap name.
  DoATaskWorkspaceAppliedOperation modified(const std::string& path, const std::string& oldContent,
                                            const std::string& newContent) {
    // Both files are written before their identities are read. The old one gets mode 0640, by
    // which a restored original can be told from a rewritten one. The swap name is fixed, so a
    // scene can hold one such operation in this folder.
    tree.file("work/" + kSwap, oldContent, 0640);
    tree.file("work/" + path, newContent);
    return {DoATaskWorkspaceAppliedOperation::Modified{at(path), at(kSwap), fileEntry(path, oldContent),
                                                       fileEntry(path, newContent), identity(kSwap), identity(path)}};
  }
  // The state after a deletion: the old file under the backup name.
  DoATaskWorkspaceAppliedOperation deleted(const std::string& path, const std::string& content) {
    // The file is created directly under the backup name, and its own path stays free for the
    // undo.
    tree.file("work/" + kDeleted, content, 0640);
    return {DoATaskWorkspaceAppliedOperation::Deleted{at(path), at(kDeleted), fileEntry(path, content),
                                                      identity(kDeleted)}};
  }
  // A parent folder must be there already. The identity is that of this moment, so a later edit or
  // replacement no longer fits the record.
  DoATaskWorkspaceAppliedOperation added(const std::string& path, const std::string& content) {
    tree.file("work/" + path, content);
    return {DoATaskWorkspaceAppliedOperation::Added{at(path), fileEntry(path, content), identity(path)}};
  }

  std::size_t left = 0;
  WorkspaceTempTree tree;
  FaultFileSystem fs{posixFileSystem()};
  // Declared last and so destroyed first, while the file system it was made with and the folder
  // still exist.
  testsupport::HeldTestRoot held;
};

TEST(RollbackTest, EmptyLogTouchesNothing) {
  UndoScene scene;
  EXPECT_EQ(scene.rollback({}), 0);
  EXPECT_TRUE(scene.fs.effects().empty());
}

// Undone last to first; an undo that cannot be proven leaves its operation as it was, never
// deleted, and the walk goes on with the earlier ones.
TEST(RollbackTest, UndoTable) {
  struct Case {
    const char* name;
    std::function<UndoLog(UndoScene&)> arrange;
    // Counts file changes only. An added file inside a created folder gives 1 although both are
    // undone, and a folder moved back gives 0 with nothing left.
    std::int64_t count;
    // Compared as an ordered list, in which a backup name with its leading dot comes before
    // "b.txt".
    std::vector<std::string> names;  // in the workspace afterwards
    std::size_t left = 0;
    std::function<void(UndoScene&)> check = [](UndoScene&) {};
  };
  const std::vector<Case> cases = {
      {"created folder already gone",
       [](UndoScene& t) { return UndoLog{{DoATaskWorkspaceAppliedOperation::CreatedDirectory{t.at("d")}}}; },
       0,
       {},
       1},
      {"created folder not empty",
       [](UndoScene& t) {
         t.tree.folder("work/d");
         // A file that no record mentions keeps the folder from being empty, so the folder must
         // stay along with it.
         t.tree.file("work/d/user.txt", "mine");
         return UndoLog{{DoATaskWorkspaceAppliedOperation::CreatedDirectory{t.at("d")}}};
       },
       0,
       {"d"},
       1},
      {"added file in a created folder",
       [](UndoScene& t) {
         t.tree.folder("work/d");
         // The folder is logged before the file inside it. Walking backwards removes the file
         // first, so the folder is empty when its turn comes; the other order would leave it
         // behind.
         return UndoLog{{DoATaskWorkspaceAppliedOperation::CreatedDirectory{t.at("d")}}, t.added("d/f.txt", "new")};
       },
       1,
       {}},
      {"added file changed since",
       [](UndoScene& t) {
         DoATaskWorkspaceAppliedOperation op = t.added("f.txt", "new");
         t.tree.append("work/f.txt", " and the user's line");
         return UndoLog{op};
       },
       0,
       {"f.txt"},
       1,
       [](UndoScene& t) { EXPECT_EQ(t.tree.read("work/f.txt"), "new and the user's line"); }},
      {"added file replaced by an equal file of someone else",
       [](UndoScene& t) {
         DoATaskWorkspaceAppliedOperation op = t.added("f.txt", "new");
         // The newcomer has the same name, bytes and size, so comparing content would approve its
         // deletion. Only the recorded identity can tell the two apart.
         EXPECT_EQ(::unlink(t.tree.at("work/f.txt").c_str()), 0);
         t.tree.file("work/f.txt", "new");
         return UndoLog{op};
       },
       0,
       {"f.txt"},
       1,
       [](UndoScene& t) { EXPECT_EQ(t.tree.read("work/f.txt"), "new"); }},
      {"modified, its backup edited by the user: left with its backup, the earlier undo goes on",
       [](UndoScene& t) {
         DoATaskWorkspaceAppliedOperation first = t.added("a.txt", "added");
         DoATaskWorkspaceAppliedOperation second = t.modified("b.txt", "old", "new");
         // The undo starts with this second operation. Its backup now reads "old!" and no longer
         // fits the record, so both of its files stay, and the walk still goes on to remove a.txt:
         // one undone, one left.
         t.tree.append("work/" + kSwap, "!");
         return UndoLog{first, second};
       },
       1,
       {kSwap, "b.txt"},
       1,
       [](UndoScene& t) {
         EXPECT_EQ(t.tree.read("work/b.txt"), "new");
         EXPECT_EQ(t.tree.read("work/" + kSwap), "old!");
       }},
      {"modified: the original comes back",
       [](UndoScene& t) { return UndoLog{t.modified("b.txt", "old", "new")}; },
       1,
       {"b.txt"},
       0,
       [](UndoScene& t) {
         EXPECT_EQ(t.tree.read("work/b.txt"), "old");
         // The mode comes back with the bytes, since the kept file itself returns to the path.
         EXPECT_EQ(t.tree.status("work/b.txt").st_mode & 07777, 0640u);
       }},
      {"deleted: the original comes back",
       [](UndoScene& t) { return UndoLog{t.deleted("c.txt", "kept")}; },
       1,
       {"c.txt"},
       0,
       [](UndoScene& t) { EXPECT_EQ(t.tree.read("work/c.txt"), "kept"); }},
      {"deleted, its path taken meanwhile",
       [](UndoScene& t) {
         DoATaskWorkspaceAppliedOperation op = t.deleted("c.txt", "kept");
         // Moving the backup to its old path must not replace what stands there now, so both files
         // are expected to remain.
         t.tree.file("work/c.txt", "someone else's");
         return UndoLog{op};
       },
       0,
       {kDeleted, "c.txt"},
       1,
       [](UndoScene& t) { EXPECT_EQ(t.tree.read("work/c.txt"), "someone else's"); }},
      {"removed folder moved back",
       [](UndoScene& t) {
         t.tree.folder("work/" + kDirectoryBackup);
         const struct stat status = t.tree.status("work/" + kDirectoryBackup);
         // A folder is recorded by device and inode alone, without content or times.
         return UndoLog{{DoATaskWorkspaceAppliedOperation::RemovedDirectory{t.at("old"), t.at(kDirectoryBackup),
                                                                            status.st_dev, status.st_ino}}};
       },
       0,
       {"old"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UndoScene t;
    const auto log = c.arrange(t);
    // Inodes of the kept originals, taken from the records. Only a modification adds one, so the
    // list is empty for the other rows.
    std::vector<ino_t> originals;
    for (const DoATaskWorkspaceAppliedOperation& op : log) {
      if (const auto* m = std::get_if<DoATaskWorkspaceAppliedOperation::Modified>(&op.value))
        originals.push_back(m->backupIdentity.inode);
    }
    EXPECT_EQ(t.rollback(log), c.count);
    EXPECT_EQ(t.left, c.left);
    EXPECT_EQ(t.tree.names("work"), c.names);
    c.check(t);
    // With no file change undone, no file may have been removed, whatever the reason for the
    // refusal.
    if (c.count == 0) {
      EXPECT_FALSE(t.deletedAnything());
    }
    if (c.left > 0 && c.count == 1) {
      // Only the proven file went: the one the earlier operation added.
      EXPECT_FALSE(t.tree.exists("work/a.txt"));
    }
    // Holds for the cleanly undone modification. An equal inode shows that the original was
    // renamed back; a copy with the same bytes would have another one.
    if (c.count == 1 && c.left == 0 && !originals.empty()) {
      EXPECT_EQ(t.tree.status("work/b.txt").st_ino, originals[0]);
    }
  }
}

// Another process changes the kept original between the undo's proofs and its swap: the swap is
// proven afterwards and undone, nothing is deleted, and every file keeps its bytes.
TEST(RollbackTest, ChangeBeforeTheSwapIsNeverDeletedNorOverwritten) {
  // Each race breaks a different part of the recorded identity: the inode under the swap name, the
  // link count, the mode, or the size.
  const std::vector<std::pair<const char*, std::function<void(WorkspaceTempTree&)>>> races = {
      {"swapped",
       [](WorkspaceTempTree& tree) {
         tree.file("work/other.txt", "other");
         // The exchange trades the two names in one step, so both exist throughout. Afterwards the
         // swap name holds "other" and the original is found as other.txt.
         ASSERT_EQ(::renameat2(AT_FDCWD, tree.at("work/" + kSwap).c_str(), AT_FDCWD, tree.at("work/other.txt").c_str(),
                               RENAME_EXCHANGE),
                   0);
       }},
      {"hard-linked", [](WorkspaceTempTree& tree) { tree.hardLink("work/" + kSwap, "work/link"); }},
      {"chmodded", [](WorkspaceTempTree& tree) { ::chmod(tree.at("work/" + kSwap).c_str(), 0600); }},
      {"appended", [](WorkspaceTempTree& tree) { tree.append("work/" + kSwap, "+"); }},
  };
  for (const auto& [name, act] : races) {
    SCOPED_TRACE(name);
    UndoScene t;
    const DoATaskWorkspaceAppliedOperation op = t.modified("b.txt", "old", "new");
    // Refers into op, which stays alive and unchanged because the log below is given a copy.
    const auto& record = std::get<DoATaskWorkspaceAppliedOperation::Modified>(op.value);
    // The hook fires when the undo is about to rename, after its first proofs have passed. Only a
    // check after the swap can notice this change.
    t.fs.beforeOperation(FsOp::renameAt, [&t, &act] { act(t.tree); });
    EXPECT_EQ(t.rollback({op}), 0);
    EXPECT_FALSE(t.deletedAnything());
    // Names may have been traded, so survival is judged by inode: the original and the applied
    // file must each still be reachable under some name.
    std::set<ino_t> inodes;
    for (const auto& entry : t.tree.names("work")) inodes.insert(t.tree.status("work/" + entry).st_ino);
    EXPECT_TRUE(inodes.contains(record.backupIdentity.inode));
    EXPECT_TRUE(inodes.contains(record.temporaryIdentity.inode));
    // Two contents are accepted, the applied "new" and the "other" that the exchange brought under
    // the swap name. "old" or "old+" would mean that a changed backup had been taken for the
    // proven original.
    EXPECT_EQ(t.tree.read("work/b.txt") == "new" || t.tree.read("work/b.txt") == "other", true);
  }
}

// --- Backup cleanup under races ---

std::string cleanupNameIn(const WorkspaceTempTree& tree, const std::string& folder) {
  // Finds the name the cleanup has given the isolated backup. The result is empty while no such
  // entry exists, so a hook must not ask before the isolating rename is done.
  for (const auto& name : tree.names(folder)) {
    if (name.starts_with(Wire::kCleanupBackupPrefix)) return folder + "/" + name;
  }
  return {};
}

// Another process changes the isolated backup between two proofs. Whatever it does, the cleanup
// refuses, deletes nothing, and overwrites nothing: the backup and any file swapped with it are
// still there with their bytes.
TEST(BackupCleanupTest, ChangeBetweenProofsIsNeverDeleted) {
  struct Race {
    const char* name;
    // Gets the isolated name as an argument, since the cleanup picks it only while running.
    std::function<void(WorkspaceTempTree&, const std::string& isolated)> act;
  };
  const std::vector<Race> races = {
      {"swapped",
       [](WorkspaceTempTree& tree, const std::string& isolated) {
         tree.file("work/sub/other.txt", "other");
         ASSERT_EQ(::renameat2(AT_FDCWD, tree.at(isolated).c_str(), AT_FDCWD, tree.at("work/sub/other.txt").c_str(),
                               RENAME_EXCHANGE),
                   0);
       }},
      {"hard-linked",
       [](WorkspaceTempTree& tree, const std::string& isolated) { tree.hardLink(isolated, "work/sub/link"); }},
      {"chmodded",
       [](WorkspaceTempTree& tree, const std::string& isolated) { ::chmod(tree.at(isolated).c_str(), 0644); }},
      {"appended", [](WorkspaceTempTree& tree, const std::string& isolated) { tree.append(isolated, "+"); }},
  };
  struct Moment {
    const char* name;
    // Registers the hook at one point of the cleanup and leaves what it does to the race, so each
    // race can be combined with each moment.
    std::function<void(FaultFileSystem&, std::function<void()>)> arm;
  };
  const std::vector<Moment> moments = {
      {"right after the isolation",
       [](FaultFileSystem& fs, std::function<void()> hook) { fs.afterOperation(FsOp::renameAt, hook, 1, kSwap); }},
      {"before the second proof's look",
       [](FaultFileSystem& fs, std::function<void()> hook) {
         // The number selects the second look at a path with the cleanup prefix; the next moment
         // selects the third. Adding or dropping such a look in the cleanup shifts the point at
         // which the race strikes, so these numbers must follow.
         fs.beforeOperation(FsOp::fstatAt, hook, 2, Wire::kCleanupBackupPrefix.data());
       }},
      {"before the third proof's look",
       [](FaultFileSystem& fs, std::function<void()> hook) {
         fs.beforeOperation(FsOp::fstatAt, hook, 3, Wire::kCleanupBackupPrefix.data());
       }},
  };
  for (const auto& race : races) {
    for (const auto& moment : moments) {
      SCOPED_TRACE(std::string(race.name) + ", " + moment.name);
      // Four races at three moments give twelve runs, each with its own tree and file system so
      // that neither files nor hooks carry over.
      WorkspaceTempTree tree;
      tree.folder("work");
      tree.folder("work/sub");
      tree.file("work/sub/" + kSwap, "kept");
      FaultFileSystem fs{posixFileSystem()};
      auto held = testsupport::holdRoot(fs, tree.at("work"));
      // Taken before anything moves. Its inode identifies the original later, whatever name it
      // then has.
      const struct stat original = tree.status("work/sub/" + kSwap);
      const auto identity = *DoATaskWorkspaceApplyRegularBackupIdentity::fromStat(original, {::getuid(), ::getgid()});
      // The isolated name is looked up when the hook fires, because it does not exist yet at this
      // point.
      moment.arm(fs, [&] { race.act(tree, cleanupNameIn(tree, "work/sub")); });

      const auto result = DoATaskWorkspaceApplyBroker::cleanupRegularBackup(
          fs, "sub/" + kSwap, held.root, fileEntry("sub/" + kSwap, "kept"), identity, true);
      EXPECT_EQ(outcome(result), "applyFailed");
      for (const auto& effect : fs.effects()) {
        // Attempts that failed are allowed; what must not appear is a removal that took effect.
        EXPECT_FALSE(effect.op == FsOp::unlinkAt && effect.error == 0) << "deleted " << effect.path;
      }
      bool originalFound = false;
      // Only the swapped race creates a second file to look for, so the others count it as found
      // from the start.
      bool otherFound = std::string(race.name) != "swapped";
      for (const auto& name : tree.names("work/sub")) {
        const struct stat status = tree.status("work/sub/" + name);
        const std::string bytes = tree.read("work/sub/" + name);
        if (status.st_ino == original.st_ino) {
          originalFound = true;
          // "kept+" is what the append race leaves. Any other content would mean that the original
          // had been written over.
          EXPECT_TRUE(bytes == "kept" || bytes == "kept+") << bytes;
        } else if (name != "link") {
          otherFound = otherFound || bytes == "other";
        }
      }
      EXPECT_TRUE(originalFound);
      EXPECT_TRUE(otherFound);
    }
  }
}

// Puts the scene's members directly into the fixture. Each test gets a new object, so its effects
// start with an empty list.
class CleanupTest : public ::testing::Test, public UndoScene {};

TEST_F(CleanupTest, IntactBackupIsDeletedAndItsFolderSynced) {
  tree.file("work/" + kSwap, "kept");
  EXPECT_TRUE(DoATaskWorkspaceApplyBroker::cleanupRegularBackup(fs, kSwap, root(), fileEntry(kSwap, "kept"),
                                                                identity(kSwap), true));
  EXPECT_TRUE(tree.names("work").empty());
  const std::size_t unlink = fs.firstEffect(FsOp::unlinkAt);
  ASSERT_NE(unlink, FaultFileSystem::npos);
  // Keeps the index of the next effect in range before it is read below.
  ASSERT_LT(unlink + 1, fs.effects().size());
  // The folder has to be synced right after the removal, because syncing a folder is what makes a
  // change to its entries last through a crash.
  EXPECT_EQ(fs.effects()[unlink + 1].op, FsOp::fsync);
  EXPECT_EQ(fs.effects()[unlink + 1].path, tree.at("work"));
}

TEST_F(CleanupTest, WithoutDeletionTheBackupReturnsUnderItsName) {
  tree.file("work/" + kSwap, "kept");
  const auto before = tree.status("work/" + kSwap);
  // With false as the last argument the backup is kept, and the call still reports
  // recoveryRequired although the file ends up in its place.
  EXPECT_EQ(outcome(DoATaskWorkspaceApplyBroker::cleanupRegularBackup(fs, kSwap, root(), fileEntry(kSwap, "kept"),
                                                                      identity(kSwap), false)),
            "recoveryRequired");
  EXPECT_EQ(tree.names("work"), std::vector<std::string>{kSwap});
  // The same inode shows that the file was moved back and not written anew.
  EXPECT_EQ(tree.status("work/" + kSwap).st_ino, before.st_ino);
  EXPECT_NE(fs.firstEffect(FsOp::fsync, tree.at("work")), FaultFileSystem::npos);
}

// Refused before anything is moved: a second link, other bytes or another size.
TEST_F(CleanupTest, BackupThatIsNotTheRecordedOneIsNotMoved) {
  tree.file("work/" + kSwap, "kept");
  // Recorded while the file has one link, as fromStat refuses a link count of 2 and identity would
  // then dereference a failed result.
  const DoATaskWorkspaceApplyRegularBackupIdentity recorded = identity(kSwap);
  tree.hardLink("work/" + kSwap, "work/second-link");
  EXPECT_EQ(outcome(DoATaskWorkspaceApplyBroker::cleanupRegularBackup(fs, kSwap, root(), fileEntry(kSwap, "kept"),
                                                                      recorded, true)),
            "applyFailed");
  ::unlink(tree.at("work/second-link").c_str());
  // The link count is 1 again, so the identity fits and only the entry is wrong: "other" has five
  // bytes, the file has four.
  EXPECT_EQ(outcome(DoATaskWorkspaceApplyBroker::cleanupRegularBackup(fs, kSwap, root(), fileEntry(kSwap, "other"),
                                                                      identity(kSwap), true)),
            "applyFailed");
  // No rename at all after both refusals, so the checks came before the isolation and nothing had
  // to be moved back.
  EXPECT_EQ(fs.countOf(FsOp::renameAt), 0u);
  EXPECT_EQ(tree.names("work"), std::vector<std::string>{kSwap});
}

TEST_F(CleanupTest, DirectoryBackupIsDeletedOnlyWhenEmptyAndRecorded) {
  tree.folder("work/" + kDirectoryBackup);
  const struct stat status = tree.status("work/" + kDirectoryBackup);
  tree.file("work/" + kDirectoryBackup + "/late.txt", "arrived");
  // Device and inode fit here, and the late file alone causes the refusal. The folder must be
  // found under its own name afterwards with that file intact.
  EXPECT_EQ(outcome(DoATaskWorkspaceApplyBroker::cleanupDirectoryBackup(fs, kDirectoryBackup, root(), status.st_dev,
                                                                        status.st_ino)),
            "applyFailed");
  EXPECT_EQ(tree.names("work"), std::vector<std::string>{kDirectoryBackup});
  EXPECT_EQ(tree.read("work/" + kDirectoryBackup + "/late.txt"), "arrived");

  ::unlink(tree.at("work/" + kDirectoryBackup + "/late.txt").c_str());
  // The refusal above may already have used renames, so the next check compares with this count
  // instead of zero.
  const std::size_t renames = fs.countOf(FsOp::renameAt);
  // The folder is empty now but the inode is one off. A wrong record has to be refused before any
  // rename.
  EXPECT_EQ(outcome(DoATaskWorkspaceApplyBroker::cleanupDirectoryBackup(fs, kDirectoryBackup, root(), status.st_dev,
                                                                        status.st_ino + 1)),
            "applyFailed");
  EXPECT_EQ(fs.countOf(FsOp::renameAt), renames);

  EXPECT_TRUE(
      DoATaskWorkspaceApplyBroker::cleanupDirectoryBackup(fs, kDirectoryBackup, root(), status.st_dev, status.st_ino));
  EXPECT_TRUE(tree.names("work").empty());
}

TEST_F(CleanupTest, SameObjectAndEmptyFolderPredicates) {
  tree.file("work/f.txt", "bytes");
  const struct stat first = tree.status("work/f.txt");
  (void)tree.read("work/f.txt");
  // Reading in between may move the access time, which must not make the same file count as
  // another.
  EXPECT_TRUE(DoATaskWorkspaceApplyBroker::sameCleanupObject(first, tree.status("work/f.txt")));
  ::chmod(tree.at("work/f.txt").c_str(), 0644);
  EXPECT_FALSE(DoATaskWorkspaceApplyBroker::sameCleanupObject(first, tree.status("work/f.txt")));

  tree.folder("work/d");
  const int d = ::open(tree.at("work/d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The same descriptor is asked twice. The second call must list from the start again, since a
  // position left at the end by the first would show no entries and hide the new file.
  EXPECT_TRUE(DoATaskWorkspaceApplyBroker::isEmptyDirectoryDescriptor(fs, d));
  // An entry with a leading dot and no bytes still makes the folder non-empty; only "." and ".."
  // do not count.
  tree.file("work/d/.hidden", "");
  EXPECT_FALSE(DoATaskWorkspaceApplyBroker::isEmptyDirectoryDescriptor(fs, d));
  ::close(d);
}

}  // namespace
}  // namespace zorvat::workspace
