// The apply journal on real folders: creation, the proofs of load, the crash-safe rewrite with a
// fault at every step, foreign changes under a held descriptor, removal, and the recording calls.

#include "workspace/apply_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/digest.h"
#include "platform/linux/posix_file_system.h"
#include "support/fault_file_system.h"
#include "support/journal_samples.h"
#include "support/journal_temp_folder.h"
#include "support/workspace_command_fixture.h"

namespace zorvat::workspace {
namespace {

using namespace testsupport;

// The four answers these tests distinguish. A bad path is kept apart from invalid because it
// arrives as a protocol failure and not as a journal error.
enum class Outcome { ok, invalid, unavailable, path };

// Reduces a result to one of those answers, whatever type it carries on success.
template <class T>
Outcome outcomeOf(const WorkspaceResult<T>& result) {
  if (result) {
    return Outcome::ok;
  }
  const EngineFailure& failure = result.error();
  if (failure.is(DoATaskWorkspaceApplyJournalError::invalid)) return Outcome::invalid;
  if (failure.is(DoATaskWorkspaceApplyJournalError::unavailable)) return Outcome::unavailable;
  const auto* protocol = std::get_if<ProtocolFailure>(&failure.value);
  if (protocol != nullptr && protocol->reason == "path") return Outcome::path;
  // A failure of some other kind is thrown, which fails the test, so it cannot pass for one of the
  // expected answers.
  throw std::runtime_error("an error the journal never answers");
}

// Comparing names instead of enum values makes a failed expectation readable. The switch has no
// default, so the compiler can warn when an enumerator is added.
std::string outcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::ok:
      return "ok";
    case Outcome::invalid:
      return "invalid";
    case Outcome::unavailable:
      return "unavailable";
    case Outcome::path:
      return "path";
  }
  return "?";
}

// Counts the entries of /proc/self/fd, which include ".", ".." and the descriptor that opendir
// itself uses. These extras are the same on each call, so only the difference between two counts
// means anything.
std::size_t openDescriptorCount() {
  std::size_t count = 0;
  DIR* directory = ::opendir("/proc/self/fd");
  while (directory != nullptr && ::readdir(directory) != nullptr) {
    ++count;
  }
  if (directory != nullptr) ::closedir(directory);
  return count;
}

// Decoded from text through the real protocol, so the command has the form that the journal
// receives from its callers.
DoATaskWorkspaceNativeCommand journalCommand() {
  return DoATaskWorkspaceApplyProtocol::decode(testing_workspace::textOf(testing_workspace::validCommand()));
}

// The fault seam, plus: a failed close still releases the descriptor (as the kernel's does), and
// writes can be cut short or made to write nothing.
class JournalFaultFileSystem : public FaultFileSystem {
 public:
  using FaultFileSystem::FaultFileSystem;
  SysStatus close(int fd) override {
    SysStatus answer = FaultFileSystem::close(fd);
    // EBADF means there was no open descriptor to release. After any other injected error the real
    // close is still made; otherwise the descriptor would stay open and the leak counts in the
    // tests below would blame the journal.
    if (!answer && answer.error().code != EBADF) {
      ::close(fd);
    }
    return answer;
  }
  SysResult<std::size_t> write(int fd, std::span<const std::byte> bytes) override {
    // A successful write of zero bytes. It returns before the base class is reached, so it is not
    // recorded as a write. A writer that simply retried on zero would loop forever.
    if (writeNothing) return std::size_t{0};
    // Passes on no more than writeLimit bytes and returns what was really written; the caller has
    // to continue with the rest.
    return FaultFileSystem::write(fd, bytes.first(std::min(bytes.size(), writeLimit)));
  }
  // The largest size_t, which means no limit.
  std::size_t writeLimit = static_cast<std::size_t>(-1);
  bool writeNothing = false;
};

// The members are public because the table rows further down are plain functions that receive the
// fixture by reference. Each test gets its own folder, file system and command.
class ApplyJournalTest : public ::testing::Test {
 public:
  // Source is device 2049 and inode 10, staging is device 2050 and inode 11 by default. They are
  // plain numbers that the journal records, not folders it looks up, and the four differ so that a
  // swap is noticed.
  WorkspaceResult<DoATaskWorkspaceApplyJournal> create(std::int64_t revision = 1, std::uint64_t sourceInode = 10,
                                                       std::uint64_t stagingInode = 11) {
    return DoATaskWorkspaceApplyJournal::create(fs, command, revision, 2049, sourceInode, 2050, stagingInode,
                                                folder.descriptor(), startedAt);
  }
  // For tests in which creating is only the preparation. A failure throws and names the outcome,
  // so it is not mistaken for the behaviour under test.
  DoATaskWorkspaceApplyJournal created() {
    WorkspaceResult<DoATaskWorkspaceApplyJournal> journal = create();
    if (!journal) throw std::runtime_error("create failed: " + outcomeName(outcomeOf(journal)));
    return std::move(*journal);
  }
  WorkspaceResult<std::optional<DoATaskWorkspaceApplyJournal>> load() { return load(command); }
  // Takes the command separately, so a test can load with one that differs from the command the
  // journal was created with.
  WorkspaceResult<std::optional<DoATaskWorkspaceApplyJournal>> load(const DoATaskWorkspaceNativeCommand& with) {
    return DoATaskWorkspaceApplyJournal::load(fs, with, folder.descriptor());
  }
  // Here "no journal" counts as a failure too; the tests that expect none call load() directly.
  DoATaskWorkspaceApplyJournal loaded() {
    WorkspaceResult<std::optional<DoATaskWorkspaceApplyJournal>> journal = load();
    if (!journal || !journal->has_value()) throw std::runtime_error("load failed");
    return std::move(**journal);
  }

  // Reads through the temporary folder and not through fs, so looking at the file neither triggers
  // an armed fault nor adds to the recorded effects.
  std::string bytes() const { return folder.read(leaf); }
  // Decoding needs no key, so this shows what the file says without proving its seal.
  DoATaskWorkspaceApplyJournalPayload filePayload() const {
    std::optional<DoATaskWorkspaceApplyJournalEnvelope> envelope = ApplyJournalCodec::decodeEnvelope(bytes());
    if (!envelope) throw std::runtime_error("journal does not decode");
    return envelope->payload;
  }
  // A file sealed as this journal would seal it, holding whatever payload the test chose.
  void writeSealed(const DoATaskWorkspaceApplyJournalPayload& payload, std::string_view key) const {
    // The seal is computed over these exact bytes, and the same bytes go into the envelope.
    // Encoding the payload a second time in another form would break the match.
    const std::string payloadBytes = *ApplyJournalCodec::encode(payload);
    folder.write(leaf, *ApplyJournalCodec::encodeEnvelope(ApplyJournalCodec::hmac(payloadBytes, key), payloadBytes));
  }
  void writeSealed(const DoATaskWorkspaceApplyJournalPayload& payload) const {
    // The key is the text of the command's nonce, the same key the journal uses.
    writeSealed(payload, command.local_nonce);
  }
  void replaceInFile(const std::string& from, const std::string& to) const {
    std::string text = bytes();
    // Replaces the first occurrence only, and throws when there is none: an edit that changed
    // nothing would make a refusal test meaningless.
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("not in the journal: " + from);
    text.replace(at, from.size(), to);
    folder.write(leaf, text);
  }
  // Returns each name other than the journal's own, so a stray file of any kind is noticed, not
  // just one with the temporary suffix.
  std::vector<std::string> temporaries() const {
    std::vector<std::string> found;
    for (const std::string& name : folder.names()) {
      if (name != leaf) found.push_back(name);
    }
    return found;
  }

  JournalTempFolder folder;
  JournalFaultFileSystem fs{posixFileSystem()};
  DoATaskWorkspaceNativeCommand command = journalCommand();
  // Its initialiser reads command, so it must stay declared after it: members are initialised in
  // the order of declaration.
  std::string leaf = ".zorvat-do-a-task-apply-" + command.authority.staging_id + ".json";
  std::string startedAt = "2024-05-01T10:00:01.234Z";
};

// ---------------------------------------------------------------------------------------------
// Create, load and remove.

TEST_F(ApplyJournalTest, CreateWritesASealedFirstVersionThroughAnExclusiveRename) {
  // Taken before the inner block. The journal is destroyed at the end of that block, and the count
  // must then be back at this value.
  const std::size_t descriptorsBefore = openDescriptorCount();
  {
    DoATaskWorkspaceApplyJournal journal = created();
    EXPECT_EQ(journal.phase(), "applying");
    EXPECT_EQ(journal.startedAt(), startedAt);
    EXPECT_TRUE(journal.operations().empty());

    const struct stat status = folder.status(leaf);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // The mask 07777 removes the file type and keeps the permission and special bits, so 0600 has
    // to match exactly.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_nlink, 1u);
    EXPECT_EQ(folder.names(), std::vector<std::string>{leaf});
    // The file ends with the closing brace, without a newline.
    EXPECT_EQ(bytes().back(), '}');

    const DoATaskWorkspaceApplyJournalPayload payload = filePayload();
    // The journal also records the device and inode of the folder it lies in, which ties the file
    // to that one folder.
    const struct stat parent = folder.status(".");
    EXPECT_EQ(payload.journal_version, "zorvat.do-a-task-workspace-apply-journal/v4");
    EXPECT_EQ(payload.staging_id, command.authority.staging_id);
    EXPECT_EQ(payload.local_nonce_sha256, command.claim.local_nonce_sha256);
    EXPECT_EQ(payload.workspace_grant_revision, 1);
    EXPECT_EQ(payload.source_root_device, 2049u);
    EXPECT_EQ(payload.staging_root_device, 2050u);
    EXPECT_EQ(payload.journal_parent_device, parent.st_dev);
    EXPECT_EQ(payload.journal_parent_inode, parent.st_ino);
    // Rebuilds the whole file from its payload, computing the HMAC directly with the nonce text as
    // the key. Equality of the bytes proves both the seal and the encoding.
    const std::string payloadBytes = *ApplyJournalCodec::encode(payload);
    EXPECT_EQ(bytes(), *ApplyJournalCodec::encodeEnvelope(hexLower(hmacSha256(command.local_nonce, payloadBytes)),
                                                          payloadBytes));

    // Written under a temporary name, flushed, renamed without replacing, then the folder synced.
    std::vector<FsOp> mutations;
    for (const FsEffect& effect : fs.effects()) mutations.push_back(effect.op);
    EXPECT_EQ(mutations,
              (std::vector<FsOp>{FsOp::openAt, FsOp::fchmod, FsOp::write, FsOp::fsync, FsOp::renameAt, FsOp::fsync}));
    // Index 4 is the renameAt in the list just checked.
    const FsEffect& rename = fs.effects()[4];
    EXPECT_NE(rename.path.find(leaf + ".tmp-"), std::string::npos);
    EXPECT_EQ(rename.toPath, folder.at(leaf));
    // The rename fails if the name is already taken, so a first version cannot overwrite another
    // journal.
    EXPECT_EQ(rename.flags, RENAME_NOREPLACE);
    // Masking and comparing with the same three flags requires all of them: the temporary file
    // must be new, must not be reached through a link, and must not be inherited by a child
    // program.
    EXPECT_EQ(fs.effects()[0].flags & (O_EXCL | O_NOFOLLOW | O_CLOEXEC), O_EXCL | O_NOFOLLOW | O_CLOEXEC);
    // The second fsync is on the folder, since it is the folder that holds the renamed entry.
    EXPECT_EQ(fs.effects()[5].path, folder.path());
  }
  EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
}

TEST_F(ApplyJournalTest, AnUpdateExchangesVersionsAndDeletesTheProvenPreviousOne) {
  DoATaskWorkspaceApplyJournal journal = created();
  // Effects recorded by create() are skipped, so the indexes below count from the start of the
  // update.
  const std::size_t before = fs.effects().size();
  ASSERT_TRUE(journal.append(addedOperation()));
  std::vector<FsOp> mutations;
  for (std::size_t i = before; i < fs.effects().size(); ++i) mutations.push_back(fs.effects()[i].op);
  EXPECT_EQ(mutations, (std::vector<FsOp>{FsOp::openAt, FsOp::fchmod, FsOp::write, FsOp::fsync, FsOp::renameAt,
                                          FsOp::unlinkAt, FsOp::fsync}));
  // The two files trade names in one step, so the journal's name refers to a complete version at
  // each moment.
  EXPECT_EQ(fs.effects()[before + 4].flags, RENAME_EXCHANGE);
  // After the exchange the previous version lies under the temporary name. The path that was the
  // source of the rename is therefore the one to delete.
  EXPECT_EQ(fs.effects()[before + 5].path, fs.effects()[before + 4].path);
  EXPECT_EQ(folder.names(), std::vector<std::string>{leaf});
  EXPECT_EQ(filePayload().operations, std::vector<DoATaskWorkspaceApplyJournalOperation>{addedOperation()});
}

// A grant revision below 1 or an inode of 0 is refused on the arguments alone. Zero file system
// calls show that not even the folder was opened.
TEST_F(ApplyJournalTest, CreateRefusesBadArgumentsBeforeHoldingAnything) {
  EXPECT_EQ(outcomeOf(create(0)), Outcome::invalid);
  EXPECT_EQ(outcomeOf(create(-1)), Outcome::invalid);
  EXPECT_EQ(outcomeOf(create(1, 0, 11)), Outcome::invalid);
  EXPECT_EQ(outcomeOf(create(1, 10, 0)), Outcome::invalid);
  EXPECT_EQ(fs.callCount(), 0u);
  EXPECT_TRUE(folder.names().empty());
}

TEST_F(ApplyJournalTest, CreateOverAnExistingJournalIsInvalidAndWritesNothing) {
  DoATaskWorkspaceApplyJournal first = created();
  const std::string firstBytes = bytes();
  // Counted while the first journal is still open, so the comparison covers only what the refused
  // second call opened.
  const std::size_t descriptorsBefore = openDescriptorCount();
  const std::size_t writesBefore = fs.countOf(FsOp::write);
  EXPECT_EQ(outcomeOf(create()), Outcome::invalid);
  // Refused before a temporary file is written, not by the rename at the end.
  EXPECT_EQ(fs.countOf(FsOp::write), writesBefore);
  EXPECT_EQ(bytes(), firstBytes);
  EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
}

// A missing file is a normal answer, success with an empty optional, and is distinct from a file
// that cannot be accepted. The folder must be released on this path as well.
TEST_F(ApplyJournalTest, LoadWithoutAFileIsNoneAndLeavesNoDescriptor) {
  const std::size_t descriptorsBefore = openDescriptorCount();
  WorkspaceResult<std::optional<DoATaskWorkspaceApplyJournal>> none = load();
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
}

TEST_F(ApplyJournalTest, LoadReturnsWhatWasRecorded) {
  {
    // The writer lives in its own block, so what follows is read back from the file and owes
    // nothing to its memory.
    DoATaskWorkspaceApplyJournal journal = created();
    DoATaskWorkspaceApplyJournalOperation temporary = temporaryOperation();
    ASSERT_TRUE(journal.append(temporary));
    ASSERT_TRUE(journal.markTemporaryInstalled(temporary.portable_path, sampleIdentity(5)));
    ASSERT_TRUE(journal.append(deletedOperation()));
    ASSERT_TRUE(journal.markBackupInstalled(kSampleDeletedBackup, sampleIdentity(2)));
  }
  DoATaskWorkspaceApplyJournal journal = loaded();
  EXPECT_EQ(journal.phase(), "applying");
  EXPECT_EQ(journal.startedAt(), startedAt);
  ASSERT_EQ(journal.operations().size(), 2u);
  EXPECT_EQ(journal.operations()[0].temporary_identity, sampleIdentity(5));
  EXPECT_TRUE(journal.operations()[1].backup_installed);
  // A loaded journal goes on recording where the file left off.
  ASSERT_TRUE(journal.markApplied());
  ASSERT_TRUE(journal.markBackupCleaned(kSampleDeletedBackup, sampleIdentity(2)));
  EXPECT_TRUE(filePayload().operations[1].backup_cleaned);
  EXPECT_EQ(filePayload().phase, "applied");
}

// Crash leftovers are removed only when the full name matches this journal's and the file looks
// like one it would have written. Everything else in the folder is left alone.
TEST_F(ApplyJournalTest, RemoveDeletesTheFileAndThisAttemptsLeftoverTemporariesOnly) {
  DoATaskWorkspaceApplyJournal journal = created();
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  // The one leftover that qualifies: this journal's name, the temporary suffix and a lower-case
  // UUID.
  folder.write(leaf + ".tmp-" + uuid, "left by a crash");
  // The name fits, but mode 0640 is not the mode the journal gives its files, so the file stays.
  folder.write(leaf + ".tmp-7c9e6679-7425-40de-944b-e07fc1f90ae7", "group readable", 0640);
  folder.write(leaf + ".tmp-0F8FAD5B-D9CB-469F-A165-70867728950E", "not our spelling");
  folder.write(leaf + ".tmp-" + uuid + "x", "longer name");
  folder.write(".zorvat-do-a-task-apply-other.json.tmp-" + uuid, "another attempt");
  // A directory with a fitting name stays too; only files are candidates.
  ASSERT_EQ(::mkdir(folder.at(leaf + ".tmp-3b241101-e2bb-4255-8caf-4136c566a962").c_str(), 0700), 0);

  ASSERT_TRUE(journal.remove());
  // Names are compared in sorted order. Upper-case letters sort before lower-case ones, which puts
  // 0F8F ahead of 0f8f.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{
                                leaf + ".tmp-0F8FAD5B-D9CB-469F-A165-70867728950E",
                                leaf + ".tmp-" + uuid + "x",
                                leaf + ".tmp-3b241101-e2bb-4255-8caf-4136c566a962",
                                leaf + ".tmp-7c9e6679-7425-40de-944b-e07fc1f90ae7",
                                ".zorvat-do-a-task-apply-other.json.tmp-" + uuid,
                            }));
  // The folder is synced last, after the deletions, so that they are durable as well.
  EXPECT_EQ(fs.effects().back().op, FsOp::fsync);
  EXPECT_EQ(fs.effects().back().path, folder.path());

  // After removal the object is spent: removing again or appending is refused as invalid and does
  // not create the file anew.
  EXPECT_EQ(outcomeOf(journal.remove()), Outcome::invalid);
  EXPECT_EQ(outcomeOf(journal.append(addedOperation())), Outcome::invalid);
}

// ---------------------------------------------------------------------------------------------
// What load refuses. Each row starts from a journal holding an added and a deleted operation.

std::string caseName(const char* text) {
  // GoogleTest accepts only letters, digits and underscores in these names, so "mode 0640" becomes
  // "mode_0640". Two rows must not become equal this way, because the names have to be unique.
  std::string name;
  for (const char* c = text; *c != '\0'; ++c) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // have.
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  }
  return name;
}

// A row can tamper with either side: the file, through the fixture, or the command that load
// compares it with.
struct LoadCase {
  const char* name;
  std::function<void(ApplyJournalTest&, DoATaskWorkspaceNativeCommand&)> tamper;
  Outcome expected;
};

// GoogleTest finds this by its name and prints the row's name instead of its raw bytes.
void PrintTo(const LoadCase& row, std::ostream* out) { *out << row.name; }

class ApplyJournalLoadRefusalTest : public ApplyJournalTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ApplyJournalLoadRefusalTest, RefusesWhatItDidNotWrite) {
  {
    DoATaskWorkspaceApplyJournal journal = created();
    ASSERT_TRUE(journal.append(addedOperation()));
    ASSERT_TRUE(journal.append(deletedOperation()));
  }
  // A copy, so a row can change what load is given while the fixture's own command still matches
  // the file.
  DoATaskWorkspaceNativeCommand with = command;
  GetParam().tamper(*this, with);
  // Counted after tampering, so only descriptors left open by load can make a difference.
  const std::size_t descriptorsBefore = openDescriptorCount();
  {
    WorkspaceResult<std::optional<DoATaskWorkspaceApplyJournal>> result = load(with);
    EXPECT_EQ(outcomeName(outcomeOf(result)), outcomeName(GetParam().expected));
    // Where a row expects success, the journal must really be there; an empty optional would count
    // as ok otherwise.
    if (result) {
      EXPECT_TRUE(result->has_value());
    }
  }
  EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
}

// Keeps the payload and replaces only the key, so the seal is the one thing that can be wrong with
// the result.
std::string reSealedWith(const std::string& file, const std::string& key) {
  const auto envelope = ApplyJournalCodec::decodeEnvelope(file);
  const std::string payloadBytes = *ApplyJournalCodec::encode(envelope->payload);
  return *ApplyJournalCodec::encodeEnvelope(ApplyJournalCodec::hmac(payloadBytes, key), payloadBytes);
}

// Rewrites the file with an edited payload under a valid seal: only the later checks can refuse it.
void editSealed(ApplyJournalTest& t, const std::function<void(DoATaskWorkspaceApplyJournalPayload&)>& edit) {
  // The payload is read back from the journal's own file, so the fields a row does not touch stay
  // correct.
  DoATaskWorkspaceApplyJournalPayload payload = t.filePayload();
  edit(payload);
  t.writeSealed(payload);
}

// The first row proves that the starting point loads. Several edits keep the JSON meaning, such as
// white space or an escaped slash, and are refused all the same: the file must match the encoder's
// form byte for byte. Later rows change the command, the file's mode, owner or type, and finally
// the payload under a valid seal. The size row is one byte over 8 MiB, which is 8,388,608 bytes.
const LoadCase kLoadCases[] = {
    {"untouched", [](ApplyJournalTest&, DoATaskWorkspaceNativeCommand&) {}, Outcome::ok},
    {"read-only 0400 file",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) { ::chmod(t.folder.at(t.leaf).c_str(), 0400); },
     Outcome::ok},
    {"flipped byte",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) { t.replaceInFile("10:00:01.234Z", "10:00:01.235Z"); },
     Outcome::invalid},
    {"trailing newline",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) { t.folder.write(t.leaf, t.bytes() + "\n"); },
     Outcome::invalid},
    {"payload member first",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) {
       // Cuts the file into its two members and swaps them. For a file {S,P} the size is 5 and the
       // comma is at 2: the seal is 1 character from position 1, the payload 5 - 2 - 2 = 1
       // character from position 3, and the result is {P,S}.
       const std::string file = t.bytes();
       const std::size_t payloadAt = file.find(",\"payload\":");
       const std::string seal = file.substr(1, payloadAt - 1);
       const std::string payload = file.substr(payloadAt + 1, file.size() - payloadAt - 2);
       t.folder.write(t.leaf, "{" + payload + "," + seal + "}");
     },
     Outcome::invalid},
    {"explicit null",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) {
       // The encoder leaves an unset optional out, so writing it as null is a form the journal
       // does not produce.
       t.replaceInFile(R"("backup_installed":false,"kind":"added")",
                       R"("backup_installed":false,"backup_portable_path":null,"kind":"added")");
     },
     Outcome::invalid},
    {"extra key",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) {
       t.replaceInFile(R"("phase":)", R"("other":1,"phase":)");
     },
     Outcome::invalid},
    {"escaped slash",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) { t.replaceInFile("new/c.txt", "new\\/c.txt"); },
     Outcome::invalid},
    {"white space",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) { t.replaceInFile(R"("phase":)", R"("phase": )"); },
     Outcome::invalid},
    {"another number form",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) {
       // 2.0 equals 2 as a number but not as bytes.
       t.replaceInFile(R"("change_count":2)", R"("change_count":2.0)");
     },
     Outcome::invalid},
    {"uppercase seal",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) {
       std::string file = t.bytes();
       // The seal's 64 hex digits occupy positions 16 to 79. Upper case denotes the same value,
       // yet only the lower-case spelling is accepted.
       for (std::size_t i = 16; i < 16 + 64; ++i) file[i] = static_cast<char>(std::toupper(file[i]));
       t.folder.write(t.leaf, file);
     },
     Outcome::invalid},
    {"seal one digit short",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) {
       std::string file = t.bytes();
       // Removes the first digit, leaving 63.
       file.erase(16, 1);
       t.folder.write(t.leaf, file);
     },
     Outcome::invalid},
    {"foreign nonce",
     [](ApplyJournalTest&, DoATaskWorkspaceNativeCommand& with) {
       // Drops the first character and adds one at the end, so the nonce keeps its length but
       // gives a different key.
       with.local_nonce = testing_workspace::nonceText().substr(1) + "A";
     },
     Outcome::invalid},
    {"decoded nonce as key",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand& with) {
       // The key is the nonce as text. A seal made with the bytes that the text decodes to must
       // not be accepted in its place.
       t.folder.write(t.leaf, reSealedWith(t.bytes(), *base64UrlDecode(with.local_nonce)));
     },
     Outcome::invalid},
    {"another change set with the same nonce",
     [](ApplyJournalTest&, DoATaskWorkspaceNativeCommand& with) {
       // The nonce is unchanged, so the seal still verifies; what fails is the comparison of the
       // payload with the command.
       with.authority.change_set_id = "6ba7b810-9dad-41d1-80b4-00c04fd430c8";
     },
     Outcome::invalid},
    {"another platform", [](ApplyJournalTest&, DoATaskWorkspaceNativeCommand& with) { with.platform = "linux"; },
     Outcome::invalid},
    {"another change count",
     [](ApplyJournalTest&, DoATaskWorkspaceNativeCommand& with) { with.authority.change_count = 3; }, Outcome::invalid},
    {"another staged snapshot",
     [](ApplyJournalTest&, DoATaskWorkspaceNativeCommand& with) { with.staged_snapshot_sha256 = std::string(64, 'f'); },
     Outcome::invalid},
    {"another nonce digest",
     [](ApplyJournalTest&, DoATaskWorkspaceNativeCommand& with) {
       with.claim.local_nonce_sha256 = std::string(64, 'e');
     },
     Outcome::invalid},
    {"mode 0640",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) { ::chmod(t.folder.at(t.leaf).c_str(), 0640); },
     Outcome::invalid},
    {"another owner",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) {
       // Giving a file to another user takes root rights, which this row depends on. A failed
       // ASSERT leaves only this function; the load in the test body still runs.
       ASSERT_EQ(::chown(t.folder.at(t.leaf).c_str(), ::getuid() + 1, -1), 0);
     },
     Outcome::invalid},
    {"symbolic link",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) {
       // The link leads to the genuine journal, so its contents would pass. It is refused because
       // the name must be the file itself.
       ASSERT_EQ(::rename(t.folder.at(t.leaf).c_str(), t.folder.at("real").c_str()), 0);
       ASSERT_EQ(::symlink("real", t.folder.at(t.leaf).c_str()), 0);
     },
     Outcome::invalid},
    {"directory",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) {
       ASSERT_EQ(::unlink(t.folder.at(t.leaf).c_str()), 0);
       ASSERT_EQ(::mkdir(t.folder.at(t.leaf).c_str(), 0700), 0);
     },
     Outcome::invalid},
    {"two hard links",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) {
       // With a second name the file could be changed through a path the journal does not watch,
       // so exactly one link is required.
       ASSERT_EQ(::link(t.folder.at(t.leaf).c_str(), t.folder.at("copy").c_str()), 0);
     },
     Outcome::invalid},
    {"empty", [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) { t.folder.write(t.leaf, ""); },
     Outcome::invalid},
    {"8,388,609 bytes",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) { t.folder.write(t.leaf, std::string(8'388'609, ' ')); },
     Outcome::invalid},
    {"not JSON", [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) { t.folder.write(t.leaf, "journal"); },
     Outcome::invalid},
    {"applied with a backup not installed",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) {
       // Operation 1 is the deletion, whose backup has not been installed. The phase "applied"
       // claims that each backup has been, so the two contradict each other.
       editSealed(t, [](DoATaskWorkspaceApplyJournalPayload& p) { p.phase = "applied"; });
     },
     Outcome::invalid},
    {"applied with every backup installed",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) {
       // The counterpart of the row above: with the backup marked as installed, the same phase is
       // consistent and loads.
       editSealed(t, [](DoATaskWorkspaceApplyJournalPayload& p) {
         p.phase = "applied";
         p.operations[1].backup_installed = true;
       });
     },
     Outcome::ok},
    {"unknown phase",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) {
       editSealed(t, [](DoATaskWorkspaceApplyJournalPayload& p) { p.phase = "done"; });
     },
     Outcome::invalid},
    {"older version",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) {
       editSealed(t, [](DoATaskWorkspaceApplyJournalPayload& p) {
         p.journal_version = "zorvat.do-a-task-workspace-apply-journal/v3";
       });
     },
     Outcome::invalid},
    {"grant revision 0",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) {
       editSealed(t, [](DoATaskWorkspaceApplyJournalPayload& p) { p.workspace_grant_revision = 0; });
     },
     Outcome::invalid},
    {"source inode 0",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) {
       editSealed(t, [](DoATaskWorkspaceApplyJournalPayload& p) { p.source_root_inode = 0; });
     },
     Outcome::invalid},
    {"another parent folder",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) {
       // The recorded parent must be the folder from which the journal is being loaded, so a copy
       // carried to another folder does not load.
       editSealed(t, [](DoATaskWorkspaceApplyJournalPayload& p) { p.journal_parent_inode += 1; });
     },
     Outcome::invalid},
    {"operation breaking a rule",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) {
       editSealed(t, [](DoATaskWorkspaceApplyJournalPayload& p) { p.operations[1].backup_portable_path = "keep.bak"; });
     },
     Outcome::invalid},
    {"operation with a bad path",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) {
       // The one row that answers with a path failure: a path climbing out with ".." is reported
       // by the path rules and not as an invalid journal.
       editSealed(t, [](DoATaskWorkspaceApplyJournalPayload& p) { p.operations[0].portable_path = "../x"; });
     },
     Outcome::path},
    {"4,097 operations",
     [](ApplyJournalTest& t, DoATaskWorkspaceNativeCommand&) {
       // One more than the 4,096 allowed. The two operations already there are kept, and 4,095
       // copies are added behind them.
       editSealed(t, [](DoATaskWorkspaceApplyJournalPayload& p) { p.operations.resize(4'097, addedOperation()); });
     },
     Outcome::invalid},
};

INSTANTIATE_TEST_SUITE_P(Tamper, ApplyJournalLoadRefusalTest, ::testing::ValuesIn(kLoadCases),
                         [](const ::testing::TestParamInfo<LoadCase>& row) { return caseName(row.param.name); });

// ---------------------------------------------------------------------------------------------
// A fault at each step of a rewrite.

enum class Left {
  previousVersion,          // the name still holds the previous version; no temporary
  newVersion,               // the new version is in place; no temporary
  newVersionPreviousAside,  // the new version is in place; the previous one under the temporary name
};

// The fault is armed after a journal with one operation exists, so it hits the rewrite for the
// second one. The last member says what the folder must look like afterwards.
struct PersistFaultCase {
  const char* name;
  std::function<void(ApplyJournalTest&)> install;
  Outcome expected;
  Left left;
};

// The rows follow the steps of a rewrite. The filter ".tmp-" limits a fault to the temporary file.
// The parent's fsync is matched as the second one, since the first flushes the temporary file. Up
// to and including the rename, a fault leaves the previous version in place; after it, the new
// version stands.
const PersistFaultCase kPersistFaults[] = {
    {"openat", [](ApplyJournalTest& t) { t.fs.fail(FsCallMatch::operation(FsOp::openAt, 1, ".tmp-"), EACCES); },
     Outcome::unavailable, Left::previousVersion},
    {"fchmod", [](ApplyJournalTest& t) { t.fs.failOperation(FsOp::fchmod, EPERM); }, Outcome::invalid,
     Left::previousVersion},
    {"write", [](ApplyJournalTest& t) { t.fs.failOperation(FsOp::write, ENOSPC); }, Outcome::unavailable,
     Left::previousVersion},
    {"write of nothing", [](ApplyJournalTest& t) { t.fs.writeNothing = true; }, Outcome::unavailable,
     Left::previousVersion},
    {"file fsync", [](ApplyJournalTest& t) { t.fs.failOperation(FsOp::fsync, EIO, 1, ".tmp-"); }, Outcome::unavailable,
     Left::previousVersion},
    {"close", [](ApplyJournalTest& t) { t.fs.failOperation(FsOp::close, EIO, 1, ".tmp-"); }, Outcome::unavailable,
     Left::previousVersion},
    {"renameat2 EINVAL", [](ApplyJournalTest& t) { t.fs.failOperation(FsOp::renameAt, EINVAL); }, Outcome::unavailable,
     Left::previousVersion},
    {"renameat2 ENOSYS", [](ApplyJournalTest& t) { t.fs.failOperation(FsOp::renameAt, ENOSYS); }, Outcome::unavailable,
     Left::previousVersion},
    {"previous version unlink", [](ApplyJournalTest& t) { t.fs.failOperation(FsOp::unlinkAt, EIO, 1, ".tmp-"); },
     Outcome::unavailable, Left::newVersionPreviousAside},
    {"parent fsync", [](ApplyJournalTest& t) { t.fs.fail(FsCallMatch::operation(FsOp::fsync, 2), EIO); },
     Outcome::unavailable, Left::newVersion},
};

void PrintTo(const PersistFaultCase& row, std::ostream* out) { *out << row.name; }

class ApplyJournalPersistFaultTest : public ApplyJournalTest, public ::testing::WithParamInterface<PersistFaultCase> {};

// Whatever step fails, a complete version must remain under the journal's name, and nothing may
// leak.
TEST_P(ApplyJournalPersistFaultTest, AnUpdateFailsWithoutLosingAVersion) {
  DoATaskWorkspaceApplyJournal journal = created();
  ASSERT_TRUE(journal.append(addedOperation()));
  // The version with one operation, which must survive byte for byte if the rename does not take
  // place.
  const std::string previous = bytes();
  const std::size_t descriptorsBefore = openDescriptorCount();
  const std::size_t renamesBefore = fs.countOf(FsOp::renameAt);
  GetParam().install(*this);

  EXPECT_EQ(outcomeName(outcomeOf(journal.append(deletedOperation()))), outcomeName(GetParam().expected));
  // Faults are cleared before the checks, because the next append has to go through unhindered.
  fs.clearRules();
  fs.writeNothing = false;
  ::chmod(folder.path().c_str(), 0700);
  EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
  EXPECT_LE(fs.countOf(FsOp::renameAt), renamesBefore + 1);  // never a second, plainer rename
  // The failed rewrite is not undone in memory: the next one writes it too.
  EXPECT_EQ(journal.operations().size(), 2u);

  switch (GetParam().left) {
    case Left::previousVersion:
      EXPECT_EQ(bytes(), previous);
      EXPECT_TRUE(temporaries().empty());
      // The operation that failed to reach the disk is still in memory, so this append writes it
      // too: 1 + 1 + 1 = 3 operations.
      ASSERT_TRUE(journal.append(createdDirectoryOperation()));
      EXPECT_EQ(filePayload().operations.size(), 3u);
      break;
    case Left::newVersion:
      EXPECT_EQ(filePayload().operations.size(), 2u);
      EXPECT_TRUE(temporaries().empty());
      // The new version took over before the fault, so the journal can continue from it and
      // reaches 3 operations as well.
      ASSERT_TRUE(journal.append(createdDirectoryOperation()));
      EXPECT_EQ(filePayload().operations.size(), 3u);
      break;
    case Left::newVersionPreviousAside: {
      // The name already holds the version with two operations; only the clean-up of the previous
      // one failed.
      EXPECT_EQ(filePayload().operations.size(), 2u);
      const std::vector<std::string> aside = temporaries();
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(folder.read(aside[0]), previous);
      // The journal no longer knows the file under its name: only recovery, by loading it, may go on.
      EXPECT_EQ(outcomeOf(journal.append(createdDirectoryOperation())), Outcome::unavailable);
      // Loading takes hold of the file that now bears the name, which the old object no longer
      // matches.
      DoATaskWorkspaceApplyJournal recovered = loaded();
      EXPECT_EQ(recovered.operations().size(), 2u);
      // The previous version still lies under a temporary name of this journal, so remove() takes
      // it along and the folder ends up empty.
      ASSERT_TRUE(recovered.remove());
      EXPECT_TRUE(folder.names().empty());
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, ApplyJournalPersistFaultTest, ::testing::ValuesIn(kPersistFaults),
                         [](const ::testing::TestParamInfo<PersistFaultCase>& row) {
                           return caseName(row.param.name);
                         });

TEST_F(ApplyJournalTest, ACreateThatFailsLeavesNoTemporaryAndNoDescriptor) {
  struct Case {
    const char* name;
    std::function<void()> install;
    Outcome expected;
    // Whether the journal's file exists after the failure. Only the last step comes late enough
    // for that.
    bool fileInPlace;
  };
  const Case cases[] = {
      {"openat", [&] { fs.fail(FsCallMatch::operation(FsOp::openAt, 1, ".tmp-"), EACCES); }, Outcome::unavailable,
       false},
      {"fchmod", [&] { fs.failOperation(FsOp::fchmod, EPERM); }, Outcome::invalid, false},
      {"write", [&] { fs.failOperation(FsOp::write, EIO); }, Outcome::unavailable, false},
      {"file fsync", [&] { fs.failOperation(FsOp::fsync, EIO, 1, ".tmp-"); }, Outcome::unavailable, false},
      {"close", [&] { fs.failOperation(FsOp::close, EIO, 1, ".tmp-"); }, Outcome::unavailable, false},
      {"renameat2", [&] { fs.failOperation(FsOp::renameAt, EINVAL); }, Outcome::unavailable, false},
      // The first version is in place and complete; it is recovery's to load.
      {"parent fsync", [&] { fs.fail(FsCallMatch::operation(FsOp::fsync, 2), EIO); }, Outcome::unavailable, true},
  };
  // Each row ends by deleting the file, if there is one. Otherwise the next create would be
  // refused for finding a journal and would not reach the armed fault.
  for (const Case& c : cases) {
    const std::size_t descriptorsBefore = openDescriptorCount();
    c.install();
    // The result is a temporary and is destroyed at the end of this statement, so the count two
    // lines below does not include a descriptor it held.
    EXPECT_EQ(outcomeOf(create()), c.expected) << c.name;
    fs.clearRules();
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore) << c.name;
    EXPECT_EQ(folder.names(), c.fileInPlace ? std::vector<std::string>{leaf} : std::vector<std::string>{}) << c.name;
    ::unlink(folder.at(leaf).c_str());
  }
}

// With at most 7 bytes for each call, one version takes many writes. The writer has to go on from
// where the last one stopped; loading the result proves that nothing was lost or repeated.
TEST_F(ApplyJournalTest, ShortWritesStillWriteTheWholeVersion) {
  fs.writeLimit = 7;
  DoATaskWorkspaceApplyJournal journal = created();
  ASSERT_TRUE(journal.append(modifiedOperation()));
  EXPECT_EQ(loaded().operations(), std::vector<DoATaskWorkspaceApplyJournalOperation>{modifiedOperation()});
}

// ---------------------------------------------------------------------------------------------
// Changes made underneath the held descriptor.

TEST_F(ApplyJournalTest, AByteIdenticalReplacementMakesTheNextUpdateUnavailable) {
  DoATaskWorkspaceApplyJournal journal = created();
  ASSERT_TRUE(journal.append(addedOperation()));
  const std::string same = bytes();
  folder.write("copy", same);
  // The name now refers to another inode, while the journal still holds the replaced one. Equal
  // bytes do not make up for that.
  ASSERT_EQ(::rename(folder.at("copy").c_str(), folder.at(leaf).c_str()), 0);

  EXPECT_EQ(outcomeOf(journal.append(deletedOperation())), Outcome::unavailable);
  EXPECT_EQ(bytes(), same);
  EXPECT_TRUE(temporaries().empty());
  // Removal applies the same proof, so it does not delete a file that the journal did not write.
  EXPECT_EQ(outcomeOf(journal.remove()), Outcome::unavailable);
  EXPECT_TRUE(folder.exists(leaf));
}

// The link count is checked again on each use and not just when loading. An open journal answers
// unavailable, while a fresh load calls the same file invalid.
TEST_F(ApplyJournalTest, ASecondHardLinkMakesUpdatesAndRemovalUnavailable) {
  DoATaskWorkspaceApplyJournal journal = created();
  ASSERT_EQ(::link(folder.at(leaf).c_str(), folder.at("second").c_str()), 0);
  const std::string before = bytes();
  EXPECT_EQ(outcomeOf(journal.append(addedOperation())), Outcome::unavailable);
  EXPECT_EQ(outcomeOf(journal.remove()), Outcome::unavailable);
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(outcomeOf(load()), Outcome::invalid);
}

// Whoever can write to the folder can replace the file, so the folder's mode is part of the proof.
// Here too an open journal answers unavailable, and creating or loading answers invalid.
TEST_F(ApplyJournalTest, AGroupWritableParentRefusesCreateAndLoadAndStopsUpdates) {
  DoATaskWorkspaceApplyJournal journal = created();
  ASSERT_EQ(::chmod(folder.path().c_str(), 0770), 0);
  EXPECT_EQ(outcomeOf(journal.append(addedOperation())), Outcome::unavailable);
  EXPECT_EQ(outcomeOf(journal.remove()), Outcome::unavailable);
  EXPECT_EQ(outcomeOf(load()), Outcome::invalid);
  // With the old file gone, the folder's mode is the only reason left for create to refuse.
  ASSERT_EQ(::unlink(folder.at(leaf).c_str()), 0);
  EXPECT_EQ(outcomeOf(create()), Outcome::invalid);
  EXPECT_TRUE(folder.names().empty());
}

TEST_F(ApplyJournalTest, AParentOfAnotherOwnerIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs to give the folder away";
  // User 1 is simply not the one running the test; -1 leaves the group as it is.
  ASSERT_EQ(::chown(folder.path().c_str(), 1, -1), 0);
  EXPECT_EQ(outcomeOf(create()), Outcome::invalid);
  EXPECT_EQ(outcomeOf(load()), Outcome::invalid);
}

// ---------------------------------------------------------------------------------------------
// Recording.

TEST_F(ApplyJournalTest, EveryRecordIsWrittenBeforeTheCallReturns) {
  DoATaskWorkspaceApplyJournal journal = created();
  const DoATaskWorkspaceApplyJournalOperation temporary = temporaryOperation();
  ASSERT_TRUE(journal.append(temporary));
  ASSERT_TRUE(journal.markTemporaryInstalled(temporary.portable_path, sampleIdentity(7)));
  ASSERT_TRUE(journal.append(modifiedOperation()));
  ASSERT_TRUE(journal.markBackupInstalled(kSampleSwap, sampleIdentity(1)));
  ASSERT_TRUE(journal.append(deletedOperation()));
  ASSERT_TRUE(journal.markBackupInstalled(kSampleDeletedBackup, sampleIdentity(2)));
  ASSERT_TRUE(journal.append(removedDirectoryOperation()));
  ASSERT_TRUE(journal.markApplied());
  // Only the deletion's backup is marked as cleaned. The modified file's backup stays uncleaned,
  // which shows that the mark reaches the named record alone.
  ASSERT_TRUE(journal.markBackupCleaned(kSampleDeletedBackup, sampleIdentity(2)));
  EXPECT_EQ(filePayload().operations, journal.operations());
  EXPECT_EQ(filePayload().phase, "applied");
  EXPECT_TRUE(journal.operations()[0].temporary_installed);
  EXPECT_TRUE(journal.operations()[1].backup_installed);
  EXPECT_FALSE(journal.operations()[1].backup_cleaned);
  EXPECT_TRUE(journal.operations()[2].backup_cleaned);
  // The second load works while the first journal is still open; the file is not locked against
  // it.
  EXPECT_EQ(loaded().operations(), journal.operations());
}

// Two records share one temporary name. The first mark goes to the later record, the second to the
// earlier one, and the third finds none unmarked and is refused. Searching from the end makes a
// mark apply to the operation just journalled.
TEST_F(ApplyJournalTest, MarkingATemporaryTakesTheLatestUnmarkedRecordFirst) {
  DoATaskWorkspaceApplyJournal journal = created();
  ASSERT_TRUE(journal.append(temporaryOperation(kSampleTemporary, "a.txt")));
  ASSERT_TRUE(journal.append(temporaryOperation(kSampleTemporary, "b.txt")));
  ASSERT_TRUE(journal.markTemporaryInstalled(kSampleTemporary, sampleIdentity(1)));
  EXPECT_FALSE(journal.operations()[0].temporary_installed);
  EXPECT_EQ(journal.operations()[1].temporary_identity, sampleIdentity(1));
  ASSERT_TRUE(journal.markTemporaryInstalled(kSampleTemporary, sampleIdentity(2)));
  EXPECT_EQ(journal.operations()[0].temporary_identity, sampleIdentity(2));
  EXPECT_EQ(outcomeOf(journal.markTemporaryInstalled(kSampleTemporary, sampleIdentity(3))), Outcome::invalid);
}

// The rule that each backup must be installed holds trivially when there are no operations.
TEST_F(ApplyJournalTest, MarkAppliedWithoutOperationsSucceeds) {
  DoATaskWorkspaceApplyJournal journal = created();
  ASSERT_TRUE(journal.markApplied());
  EXPECT_EQ(loaded().phase(), "applied");
}

// The setup brings the journal into a state in which the call has to be refused; the call is the
// only step under test.
struct RecordingCase {
  const char* name;
  std::function<void(DoATaskWorkspaceApplyJournal&)> setup;
  std::function<WorkspaceResult<void>(DoATaskWorkspaceApplyJournal&)> call;
  Outcome expected;
};

// Changes one field of a copy. The cases use it for values just outside the range 0 to
// 999,999,999, and for a valid value that does not match the record.
DoATaskWorkspaceApplyRegularBackupIdentity withNanoseconds(DoATaskWorkspaceApplyRegularBackupIdentity identity,
                                                           std::int64_t nanoseconds) {
  identity.modification_time_nanoseconds = nanoseconds;
  return identity;
}

// A setup step that fails throws here, so its failure is not taken for the refusal that the row
// expects.
void must(const WorkspaceResult<void>& result) {
  if (!result) throw std::runtime_error("setup step failed: " + outcomeName(outcomeOf(result)));
}

// Three groups of reasons recur: the wrong phase, a record that is missing or already marked, and
// an identity that is malformed or does not match. The phase moves in one direction only, so once
// applied, a journal accepts no new operations or temporaries.
const RecordingCase kRecordingCases[] = {
    {"append after applied", [](DoATaskWorkspaceApplyJournal& j) { must(j.markApplied()); },
     [](DoATaskWorkspaceApplyJournal& j) { return j.append(addedOperation()); }, Outcome::invalid},
    {"append breaking a rule", [](DoATaskWorkspaceApplyJournal&) {},
     [](DoATaskWorkspaceApplyJournal& j) {
       DoATaskWorkspaceApplyJournalOperation op = addedOperation();
       // The entry describes a different file from the one the operation names, and the two paths
       // must agree.
       op.after = sampleFileEntry("elsewhere.txt");
       return j.append(op);
     },
     Outcome::invalid},
    {"append with a bad path", [](DoATaskWorkspaceApplyJournal&) {},
     [](DoATaskWorkspaceApplyJournal& j) { return j.append(addedOperation("a/../b")); }, Outcome::path},
    {"temporary marked twice",
     [](DoATaskWorkspaceApplyJournal& j) {
       must(j.append(temporaryOperation()));
       must(j.markTemporaryInstalled(kSampleTemporary, sampleIdentity()));
     },
     [](DoATaskWorkspaceApplyJournal& j) { return j.markTemporaryInstalled(kSampleTemporary, sampleIdentity()); },
     Outcome::invalid},
    {"temporary never recorded", [](DoATaskWorkspaceApplyJournal& j) { must(j.append(addedOperation())); },
     [](DoATaskWorkspaceApplyJournal& j) { return j.markTemporaryInstalled(kSampleTemporary, sampleIdentity()); },
     Outcome::invalid},
    {"temporary with a broken identity", [](DoATaskWorkspaceApplyJournal& j) { must(j.append(temporaryOperation())); },
     [](DoATaskWorkspaceApplyJournal& j) {
       // -1 lies just below the valid range, so the identity is refused for itself, before the
       // question of whether a record matches.
       return j.markTemporaryInstalled(kSampleTemporary, withNanoseconds(sampleIdentity(), -1));
     },
     Outcome::invalid},
    {"temporary after applied",
     [](DoATaskWorkspaceApplyJournal& j) {
       must(j.append(temporaryOperation()));
       must(j.markApplied());
     },
     [](DoATaskWorkspaceApplyJournal& j) { return j.markTemporaryInstalled(kSampleTemporary, sampleIdentity()); },
     Outcome::invalid},
    {"backup identity off by a nanosecond", [](DoATaskWorkspaceApplyJournal& j) { must(j.append(deletedOperation())); },
     [](DoATaskWorkspaceApplyJournal& j) {
       // 3 is a valid number of nanoseconds. The call is refused because the identity differs from
       // the one recorded for the deleted file, so a changed file is not accepted as its backup.
       return j.markBackupInstalled(kSampleDeletedBackup, withNanoseconds(sampleIdentity(2), 3));
     },
     Outcome::invalid},
    {"backup installed twice",
     [](DoATaskWorkspaceApplyJournal& j) {
       must(j.append(modifiedOperation()));
       must(j.markBackupInstalled(kSampleSwap, sampleIdentity(1)));
     },
     [](DoATaskWorkspaceApplyJournal& j) { return j.markBackupInstalled(kSampleSwap, sampleIdentity(1)); },
     Outcome::invalid},
    {"backup under another name", [](DoATaskWorkspaceApplyJournal& j) { must(j.append(deletedOperation())); },
     [](DoATaskWorkspaceApplyJournal& j) { return j.markBackupInstalled(kSampleSwap, sampleIdentity(2)); },
     Outcome::invalid},
    {"backup of a removed directory",
     [](DoATaskWorkspaceApplyJournal& j) { must(j.append(removedDirectoryOperation())); },
     [](DoATaskWorkspaceApplyJournal& j) { return j.markBackupInstalled(kSampleDirectoryBackup, sampleIdentity()); },
     Outcome::invalid},
    {"backup with a broken identity", [](DoATaskWorkspaceApplyJournal& j) { must(j.append(deletedOperation())); },
     [](DoATaskWorkspaceApplyJournal& j) {
       // 1,000,000,000 is one past the largest valid value, since a full second belongs in the
       // seconds field.
       return j.markBackupInstalled(kSampleDeletedBackup, withNanoseconds(sampleIdentity(2), 1'000'000'000));
     },
     Outcome::invalid},
    {"backup cleaned while applying",
     [](DoATaskWorkspaceApplyJournal& j) {
       // The backup is installed, so only the phase stands in the way. Until the journal is
       // applied, a rollback may still need the backup.
       must(j.append(deletedOperation()));
       must(j.markBackupInstalled(kSampleDeletedBackup, sampleIdentity(2)));
     },
     [](DoATaskWorkspaceApplyJournal& j) { return j.markBackupCleaned(kSampleDeletedBackup, sampleIdentity(2)); },
     Outcome::invalid},
    {"backup cleaned twice",
     [](DoATaskWorkspaceApplyJournal& j) {
       must(j.append(deletedOperation()));
       must(j.markBackupInstalled(kSampleDeletedBackup, sampleIdentity(2)));
       must(j.markApplied());
       must(j.markBackupCleaned(kSampleDeletedBackup, sampleIdentity(2)));
     },
     [](DoATaskWorkspaceApplyJournal& j) { return j.markBackupCleaned(kSampleDeletedBackup, sampleIdentity(2)); },
     Outcome::invalid},
    {"applied with a backup not installed",
     [](DoATaskWorkspaceApplyJournal& j) {
       // One backup installed is not enough: the deletion recorded after it still lacks its own.
       must(j.append(modifiedOperation()));
       must(j.markBackupInstalled(kSampleSwap, sampleIdentity(1)));
       must(j.append(deletedOperation()));
     },
     [](DoATaskWorkspaceApplyJournal& j) { return j.markApplied(); }, Outcome::invalid},
    {"applied twice", [](DoATaskWorkspaceApplyJournal& j) { must(j.markApplied()); },
     [](DoATaskWorkspaceApplyJournal& j) { return j.markApplied(); }, Outcome::invalid},
};

void PrintTo(const RecordingCase& row, std::ostream* out) { *out << row.name; }

class ApplyJournalRecordingTest : public ApplyJournalTest, public ::testing::WithParamInterface<RecordingCase> {};

// A refusal has to leave the file, the phase and the operations as they were.
TEST_P(ApplyJournalRecordingTest, ARefusedCallChangesNothing) {
  DoATaskWorkspaceApplyJournal journal = created();
  GetParam().setup(journal);
  const std::string before = bytes();
  const std::string phase = journal.phase();
  const std::vector<DoATaskWorkspaceApplyJournalOperation> operations = journal.operations();
  // The number of writes catches what the byte comparison cannot: a needless rewrite that produced
  // the same contents.
  const std::size_t writes = fs.countOf(FsOp::write);

  EXPECT_EQ(outcomeName(outcomeOf(GetParam().call(journal))), outcomeName(GetParam().expected));
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(fs.countOf(FsOp::write), writes);
  EXPECT_EQ(journal.phase(), phase);
  EXPECT_EQ(journal.operations(), operations);
}

INSTANTIATE_TEST_SUITE_P(Calls, ApplyJournalRecordingTest, ::testing::ValuesIn(kRecordingCases),
                         [](const ::testing::TestParamInfo<RecordingCase>& row) { return caseName(row.param.name); });

// The first call passes the values as recorded. The others swap source and staging, or change one
// value at a time, so that no single comparison can be dropped unnoticed.
TEST_F(ApplyJournalTest, RootIdentityMustMatchAllSixValues) {
  DoATaskWorkspaceApplyJournal journal = created();
  const struct stat parent = folder.status(".");
  const std::uint64_t dev = parent.st_dev;
  const std::uint64_t ino = parent.st_ino;
  EXPECT_TRUE(journal.assertRootIdentity(2049, 10, 2050, 11, dev, ino));
  // Both pairs are known to the journal but in the wrong roles, so it is not enough that the
  // values occur somewhere.
  EXPECT_EQ(outcomeOf(journal.assertRootIdentity(2050, 11, 2049, 10, dev, ino)), Outcome::invalid);
  EXPECT_EQ(outcomeOf(journal.assertRootIdentity(2049, 10, 2050, 11, dev + 1, ino)), Outcome::invalid);
  EXPECT_EQ(outcomeOf(journal.assertRootIdentity(2049, 10, 2050, 11, dev, ino + 1)), Outcome::invalid);
  EXPECT_EQ(outcomeOf(journal.assertRootIdentity(2049, 10, 2050, 12, dev, ino)), Outcome::invalid);
  EXPECT_EQ(outcomeOf(journal.assertRootIdentity(2049, 9, 2050, 11, dev, ino)), Outcome::invalid);
  EXPECT_EQ(outcomeOf(journal.assertRootIdentity(1, 10, 2050, 11, dev, ino)), Outcome::invalid);
  EXPECT_EQ(outcomeOf(journal.assertRootIdentity(2049, 10, 1, 11, dev, ino)), Outcome::invalid);
}

TEST_F(ApplyJournalTest, TheFourThousandNinetySixthAppendIsTheLast) {
  {
    DoATaskWorkspaceApplyJournal journal = created();
    DoATaskWorkspaceApplyJournalPayload payload = filePayload();
    // Sealing a file with 4,095 operations directly avoids as many rewrites. One append then
    // reaches 4,096, and the next is refused with the file unchanged.
    payload.operations.assign(4'095, addedOperation());
    writeSealed(payload);
  }
  DoATaskWorkspaceApplyJournal journal = loaded();
  ASSERT_TRUE(journal.append(addedOperation()));
  EXPECT_EQ(filePayload().operations.size(), 4'096u);
  const std::string full = bytes();
  EXPECT_EQ(outcomeOf(journal.append(addedOperation())), Outcome::invalid);
  EXPECT_EQ(bytes(), full);
}

TEST_F(ApplyJournalTest, AVersionLargerThanTheLimitIsRefusedAndTheOldOneStays) {
  // Added files with 4,000-byte paths of one length: every record takes the same room.
  const auto longPath = [](std::size_t n) {
    std::string path;
    // 15 folders of 251 bytes each give 3,765 bytes; with "f", 6 digits and 200 letters the path
    // is 3,972 bytes long. The splitting is necessary because a single name is limited to 255
    // bytes on common Linux file systems.
    for (int i = 0; i < 15; ++i) path += std::string(250, 'a') + "/";
    const std::string number = std::to_string(n);
    // Zeros pad the number to six digits, which keeps the lengths equal: 7 becomes 000007. A
    // number with more than six digits would make the subtraction wrap around.
    return path + "f" + std::string(6 - number.size(), '0') + number + std::string(200, 'b');
  };
  {
    DoATaskWorkspaceApplyJournal journal = created();
    DoATaskWorkspaceApplyJournalPayload payload = filePayload();
    const auto fileSize = [&](const DoATaskWorkspaceApplyJournalPayload& p) {
      // 64 zeros take the place of the seal: they have its length, and only the size matters here.
      return ApplyJournalCodec::encodeEnvelope(std::string(64, '0'), *ApplyJournalCodec::encode(p))->size();
    };
    payload.operations.push_back(addedOperation(longPath(0)));
    const std::size_t first = fileSize(payload);
    payload.operations.push_back(addedOperation(longPath(1)));
    // What one further record costs, including the comma before it.
    const std::size_t each = fileSize(payload) - first;
    // With a limit of 100, a first size of 30 and 20 for each further record, this gives 1 + 70 /
    // 20 = 4 records: 30 + 3 x 20 = 90 fits, and a fifth would need 110.
    const std::size_t fits = 1 + (ApplyJournalCodec::kMaxJournalBytes - first) / each;
    // Starts at 2 because records 0 and 1 were added for measuring.
    for (std::size_t i = 2; i < fits; ++i) payload.operations.push_back(addedOperation(longPath(i)));
    writeSealed(payload);
  }
  const std::string full = bytes();
  ASSERT_LE(full.size(), ApplyJournalCodec::kMaxJournalBytes);
  // Confirms that the file is almost full, so the refusal below comes from the size and not from
  // the number of operations.
  ASSERT_GT(full.size() + 8'300, ApplyJournalCodec::kMaxJournalBytes);
  DoATaskWorkspaceApplyJournal journal = loaded();
  // A path of the same length needs the same room as the others, and by the calculation above that
  // much is no longer free.
  EXPECT_EQ(outcomeOf(journal.append(addedOperation(longPath(99'999)))), Outcome::invalid);
  EXPECT_EQ(bytes(), full);
  // The refusal leaves no temporary file behind either.
  EXPECT_TRUE(temporaries().empty());
}

}  // namespace
}  // namespace zorvat::workspace
