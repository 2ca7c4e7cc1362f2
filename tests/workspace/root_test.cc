/*
 * Exercises path resolution and folder-relative file operations against real temporary trees on
 * Linux. A test first turns a path or an open descriptor into a root, which carries its own
 * descriptor, its recorded identity and its private flag, and then passes that root with a
 * relative path to an operation. The operation verifies the root again, walks to the leaf's parent
 * through descriptors and acts there. Results are compared as short text outcomes such as "ok",
 * "errno:ENOENT" or "invalidBoundary". Descriptor counts are taken around calls to show that the
 * walk closes what it opened.
 */
#include "workspace/root.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/posix_file_system.h"
#include "support/fault_file_system.h"
#include "support/workspace_temp_tree.h"

namespace zorvat::workspace {
namespace {

using namespace DoATaskWorkspaceApplyBroker;
using testsupport::FaultFileSystem;
using testsupport::FsOp;
using testsupport::holdRoot;
using testsupport::openDescriptorCount;
using testsupport::outcome;
using testsupport::WorkspaceTempTree;

// O_NOFOLLOW makes opening a final link fail with ELOOP, which the leaf-link case below relies on.
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
// O_CREAT together with O_EXCL turns an existing entry into EEXIST, so a create cannot open
// something that was already there.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// --- Resolving roots ---

class ResolveRootTest : public ::testing::Test {
 protected:
  FileSystem& fs = posixFileSystem();
  WorkspaceTempTree tree;
};

// A link above the last component is accepted and resolved away; a link as the last component is
// refused in the next test.
TEST_F(ResolveRootTest, HoldsTheCanonicalFolderThroughALinkAbove) {
  tree.folder("real");
  tree.folder("real/work");
  tree.link("real", "alias");
  auto root = resolveRoot(fs, tree.at("alias/work"), false, std::nullopt);
  ASSERT_EQ(outcome(root), "ok");
  OwnedDescriptor hold(fs, root->descriptor);
  char canonical[PATH_MAX];
  // The expected path goes through realpath because the temporary tree may itself lie below a
  // link, in which case tree.at() would not be the canonical spelling.
  ASSERT_NE(::realpath(tree.at("real/work").c_str(), canonical), nullptr);
  EXPECT_EQ(root->path, canonical);
  EXPECT_EQ(root->locatorPath, canonical);
  // Inode and device together identify a folder. They are read through the real path here, which
  // shows that going through the alias reached the same folder.
  EXPECT_EQ(root->inode, tree.status("real/work").st_ino);
  EXPECT_EQ(root->device, tree.status("real/work").st_dev);
  EXPECT_EQ(outcome(verifyRootAndLocator(fs, *root)), "ok");
}

TEST_F(ResolveRootTest, RefusesWithoutLeavingADescriptorOpen) {
  tree.folder("work");
  // Mode 0755 lets group and others in. That matters only when the private flag is set, so this
  // folder is used in the one case with privateMode true.
  tree.folder("shared", 0755);
  tree.folder("other");
  tree.link("work", "final-link");
  tree.file("plain", "x");
  const int other = ::open(tree.at("other").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  struct Case {
    std::string name;
    std::string path;
    bool privateMode;
    std::optional<int> inherited;
  };
  // Each row breaks one condition and leaves the others valid. For example, "work" is a good
  // folder, and its two rows fail purely because of the descriptor passed along with it.
  const std::vector<Case> cases = {
      {"final component is a link", tree.at("final-link"), false, std::nullopt},
      {"missing", tree.at("missing"), false, std::nullopt},
      {"a file", tree.at("plain"), false, std::nullopt},
      {"open to others in private mode", tree.at("shared"), true, std::nullopt},
      {"inherited descriptor of another folder", tree.at("work"), false, other},
      {"inherited descriptor that is not open", tree.at("work"), false, 999},
  };
  for (const Case& c : cases) {
    // The count is taken anew for each row, so a descriptor left open by one refusal is reported
    // against that row and not against a later one.
    const std::size_t before = openDescriptorCount();
    EXPECT_EQ(outcome(resolveRoot(fs, c.path, c.privateMode, c.inherited)), "invalidBoundary") << c.name;
    EXPECT_EQ(openDescriptorCount(), before) << c.name;
  }
  // The same descriptor that was refused for "work" is accepted for "other", since path and
  // descriptor now name one folder.
  auto inherited = resolveRoot(fs, tree.at("other"), false, other);
  ASSERT_EQ(outcome(inherited), "ok");
  // The root's descriptor and the caller's have separate lifetimes, which is why both are closed
  // below.
  EXPECT_NE(inherited->descriptor, other) << "a root holds its own duplicate";
  ::close(inherited->descriptor);
  ::close(other);
}

// A root made from a descriptor alone has no path to canonicalise, so both of its paths are built
// from the number of the descriptor it owns. With a duplicate numbered 7 they would be
// "/dev/fd/7".
TEST_F(ResolveRootTest, InheritedRootIsNamedByItsDuplicate) {
  tree.folder("stage");
  tree.file("file", "x");
  const int folder = ::open(tree.at("stage").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int file = ::open(tree.at("file").c_str(), O_RDONLY | O_CLOEXEC);
  // Private mode is requested and passes at this point; the chmod further down makes the same call
  // fail.
  auto root = resolveInheritedRoot(fs, folder, true);
  ASSERT_EQ(outcome(root), "ok");
  EXPECT_EQ(root->path, "/dev/fd/" + std::to_string(root->descriptor));
  EXPECT_EQ(root->locatorPath, root->path);
  EXPECT_EQ(root->inode, tree.status("stage").st_ino);
  ::close(root->descriptor);
  // The private flag is off here, so the refusal comes from the descriptor being a regular file
  // and not from its mode.
  EXPECT_EQ(outcome(resolveInheritedRoot(fs, file, false)), "invalidBoundary");
  ::chmod(tree.at("stage").c_str(), 0750);
  // Mode 0750 still shuts out others, but the group bits alone are enough to break private mode.
  // The same folder passes when privacy is not asked for.
  EXPECT_EQ(outcome(resolveInheritedRoot(fs, folder, true)), "invalidBoundary");
  EXPECT_EQ(outcome(resolveInheritedRoot(fs, folder, false)), "ok");
  ::close(folder);
  ::close(file);
}

// No file system is passed in: the split and the refusals depend on the text of the path alone,
// and nothing needs to exist.
TEST(StagingLocationTest, AcceptsOnlyCleanAbsolutePaths) {
  struct Case {
    std::string path;
    std::string parent;  // empty: refused
    std::string leaf;
  };
  // An accepted path is cut at its last slash, so "/a/b" gives "/a" and "b", while "/a" keeps "/"
  // as its parent. Composed é (C3 A9) passes, but e followed by a combining accent (CC 81) is
  // refused, as is a byte that is not UTF-8. Dot components, doubled or trailing slashes,
  // backslashes and relative paths are refused and not normalised.
  const std::vector<Case> cases = {
      {"/a/b", "/a", "b"},
      {"/a", "/", "a"},
      {"/x/y/do-a-task-1", "/x/y", "do-a-task-1"},
      {"/a/caf\xC3\xA9", "/a", "caf\xC3\xA9"},
      {"/a/b/", "", ""},
      {"/a/./b", "", ""},
      {"/a/../b", "", ""},
      {"/a/b/..", "", ""},
      {"//a", "", ""},
      {"/", "", ""},
      {"", "", ""},
      {"a/b", "", ""},
      {"/a/b\\c", "", ""},
      {"/a/cafe\xCC\x81", "", ""},  // decomposed
      {"/a/\xFF", "", ""},
  };
  for (const Case& c : cases) {
    auto location = stagingLocation(c.path);
    // An empty parent can mark refusal because an accepted path has at least "/" as its parent.
    if (c.parent.empty()) {
      EXPECT_EQ(outcome(location), "invalidBoundary") << c.path;
    } else {
      ASSERT_EQ(outcome(location), "ok") << c.path;
      EXPECT_EQ(location->parentPath, c.parent) << c.path;
      EXPECT_EQ(location->leaf, c.leaf) << c.path;
    }
  }
}

// The prefix is dropped only when a slash follows it. "/rootx/y" begins with the same five
// characters but keeps its full text, and so does "/root" itself, which has nothing after the
// prefix.
TEST(PortableTest, DropsOnlyTheRootPrefix) {
  DoATaskWorkspaceRoot root;
  root.path = "/root";
  EXPECT_EQ(portable(root, "/root/x/y"), "x/y");
  EXPECT_EQ(portable(root, "/rootx/y"), "/rootx/y");
  EXPECT_EQ(portable(root, "x/y"), "x/y");
  EXPECT_EQ(portable(root, "/root"), "/root");
  EXPECT_EQ(portable(root, "/other/root/x"), "/other/root/x");
}

// Codes without an errno name, including zero and negatives, collapse to EIO, so a failure cannot
// carry a code that reads as success.
TEST(PosixFailureTest, UnnamedErrnoBecomesEio) {
  EXPECT_EQ(posixFailure(ENOENT).code, ENOENT);
  EXPECT_EQ(posixFailure(ENOSPC).code, ENOSPC);
  EXPECT_EQ(posixFailure(0).code, EIO);
  EXPECT_EQ(posixFailure(4242).code, EIO);
  EXPECT_EQ(posixFailure(-1).code, EIO);
}

// --- Verifying roots ---

TEST_F(ResolveRootTest, MovedRootStillVerifiesButItsLocatorDoesNot) {
  tree.folder("stage");
  auto held = holdRoot(fs, tree.at("stage"), true);
  // A rename keeps the inode, so the held descriptor still refers to the same folder under its new
  // name.
  tree.rename("stage", "moved");
  // The newcomer has another inode, because the moved folder still exists and keeps its own.
  // Verifying by descriptor therefore passes while verifying the locator path fails.
  tree.folder("stage");
  EXPECT_EQ(outcome(verifyRoot(fs, held.root)), "ok");
  EXPECT_EQ(outcome(verifyRootAndLocator(fs, held.root)), "invalidBoundary");
  ::rmdir(tree.at("stage").c_str());
  // This link leads to the very folder that is held, yet the locator is refused: the entry at that
  // path has to be the folder itself.
  tree.link("moved", "stage");
  EXPECT_EQ(outcome(verifyRootAndLocator(fs, held.root)), "invalidBoundary") << "a link at the locator";
  ::chmod(tree.at("moved").c_str(), 0750);
  // The chmod went through the new name but changed the held inode, and the private flag makes
  // verification look at the mode again.
  EXPECT_EQ(outcome(verifyRoot(fs, held.root)), "invalidBoundary") << "private mode lost";
}

// A wrong leaf yields the answer false, whereas a root that no longer verifies makes the whole
// call fail.
TEST_F(ResolveRootTest, StageIsHeldChildOnlyForTheHeldFolderItself) {
  tree.folder("parent");
  tree.folder("parent/stage");
  tree.folder("parent/other");
  auto parent = holdRoot(fs, tree.at("parent"), true);
  auto stage = holdRoot(fs, tree.at("parent/stage"), true);
  struct Case {
    std::string leaf;
    bool held;
  };
  // The target is relative to the link's own folder, so "stage-link" does resolve to the held
  // stage. It must still answer false, as must "other/../stage", which would reach the stage if it
  // were resolved.
  tree.link("stage", "parent/stage-link");
  for (const Case& c : std::vector<Case>{
           {"stage", true}, {"missing", false}, {"stage-link", false}, {"other", false}, {"other/../stage", false}}) {
    auto answer = stageIsHeldChild(fs, stage.root, parent.root, c.leaf);
    ASSERT_EQ(outcome(answer), "ok") << c.leaf;
    EXPECT_EQ(*answer, c.held) << c.leaf;
  }
  ::chmod(tree.at("parent").c_str(), 0755);
  EXPECT_EQ(outcome(stageIsHeldChild(fs, stage.root, parent.root, "stage")), "invalidBoundary");
}

// --- The walk and the relative operations ---

class RelativeAccessTest : public ::testing::Test {
 protected:
  // The first argument of link is the target and the second is the name created. The tree offers a
  // link to a folder, a link to a file, a link to nothing and a plain file to stand where a folder
  // is expected.
  void SetUp() override {
    tree.folder("dir");
    tree.folder("dir/sub");
    tree.file("a.txt", "a");
    tree.file("dir/sub/f.txt", "f");
    tree.file("plain", "p");
    tree.link("dir", "dir-link");
    tree.link("a.txt", "leaf-link");
    tree.link("nowhere", "dangling");
  }
  FileSystem& fs = posixFileSystem();
  WorkspaceTempTree tree;
};

// Absent and unsafe must stay apart: a missing component gives ENOENT and lets pathExists answer
// false, while a file or link on the way is an error for both calls.
TEST_F(RelativeAccessTest, StatTellsAbsentFromUnsafe) {
  auto held = holdRoot(fs, tree.path());
  struct Case {
    std::string path;
    std::string stat;    // outcome of statRelative
    std::string exists;  // outcome of pathExists, then its answer
  };
  // Links are accepted as the leaf but not on the way, so "dangling" exists although its target
  // does not. Malformed paths get a protocol error; "dir//sub" is one of them even though the
  // system would accept it.
  const std::vector<Case> cases = {
      {"a.txt", "ok", "ok:1"},
      {"dir/sub/f.txt", "ok", "ok:1"},
      {"dir/sub", "ok", "ok:1"},
      {"leaf-link", "ok", "ok:1"},
      {"dangling", "ok", "ok:1"},
      {"missing", "errno:ENOENT", "ok:0"},
      {"missing/x", "errno:ENOENT", "ok:0"},
      {"dir/missing/x", "errno:ENOENT", "ok:0"},
      {"plain/x", "invalidBoundary", "invalidBoundary"},
      {"dir-link/sub", "invalidBoundary", "invalidBoundary"},
      {"../x", "protocol:path", "protocol:path"},
      {"/etc/passwd", "protocol:path", "protocol:path"},
      {"dir//sub", "protocol:path", "protocol:path"},
      {"", "protocol:path", "protocol:path"},
  };
  // Taken after the root is held, so the root's own descriptor is part of the baseline.
  const std::size_t before = openDescriptorCount();
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(statRelative(fs, held.root, c.path)), c.stat) << c.path;
    auto exists = pathExists(fs, held.root, c.path);
    // to_string turns the bool into an int, hence "ok:1" and "ok:0" in the table.
    EXPECT_EQ(exists ? "ok:" + std::to_string(*exists) : outcome(exists), c.exists) << c.path;
  }
  EXPECT_EQ(openDescriptorCount(), before);
  auto link = statRelative(fs, held.root, "leaf-link");
  ASSERT_TRUE(link);
  EXPECT_TRUE(S_ISLNK(link->st_mode)) << "never followed";
  EXPECT_EQ(outcome(verifyRoot(fs, held.root)), "ok") << "the root descriptor stays open and unchanged";
}

// Anything at the leaf counts as present, a dangling link included. A missing parent satisfies the
// call too, but a file standing in for a folder does not count as absence.
TEST_F(RelativeAccessTest, EnsureAbsent) {
  auto held = holdRoot(fs, tree.path());
  EXPECT_EQ(outcome(ensureAbsent(fs, held.root, "missing")), "ok");
  EXPECT_EQ(outcome(ensureAbsent(fs, held.root, "missing/x")), "ok");
  EXPECT_EQ(outcome(ensureAbsent(fs, held.root, "a.txt")), "sourceChanged");
  EXPECT_EQ(outcome(ensureAbsent(fs, held.root, "dangling")), "sourceChanged");
  EXPECT_EQ(outcome(ensureAbsent(fs, held.root, "dir")), "sourceChanged");
  EXPECT_EQ(outcome(ensureAbsent(fs, held.root, "plain/x")), "invalidBoundary");
}

TEST_F(RelativeAccessTest, PrivateRootRefusesFoldersOpenToOthersOnTheWay) {
  tree.folder("open", 0750);
  tree.folder("closed", 0700);
  tree.file("open/f", "x");
  tree.file("closed/f", "x", 0644);
  ::chmod(tree.path().c_str(), 0700);
  // One folder is held twice with different flags. The privacy rule travels with the root, so the
  // same path can be refused through one and accepted through the other.
  auto privateRoot = holdRoot(fs, tree.path(), true);
  auto plainRoot = holdRoot(fs, tree.path(), false);
  EXPECT_EQ(outcome(statRelative(fs, privateRoot.root, "open/f")), "invalidBoundary");
  EXPECT_EQ(outcome(statRelative(fs, privateRoot.root, "closed/f")), "ok") << "the leaf's own mode is not the walk's";
  // As a leaf, "open" is only examined; its 0750 mode matters once the walk has to pass through
  // it.
  EXPECT_EQ(outcome(statRelative(fs, privateRoot.root, "open")), "ok");
  EXPECT_EQ(outcome(statRelative(fs, plainRoot.root, "open/f")), "ok");
}

TEST_F(RelativeAccessTest, AFolderOfAnotherDeviceOnTheWayIsRefused) {
  // Mounting needs rights the test process may lack, so the test is skipped in that case and not
  // failed.
  if (!tree.mountOtherDevice("mnt")) GTEST_SKIP() << "cannot mount here";
  tree.file("mnt/f", "x");
  auto held = holdRoot(fs, tree.path());
  EXPECT_EQ(outcome(statRelative(fs, held.root, "mnt/f")), "invalidBoundary");
  EXPECT_EQ(outcome(statRelative(fs, held.root, "mnt")), "ok") << "the leaf itself is only looked at";
}

TEST_F(RelativeAccessTest, CreatesOpensAndRemovesAtTheParent) {
  auto held = holdRoot(fs, tree.path());
  const std::size_t before = openDescriptorCount();
  ASSERT_EQ(outcome(mkdirRelative(fs, held.root, "dir/new", 0700)), "ok");
  // The mask strips the file type bits so that only permission and special bits are compared.
  EXPECT_EQ(tree.status("dir/new").st_mode & 07777, 0700u);
  EXPECT_EQ(outcome(mkdirRelative(fs, held.root, "dir/new", 0700)), "errno:EEXIST");
  {
    auto created = openRelativeFile(fs, held.root, "dir/new/file", kCreateFlags, 0600);
    ASSERT_EQ(outcome(created), "ok");
    // The walk needs descriptors to reach "dir/new", but they are closed before the call returns.
    // The one left belongs to `created` and is closed at the end of this block.
    EXPECT_EQ(openDescriptorCount(), before + 1) << "only the caller's descriptor stays open";
  }
  EXPECT_EQ(openDescriptorCount(), before);
  EXPECT_EQ(outcome(openRelativeFile(fs, held.root, "dir/new/file", kCreateFlags, 0600)), "errno:EEXIST");
  EXPECT_EQ(outcome(openRelativeFile(fs, held.root, "leaf-link", kReadFlags, 0)), "errno:ELOOP");
  // The last argument selects folder removal. The folder still holds "file", so the file has to go
  // first, as the next two calls do.
  EXPECT_EQ(outcome(unlinkRelative(fs, held.root, "dir/new", true)), "errno:ENOTEMPTY");
  EXPECT_EQ(outcome(unlinkRelative(fs, held.root, "dir/new/file", false)), "ok");
  EXPECT_EQ(outcome(unlinkRelative(fs, held.root, "dir/new", true)), "ok");
  EXPECT_FALSE(tree.exists("dir/new"));
  EXPECT_EQ(openDescriptorCount(), before);
}

// A refused rename leaves both files with their contents. After the successful one the source is
// gone, which is why the following attempt reports ENOENT.
TEST_F(RelativeAccessTest, ExclusiveRenameNeverReplaces) {
  auto held = holdRoot(fs, tree.path());
  EXPECT_EQ(outcome(renameExclusive(fs, held.root, "a.txt", "dir/sub/f.txt")), "errno:EEXIST");
  EXPECT_EQ(tree.read("a.txt"), "a");
  EXPECT_EQ(tree.read("dir/sub/f.txt"), "f");
  EXPECT_EQ(outcome(renameExclusive(fs, held.root, "a.txt", "dir/sub/moved.txt")), "ok");
  EXPECT_EQ(tree.read("dir/sub/moved.txt"), "a");
  EXPECT_FALSE(tree.exists("a.txt"));
  EXPECT_EQ(outcome(renameExclusive(fs, held.root, "a.txt", "b.txt")), "errno:ENOENT");
  // The destination gets the same walk as the source: a link on its way is refused before anything
  // moves, and "plain" stays.
  EXPECT_EQ(outcome(renameExclusive(fs, held.root, "plain", "dir-link/x")), "invalidBoundary");
  EXPECT_TRUE(tree.exists("plain"));
}

// Unlike the exclusive rename, a swap needs both names to exist. The failed swap with "missing"
// leaves "a.txt" holding "f", its contents after the first swap.
TEST_F(RelativeAccessTest, SwapExchangesTwoExistingEntries) {
  auto held = holdRoot(fs, tree.path());
  EXPECT_EQ(outcome(renameSwap(fs, held.root, "a.txt", "dir/sub/f.txt")), "ok");
  EXPECT_EQ(tree.read("a.txt"), "f");
  EXPECT_EQ(tree.read("dir/sub/f.txt"), "a");
  EXPECT_EQ(outcome(renameSwap(fs, held.root, "a.txt", "missing")), "errno:ENOENT");
  EXPECT_EQ(tree.read("a.txt"), "f");
}

TEST_F(RelativeAccessTest, SyncReachesTheLeafsFolder) {
  FaultFileSystem faults(posixFileSystem());
  auto held = holdRoot(faults, tree.path());
  ASSERT_EQ(outcome(syncRelativeParent(faults, held.root, "dir/sub/f.txt")), "ok");
  // A single recorded effect shows that the walk to "dir/sub" is not itself counted and that no
  // other folder is synced.
  ASSERT_EQ(faults.effects().size(), 1u);
  EXPECT_EQ(faults.effects()[0].op, FsOp::fsync);
  char canonical[PATH_MAX];
  ASSERT_NE(::realpath(tree.at("dir/sub").c_str(), canonical), nullptr);
  EXPECT_EQ(faults.effects()[0].path, canonical);
}

TEST_F(RelativeAccessTest, SystemFailuresCarryTheirErrno) {
  FaultFileSystem faults(posixFileSystem());
  auto held = holdRoot(faults, tree.path());
  // The rule is set after holdRoot, so it hits the walk's own duplicate of the root descriptor and
  // not the setup.
  faults.failOperation(FsOp::duplicate, EMFILE);
  EXPECT_EQ(outcome(statRelative(faults, held.root, "a.txt")), "errno:EMFILE");
  // 4242 has no errno name, so it arrives as EIO, matching the conversion tested with
  // posixFailure.
  faults.failOperation(FsOp::mkdirAt, 4242);
  EXPECT_EQ(outcome(mkdirRelative(faults, held.root, "x", 0700)), "errno:EIO") << "an unnamed errno";
  faults.failOperation(FsOp::openAt, EACCES, 1, "/dir");
  EXPECT_EQ(outcome(statRelative(faults, held.root, "dir/sub/f.txt")), "invalidBoundary")
      << "a folder on the way that cannot be opened is unsafe, not absent";
  faults.failOperation(FsOp::fstat, EIO, 2);
  // The injected EIO is not passed on as an errno here: a folder whose status cannot be read is
  // treated as unsafe.
  EXPECT_EQ(outcome(statRelative(faults, held.root, "dir/sub")), "invalidBoundary");
}

// Another process replaces a folder on the way while the walk runs: the operation fails or stays
// in the folder it holds, and never reaches outside the root.
TEST_F(RelativeAccessTest, AFolderSwappedDuringTheWalkCannotRedirectIt) {
  WorkspaceTempTree outside;
  // The outside tree has its own "sub", so a walk that followed the planted link would find
  // "dir/sub" and create "new" there. Without it the test could pass for the wrong reason.
  outside.folder("sub");
  FaultFileSystem faults(posixFileSystem());
  auto held = holdRoot(faults, tree.path());

  // The swap happens just before the folder is opened, so the walk meets a link where "dir" used
  // to be and stops.
  faults.beforeOperation(FsOp::openAt, [&] {
    tree.rename("dir", "dir-old");
    tree.link(outside.path(), "dir");
  });
  EXPECT_EQ(outcome(mkdirRelative(faults, held.root, "dir/sub/new", 0700)), "invalidBoundary");
  EXPECT_FALSE(outside.exists("sub/new"));

  ::unlink(tree.at("dir").c_str());
  tree.rename("dir-old", "dir");
  // The earlier hook must be gone before the second half, or it would swap the folder ahead of the
  // open again.
  faults.clearRules();
  // Once "dir" is open, renaming it away and planting a link leaves the walk in the held folder.
  faults.afterOperation(FsOp::openAt, [&] {
    tree.rename("dir", "dir-old");
    tree.link(outside.path(), "dir");
  });
  EXPECT_EQ(outcome(mkdirRelative(faults, held.root, "dir/sub/new", 0700)), "ok");
  EXPECT_TRUE(tree.exists("dir-old/sub/new"));
  EXPECT_FALSE(outside.exists("sub/new"));
}

// Nothing is replaced here; only the mode changes. For a private root that is enough, because each
// call verifies the root before using it.
TEST_F(RelativeAccessTest, RootReplacedBetweenCallsIsRefusedBeforeTheWalk) {
  auto held = holdRoot(fs, tree.path(), true);
  ::chmod(tree.path().c_str(), 0755);
  EXPECT_EQ(outcome(statRelative(fs, held.root, "a.txt")), "invalidBoundary");
  EXPECT_EQ(outcome(renameExclusive(fs, held.root, "a.txt", "b.txt")), "invalidBoundary");
  EXPECT_TRUE(tree.exists("a.txt"));
}

}  // namespace
}  // namespace zorvat::workspace
