// The identity of a regular file of the running user: what a status record may become, what a
// recorded identity must hold, and when a file still is the recorded one.

#include "workspace/regular_backup_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/journal_temp_folder.h"

namespace zorvat::workspace {
namespace {

using testsupport::JournalTempFolder;

// Real user and group ids, as the expected owner for fromStat and validate. Files a process
// creates normally take its effective ids, so these tests need both kinds to be equal.
ProcessOwner processOwner() { return {::getuid(), ::getgid()}; }

// Demands the invalid code as well as a failure, so a refusal for another reason does not pass.
// The failure is tested first because error() is read only from a result that has one.
bool isJournalInvalid(const WorkspaceResult<DoATaskWorkspaceApplyRegularBackupIdentity>& result) {
  return !result && result.error().is(DoATaskWorkspaceApplyJournalError::invalid);
}
// The same check for validate, whose result carries no value.
bool isJournalInvalid(const WorkspaceResult<void>& result) {
  return !result && result.error().is(DoATaskWorkspaceApplyJournalError::invalid);
}

class RegularBackupIdentityTest : public ::testing::Test {
 protected:
  // The text is 12 bytes long, and 04751 includes the set-user-ID bit, so the tests also cover a
  // mode bit above the usual 0777.
  RegularBackupIdentityTest() { folder.write("file", "twelve bytes", 04751); }
  // Reads the status anew on each call. A refusal is recorded as a test failure and a default
  // identity is returned, so an empty result is never dereferenced.
  DoATaskWorkspaceApplyRegularBackupIdentity identity() {
    WorkspaceResult<DoATaskWorkspaceApplyRegularBackupIdentity> made =
        DoATaskWorkspaceApplyRegularBackupIdentity::fromStat(folder.status("file"), processOwner());
    EXPECT_TRUE(made);
    return made ? *made : DoATaskWorkspaceApplyRegularBackupIdentity{};
  }
  JournalTempFolder folder;
};

TEST_F(RegularBackupIdentityTest, FromStatTakesTheNineValuesWithPermissionBitsOnly) {
  const struct stat status = folder.status("file");
  const DoATaskWorkspaceApplyRegularBackupIdentity made = identity();
  EXPECT_EQ(made.device, status.st_dev);
  EXPECT_EQ(made.inode, status.st_ino);
  EXPECT_EQ(made.owner_uid, ::getuid());
  EXPECT_EQ(made.owner_gid, ::getgid());
  // st_mode also holds the file type: a regular file gives 0104751, of which only the low twelve
  // bits, 04751, are kept.
  EXPECT_EQ(made.mode, 04751u);
  EXPECT_EQ(made.hard_link_count, 1u);
  EXPECT_EQ(made.byte_size, 12);
  EXPECT_EQ(made.modification_time_seconds, status.st_mtim.tv_sec);
  EXPECT_EQ(made.modification_time_nanoseconds, status.st_mtim.tv_nsec);
  EXPECT_TRUE(made.validate(processOwner()));
  // The status still carries its type bits, so matches must compare the mode without them.
  EXPECT_TRUE(made.matches(status));
}

TEST_F(RegularBackupIdentityTest, FromStatRefusesWhatIsNotASingleLinkRegularFileOfTheOwner) {
  ASSERT_EQ(::mkdir(folder.at("dir").c_str(), 0700), 0);
  // The target would be accepted by itself, so the refusal below depends on the status describing
  // the link and not what it points at.
  ASSERT_EQ(::symlink("file", folder.at("link").c_str()), 0);
  folder.write("linked", "x");
  // Both names now share one inode with a link count of 2, so "linked" is refused although it is a
  // regular file of the right owner.
  ASSERT_EQ(::link(folder.at("linked").c_str(), folder.at("second").c_str()), 0);
  folder.write("foreign", "x");
  // Giving a file to another user needs a privilege on Linux. Without it chown fails and the
  // foreign file is skipped; the two checks with a shifted expected owner cover the mismatch for
  // an ordinary user.
  const bool canChown = ::chown(folder.at("foreign").c_str(), ::getuid() + 1, ::getgid()) == 0;

  EXPECT_TRUE(
      isJournalInvalid(DoATaskWorkspaceApplyRegularBackupIdentity::fromStat(folder.status("dir"), processOwner())));
  EXPECT_TRUE(
      isJournalInvalid(DoATaskWorkspaceApplyRegularBackupIdentity::fromStat(folder.status("link"), processOwner())));
  EXPECT_TRUE(
      isJournalInvalid(DoATaskWorkspaceApplyRegularBackupIdentity::fromStat(folder.status("linked"), processOwner())));
  if (canChown) {
    EXPECT_TRUE(isJournalInvalid(
        DoATaskWorkspaceApplyRegularBackupIdentity::fromStat(folder.status("foreign"), processOwner())));
  }
  const struct stat status = folder.status("file");
  EXPECT_TRUE(
      isJournalInvalid(DoATaskWorkspaceApplyRegularBackupIdentity::fromStat(status, {::getuid() + 1, ::getgid()})));
  EXPECT_TRUE(
      isJournalInvalid(DoATaskWorkspaceApplyRegularBackupIdentity::fromStat(status, {::getuid(), ::getgid() + 1})));

  // Each edit spoils one field of an otherwise acceptable status, so that field alone explains the
  // refusal.
  struct Case {
    const char* name;
    std::function<void(struct stat&)> edit;
  };
  const Case cases[] = {
      {"device 0", [](struct stat& s) { s.st_dev = 0; }},
      {"inode 0", [](struct stat& s) { s.st_ino = 0; }},
      {"negative size", [](struct stat& s) { s.st_size = -1; }},
      {"nanoseconds 1e9", [](struct stat& s) { s.st_mtim.tv_nsec = 1'000'000'000; }},
      {"negative nanoseconds", [](struct stat& s) { s.st_mtim.tv_nsec = -1; }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row keeps earlier edits from hiding the one under test.
    struct stat edited = status;
    c.edit(edited);
    EXPECT_TRUE(isJournalInvalid(DoATaskWorkspaceApplyRegularBackupIdentity::fromStat(edited, processOwner())))
        << c.name;
  }
}

TEST_F(RegularBackupIdentityTest, ValidateChecksEverythingButModeAndSeconds) {
  struct Case {
    const char* name;
    std::function<void(DoATaskWorkspaceApplyRegularBackupIdentity&)> edit;
    bool valid;
  };
  // The rows stand on both sides of the limits: 999'999'999 nanoseconds pass, while 1'000'000'000
  // and -1 fail. Mode 0xFFFFFFFF passes although fromStat would never yield it, so validate cannot
  // be relied on to bound the mode.
  const Case cases[] = {
      {"unchanged", [](DoATaskWorkspaceApplyRegularBackupIdentity&) {}, true},
      {"any mode", [](DoATaskWorkspaceApplyRegularBackupIdentity& i) { i.mode = 0xFFFFFFFFu; }, true},
      {"negative seconds", [](DoATaskWorkspaceApplyRegularBackupIdentity& i) { i.modification_time_seconds = -5; },
       true},
      {"largest nanoseconds",
       [](DoATaskWorkspaceApplyRegularBackupIdentity& i) { i.modification_time_nanoseconds = 999'999'999; }, true},
      {"device 0", [](DoATaskWorkspaceApplyRegularBackupIdentity& i) { i.device = 0; }, false},
      {"inode 0", [](DoATaskWorkspaceApplyRegularBackupIdentity& i) { i.inode = 0; }, false},
      {"other uid", [](DoATaskWorkspaceApplyRegularBackupIdentity& i) { i.owner_uid += 1; }, false},
      {"other gid", [](DoATaskWorkspaceApplyRegularBackupIdentity& i) { i.owner_gid += 1; }, false},
      {"two links", [](DoATaskWorkspaceApplyRegularBackupIdentity& i) { i.hard_link_count = 2; }, false},
      {"zero links", [](DoATaskWorkspaceApplyRegularBackupIdentity& i) { i.hard_link_count = 0; }, false},
      {"negative size", [](DoATaskWorkspaceApplyRegularBackupIdentity& i) { i.byte_size = -1; }, false},
      {"nanoseconds 1e9",
       [](DoATaskWorkspaceApplyRegularBackupIdentity& i) { i.modification_time_nanoseconds = 1'000'000'000; }, false},
      {"nanoseconds -1", [](DoATaskWorkspaceApplyRegularBackupIdentity& i) { i.modification_time_nanoseconds = -1; },
       false},
  };
  for (const Case& c : cases) {
    DoATaskWorkspaceApplyRegularBackupIdentity edited = identity();
    c.edit(edited);
    const WorkspaceResult<void> checked = edited.validate(processOwner());
    if (c.valid) {
      EXPECT_TRUE(checked) << c.name;
    } else {
      EXPECT_TRUE(isJournalInvalid(checked)) << c.name;
    }
  }
}

TEST_F(RegularBackupIdentityTest, MatchesOnlyTheVeryFileUnchanged) {
  const DoATaskWorkspaceApplyRegularBackupIdentity made = identity();
  ASSERT_EQ(::mkdir(folder.at("dir").c_str(), 0700), 0);
  EXPECT_FALSE(made.matches(folder.status("dir")));

  struct Case {
    const char* name;
    std::function<void(struct stat&)> edit;
  };
  // One field differs per row. Flipping the lowest bit of the nanoseconds changes them yet keeps
  // them within 0 to 999'999'999, and flipping 01000 turns 04751 into 05751. The type row keeps
  // the permission bits and makes the file a FIFO: the recorded mode has no type, so matches must
  // itself insist on a regular file.
  const Case cases[] = {
      {"device", [](struct stat& s) { s.st_dev += 1; }},
      {"inode", [](struct stat& s) { s.st_ino += 1; }},
      {"uid", [](struct stat& s) { s.st_uid += 1; }},
      {"gid", [](struct stat& s) { s.st_gid += 1; }},
      {"mode", [](struct stat& s) { s.st_mode ^= 01000; }},
      {"links", [](struct stat& s) { s.st_nlink = 2; }},
      {"size", [](struct stat& s) { s.st_size += 1; }},
      {"seconds", [](struct stat& s) { s.st_mtim.tv_sec += 1; }},
      {"nanoseconds", [](struct stat& s) { s.st_mtim.tv_nsec ^= 1; }},
      {"type", [](struct stat& s) { s.st_mode = (s.st_mode & 07777) | S_IFIFO; }},
  };
  for (const Case& c : cases) {
    struct stat edited = folder.status("file");
    c.edit(edited);
    EXPECT_FALSE(made.matches(edited)) << c.name;
  }
  // A write changes the size and the time of the same inode.
  folder.write("file", "thirteen bytes", 04751);
  // The size goes from 12 to 14 bytes, so the mismatch does not depend on how finely the file
  // system keeps time.
  EXPECT_FALSE(made.matches(folder.status("file")));
}

TEST(RegularBackupIdentityJsonTest, RoundTripsAndRefusesMissingOrMistypedValues) {
  // The largest unsigned and signed 64-bit values have no exact double, so they come back equal
  // only if the JSON keeps them as integers. User 501 need not be the running one: reading JSON
  // takes no owner, and that comparison is left to validate.
  const DoATaskWorkspaceApplyRegularBackupIdentity identity{18446744073709551615u,     42, 501,        20, 0600, 1,
                                                            9'223'372'036'854'775'807, -3, 999'999'999};
  const Json object = identity.toJSONObject();
  EXPECT_EQ(object.size(), 9u);
  // Fatal on failure, because each refusal below starts from this object and means nothing unless
  // it is accepted unedited.
  ASSERT_EQ(DoATaskWorkspaceApplyRegularBackupIdentity::fromJSONObject(object), identity);

  Json extra = object;
  // An unknown key is ignored and does not become part of the identity.
  extra["other"] = 1;
  EXPECT_EQ(DoATaskWorkspaceApplyRegularBackupIdentity::fromJSONObject(extra), identity);

  struct Case {
    const char* key;
    Json value;  // null removes the key
  };
  // Numbers are refused rather than wrapped or rounded: 4294967296 is one more than 32 bits hold,
  // 9223372036854775808 is one more than a signed 64-bit size holds, and -1 does not fit an
  // unsigned field. A numeric string, a boolean and a fraction are not converted either.
  const Case cases[] = {
      {"device", nullptr},
      {"device", -1},
      {"inode", "42"},
      {"mode", 4294967296u},
      {"mode", -1},
      {"hard_link_count", true},
      {"byte_size", 1.5},
      {"byte_size", 9223372036854775808u},
      {"owner_uid", Json::array()},
      {"modification_time_nanoseconds", nullptr},
  };
  for (const Case& c : cases) {
    Json edited = object;
    if (c.value.is_null()) {
      edited.erase(c.key);
    } else {
      edited[c.key] = c.value;
    }
    EXPECT_FALSE(DoATaskWorkspaceApplyRegularBackupIdentity::fromJSONObject(edited)) << c.key << " " << c.value.dump();
  }
  // An array at the top is refused as well, not read as an object without keys.
  EXPECT_FALSE(DoATaskWorkspaceApplyRegularBackupIdentity::fromJSONObject(Json::array()));
}

}  // namespace
}  // namespace zorvat::workspace
