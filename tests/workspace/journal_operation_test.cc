// The rules of a journalled operation: which fields each kind admits, reserved backup names, and
// the JSON form the journal reader decodes.

#include "workspace/journal_operation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/journal_samples.h"

namespace zorvat::workspace {
namespace {

using namespace testsupport;

// A bad path is kept apart from the other refusals because it comes from the path rules as a
// protocol failure and not as a journal error.
enum class Verdict { valid, invalid, path };

// Reduces a validation result to one of the three verdicts, so that the table below can compare
// plain values.
Verdict verdictOf(const WorkspaceResult<void>& result) {
  if (result) {
    return Verdict::valid;
  }
  if (result.error().is(DoATaskWorkspaceApplyJournalError::invalid)) {
    return Verdict::invalid;
  }
  const auto* protocol = std::get_if<ProtocolFailure>(&result.error().value);
  // An error of some other sort is reported as a test failure right here. The function still
  // returns path, so the row's own comparison may add a second message.
  EXPECT_TRUE(protocol != nullptr && protocol->reason == "path");
  return Verdict::path;
}

// The operation is kept as a function and not as a value; it is built only when the loop reaches
// the row.
struct ValidationCase {
  const char* name;
  std::function<DoATaskWorkspaceApplyJournalOperation()> build;
  Verdict expected;
};

// Turns a valid sample into a builder that applies one edit. Both arguments are captured by value,
// and each call edits a fresh copy, so rows that start from the same sample cannot affect each
// other. What the edit itself captures by reference must outlive the loop, as "broken" and
// "foreign" do.
template <class Edit>
std::function<DoATaskWorkspaceApplyJournalOperation()> edited(DoATaskWorkspaceApplyJournalOperation base, Edit edit) {
  return [base, edit] {
    DoATaskWorkspaceApplyJournalOperation op = base;
    edit(op);
    return op;
  };
}

// The counterpart of edited for rows that use a sample as it is, so both sorts fit the same
// column.
std::function<DoATaskWorkspaceApplyJournalOperation()> as(DoATaskWorkspaceApplyJournalOperation op) {
  return [op] { return op; };
}

TEST(JournalOperationValidationTest, EachKindAdmitsExactlyItsFields) {
  DoATaskWorkspaceApplyRegularBackupIdentity broken = sampleIdentity();
  // Nanoseconds within a second run from 0 to 999,999,999, so this is the first value outside the
  // range. The rest of the identity stays valid.
  broken.modification_time_nanoseconds = 1'000'000'000;
  DoATaskWorkspaceApplyRegularBackupIdentity foreign = sampleIdentity();
  // Well formed in itself, but one user id away from the sample's owner. It must be refused
  // because validation is given the running owner to compare with.
  foreign.owner_uid += 1;

  // Rows start from a sample and change it, so a wrong verdict points to the changed field. The
  // first group has to pass: without it, a validator that refused everything would satisfy the
  // invalid rows. Row names are printed on failure and should stay distinct.
  const ValidationCase cases[] = {
      // Every kind as the apply records it.
      {"temporary", as(temporaryOperation()), Verdict::valid},
      {"created_directory", as(createdDirectoryOperation()), Verdict::valid},
      {"added", as(addedOperation()), Verdict::valid},
      {"modified", as(modifiedOperation()), Verdict::valid},
      {"deleted", as(deletedOperation()), Verdict::valid},
      {"removed_directory", as(removedDirectoryOperation()), Verdict::valid},
      {"temporary installed with identity",
       edited(temporaryOperation(),
              [](DoATaskWorkspaceApplyJournalOperation& op) {
                // The mark and the identity of a temporary go together: both absent before the
                // file exists, both present afterwards. The two rows that set only one of them are
                // invalid.
                op.temporary_installed = true;
                op.temporary_identity = sampleIdentity();
              }),
       Verdict::valid},
      {"temporary deep reserved name",
       as(temporaryOperation("docs/deeper/.zorvat-do-a-task-a-0-new-x", "docs/deeper/a.txt")), Verdict::valid},
      {"modified installed and cleaned",
       edited(modifiedOperation(),
              [](DoATaskWorkspaceApplyJournalOperation& op) {
                // A backup goes from not installed to installed to cleaned. Installed false with
                // cleaned true is the one combination refused, for modified and deleted operations
                // alike.
                op.backup_installed = true;
                op.backup_cleaned = true;
              }),
       Verdict::valid},
      {"deleted installed",
       edited(deletedOperation(), [](DoATaskWorkspaceApplyJournalOperation& op) { op.backup_installed = true; }),
       Verdict::valid},

      // Temporary.
      {"temporary installed without identity",
       edited(temporaryOperation(), [](DoATaskWorkspaceApplyJournalOperation& op) { op.temporary_installed = true; }),
       Verdict::invalid},
      {"temporary identity not installed",
       edited(temporaryOperation(),
              [](DoATaskWorkspaceApplyJournalOperation& op) { op.temporary_identity = sampleIdentity(); }),
       Verdict::invalid},
      {"temporary with a broken identity",
       edited(temporaryOperation(),
              [&](DoATaskWorkspaceApplyJournalOperation& op) {
                // The installed mark is set as well, so that the pairing rule is met and the
                // refusal can only come from the bad nanoseconds.
                op.temporary_installed = true;
                op.temporary_identity = broken;
              }),
       Verdict::invalid},
      {"temporary under an unreserved name", as(temporaryOperation("new/c.txt.tmp")), Verdict::invalid},
      {"temporary of a directory",
       edited(temporaryOperation(),
              [](DoATaskWorkspaceApplyJournalOperation& op) { op.after = sampleDirectoryEntry("new"); }),
       Verdict::invalid},
      {"temporary without after",
       edited(temporaryOperation(), [](DoATaskWorkspaceApplyJournalOperation& op) { op.after.reset(); }),
       Verdict::invalid},
      {"temporary with before",
       edited(temporaryOperation(),
              [](DoATaskWorkspaceApplyJournalOperation& op) { op.before = sampleFileEntry("new/c.txt"); }),
       Verdict::invalid},
      {"temporary with a backup",
       edited(temporaryOperation(),
              [](DoATaskWorkspaceApplyJournalOperation& op) { op.backup_portable_path = kSampleDeletedBackup; }),
       Verdict::invalid},

      // Created directory and added file.
      {"created_directory of a file",
       edited(createdDirectoryOperation(),
              [](DoATaskWorkspaceApplyJournalOperation& op) { op.after = sampleFileEntry("new"); }),
       Verdict::invalid},
      {"created_directory entry elsewhere",
       edited(createdDirectoryOperation(),
              [](DoATaskWorkspaceApplyJournalOperation& op) { op.after = sampleDirectoryEntry("other"); }),
       Verdict::invalid},
      {"added entry elsewhere",
       edited(addedOperation(),
              [](DoATaskWorkspaceApplyJournalOperation& op) { op.after = sampleFileEntry("new/d.txt"); }),
       Verdict::invalid},
      {"added without after",
       edited(addedOperation(), [](DoATaskWorkspaceApplyJournalOperation& op) { op.after.reset(); }), Verdict::invalid},
      {"added marked installed",
       edited(addedOperation(), [](DoATaskWorkspaceApplyJournalOperation& op) { op.temporary_installed = true; }),
       Verdict::invalid},
      {"added with a backup flag",
       edited(addedOperation(), [](DoATaskWorkspaceApplyJournalOperation& op) { op.backup_installed = true; }),
       Verdict::invalid},
      {"added with a directory identity",
       edited(addedOperation(), [](DoATaskWorkspaceApplyJournalOperation& op) { op.directory_inode = 3; }),
       Verdict::invalid},

      // Modified and deleted.
      {"modified cleaned before installed",
       edited(modifiedOperation(), [](DoATaskWorkspaceApplyJournalOperation& op) { op.backup_cleaned = true; }),
       Verdict::invalid},
      {"deleted cleaned before installed",
       edited(deletedOperation(), [](DoATaskWorkspaceApplyJournalOperation& op) { op.backup_cleaned = true; }),
       Verdict::invalid},
      {"modified without backup identity",
       edited(modifiedOperation(), [](DoATaskWorkspaceApplyJournalOperation& op) { op.backup_identity.reset(); }),
       Verdict::invalid},
      {"deleted without backup path",
       edited(deletedOperation(), [](DoATaskWorkspaceApplyJournalOperation& op) { op.backup_portable_path.reset(); }),
       Verdict::invalid},
      {"modified with another user's backup",
       edited(modifiedOperation(), [&](DoATaskWorkspaceApplyJournalOperation& op) { op.backup_identity = foreign; }),
       Verdict::invalid},
      {"deleted with a broken backup identity",
       edited(deletedOperation(), [&](DoATaskWorkspaceApplyJournalOperation& op) { op.backup_identity = broken; }),
       Verdict::invalid},
      {"modified before elsewhere",
       edited(modifiedOperation(),
              [](DoATaskWorkspaceApplyJournalOperation& op) { op.before = sampleFileEntry("docs/b.txt"); }),
       Verdict::invalid},
      {"modified without after",
       edited(modifiedOperation(), [](DoATaskWorkspaceApplyJournalOperation& op) { op.after.reset(); }),
       Verdict::invalid},
      {"modified with a temporary identity",
       edited(modifiedOperation(),
              [](DoATaskWorkspaceApplyJournalOperation& op) { op.temporary_identity = sampleIdentity(); }),
       Verdict::invalid},
      {"deleted with after",
       edited(deletedOperation(),
              [](DoATaskWorkspaceApplyJournalOperation& op) { op.after = sampleFileEntry("keep.txt"); }),
       Verdict::invalid},
      {"deleted of a directory",
       edited(deletedOperation(),
              [](DoATaskWorkspaceApplyJournalOperation& op) { op.before = sampleDirectoryEntry("keep.txt"); }),
       Verdict::invalid},
      {"deleted with a directory device",
       edited(deletedOperation(), [](DoATaskWorkspaceApplyJournalOperation& op) { op.directory_device = 1; }),
       Verdict::invalid},

      // Removed directory.
      {"removed_directory device without inode",
       edited(removedDirectoryOperation(),
              [](DoATaskWorkspaceApplyJournalOperation& op) { op.directory_inode.reset(); }),
       Verdict::invalid},
      {"removed_directory inode without device",
       edited(removedDirectoryOperation(),
              [](DoATaskWorkspaceApplyJournalOperation& op) { op.directory_device.reset(); }),
       Verdict::invalid},
      {"removed_directory with a backup identity",
       edited(removedDirectoryOperation(),
              [](DoATaskWorkspaceApplyJournalOperation& op) { op.backup_identity = sampleIdentity(); }),
       Verdict::invalid},
      {"removed_directory marked installed",
       edited(removedDirectoryOperation(),
              [](DoATaskWorkspaceApplyJournalOperation& op) { op.backup_installed = true; }),
       Verdict::invalid},
      {"removed_directory of a file",
       edited(removedDirectoryOperation(),
              [](DoATaskWorkspaceApplyJournalOperation& op) { op.before = sampleFileEntry("old"); }),
       Verdict::invalid},

      // Kinds and names.
      {"unknown kind", edited(addedOperation(), [](DoATaskWorkspaceApplyJournalOperation& op) { op.kind = "renamed"; }),
       Verdict::invalid},
      {"kind in another case",
       edited(addedOperation(), [](DoATaskWorkspaceApplyJournalOperation& op) { op.kind = "Added"; }),
       Verdict::invalid},
      {"unreserved backup name",
       edited(deletedOperation(),
              [](DoATaskWorkspaceApplyJournalOperation& op) { op.backup_portable_path = "docs/keep.bak"; }),
       Verdict::invalid},
      {"reserved first component only",
       edited(
           deletedOperation(),
           [](DoATaskWorkspaceApplyJournalOperation& op) { op.backup_portable_path = ".zorvat-do-a-task-x/keep.txt"; }),
       Verdict::invalid},
      {"path with ..", as(addedOperation("docs/../x")), Verdict::path},
      {"path with a backslash", as(addedOperation("docs\\x")), Verdict::path},
      {"backup path with .. before a reserved name",
       edited(
           deletedOperation(),
           [](DoATaskWorkspaceApplyJournalOperation& op) { op.backup_portable_path = "docs/../.zorvat-do-a-task-x"; }),
       Verdict::path},
      {"path rule before kind rule",
       edited(addedOperation("/abs"), [](DoATaskWorkspaceApplyJournalOperation& op) { op.kind = "renamed"; }),
       Verdict::path},
  };
  // The kind decides which entries are allowed. An added file or a created directory has only
  // "after", a deleted file or a removed directory only "before", and a modified file needs both,
  // each naming the operation's own path. A temporary is the exception: its "after" describes the
  // final file, such as new/c.txt, while its own path is the reserved name.
  for (const ValidationCase& c : cases) {
    // Paths are judged first. An operation with the path /abs and the kind "renamed" breaks two
    // rules and must come out as path, and a backup at docs/../.zorvat-do-a-task-x gets the same
    // verdict although its last component is reserved.
    EXPECT_EQ(verdictOf(validateOperation(c.build(), runningOwner())), c.expected) << c.name;
  }
}

TEST(JournalOperationValidationTest, ReservedArtifactPathLooksAtTheLastNonEmptyComponent) {
  // Trailing and doubled slashes leave empty components, which are skipped: a/.zorvat-do-a-task-x/
  // is judged by .zorvat-do-a-task-x. The prefix must stand at the start of that component and
  // include its final hyphen, so .zorvat-do-a-task alone does not count. A reserved folder does
  // not make the files inside it reserved. Without a non-empty component, as in "/" or the empty
  // string, the answer is false.
  const std::pair<const char*, bool> cases[] = {
      {".zorvat-do-a-task-x", true},
      {"a/b/.zorvat-do-a-task-x", true},
      {"a//.zorvat-do-a-task-x", true},
      {"a/.zorvat-do-a-task-x/", true},
      {".zorvat-do-a-task-x/a", false},
      {".zorvat-do-a-task", false},
      {"x.zorvat-do-a-task-y", false},
      {"", false},
      {"/", false},
      {"//", false},
  };
  for (const auto& [path, reserved] : cases) {
    EXPECT_EQ(reservedArtifactPath(path), reserved) << path;
  }
}

TEST(JournalOperationJsonTest, AbsentOptionalsAreLeftOutAndEveryKindReadsBack) {
  // An added operation has no backup, no earlier entry and no directory identity. These members
  // must be missing from the object, not written as null.
  const Json added = addedOperation().toJSONObject();
  EXPECT_FALSE(added.contains("backup_portable_path"));
  EXPECT_FALSE(added.contains("before"));
  EXPECT_FALSE(added.contains("directory_device"));
  // The nested entry follows the same rule: a directory has no content, so its digest member is
  // left out.
  const Json directory = createdDirectoryOperation().toJSONObject();
  EXPECT_FALSE(directory["after"].contains("sha256"));

  // The samples are not installed, so two of them are edited to carry a true flag and a temporary
  // identity; a reader that dropped these members would otherwise go unnoticed.
  DoATaskWorkspaceApplyJournalOperation installed = modifiedOperation();
  installed.backup_installed = true;
  DoATaskWorkspaceApplyJournalOperation temporary = temporaryOperation();
  temporary.temporary_installed = true;
  temporary.temporary_identity = sampleIdentity(9);
  // One operation of each of the six kinds goes through both conversions and must compare equal in
  // every compared field, including the optionals that stayed empty.
  for (const DoATaskWorkspaceApplyJournalOperation& op : {temporary, createdDirectoryOperation(), addedOperation(),
                                                          installed, deletedOperation(), removedDirectoryOperation()}) {
    EXPECT_EQ(DoATaskWorkspaceApplyJournalOperation::fromJSONObject(op.toJSONObject()), op) << op.kind;
  }
}

TEST(JournalOperationJsonTest, NullOptionalsReadAsAbsentAndMistypedMembersAreRefused) {
  Json withNull = addedOperation().toJSONObject();
  // The writer leaves such members out, but the reader accepts null as well and must give the same
  // operation for both forms.
  withNull["backup_portable_path"] = nullptr;
  withNull["before"] = nullptr;
  // A member the reader does not know is ignored and does not make the operation unreadable.
  withNull["unexpected"] = 1;
  EXPECT_EQ(DoATaskWorkspaceApplyJournalOperation::fromJSONObject(withNull), addedOperation());

  // Each case breaks one member of an otherwise readable object. Because null stands for removal,
  // the table cannot express a member that is present with the value null; the test above the
  // table covers that for two optionals.
  struct Case {
    const char* pointer;
    Json value;  // null removes the member
  };
  // Flags are required and must be real booleans: neither the string "false" nor the number 0 is
  // converted. An optional member may be absent, but once present it must have the right type, so
  // a backup path of 1 is refused and not dropped. The inode is unsigned, which rules out -1. A
  // fault inside "after" makes the whole operation unreadable.
  const Case cases[] = {
      {"/kind", nullptr},
      {"/portable_path", 7},
      {"/backup_installed", nullptr},
      {"/backup_cleaned", "false"},
      {"/temporary_installed", 0},
      {"/backup_portable_path", 1},
      {"/backup_identity", "id"},
      {"/directory_inode", -1},
      {"/after/byte_size", "5"},
      {"/after/owner_executable", nullptr},
      {"/after/sha256", false},
  };
  for (const Case& c : cases) {
    Json broken = modifiedOperation().toJSONObject();
    // Gives the inode a well-typed value first, so that in its own row the change from 5 to -1 is
    // what makes the object unreadable.
    broken["directory_inode"] = 5;
    const Json::json_pointer at(c.pointer);
    if (c.value.is_null()) {
      // A member is erased through its parent: /after/owner_executable becomes the key
      // owner_executable in the object at /after, and /kind becomes a key of the root. The checked
      // at() throws if the parent is missing, so a misspelt parent cannot pass quietly.
      broken.at(at.parent_pointer()).erase(at.back());
    } else {
      // Assigning through the pointer replaces the whole member, so backup_identity turns from an
      // object into a plain string.
      broken[at] = c.value;
    }
    // The reader reports a bad member through an empty result, so the loop can go on to the next
    // case.
    EXPECT_FALSE(DoATaskWorkspaceApplyJournalOperation::fromJSONObject(broken)) << c.pointer;
  }
}

}  // namespace
}  // namespace zorvat::workspace
