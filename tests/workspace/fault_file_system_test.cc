// The fault-injecting file system itself: later crash and race tests rely on it stopping, failing
// and logging exactly where they say.
#include "support/fault_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/linux/posix_file_system.h"
#include "support/workspace_temp_tree.h"

namespace zorvat::workspace {
namespace {

using testsupport::FaultFileSystem;
using testsupport::FaultStop;
using testsupport::FsCallMatch;
using testsupport::FsOp;
using testsupport::WorkspaceTempTree;

// O_EXCL makes the open fail with EEXIST when the name is already taken, so a create cannot reuse
// an existing file.
constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;

class FaultFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = ::open(tree.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
  }
  void TearDown() override { ::close(folder); }

  // Creates, writes, syncs and renames one file: seven numbered calls.
  void writeAndRename() {
    // SetUp opens the folder with plain ::open, outside the counter, so this open is call 1,
    // followed by write 2, fsync 3, close 4, rename 5, the folder's fsync 6 and the failing unlink
    // 7. The tests below pick calls by these numbers, so a call added here shifts them.
    auto fd = fs.openAt(folder, "new", kCreate, 0600);
    ASSERT_TRUE(fd);
    const std::string bytes = "content";
    (void)fs.write(*fd, std::as_bytes(std::span(bytes.data(), bytes.size())));
    (void)fs.fsync(*fd);
    (void)fs.close(*fd);
    (void)fs.renameAt(folder, "new", folder, "final", RENAME_NOREPLACE);
    (void)fs.fsync(folder);
    (void)fs.unlinkAt(folder, "missing", 0);
  }

  WorkspaceTempTree tree;
  FaultFileSystem fs{posixFileSystem()};
  int folder = -1;
};

TEST_F(FaultFileSystemTest, LogsMutatingCallsWithTheirPathsInOrder) {
  writeAndRename();
  char canonical[PATH_MAX];
  ASSERT_NE(::realpath(tree.path().c_str(), canonical), nullptr);
  const std::string root = canonical;
  // The close, call 4, leaves no effect, so after it an index is two behind the call number: the
  // rename is call 5 but effects()[3].
  ASSERT_EQ(fs.effects().size(), 6u);
  EXPECT_EQ(fs.effects()[0].op, FsOp::openAt);
  EXPECT_EQ(fs.effects()[0].path, root + "/new");
  EXPECT_EQ(fs.effects()[0].mode, 0600u);
  EXPECT_EQ(fs.effects()[1].bytes, 7u);
  EXPECT_EQ(fs.effects()[2].op, FsOp::fsync);
  EXPECT_EQ(fs.effects()[2].path, root + "/new");
  EXPECT_EQ(fs.effects()[3].op, FsOp::renameAt);
  EXPECT_EQ(fs.effects()[3].toPath, root + "/final");
  EXPECT_EQ(fs.effects()[4].path, root) << "the folder was synced after the rename";
  EXPECT_EQ(fs.effects()[5].error, ENOENT);
  EXPECT_EQ(fs.callCount(), 7u) << "close is numbered but changes nothing";
  EXPECT_LT(fs.firstEffect(FsOp::fsync, "/new"), fs.firstEffect(FsOp::renameAt));
}

TEST_F(FaultFileSystemTest, FailsTheChosenCallOnly) {
  fs.failOperation(FsOp::fsync, EIO, 2);
  // This rule needs /other in the path, so the open of "new" in writeAndRename does not use it up.
  fs.fail(FsCallMatch::operation(FsOp::openAt, 1, "/other").andLater(), EACCES);
  writeAndRename();
  EXPECT_EQ(fs.effects()[2].error, 0) << "the first fsync passes";
  EXPECT_EQ(fs.effects()[4].error, EIO);
  EXPECT_TRUE(tree.exists("final")) << "a failed call is not made, the others are";
  EXPECT_FALSE(fs.openAt(folder, "other", kCreate, 0600));
  EXPECT_FALSE(fs.openAt(folder, "other2", kCreate, 0600)) << "repeats once armed";
  EXPECT_FALSE(tree.exists("other"));
}

TEST_F(FaultFileSystemTest, HooksRunBetweenCallsWithoutBeingCounted) {
  // The hook fires after call 2 and takes the name "final" before call 5, where RENAME_NOREPLACE
  // answers EEXIST instead of overwriting the planted file.
  fs.afterOperation(FsOp::write, [&] {
    // Plays another process; its own calls pass straight through.
    auto fd = fs.openAt(folder, "final", kCreate, 0600);
    if (fd) (void)fs.close(*fd);
  });
  writeAndRename();
  EXPECT_EQ(fs.effects()[3].error, EEXIST) << "the planted file made the exclusive rename fail";
  // Counting the hook's own open and close would give nine.
  EXPECT_EQ(fs.callCount(), 7u);
}

TEST_F(FaultFileSystemTest, StopsBeforeTheChosenCall) {
  fs.stopAtCall(5);  // the rename
  EXPECT_THROW(writeAndRename(), FaultStop);
  EXPECT_TRUE(tree.exists("new"));
  EXPECT_FALSE(tree.exists("final"));
}

TEST_F(FaultFileSystemTest, AStopHookCanEndAForkedChildAsACrash) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // _exit ends the child without running destructors or test reporting, which belong to the
    // parent. If the hook did not run, the child would leave with 0 and the check for 77 would
    // fail.
    fs.stopAtCall(3, [] { ::_exit(77); });  // before the file's fsync
    writeAndRename();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 77);
  // The bytes are readable without the fsync because only a process ended, not the machine.
  EXPECT_EQ(tree.read("new"), "content");
  EXPECT_FALSE(tree.exists("final"));
}

}  // namespace
}  // namespace zorvat::workspace
