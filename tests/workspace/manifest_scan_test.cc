/*
 * Checks the scan that turns a held root folder into a manifest of its files and folders, mostly
 * on real temporary trees. The tests build a tree, hold its root, scan it and compare either the
 * manifest or a short outcome text such as `invalidBoundary` or `errno:EIO`. A fault-injecting
 * file system makes chosen calls fail or changes the tree at a chosen call, so that races happen
 * at a fixed point. The main tables run with hashing on one thread and on a pool, and both must
 * give the same outcome. Descriptor counts taken after the root is held and again after the scan
 * show that nothing stays open.
 */
#include "workspace/manifest_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/linux/posix_file_system.h"
#include "platform/linux/thread_worker_pool.h"
#include "support/fault_file_system.h"
#include "support/workspace_temp_tree.h"
#include "workspace/file_verification.h"

namespace zorvat::workspace {
namespace {

using namespace DoATaskWorkspaceApplyBroker;
using testsupport::FaultFileSystem;
using testsupport::FaultStop;
using testsupport::fileEntry;
using testsupport::FsCallMatch;
using testsupport::FsOp;
using testsupport::holdRoot;
using testsupport::openDescriptorCount;
using testsupport::outcome;
using testsupport::WorkspaceTempTree;

// The entry expected for a folder: no hash, size 0 and the executable flag set. The tests expect
// the same entry for a 0755 and a 0500 folder, so a folder's mode does not show in it.
DoATaskWorkspaceNativeManifestEntry folderEntry(const std::string& path) {
  return DoATaskWorkspaceNativeManifestEntry{path, "directory", std::nullopt, 0, true};
}

// Holds one tree, one file system wrapper and one pool for each test. Tests that need separate
// faults or a fresh scene make their own wrapper or tree.
class ManifestScanTest : public ::testing::Test {
 protected:
  // Holds the root anew for each call and scans without hash workers, which makes this the
  // one-thread answer that pooled scans are compared with.
  WorkspaceResult<ManifestMap> scanTree(bool privateMode = false, const IgnoreSet& ignoring = {}) {
    auto held = holdRoot(fs, tree.path(), privateMode);
    return scan(fs, held.root, ignoring);
  }

  // Another process puts a new, empty folder where the folder at `path` was.
  void swapFolder(const std::string& path) {
    // The old folder is kept under another name, not deleted. While it exists, the new folder
    // cannot get its inode number, so the two can be told apart by identity.
    tree.rename(path, path + "-old");
    tree.folder(path);
    swapped.push_back(path);
  }
  // Undoes the swaps so that the next case starts from the full tree. `rmdir` removes the
  // replacement only while it is empty, so a case must not put anything into it. With no swaps
  // recorded this does nothing.
  void restoreFolders() {
    for (const std::string& path : swapped) {
      ASSERT_EQ(::rmdir((tree.path() + "/" + path).c_str()), 0) << path;
      tree.rename(path + "-old", path);
    }
    swapped.clear();
  }

  WorkspaceTempTree tree;
  std::vector<std::string> swapped;
  FaultFileSystem fs{posixFileSystem()};
  // Declared before `hashings`, which keeps a pointer to it, so the pool is destroyed after that
  // list.
  ThreadWorkerPool pool{kMaxHashThreads};
  // Every table runs on one thread and again with the files hashed on the full pool.
  std::vector<HashWorkers> hashings{HashWorkers{}, HashWorkers{&pool, kMaxHashThreads}};
};

// The root itself gets no entry, so a tree with nothing in it gives an empty map and not an error.
TEST_F(ManifestScanTest, AnEmptyRootHasAnEmptyManifest) {
  auto manifest = scanTree(true);
  ASSERT_EQ(outcome(manifest), "ok");
  EXPECT_TRUE(manifest->empty());
}

TEST_F(ManifestScanTest, RecordsFoldersAndFilesByPortablePath) {
  tree.folder("src", 0755);
  tree.folder("src/empty", 0500);
  tree.file("src/run.sh", "#!/bin/sh\n", 0755);
  tree.file("src/notes.md", "notes", 0644);
  // These are the UTF-8 bytes of the single-character form of the accented letter. The form built
  // from a letter and a combining accent is refused in a later table.
  tree.file("caf\xC3\xA9.txt", "x");
  tree.file("B", "b");
  auto manifest = scanTree();
  ASSERT_EQ(outcome(manifest), "ok");
  const ManifestMap expected = {
      {"src", folderEntry("src")},
      {"src/empty", folderEntry("src/empty")},
      {"src/run.sh", fileEntry("src/run.sh", "#!/bin/sh\n", true)},
      {"src/notes.md", fileEntry("src/notes.md", "notes")},
      {"caf\xC3\xA9.txt", fileEntry("caf\xC3\xA9.txt", "x")},
      {"B", fileEntry("B", "b")},
  };
  EXPECT_EQ(*manifest, expected);
  EXPECT_EQ(*scanTree(), *manifest) << "an unchanged tree scans the same";
}

// The order is by byte value, not by locale: `B` (0x42) comes before `a` (0x61), a name before the
// longer names it begins, a space (0x20) before a dot (0x2E), and the accented letter (0xC3) last.
// The walk order that decides which failure is reported rests on this.
TEST_F(ManifestScanTest, ListsNamesInByteOrder) {
  for (const char* name : {"a.txt", "a b", "B", "a", "\xC3\xA9"}) tree.file(name, "");
  auto held = holdRoot(fs, tree.path());
  auto names = directoryNames(fs, held.root.descriptor);
  ASSERT_EQ(outcome(names), "ok");
  EXPECT_EQ(*names, (std::vector<std::string>{"B", "a", "a b", "a.txt", "\xC3\xA9"}));
}

// Each scene is built in a fresh tree; the scan must refuse it whole and close what it opened.
TEST_F(ManifestScanTest, RefusesWhatItDoesNotAccept) {
  struct Case {
    std::string name;
    std::function<void(WorkspaceTempTree&)> build;
    bool privateMode;
    std::string outcome;
  };
  // Two kinds of refusal are told apart: `invalidBoundary` for links, special files, names that
  // clash or are badly encoded and modes too open for a private root, and `protocol:path` for
  // names that the portable path rules reject, such as `CON.txt` or `x.`.
  const std::vector<Case> cases = {
      {"a link to a file inside",
       [](auto& t) {
         t.file("f", "x");
         t.link("f", "l");
       },
       false, "invalidBoundary"},
      {"a link to a folder inside",
       [](auto& t) {
         t.folder("d");
         t.folder("e");
         t.link("../d", "e/l");
       },
       false, "invalidBoundary"},
      {"a dangling link", [](auto& t) { t.link("nowhere", "l"); }, false, "invalidBoundary"},
      {"a second hard link",
       [](auto& t) {
         t.file("f", "x");
         t.hardLink("f", "g");
       },
       false, "invalidBoundary"},
      {"a FIFO", [](auto& t) { ::mkfifo(t.at("p").c_str(), 0600); }, false, "invalidBoundary"},
      {"names differing only in case",
       [](auto& t) {
         t.file("Readme", "1");
         t.file("README", "2");
       },
       false, "invalidBoundary"},
      {"paths differing only in case",
       [](auto& t) {
         // The folders are empty, so the clash must be found from the folder paths themselves and
         // not from files in them.
         t.folder("Docs");
         t.folder("docs");
       },
       false, "invalidBoundary"},
      {"a name that is not UTF-8", [](auto& t) { t.file("bad\xFF", "x"); }, false, "invalidBoundary"},
      {"a decomposed folder name", [](auto& t) { t.folder("cafe\xCC\x81"); }, false, "invalidBoundary"},
      {"a reserved device name", [](auto& t) { t.file("CON.txt", "x"); }, false, "protocol:path"},
      {"a name ending in a dot",
       [](auto& t) {
         t.folder("d");
         t.file("d/x.", "x");
       },
       false, "protocol:path"},
      {"a file open to the group below a private root", [](auto& t) { t.file("f", "x", 0640); }, true,
       "invalidBoundary"},
      {"a folder open to the group below a private root", [](auto& t) { t.folder("d", 0750); }, true,
       "invalidBoundary"},
      {"a file open to others deep below a private root",
       [](auto& t) {
         // The file is open to others but not to the group (0604), and lies one level down: the
         // mode check must cover both sets of bits and reach below the root's own entries.
         t.folder("d");
         t.file("d/f", "x", 0604);
       },
       true, "invalidBoundary"},
  };
  for (const HashWorkers& hashing : hashings) {
    for (const Case& c : cases) {
      WorkspaceTempTree scene;
      c.build(scene);
      auto held = holdRoot(fs, scene.path(), c.privateMode);
      // Counted after the root is held, so the root's own descriptors are in both numbers and a
      // difference can only come from the scan.
      const std::size_t before = openDescriptorCount();
      EXPECT_EQ(outcome(scan(fs, held.root, {}, hashing)), c.outcome) << c.name << ", threads " << hashing.threads;
      EXPECT_EQ(openDescriptorCount(), before) << c.name << ", threads " << hashing.threads;
    }
  }
}

// The same group bits that are refused below a private root pass here; the two entries are `d` and
// `d/f`.
TEST_F(ManifestScanTest, ModesOpenToOthersAreRecordedBelowAPlainRoot) {
  tree.folder("d", 0750);
  tree.file("d/f", "x", 0640);
  auto manifest = scanTree(false);
  ASSERT_EQ(outcome(manifest), "ok");
  EXPECT_EQ(manifest->size(), 2u);
}

TEST_F(ManifestScanTest, AMountPointInsideIsAnotherDevice) {
  // Mounting needs rights that a test run may lack, so the test is skipped and not failed.
  if (!tree.mountOtherDevice("mnt")) GTEST_SKIP() << "cannot mount here";
  EXPECT_EQ(outcome(scanTree()), "invalidBoundary");
  auto manifest = scanTree(false, {"mnt"});
  ASSERT_EQ(outcome(manifest), "ok") << "an ignored mount point is never looked at";
  EXPECT_TRUE(manifest->empty());
}

// Each ignored item would get the scan refused if it were looked at: a case twin, a link, a FIFO,
// and a folder with an open mode that holds a link and hard-linked files. Ignoring `backup` must
// therefore also keep the walk out of everything below it.
TEST_F(ManifestScanTest, IgnoredPathsAreNeitherExaminedNorWalked) {
  tree.file("Readme", "1");
  tree.file("README", "2");
  tree.link("README", "link");
  ::mkfifo(tree.at("pipe").c_str(), 0600);
  tree.folder("backup", 0777);
  tree.link("/etc", "backup/escape");
  tree.file("backup/f", "x");
  tree.hardLink("backup/f", "backup/g");
  auto manifest = scanTree(true, {"README", "link", "pipe", "backup"});
  ASSERT_EQ(outcome(manifest), "ok");
  EXPECT_EQ(*manifest, (ManifestMap{{"Readme", fileEntry("Readme", "1")}}));
  // With `Readme` ignored, `README` stays as the one name of the pair. The spelling `readme` in
  // the next check matches neither, so both stay and clash.
  EXPECT_EQ(outcome(scanTree(true, {"Readme", "link", "pipe", "backup"})), "ok") << "either twin may be ignored";
  EXPECT_EQ(outcome(scanTree(true, {"readme", "link", "pipe", "backup"})), "invalidBoundary")
      << "the ignore set is case-sensitive";
}

TEST_F(ManifestScanTest, ListingFailureIsItsErrno) {
  tree.folder("d");
  // The first listing is the root's, the second is that of `d`, so the error comes from a folder
  // inside the tree.
  fs.failOperation(FsOp::listDirectory, EACCES, 2);
  EXPECT_EQ(outcome(scanTree()), "errno:EACCES");
}

// Another process changes the tree while it is scanned.
TEST_F(ManifestScanTest, ChangesDuringTheWalkAreRefused) {
  struct Case {
    std::string name;
    std::function<void(FaultFileSystem&, WorkspaceTempTree&)> arrange;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"a file appended to while it is read",
       [](auto& f, auto& t) { f.beforeOperation(FsOp::read, [&t] { t.append("d/f", "more"); }); }, "sourceChanged"},
      {"a file replaced after it was read",
       [](auto& f, auto& t) {
         // The file is one byte longer than a read chunk, so its content takes two reads. Acting
         // after the second one swaps the file once its bytes are in, and the scan must still
         // notice that the path leads to another file.
         f.afterOperation(
             FsOp::read,
             [&t] {
               t.rename("d/f", "f-old");
               t.file("d/f", "other");
             },
             2);
       },
       "sourceChanged"},
      {"a file swapped for a link before it is opened",
       [](auto& f, auto& t) {
         // The second look is the one at `d/f`, after `d`. It still sees a regular file; the link
         // appears between that look and the open, which must fail with ELOOP instead of following
         // it.
         f.afterOperation(
             FsOp::fstatAt,
             [&t] {
               t.rename("d/f", "f-old");
               t.link("../f-old", "d/f");
             },
             2);
       },
       "errno:ELOOP"},
      {"a folder swapped while its contents are walked",
       [](auto& f, auto& t) {
         // The second listing is that of `d`, so the name `f` is already known when the folder is
         // replaced by an empty one.
         f.afterOperation(
             FsOp::listDirectory,
             [&t] {
               t.rename("d", "d-old");
               t.folder("d");
             },
             2);
       },
       "errno:ENOENT"},  // the file is read by its path, which now leads into the new, empty folder
      {"a folder swapped after its contents were walked",
       [](auto& f, auto& t) {
         // By now the file has been read without error, so only the second look at `d` can find
         // that another folder stands in its place.
         f.afterOperation(
             FsOp::read,
             [&t] {
               t.rename("d", "d-old");
               t.folder("d");
             },
             2);
       },
       "sourceChanged"},
      {"the root opened to others during the walk",
       [](auto& f, auto& t) { f.afterOperation(FsOp::listDirectory, [&t] { ::chmod(t.path().c_str(), 0755); }); },
       "invalidBoundary"},
  };
  for (const HashWorkers& hashing : hashings) {
    for (const Case& c : cases) {
      WorkspaceTempTree scene;
      scene.folder("d");
      // One byte more than a chunk, so that reading takes two calls; the cases above that act
      // after the second read depend on this.
      scene.file("d/f", std::string(kFileReadChunkBytes + 1, 'x'));
      FaultFileSystem faults(posixFileSystem());
      auto held = holdRoot(faults, scene.path(), true);
      // The hooks are set after the root is held, so that holding it cannot set them off.
      c.arrange(faults, scene);
      const std::size_t before = openDescriptorCount();
      const auto result = scan(faults, held.root, {}, hashing);
      EXPECT_EQ(outcome(result), c.outcome) << c.name << ", threads " << hashing.threads;
      EXPECT_EQ(openDescriptorCount(), before) << c.name << ", threads " << hashing.threads;
    }
  }
}

// Files hashed on the pool are merged in walk order: the same manifest, and the failure of the
// first file that fails in walk order even when later files were read first.
TEST_F(ManifestScanTest, HashingOnThePoolAnswersAsOneThreadDoes) {
  // The sizes run from 1 byte to 440,001 bytes (11 * 40,000 + 1), so reads spread over threads
  // take unequal time and may end out of walk order.
  for (int folder = 0; folder < 4; ++folder) {
    const std::string name = "d" + std::to_string(folder);
    tree.folder(name);
    for (int file = 0; file < 12; ++file) {
      tree.file(name + "/f" + std::to_string(file), std::string(static_cast<std::size_t>(file) * 40'000 + 1, 'a'));
    }
    tree.folder(name + "/g");  // walked after the folder's files: looked at again once they are read
  }
  const auto alone = scanTree();
  ASSERT_EQ(outcome(alone), "ok");
  auto held = holdRoot(fs, tree.path(), false);
  const auto pooled = scan(fs, held.root, {}, hashings[1]);
  ASSERT_EQ(outcome(pooled), "ok");
  EXPECT_EQ(*pooled, *alone);

  struct Case {
    std::string name;
    std::function<void(FaultFileSystem&)> arrange;
    std::string outcome;
  };
  // The expected outcome is the failure that comes first in walk order, which is what one thread
  // meets first. On the pool a later failure may happen earlier in time, and it must not win.
  const std::vector<Case> cases = {
      {"a read fails", [](auto& f) { f.failOperation(FsOp::read, EIO, 1, "/d2/f7"); }, "errno:EIO"},
      {"an early file fails after a later one",
       [](auto& f) {
         // `d1/f3` comes before `d3/f11` in the walk, so EACCES is the answer even if the worker
         // on `d3/f11` fails first.
         f.failOperation(FsOp::read, EACCES, 1, "/d1/f3");
         f.failOperation(FsOp::read, EIO, 1, "/d3/f11");
       },
       "errno:EACCES"},
      {"a file fails before a folder can be listed",
       [](auto& f) {
         // The listings are the root, `d0`, then `d0/g`. The file `d0/f5` sorts before `g`, so its
         // EIO must be reported although the walk may already have failed to list `d0/g` while the
         // file was waiting to be read.
         f.failOperation(FsOp::read, EIO, 1, "/d0/f5");
         f.failOperation(FsOp::listDirectory, EACCES, 3);
       },
       "errno:EIO"},
      // A folder's second look comes after every file before it in walk order, and before every
      // file after it, however the reads were spread over the threads.
      {"a folder swapped before its second look, then a later file fails",
       [this](auto& f) {
         // The first look at `d1/g` comes when the walk meets it, the second after its contents
         // are done. Swapping just before the second must be reported ahead of the failing read in
         // `d3`.
         f.beforeOperation(
             FsOp::fstatAt, [this] { swapFolder("d1/g"); }, 2, "/d1/g");
         f.failOperation(FsOp::read, EIO, 1, "/d3/f11");
       },
       "sourceChanged"},
      {"an earlier file fails, then a folder is swapped before its second look",
       [this](auto& f) {
         // The mirror of the case above: the failing file now comes first in walk order, so its
         // error hides the swapped folder.
         f.failOperation(FsOp::read, EIO, 1, "/d1/f3");
         f.beforeOperation(
             FsOp::fstatAt, [this] { swapFolder("d2/g"); }, 2, "/d2/g");
       },
       "errno:EIO"},
  };
  for (const HashWorkers& hashing : hashings) {
    for (const Case& c : cases) {
      // The cases share one tree, and a swap by an earlier case would otherwise still be there.
      restoreFolders();
      FaultFileSystem faults(posixFileSystem());
      auto root = holdRoot(faults, tree.path(), false);
      c.arrange(faults);
      const std::size_t before = openDescriptorCount();
      EXPECT_EQ(outcome(scan(faults, root.root, {}, hashing)), c.outcome) << c.name << ", threads " << hashing.threads;
      EXPECT_EQ(openDescriptorCount(), before) << c.name << ", threads " << hashing.threads;
    }
  }

  restoreFolders();
  // A stop point met on a worker is met by the caller.
  FaultFileSystem stopping(posixFileSystem());
  auto root = holdRoot(stopping, tree.path(), false);
  stopping.stopAt(FsCallMatch::operation(FsOp::read, 1, "/d2/f4"));
  // The stop is an exception, not an error result. It must cross from the worker thread to the
  // caller, where it can be caught, and not end the process on the worker.
  EXPECT_THROW((void)scan(stopping, root.root, {}, hashings[1]), FaultStop);
}

// More folders wait for their second look than the walk keeps open at once: each is still looked
// at again, and every folder is closed when the scan returns.
TEST_F(ManifestScanTest, ManyFoldersWaitingForTheirSecondLook) {
  // `big` sorts before the `e` folders and takes at least four reads, so the second looks of the
  // folders, which must come after it in walk order, can pile up while it is hashed.
  tree.file("big", std::string(4 * kFileReadChunkBytes, 'b'));
  for (int folder = 0; folder < 150; ++folder) {
    // Adding 1000 keeps the numbers at four digits, so byte order is also number order: `e1000` to
    // `e1149`.
    const std::string name = "e" + std::to_string(1000 + folder);
    tree.folder(name);
    tree.folder(name + "/inner");
    if (folder % 10 == 0) tree.file(name + "/inner/f", "x");
  }
  const auto alone = scanTree();
  ASSERT_EQ(outcome(alone), "ok");
  auto held = holdRoot(fs, tree.path(), false);
  const std::size_t before = openDescriptorCount();
  const auto pooled = scan(fs, held.root, {}, hashings[1]);
  ASSERT_EQ(outcome(pooled), "ok");
  EXPECT_EQ(*pooled, *alone);
  EXPECT_EQ(openDescriptorCount(), before);

  FaultFileSystem faults(posixFileSystem());
  auto root = holdRoot(faults, tree.path(), false);
  // The looks at "e1141": itself, "inner", "inner" again, then itself again.
  faults.beforeOperation(
      FsOp::fstatAt, [this] { swapFolder("e1141"); }, 4, "/e1141");
  // Counted after the second root is held, since the first one is still open as well. The scan
  // must close the waiting folders on failure too.
  const std::size_t opened = openDescriptorCount();
  EXPECT_EQ(outcome(scan(faults, root.root, {}, hashings[1])), "sourceChanged");
  EXPECT_EQ(openDescriptorCount(), opened);
}

// --- Limits, on a memory file system where one is available ---

class ManifestScanLimitSlowTest : public ::testing::Test {
 protected:
  // Uses `/dev/shm` if it is there and writable; otherwise the null pointer leaves the choice of
  // place to the tree.
  ManifestScanLimitSlowTest() : tree(0700, ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr) {}

  WorkspaceTempTree tree;
  FileSystem& fs = posixFileSystem();
};

// Folders count as entries too: 100 * 999 files plus 100 folders make 100,000. One more file must
// turn the same tree from accepted to refused.
TEST_F(ManifestScanLimitSlowTest, EntryCountLimitIsInclusive) {
  // 100 folders of 999 empty files: exactly the limit.
  for (int folder = 0; folder < 100; ++folder) {
    const std::string name = "d" + std::to_string(folder);
    tree.folder(name);
    for (int file = 0; file < 999; ++file) {
      const int fd = ::open(tree.at(name + "/" + std::to_string(file)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
  }
  auto held = holdRoot(fs, tree.path(), true);
  auto manifest = scan(fs, held.root, {});
  ASSERT_EQ(outcome(manifest), "ok");
  EXPECT_EQ(manifest->size(), kMaxScanEntries);
  tree.file("d99/extra", "");
  EXPECT_EQ(outcome(scan(fs, held.root, {})), "invalidBoundary");
  // The same tree of 100,001 entries passes once the extra file is ignored, so the count must be
  // made after the ignore set is applied.
  EXPECT_EQ(outcome(scan(fs, held.root, {"d99/extra"})), "ok") << "ignored paths are not counted";
}

TEST_F(ManifestScanLimitSlowTest, ByteLimitIsInclusive) {
  tree.file("a", "");
  tree.file("b", "");
  // Growing a file with `truncate` gives it a length without writing data; it reads as zeros. Two
  // halves add up to the limit, so the check must be on the sum over all files and not on one
  // file.
  ASSERT_EQ(::truncate(tree.at("a").c_str(), kMaxScanBytes / 2), 0);
  ASSERT_EQ(::truncate(tree.at("b").c_str(), kMaxScanBytes / 2), 0);
  tree.folder("d");
  auto held = holdRoot(fs, tree.path(), true);
  ASSERT_EQ(outcome(scan(fs, held.root, {})), "ok");
  // A single byte in a third file takes the total past the limit; the folder `d` added before did
  // not.
  tree.file("c", "1");
  EXPECT_EQ(outcome(scan(fs, held.root, {})), "invalidBoundary");
}

}  // namespace
}  // namespace zorvat::workspace
