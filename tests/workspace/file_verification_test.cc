/*
 * Checks how a workspace file is opened, hashed and compared with a manifest entry, how a backup
 * is proven again through its descriptor and its path, and how a staged file is copied to a
 * temporary file beside its destination. The tests build real trees on disk, hold their roots with
 * holdRoot and call the functions under test with those roots. A FaultFileSystem sits in between,
 * and its rules fail one call or change the tree just before it. Such rules are armed after the
 * roots are held, so that their call numbers count from the function under test. Results are
 * compared as the short strings of outcome, which name the exact refusal and not just that there
 * was one.
 */
#include "workspace/file_verification.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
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
using testsupport::fileEntry;
using testsupport::FsOp;
using testsupport::holdRoot;
using testsupport::openDescriptorCount;
using testsupport::outcome;
using testsupport::WorkspaceTempTree;

constexpr std::string_view kEmptyDigest = "665b9b46b49bbf8a926dd2b17751fa203125e3efaf20830f005b29e5cc268ee5";
constexpr std::string_view kAbcDigest = "40eb29fe4dafad4ea73cb8aebd0e3068407b0faeabd04394dccde1e4f5cf329c";

class FileVerificationTest : public ::testing::Test {
 protected:
  // Both trees get a folder d, so one relative path such as d/f works on the stage and in the work
  // root alike.
  void SetUp() override {
    tree.folder("work");
    tree.folder("work/d");
    tree.folder("stage");
    tree.folder("stage/d");
  }
  std::string workPath(const std::string& relative) const { return tree.at("work/" + relative); }

  WorkspaceTempTree tree;
  FaultFileSystem fs{posixFileSystem()};
};

// --- inspectFile and verifyFile ---

TEST_F(FileVerificationTest, InspectGivesTheContentDigestAndTheRelativePath) {
  tree.file("work/empty", "");
  // The same three bytes are stored with and without the owner's execute bit, so the two entries
  // may differ in owner_executable but not in digest or size.
  tree.file("work/d/abc", "abc", 0755);
  tree.file("work/d/plain", "abc", 0644);
  auto work = holdRoot(fs, tree.at("work"));
  auto empty = inspectFile(fs, "empty", work.root);
  ASSERT_EQ(outcome(empty), "ok");
  EXPECT_EQ(*empty, (DoATaskWorkspaceNativeManifestEntry{"empty", "file", std::string(kEmptyDigest), 0, false}));
  const DoATaskWorkspaceNativeManifestEntry abc{"d/abc", "file", std::string(kAbcDigest), 3, true};
  EXPECT_EQ(*inspectFile(fs, "d/abc", work.root), abc);
  // The entry must equal the one for the relative path: an absolute argument is reduced to d/abc
  // before it is reported.
  EXPECT_EQ(*inspectFile(fs, work.root.path + "/d/abc", work.root), abc) << "absolute under the root";
  EXPECT_FALSE(inspectFile(fs, "d/plain", work.root)->owner_executable);
  // Other tests build their expected digests with ContentDigest::of, so it is tied here to the
  // same literal that inspectFile had to produce.
  EXPECT_EQ(ContentDigest::of("abc"), kAbcDigest);
}

TEST_F(FileVerificationTest, InspectRefusesWhatIsNotASingleLinkRegularFile) {
  tree.file("work/one", "1");
  tree.hardLink("work/one", "work/two");
  tree.link("one", "work/link");
  tree.link("d", "work/dlink");
  tree.file("work/d/f", "f");
  ::mkfifo(workPath("fifo").c_str(), 0600);
  auto work = holdRoot(fs, tree.at("work"));
  // Counted after holdRoot, because the held root keeps descriptors of its own; a refusal that
  // leaks one shows up as a difference at the end.
  const std::size_t before = openDescriptorCount();
  struct Case {
    std::string path;
    std::string outcome;
  };
  // A link as the last component fails in the open itself with ELOOP, while a link in the middle
  // of the path, as in dlink/f, is a boundary refusal. "one" is refused for its second name "two",
  // though its content is fine. The fifo row also guards against hanging: a plain blocking open of
  // a fifo for reading waits until a writer appears.
  for (const Case& c : std::vector<Case>{{"one", "invalidBoundary"},
                                         {"link", "errno:ELOOP"},
                                         {"dlink/f", "invalidBoundary"},
                                         {"missing", "errno:ENOENT"},
                                         {"d", "invalidBoundary"},
                                         {"fifo", "invalidBoundary"},
                                         {"../x", "protocol:path"}}) {
    EXPECT_EQ(outcome(inspectFile(fs, c.path, work.root)), c.outcome) << c.path;
  }
  EXPECT_EQ(fs.countOf(FsOp::read), 0u) << "refused before any byte is read";
  EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(FileVerificationTest, InspectRefusesAFileOfAnotherDevice) {
  WorkspaceTempTree other;
  if (!other.mountOtherDevice("m")) GTEST_SKIP() << "cannot mount here";
  other.file("m/f", "x");
  // A bind mount of a file needs an existing file as its target. Afterwards work/f still lies
  // inside the root by name, but its device number is that of the other mount, and that alone must
  // refuse it.
  tree.file("work/f", "");
  if (::mount(other.at("m/f").c_str(), workPath("f").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "cannot bind-mount here";
  }
  auto work = holdRoot(fs, tree.at("work"));
  EXPECT_EQ(outcome(inspectFile(fs, "f", work.root)), "invalidBoundary");
  ::umount2(workPath("f").c_str(), MNT_DETACH);
}

// Another process changes the file while it is hashed: the two looks disagree.
TEST_F(FileVerificationTest, AFileChangedWhileReadIsRefused) {
  // Ten bytes more than a chunk force at least two reads. The change is made before the second
  // one, when the first chunk has already been hashed.
  const std::string big(kFileReadChunkBytes + 10, 'x');
  struct Case {
    std::string name;
    std::function<void()> change;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"appended", [&] { tree.append("work/f", "more"); }, "sourceChanged"},
      {"truncated", [&] { ::truncate(workPath("f").c_str(), 5); }, "sourceChanged"},
      {"hard-linked", [&] { tree.hardLink("work/f", "work/f2"); }, "sourceChanged"},
      {"rewritten in place",
       [&] {
         // This byte lies in the chunk that was already read, so the hash and the length come out
         // as if nothing had happened. Only the file's times, compared between the two looks, can
         // reveal the write.
         const int fd = ::open(workPath("f").c_str(), O_WRONLY);
         (void)!::pwrite(fd, "y", 1, 0);
         ::close(fd);
       },
       "sourceChanged"},
      // The descriptor keeps reading the object that was opened; moving that object away touches
      // its status-change time, so the read is refused rather than taken for the new file.
      {"name moved to another file",
       [&] {
         tree.rename("work/f", "work/old");
         tree.file("work/f", "other");
       },
       "sourceChanged"},
      {"name replaced by a link",
       [&] {
         tree.rename("work/f", "work/old");
         tree.link("old", "work/f");
       },
       "sourceChanged"},
  };
  // The cases share one tree, so both names are dropped first. Otherwise a leftover f2 or a link
  // at f could make the next case fail for the previous case's reason.
  for (const Case& c : cases) {
    ::unlink(workPath("f").c_str());
    ::unlink(workPath("f2").c_str());
    tree.file("work/f", big);
    auto work = holdRoot(fs, tree.at("work"));
    fs.clearRules();
    // clearRules has removed the previous case's hook, and the root is already held, so read 2 is
    // the second chunk of this inspection.
    fs.beforeOperation(FsOp::read, c.change, 2);
    auto inspected = inspectFile(fs, "f", work.root);
    EXPECT_EQ(outcome(inspected), c.outcome) << c.name;
    if (inspected) {
      EXPECT_EQ(inspected->sha256, ContentDigest::of(big)) << c.name;
    }
  }
}

TEST_F(FileVerificationTest, ALinkPlantedBeforeTheOpenIsNotFollowed) {
  tree.file("work/d/f", "f");
  tree.file("secret", "s");
  auto work = holdRoot(fs, tree.at("work"));
  // The first open goes to the folder d and the second to f, so the swap happens after the parent
  // was reached and just before the file is opened. A check made earlier by name could not notice
  // it; the open itself must refuse to follow.
  fs.beforeOperation(
      FsOp::openAt,
      [&] {
        ::unlink(workPath("d/f").c_str());
        // The target is outside the work root, so following the link would hash a file that is not
        // part of the workspace.
        tree.link(tree.at("secret"), "work/d/f");
      },
      2);
  EXPECT_EQ(outcome(inspectFile(fs, "d/f", work.root)), "errno:ELOOP");
}

TEST_F(FileVerificationTest, ReadErrorsAreTheirErrno) {
  tree.file("work/f", "abc");
  auto work = holdRoot(fs, tree.at("work"));
  // A failed read is reported with its own errno, since no digest exists to judge.
  fs.failOperation(FsOp::read, EIO);
  EXPECT_EQ(outcome(inspectFile(fs, "f", work.root)), "errno:EIO");
  fs.clearRules();
  fs.failOperation(FsOp::fstat, EIO, 3);  // root, then first look, then second look
  // When the second look fails, the bytes were read but nothing shows that the file stayed the
  // same meanwhile. That counts as a changed source and not as EIO.
  EXPECT_EQ(outcome(inspectFile(fs, "f", work.root)), "sourceChanged");
}

TEST_F(FileVerificationTest, VerifyComparesDigestSizeAndExecutableFlag) {
  tree.file("work/f", "abc", 0644);
  auto work = holdRoot(fs, tree.at("work"));
  DoATaskWorkspaceNativeManifestEntry expected = fileEntry("f", "abc");
  EXPECT_EQ(outcome(verifyFile(fs, "f", work.root, expected)), "ok");
  DoATaskWorkspaceNativeManifestEntry otherPath = expected;
  otherPath.portable_path = "elsewhere";
  otherPath.kind = "directory";
  EXPECT_EQ(outcome(verifyFile(fs, "f", work.root, otherPath)), "ok") << "path and kind are not compared";
  DoATaskWorkspaceNativeManifestEntry executable = expected;
  // The file was made with 0644, so content and size still agree and the flag alone decides.
  executable.owner_executable = true;
  EXPECT_EQ(outcome(verifyFile(fs, "f", work.root, executable)), "sourceChanged");
  // "abd" has the same length as "abc", so only the digest can tell them apart.
  EXPECT_EQ(outcome(verifyFile(fs, "f", work.root, fileEntry("f", "abd"))), "sourceChanged");
  DoATaskWorkspaceNativeManifestEntry noDigest = expected;
  // An entry without a digest must not act as a wildcard that accepts any content.
  noDigest.sha256.reset();
  EXPECT_EQ(outcome(verifyFile(fs, "f", work.root, noDigest)), "sourceChanged");
  DoATaskWorkspaceNativeManifestEntry longer = expected;
  // The digest still matches here; the size is compared on its own account.
  longer.byte_size = 4;
  EXPECT_EQ(outcome(verifyFile(fs, "f", work.root, longer)), "sourceChanged");
}

// --- Backup proofs ---

TEST_F(FileVerificationTest, OpenVerifiedFileIsProvenAgainThroughItsDescriptor) {
  tree.file("work/d/f", "baseline", 0644);
  auto work = holdRoot(fs, tree.at("work"));
  const DoATaskWorkspaceNativeManifestEntry expected = fileEntry("d/f", "baseline");
  // The result keeps the descriptor open together with the identity taken from it, so later checks
  // can go back to this very object even if its name has moved.
  auto verified = openVerifiedRegularFile(fs, "d/f", work.root, expected);
  ASSERT_EQ(outcome(verified), "ok");
  EXPECT_TRUE(verified->identity.matches(tree.status("work/d/f")));
  // The descriptor was left at the end; the check reads again from the start.
  auto look = verifyCleanupBackupDescriptor(fs, verified->descriptor.get(), work.root, expected, verified->identity);
  ASSERT_EQ(outcome(look), "ok");
  // The check returns the status it saw, which lets a caller compare the object without another
  // look.
  EXPECT_EQ(look->st_ino, tree.status("work/d/f").st_ino);
  EXPECT_EQ(outcome(verifyRegularBackupLocator(fs, "d/f", work.root, verified->identity)), "ok");
  EXPECT_EQ(outcome(verifyRegularBackupLocator(fs, work.root.path + "/d/f", work.root, verified->identity)), "ok");

  // Wrong content is applyFailed here, while verifyFile calls the same mismatch sourceChanged;
  // callers can tell a broken backup from a changed source.
  EXPECT_EQ(outcome(openVerifiedRegularFile(fs, "d/f", work.root, fileEntry("d/f", "other"))), "applyFailed");
  EXPECT_EQ(outcome(openVerifiedRegularFile(fs, "d", work.root, expected)), "invalidBoundary");
  // With two links no backup identity can be formed, so the refusal is the journal's own error and
  // not the invalidBoundary that inspectFile gives for a hard link.
  tree.hardLink("work/d/f", "work/d/g");
  EXPECT_EQ(outcome(openVerifiedRegularFile(fs, "d/f", work.root, expected)), "journal:invalid");
}

TEST_F(FileVerificationTest, AFileOfAnotherUserHasNoIdentity) {
  tree.file("work/f", "x");
  // Giving a file away needs privilege, hence the skip. Content and mode still fit the entry, so
  // the refusal rests on the owner alone.
  if (::chown(workPath("f").c_str(), 4242, 4242) != 0) GTEST_SKIP() << "cannot chown here";
  auto work = holdRoot(fs, tree.at("work"));
  EXPECT_EQ(outcome(openVerifiedRegularFile(fs, "f", work.root, fileEntry("f", "x"))), "journal:invalid");
}

TEST_F(FileVerificationTest, TheRecordedObjectChangedIsNoLongerTheBackup) {
  const DoATaskWorkspaceNativeManifestEntry expected = fileEntry("f", "baseline");
  struct Case {
    std::string name;
    std::function<void()> change;
  };
  // Each change is made after the object was proven and while its descriptor is still open, so
  // both the descriptor check and the path check have to notice it.
  const std::vector<Case> cases = {
      {"content rewritten",
       [&] {
         // Writing B over b keeps the size at eight bytes. The descriptor check can see it in the
         // digest, but the locator check is given no entry and has to see it in the recorded
         // identity, which includes the modification time.
         const int fd = ::open(workPath("f").c_str(), O_WRONLY);
         (void)!::pwrite(fd, "B", 1, 0);
         ::close(fd);
       }},
      {"mode changed", [&] { ::chmod(workPath("f").c_str(), 0640); }},
      {"hard-linked", [&] { tree.hardLink("work/f", "work/f2"); }},
      {"appended", [&] { tree.append("work/f", "x"); }},
  };
  for (const Case& c : cases) {
    // The content is written anew and a fresh identity is taken in each round, so a case does not
    // inherit the change before it.
    tree.file("work/f", "baseline");
    ::unlink(workPath("f2").c_str());
    auto work = holdRoot(fs, tree.at("work"));
    auto verified = openVerifiedRegularFile(fs, "f", work.root, expected);
    ASSERT_EQ(outcome(verified), "ok") << c.name;
    c.change();
    EXPECT_EQ(
        outcome(verifyCleanupBackupDescriptor(fs, verified->descriptor.get(), work.root, expected, verified->identity)),
        "applyFailed")
        << c.name;
    EXPECT_EQ(outcome(verifyRegularBackupLocator(fs, "f", work.root, verified->identity)), "applyFailed") << c.name;
  }
}

TEST_F(FileVerificationTest, TheLocatorMustStillLeadToTheRecordedObject) {
  tree.file("work/d/f", "baseline");
  auto work = holdRoot(fs, tree.at("work"));
  auto verified = openVerifiedRegularFile(fs, "d/f", work.root, fileEntry("d/f", "baseline"));
  ASSERT_TRUE(verified);
  // The object is intact under another name, but nothing is left at d/f. A missing last component
  // means that the backup is not where it was recorded, while a missing parent such as "gone"
  // passes on its ENOENT.
  tree.rename("work/d/f", "work/d/moved");
  EXPECT_EQ(outcome(verifyRegularBackupLocator(fs, "d/f", work.root, verified->identity)), "applyFailed");
  // The link leads to the right object and is still refused: the path must name the object itself.
  tree.link("moved", "work/d/f");
  EXPECT_EQ(outcome(verifyRegularBackupLocator(fs, "d/f", work.root, verified->identity)), "applyFailed");
  // The rename touched the status-change time, so this success also shows that the identity does
  // not depend on it.
  EXPECT_EQ(outcome(verifyRegularBackupLocator(fs, "d/moved", work.root, verified->identity)), "ok");
  EXPECT_EQ(outcome(verifyRegularBackupLocator(fs, "gone/f", work.root, verified->identity)), "errno:ENOENT")
      << "errors of the walk pass through";
}

// --- copyStagedFile ---

class StagedCopyTest : public FileVerificationTest {
 protected:
  // Copies stage/<path> into work/<folder> with a recorder that keeps what it was given.
  WorkspaceResult<DoATaskWorkspaceStagedCopy> copy(const std::string& path,
                                                   const DoATaskWorkspaceNativeManifestEntry& expected,
                                                   const std::string& folder = "d") {
    // Both roots are held only for the length of one call, so descriptor counts taken around copy
    // must come out equal.
    auto stage = holdRoot(fs, tree.at("stage"), true);
    auto work = holdRoot(fs, tree.at("work"));
    workRootPath = work.root.path;
    // An empty folder means the work root itself; joining it blindly would leave a trailing slash
    // in the parent path.
    const std::string parent = folder.empty() ? work.root.path : work.root.path + "/" + folder;
    return copyStagedFile(fs, stage.root.path + "/" + path, stage.root, work.root, parent, expected, kToken,
                          [&](const DoATaskWorkspaceApplyJournalOperation& operation) -> WorkspaceResult<void> {
                            // The order matters: the operation is stored first, then onRecord may
                            // arm faults for the steps still to come, and only then is the disk
                            // checked for the temporary file. A refusal comes last, so a refused
                            // operation is still seen in recorded.
                            recorded.push_back(operation);
                            if (onRecord) onRecord();
                            temporaryExistedWhenRecorded = tree.exists("work/" + folder + "/." + kToken);
                            if (refuseRecord) return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
                            return {};
                          });
  }
  bool temporaryExists() const { return tree.exists("work/d/." + std::string(kToken)); }

  // The file on disk gets a leading dot, which turns this token into a name with the reserved
  // prefix of the engine's own files.
  static constexpr const char* kToken = "zorvat-do-a-task-attempt-0-new-1";
  std::vector<DoATaskWorkspaceApplyJournalOperation> recorded;
  bool temporaryExistedWhenRecorded = false;
  bool refuseRecord = false;
  std::function<void()> onRecord;  // runs once the staged file was checked, before anything is created
  std::string workRootPath;
};

TEST_F(StagedCopyTest, WritesFlushesAndProvesTheTemporaryFile) {
  // Two full chunks and seven bytes make the copy loop run several times and end on a short piece.
  const std::string content(kFileReadChunkBytes * 2 + 7, 'c');
  tree.file("stage/d/f", content, 0700);
  const DoATaskWorkspaceNativeManifestEntry expected = fileEntry("d/f", content, true);
  const mode_t previousMask = ::umask(0177);  // would leave 0600 of a 0700 creation
  auto copied = copy("d/f", expected);
  ::umask(previousMask);
  ASSERT_EQ(outcome(copied), "ok");
  EXPECT_EQ(copied->temporaryPath, workRootPath + "/d/." + kToken);
  EXPECT_EQ(tree.read("work/d/." + std::string(kToken)), content);
  const struct stat written = tree.status("work/d/." + std::string(kToken));
  // The mask cuts a creation with 0700 down to 0600 (0700 & ~0177), so the execute bit can only
  // come from the later fchmod.
  EXPECT_EQ(written.st_mode & 07777, 0700u);
  EXPECT_TRUE(copied->identity.matches(written));

  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].kind, "temporary");
  EXPECT_EQ(recorded[0].portable_path, "d/." + std::string(kToken));
  EXPECT_EQ(recorded[0].after, expected);
  // Nothing exists yet at this point, so the record can carry neither the installed mark nor an
  // identity.
  EXPECT_FALSE(recorded[0].temporary_installed);
  EXPECT_FALSE(recorded[0].temporary_identity.has_value());
  EXPECT_FALSE(temporaryExistedWhenRecorded) << "journalled before anything is created";

  // Content first, then the final mode, then the flush.
  const std::size_t create = fs.firstEffect(FsOp::openAt, kToken);
  const std::size_t write = fs.firstEffect(FsOp::write, kToken);
  const std::size_t chmod = fs.firstEffect(FsOp::fchmod, kToken);
  const std::size_t sync = fs.firstEffect(FsOp::fsync, kToken);
  // Checked first, because a flush that was not found would give npos, and the last comparison
  // could then pass by accident.
  ASSERT_NE(sync, FaultFileSystem::npos);
  EXPECT_LT(create, write);
  EXPECT_LT(write, chmod);
  EXPECT_LT(chmod, sync);
  EXPECT_EQ(fs.effects()[create].mode, 0700u);
}

TEST_F(StagedCopyTest, CopiesAnEmptyFileNextToARootLevelDestination) {
  tree.file("stage/e", "");
  auto copied = copy("e", fileEntry("e", ""), "");
  ASSERT_EQ(outcome(copied), "ok");
  EXPECT_EQ(copied->temporaryPath, workRootPath + "/." + kToken);
  EXPECT_EQ(tree.status("work/." + std::string(kToken)).st_size, 0);
  // The entry is not executable, so the file gets 0600, where the executable one above got 0700.
  EXPECT_EQ(tree.status("work/." + std::string(kToken)).st_mode & 07777, 0600u);
}

TEST_F(StagedCopyTest, RefusalsBeforeTheJournalCreateNothing) {
  tree.file("stage/d/f", "staged");
  // The name is taken before the copy starts. It must be refused before the journal hears of it,
  // since a recorded temporary could later be taken for the engine's own and the planted file
  // removed.
  tree.file("work/d/." + std::string(kToken), "planted");
  EXPECT_EQ(outcome(copy("d/f", fileEntry("d/f", "staged"))), "sourceChanged") << "name already taken";
  EXPECT_EQ(tree.read("work/d/." + std::string(kToken)), "planted");
  EXPECT_TRUE(recorded.empty());
  ::unlink(workPath("d/." + std::string(kToken)).c_str());

  EXPECT_EQ(outcome(copy("d/f", fileEntry("d/f", "reviewed"))), "sourceChanged") << "stage differs from the entry";
  EXPECT_TRUE(recorded.empty());

  // This time the checks pass and the journal refuses. Its error comes back unchanged, and the
  // file must not be created, because no record would cover it.
  refuseRecord = true;
  EXPECT_EQ(outcome(copy("d/f", fileEntry("d/f", "staged"))), "recoveryRequired");
  EXPECT_EQ(recorded.size(), 1u);
  EXPECT_FALSE(temporaryExists());
  // The tree helper's own writes do not go through fs, so the log holds only what the three copies
  // did.
  EXPECT_TRUE(fs.effects().empty()) << "nothing was changed on disk";
}

// Failures once the temporary file exists remove it and leave the journalled operation.
TEST_F(StagedCopyTest, FailuresAfterCreationLeaveNothingBehind) {
  // One byte more than a chunk gives a second write. The disk-full case fails there, leaving a
  // partly written file to be removed.
  const std::string content(kFileReadChunkBytes + 1, 's');
  tree.file("stage/d/f", content);
  const DoATaskWorkspaceNativeManifestEntry expected = fileEntry("d/f", content);
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"disk full", [&] { fs.failOperation(FsOp::write, ENOSPC, 2); }, "errno:ENOSPC"},
      {"flush fails", [&] { fs.failOperation(FsOp::fsync, EIO); }, "errno:EIO"},
      {"mode fails", [&] { fs.failOperation(FsOp::fchmod, EPERM); }, "errno:EPERM"},
      {"staged read fails", [&] { fs.failOperation(FsOp::read, EIO, 1, "stage/d/f"); }, "errno:EIO"},
      {"staged file edited after its check",
       [&] {
         // The replacement has the same length, so only the digest of the bytes actually copied
         // can show that they are not the ones checked before.
         fs.beforeOperation(
             FsOp::read, [&] { tree.file("stage/d/f", std::string(content.size(), 't')); }, 1);
       },
       "stageChanged"},
      {"staged file grown after its check",
       [&] {
         // The four extra bytes arrive after the first chunk was read, so the copy is already
         // under way when the stage grows.
         fs.beforeOperation(
             FsOp::write, [&] { tree.append("stage/d/f", "more"); }, 1);
       },
       "stageChanged"},
      {"temporary hard-linked by another process",
       [&] { fs.beforeOperation(FsOp::fsync, [&] { tree.hardLink("work/d/." + std::string(kToken), "work/x"); }); },
       "applyFailed"},
  };
  for (const Case& c : cases) {
    recorded.clear();
    fs.clearRules();
    ::unlink(workPath("x").c_str());
    // Restores the stage, which some cases edit; otherwise the next copy would be refused by the
    // first check and nothing would be recorded.
    tree.file("stage/d/f", content);
    // The staged file's own check reads it first; rules aimed at the copy start after it.
    onRecord = c.arrange;
    // Stage, work root, staged file and temporary file are all opened inside copy, and each
    // failure path has to close them again.
    const std::size_t before = openDescriptorCount();
    EXPECT_EQ(outcome(copy("d/f", expected)), c.outcome) << c.name;
    EXPECT_EQ(recorded.size(), 1u) << c.name;
    EXPECT_FALSE(temporaryExists()) << c.name;
    EXPECT_EQ(openDescriptorCount(), before) << c.name;
  }
}

TEST_F(StagedCopyTest, TemporaryNameMustBePortable) {
  tree.file("stage/d/f", "s");
  auto stage = holdRoot(fs, tree.at("stage"), true);
  auto work = holdRoot(fs, tree.at("work"));
  auto noRecord = [](const DoATaskWorkspaceApplyJournalOperation&) -> WorkspaceResult<void> { return {}; };
  // The colon makes the token unusable as a portable name, although the local file system would
  // accept it.
  EXPECT_EQ(outcome(copyStagedFile(fs, "d/f", stage.root, work.root, work.root.path + "/d", fileEntry("d/f", "s"),
                                   "bad:name", noRecord)),
            "protocol:path");
  // Here the token is fine, but the parent lies outside the work root, so no relative path can be
  // formed for the journal.
  EXPECT_EQ(
      outcome(copyStagedFile(fs, "d/f", stage.root, work.root, "/elsewhere", fileEntry("d/f", "s"), "t", noRecord)),
      "protocol:path");
}

// --- The size limit, on sparse files ---

TEST(FileSizeLimitSlowTest, SizeLimitIsInclusive) {
  // Uses the memory-backed folder when it is writable, and the default place otherwise.
  WorkspaceTempTree tree(0700, ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr);
  FileSystem& fs = posixFileSystem();
  tree.folder("work");
  auto workPath = [&](const std::string& relative) { return tree.at("work/" + relative); };
  tree.file("work/limit", "");
  tree.file("work/over", "");
  // Extending with truncate leaves holes, so the files have the full size without taking up the
  // space. The one at the limit is still read to its end, which makes this test slow.
  ASSERT_EQ(::truncate(workPath("limit").c_str(), kMaxFileBytes), 0);
  ASSERT_EQ(::truncate(workPath("over").c_str(), kMaxFileBytes + 1), 0);
  auto work = holdRoot(fs, tree.at("work"));
  auto limit = inspectFile(fs, "limit", work.root);
  ASSERT_EQ(outcome(limit), "ok");
  EXPECT_EQ(limit->byte_size, kMaxFileBytes);
  EXPECT_EQ(outcome(inspectFile(fs, "over", work.root)), "invalidBoundary");

  // inspectFile gives no entry for the larger file, so this one is built by hand with the digest
  // borrowed from "limit"; the size and the identity are those of the real file.
  DoATaskWorkspaceNativeManifestEntry over{"over", "file", limit->sha256, kMaxFileBytes + 1, false};
  const int fd = ::open(workPath("over").c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  ::fstat(fd, &status);
  auto identity = DoATaskWorkspaceApplyRegularBackupIdentity::fromStat(status, {::getuid(), ::getgid()});
  ASSERT_TRUE(identity);
  EXPECT_EQ(outcome(verifyCleanupBackupDescriptor(fs, fd, work.root, over, *identity)), "applyFailed");
  ::close(fd);
}

}  // namespace
}  // namespace zorvat::workspace
