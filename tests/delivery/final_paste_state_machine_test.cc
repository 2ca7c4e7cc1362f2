/*
 * Tests that an approved final paste is carried out once and for the right content and place,
 * first with scripted parts and at the end on a simulated desktop. The state machine takes a
 * preview with receive, waits under a nonce after approve, and on perform compares the command
 * with what it stored, re-reads the attachment files, has the destination checked again and hands
 * the text to the paster. The scripted validator and paster advance the clock the machine reads,
 * so the observed time in an answer tells which step it came after. Their call counts tell how far
 * a refused perform got.
 */
#include "delivery/final_paste_state_machine.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/timestamp.h"
#include "delivery/injector.h"
#include "delivery/live_destination_validator.h"
#include "delivery/mac_final_paste_destination_adapter.h"
#include "delivery/validated_target_paster.h"
#include "platform/sim/manual_main_loop.h"
#include "platform/sim/sim_desktop.h"
#include "support/injector_ports.h"
#include "support/recorded_overlay_events.h"
#include "support/scene_desktop.h"
#include "support/scene_element.h"
#include "wire/final_paste_wire.h"

namespace zorvat {
namespace testsupport {

// Files held in memory, enough for the attachment re-check: a path names a regular file, a
// directory or a symbolic link; an open descriptor keeps the file it opened even when the path is
// replaced afterwards, as on a real file system.
class MemoryFileSystem final : public FileSystem {
 public:
  enum class Kind { file, directory, link };
  struct Node {
    Kind kind = Kind::file;
    std::string bytes;
    // A put gives a new number, so a path replaced by identical bytes is still a different file to
    // code that compares the status before and after the open.
    ino_t inode = 0;
    std::string extraAfterOpen;  // bytes that appear to a reader beyond the size the stat shows
  };

  void putFile(const std::string& path, std::string bytes) { put(path, Kind::file, std::move(bytes)); }
  void put(const std::string& path, Kind kind, std::string bytes = {}) {
    nodes_[path] = Node{kind, std::move(bytes), ++lastInode_, {}};
  }
  // Changes the file in place, keeping its inode, where put would replace it. The path must exist,
  // or at() throws.
  Node& node(const std::string& path) { return nodes_.at(path); }
  void remove(const std::string& path) { nodes_.erase(path); }

  // Runs once, just before the next open: the moment another process could swap the file.
  std::function<void()> beforeOpen;
  int lastOpenFlags = 0;
  std::size_t openDescriptors() const { return open_.size(); }
  std::size_t readChunk = 3;  // small reads, so the reader must loop
  bool interruptFirstRead = false;

  SysResult<int> openAt(int, const std::string& name, int flags, mode_t) override {
    // The hook runs before the lookup, so a swap it makes decides what gets opened, though the
    // caller's earlier fstatAt saw the old file. std::exchange empties it before the call, which
    // keeps it to one run.
    if (beforeOpen) std::exchange(beforeOpen, nullptr)();
    lastOpenFlags = flags;
    auto found = nodes_.find(name);
    if (found == nodes_.end()) return fail("openat", ENOENT);
    // Refused as a real open with O_NOFOLLOW refuses a link in the last path component. Without
    // that flag the link's own node would be opened, so a reader that left the flag out would be
    // given the bytes.
    if (found->second.kind == Kind::link && (flags & O_NOFOLLOW) != 0) return fail("openat", ELOOP);
    const int fd = nextFd_++;
    // Copying the node is what lets the descriptor keep its bytes and inode after the path is
    // replaced or removed.
    open_[fd] = OpenFile{found->second, 0};
    return fd;
  }
  SysStatus close(int fd) override {
    if (open_.erase(fd) == 0) return fail("close", EBADF);
    return {};
  }
  SysResult<struct stat> fstat(int fd) override {
    auto found = open_.find(fd);
    if (found == open_.end()) return fail("fstat", EBADF);
    return statOf(found->second.node);
  }
  SysResult<struct stat> fstatAt(int, const std::string& name, int) override {
    // The flags are ignored and a link is described as a link, as lstat would do.
    auto found = nodes_.find(name);
    if (found == nodes_.end()) return fail("fstatat", ENOENT);
    return statOf(found->second);
  }
  SysResult<std::size_t> read(int fd, std::span<std::byte> buffer) override {
    auto found = open_.find(fd);
    if (found == open_.end()) return fail("read", EBADF);
    // Fails once without moving the offset, so a caller that retries still gets the content from
    // its first byte.
    if (std::exchange(interruptFirstRead, false)) return fail("read", EINTR);
    OpenFile& file = found->second;
    const std::string all = file.node.bytes + file.node.extraAfterOpen;
    // At most 3 bytes a call by default: the 8 bytes of kNotes arrive as 3, 3, 2 and then 0, which
    // marks the end. The subtraction can't wrap, because offset grows by count and so stops at the
    // size.
    const std::size_t count = std::min({buffer.size(), readChunk, all.size() - file.offset});
    std::memcpy(buffer.data(), all.data() + file.offset, count);
    file.offset += count;
    return count;
  }

  // The rest of the file operations aren't needed for the re-check and fail with ENOSYS, so a new
  // use of one shows up as an error and not as a silent success.
  SysResult<int> duplicate(int) override { return fail("fcntl", ENOSYS); }
  SysResult<std::string> realPath(const std::string&) override { return fail("realpath", ENOSYS); }
  SysStatus renameAt(int, const std::string&, int, const std::string&, unsigned) override {
    return fail("renameat2", ENOSYS);
  }
  SysStatus mkdirAt(int, const std::string&, mode_t) override { return fail("mkdirat", ENOSYS); }
  SysStatus unlinkAt(int, const std::string&, int) override { return fail("unlinkat", ENOSYS); }
  SysStatus fchmod(int, mode_t) override { return fail("fchmod", ENOSYS); }
  SysStatus fsync(int) override { return fail("fsync", ENOSYS); }
  SysStatus flock(int, int) override { return fail("flock", ENOSYS); }
  SysResult<std::size_t> write(int, std::span<const std::byte>) override { return fail("write", ENOSYS); }
  SysResult<off_t> seek(int, off_t, int) override { return fail("lseek", ENOSYS); }
  SysResult<std::vector<DirectoryEntry>> listDirectory(int) override { return fail("getdents", ENOSYS); }
  uid_t realUserId() override { return 0; }
  gid_t realGroupId() override { return 0; }
  uid_t effectiveUserId() override { return 0; }
  gid_t effectiveGroupId() override { return 0; }

 private:
  struct OpenFile {
    Node node;
    std::size_t offset = 0;
  };
  static Failure<SystemError> fail(const char* operation, int code) { return Failure(SystemError{operation, code}); }
  static struct stat statOf(const Node& node) {
    struct stat status {};
    status.st_dev = 7;
    status.st_ino = node.inode;
    status.st_mode = node.kind == Kind::file        ? S_IFREG | 0644
                     : node.kind == Kind::directory ? S_IFDIR | 0755
                                                    : S_IFLNK | 0777;
    // Leaves out extraAfterOpen: with "x" appended to kNotes the status says 8 bytes while reading
    // yields 9.
    status.st_size = static_cast<off_t>(node.bytes.size());
    return status;
  }

  std::map<std::string, Node> nodes_;
  std::map<int, OpenFile> open_;
  // Numbers aren't reused, so a descriptor kept after its close can't reach a later file.
  int nextFd_ = 3;
  ino_t lastInode_ = 100;
};

}  // namespace testsupport

namespace {

using testsupport::MemoryFileSystem;
using Outcome = FinalPasteOutcome;

constexpr std::int64_t kNoon = 1'704'110'400'000;  // 2024-01-01T12:00:00.000Z
const std::string kNonce(64, 'f');
// 13 characters but 14 bytes in UTF-8, as the accented letter takes two; bodyUtf8Bytes has to
// count the bytes.
const std::string kBody = "Hello \u00e9 world";
const std::string kNotes = "a,b\n1,2\n";

// The application and element the scripted check validates.
const ValidatedMacFinalPasteTarget kValidatedTarget{4242, AXElement{4242, 17}};

// Gives the answer the test has set and remembers the destination it was asked about. Advancing
// the clock before returning plays a slow check.
class ScriptedValidator final : public FinalPasteDestinationValidator {
 public:
  explicit ScriptedValidator(ManualClock& clock) : clock_(clock) {}
  MacFinalPasteTargetValidation answer = MacFinalPasteTargetValidation::validated(kValidatedTarget);
  std::int64_t takesMillis = 0;
  int calls = 0;
  std::optional<FinalPasteMacDestination> seen;

  MacFinalPasteTargetValidation revalidate(const FinalPasteMacDestination& approved) override {
    ++calls;
    seen = approved;
    clock_.advanceNanos(takesMillis * 1'000'000);
    return answer;
  }

 private:
  ManualClock& clock_;
};

class ScriptedPaster final : public FinalPasteContentPaster {
 public:
  explicit ScriptedPaster(ManualClock& clock) : clock_(clock) {}
  FinalPasteContentAnswer answer = FinalPasteContentAnswer::done;
  std::int64_t takesMillis = 0;
  int calls = 0;
  std::string body;
  std::size_t attachments = 0;
  std::optional<ValidatedMacFinalPasteTarget> target;

  void paste(const std::string& bodyText, const std::vector<FinalPasteLocalAttachment>& files,
             const ValidatedMacFinalPasteTarget& into, Done done) override {
    ++calls;
    body = bodyText;
    attachments = files.size();
    target = into;
    clock_.advanceNanos(takesMillis * 1'000'000);
    // Called before paste returns, so a perform has its answer by the time it comes back, and
    // after the clock was advanced, so the answer is stamped with the end of the paste.
    done(answer);
  }

 private:
  ManualClock& clock_;
};

// Digest and size are worked out from kNotes, the same bytes the fixture puts at this path, so an
// untouched file passes the re-check.
FinalPasteLocalAttachment notesAttachment() {
  return FinalPasteLocalAttachment{"artifact-notes",
                                   "notes.csv",
                                   std::string(FinalPasteWire::kMimeCsv),
                                   FinalPasteProtocol::sha256Hex(kNotes),
                                   static_cast<std::int64_t>(kNotes.size()),
                                   "/tmp/attachments/notes.csv"};
}

// The binding's body digest, byte count and attachment count are computed from the content, so the
// preview agrees with itself; a test that wants a disagreement damages it afterwards. Prepared one
// second before noon and expiring one minute after it, it is fresh at the fixture's start time.
ShowFinalPastePreviewCommand makePreview(std::string_view version, std::vector<FinalPasteLocalAttachment> files) {
  ShowFinalPastePreviewCommand preview;
  FinalPasteBinding& b = preview.binding;
  b.protocolVersion = std::string(version);
  b.requestId = "request-1";
  b.intentId = "intent-1";
  b.actionPlanId = "plan-1";
  b.artifactId = "artifact-1";
  b.planFingerprint = std::string(64, '1');
  b.bodySha256 = FinalPasteProtocol::sha256Hex(kBody);
  b.bodyUtf8Bytes = static_cast<std::int64_t>(kBody.size());
  b.attachmentCount = static_cast<std::int64_t>(files.size());
  if (version == FinalPasteWire::kVersion2) b.attachmentManifestSha256 = std::string(64, '2');
  b.destination.processId = 4242;
  b.destination.displayLabel = "Mail \u2014 Alice";
  b.destination.recipientLabel = "Alice";
  b.destination.unavailableFields = {"context_fingerprint"};
  b.destination.app.bundleId = "com.example.mail";
  b.destination.window.identity = std::string(64, 'a');
  b.destination.control = {std::string(64, 'c'), "AXTextArea"};
  preview.bodyText = kBody;
  preview.attachments = std::move(files);
  preview.preparedAt = kNoon - 1'000;
  preview.preparedAtText = formatTimestamp(preview.preparedAt);
  preview.expiresAt = kNoon + 60'000;
  preview.expiresAtText = formatTimestamp(preview.expiresAt);
  return preview;
}

class FinalPasteStateMachineTest : public ::testing::Test {
 protected:
  FinalPasteStateMachineTest() {
    clock_.setWallMillis(kNoon);
    files_.putFile(notesAttachment().localPath, kNotes);
  }

  std::int64_t now() const { return clock_.wallMillis(); }

  // Receives and approves the preview under kNonce.
  void approveClaim(const ShowFinalPastePreviewCommand& preview) {
    // ASSERT leaves just this helper when it fails, not the calling test, which then goes on to a
    // perform that finds no claim.
    ASSERT_TRUE(machine_.receive(preview, now()));
    ASSERT_TRUE(machine_.approve(now(), [] { return kNonce; }));
  }

  PerformFinalPasteCommand performFor(const ShowFinalPastePreviewCommand& preview, std::int64_t performBy) {
    // The command carries the preview's binding unchanged and kNonce, so it matches the claim
    // until a test alters it. The number and the text of a time come from one value and agree.
    return PerformFinalPasteCommand{preview.binding,        kNonce,    now(),
                                    formatTimestamp(now()), performBy, formatTimestamp(performBy)};
  }

  FinalPasteResultEvent perform(const PerformFinalPasteCommand& command) { return perform(machine_, command); }
  // The one answer of the perform, which these fakes give at once.
  FinalPasteResultEvent perform(FinalPasteStateMachine& machine, const PerformFinalPasteCommand& command) {
    std::vector<FinalPasteResultEvent> answers;
    // The clock itself is passed and not a time, so the machine can read it again after the
    // revalidation and after the paste, which both advance it.
    machine.perform(command, clock_, validator_, paster_, files_,
                    [&answers](FinalPasteResultEvent event) { answers.push_back(std::move(event)); });
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? FinalPasteResultEvent{} : answers.front();
  }

  ManualClock clock_;
  MemoryFileSystem files_;
  ScriptedValidator validator_{clock_};
  ScriptedPaster paster_{clock_};
  FinalPasteStateMachine machine_;
};

void expectResult(const FinalPasteResultEvent& event, Outcome outcome, std::optional<std::string_view> code,
                  std::int64_t observedAt) {
  EXPECT_EQ(event.outcome, outcome);
  EXPECT_EQ(event.failureCode, code ? std::optional<std::string>(std::string(*code)) : std::nullopt);
  EXPECT_EQ(event.observedAt, formatTimestamp(observedAt));
}

TEST_F(FinalPasteStateMachineTest, ApprovedBodyIsPastedOnceAndTheClaimIsSpent) {
  const auto preview = makePreview(FinalPasteWire::kVersion1, {});
  approveClaim(preview);
  const auto command = performFor(preview, now() + 10'000);
  // The paste takes 40 ms and the first answer must be stamped kNoon + 40, its end. The second
  // perform is the same command again; the machine is idle by then, so it has no claim to match
  // and the paster isn't called a second time.
  paster_.takesMillis = 40;

  const auto first = perform(command);
  expectResult(first, Outcome::pasted, std::nullopt, kNoon + 40);
  EXPECT_EQ(first.binding, command.binding);
  EXPECT_EQ(first.localNonce, kNonce);
  EXPECT_EQ(first.performBy, command.performByText);
  EXPECT_EQ(paster_.body, kBody);
  EXPECT_EQ(paster_.target, kValidatedTarget);
  EXPECT_EQ(validator_.seen, preview.binding.destination);
  EXPECT_TRUE(std::holds_alternative<FinalPasteStateMachine::Idle>(machine_.state()));

  const auto second = perform(command);
  expectResult(second, Outcome::failed, FinalPasteFailure::kClaimUnavailable, now());
  EXPECT_EQ(paster_.calls, 1);
}

TEST_F(FinalPasteStateMachineTest, PerformWithoutApproveLeavesThePreviewPrepared) {
  const auto preview = makePreview(FinalPasteWire::kVersion1, {});
  ASSERT_TRUE(machine_.receive(preview, now()));
  expectResult(perform(performFor(preview, now() + 10'000)), Outcome::failed, FinalPasteFailure::kClaimUnavailable,
               kNoon);
  // A perform that comes too early is refused without costing the user the preview: it can still
  // be approved, as the next line shows.
  EXPECT_TRUE(std::holds_alternative<FinalPasteStateMachine::Prepared>(machine_.state()));
  EXPECT_TRUE(machine_.approve(now(), [] { return kNonce; }));
  EXPECT_EQ(paster_.calls + validator_.calls, 0);
}

TEST_F(FinalPasteStateMachineTest, BindingMismatchSpendsTheClaim) {
  const auto preview = makePreview(FinalPasteWire::kVersion1, {});
  approveClaim(preview);
  auto wrong = performFor(preview, now() + 10'000);
  // One letter of the label differs. The claim is spent all the same, so the correct command that
  // follows is refused as unavailable, and a host can't try bindings until one fits.
  wrong.binding.destination.displayLabel = "Mail \u2014 Alicf";

  const auto refused = perform(wrong);
  expectResult(refused, Outcome::failed, FinalPasteFailure::kBindingMismatch, kNoon);
  EXPECT_EQ(refused.binding, wrong.binding);  // the host gets back what it sent
  expectResult(perform(performFor(preview, now() + 10'000)), Outcome::failed, FinalPasteFailure::kClaimUnavailable,
               kNoon);
  EXPECT_EQ(paster_.calls + validator_.calls, 0);
}

TEST_F(FinalPasteStateMachineTest, WrongNonceIsRefused) {
  const auto preview = makePreview(FinalPasteWire::kVersion1, {});
  approveClaim(preview);
  auto command = performFor(preview, now() + 10'000);
  // Just the last of 64 characters differs, so a comparison that stopped early would let it
  // through. The answer echoes the nonce that was sent, not the approved one.
  command.localNonce.back() = 'e';
  const auto result = perform(command);
  expectResult(result, Outcome::failed, FinalPasteFailure::kNonceMismatch, kNoon);
  EXPECT_EQ(result.localNonce, command.localNonce);
  EXPECT_EQ(paster_.calls, 0);
}

struct DeadlineCase {
  const char* name;
  std::int64_t performByAfterT0;
  std::int64_t revalidateMillis;
  std::optional<std::string_view> code;
  std::int64_t observedAfterT0;
};

class FinalPasteDeadline : public FinalPasteStateMachineTest, public ::testing::WithParamInterface<DeadlineCase> {};

TEST_P(FinalPasteDeadline, PerformByBoundsTheStartOfThePaste) {
  const DeadlineCase& c = GetParam();
  const auto preview = makePreview(FinalPasteWire::kVersion1, {});
  approveClaim(preview);
  validator_.takesMillis = c.revalidateMillis;
  const auto result = perform(performFor(preview, kNoon + c.performByAfterT0));
  expectResult(result, c.code ? Outcome::failed : Outcome::pasted, c.code, kNoon + c.observedAfterT0);
  EXPECT_EQ(paster_.calls, c.code ? 0 : 1);
}

// A paste starts just when more than 250 ms are left: 250 is refused, 251 goes ahead. The time is
// looked at again after the revalidation, so with 1,000 ms allowed and 800 spent, 200 remain and
// the paste is refused, observed at 800.
INSTANTIATE_TEST_SUITE_P(
    Table, FinalPasteDeadline,
    ::testing::Values(DeadlineCase{"AlreadyPassed", 0, 0, FinalPasteFailure::kPerformExpired, 0},
                      // Step 5 passes, but less than the margin is left when the paste would start.
                      DeadlineCase{"LessThanMarginLeft", 200, 0, FinalPasteFailure::kPerformExpired, 0},
                      DeadlineCase{"ExactlyTheMarginLeft", 250, 0, FinalPasteFailure::kPerformExpired, 0},
                      DeadlineCase{"SlowRevalidation", 1'000, 800, FinalPasteFailure::kPerformExpired, 800},
                      DeadlineCase{"JustInTime", 251, 0, std::nullopt, 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(FinalPasteStateMachineTest, PreviewExpiryIsNotTestedAgainAfterATimelyApproval) {
  const auto preview = makePreview(FinalPasteWire::kVersion1, {});
  approveClaim(preview);
  // Five seconds past the preview's expiry. The expiry limits when the user may approve, and once
  // that was done in time the perform-by of the command takes over.
  clock_.setWallMillis(preview.expiresAt + 5'000);
  expectResult(perform(performFor(preview, now() + 10'000)), Outcome::pasted, std::nullopt, now());
}

TEST_F(FinalPasteStateMachineTest, DestinationMismatchIsObservedAfterRevalidation) {
  const auto preview = makePreview(FinalPasteWire::kVersion1, {});
  approveClaim(preview);
  validator_.answer = MacFinalPasteTargetValidation::mismatch("destination_window_mismatch");
  validator_.takesMillis = 30;
  expectResult(perform(performFor(preview, now() + 10'000)), Outcome::failed, "destination_window_mismatch",
               kNoon + 30);
  EXPECT_EQ(paster_.calls, 0);
}

TEST_F(FinalPasteStateMachineTest, StoredBodyThatNoLongerMatchesIsRefused) {
  // The first two spoil the stored binding and the third the text, which is 14 bytes long like
  // kBody, so its digest alone gives it away. receive and approve accept them; the check belongs
  // to perform.
  const std::vector<std::function<void(ShowFinalPastePreviewCommand&)>> damage = {
      [](auto& p) { p.binding.bodyUtf8Bytes += 1; }, [](auto& p) { p.binding.bodySha256 = std::string(64, '0'); },
      [](auto& p) { p.bodyText = "Hello e world!"; },  // same size, other bytes
  };
  for (std::size_t i = 0; i < damage.size(); ++i) {
    FinalPasteStateMachine machine;
    auto preview = makePreview(FinalPasteWire::kVersion1, {});
    damage[i](preview);
    ASSERT_TRUE(machine.receive(preview, now()));
    ASSERT_TRUE(machine.approve(now(), [] { return kNonce; }));
    // The command copies the damaged binding, so it equals the stored one and the refusal can't be
    // a binding mismatch.
    const auto result = perform(machine, performFor(preview, now() + 10'000));
    EXPECT_EQ(result.failureCode, std::string(FinalPasteFailure::kStoredBodyMismatch)) << i;
  }
  EXPECT_EQ(paster_.calls + validator_.calls, 0);
}

struct PasteCase {
  const char* name;
  std::string_view version;
  bool withAttachment;
  FinalPasteContentAnswer answer;
  Outcome outcome;
  std::optional<std::string_view> code;
};

class FinalPasteAnswer : public FinalPasteStateMachineTest, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(FinalPasteAnswer, GivesTheOutcomeAfterThePaste) {
  const PasteCase& c = GetParam();
  std::vector<FinalPasteLocalAttachment> files;
  if (c.withAttachment) files.push_back(notesAttachment());
  const auto preview = makePreview(c.version, files);
  approveClaim(preview);
  paster_.answer = c.answer;
  paster_.takesMillis = 120;
  expectResult(perform(performFor(preview, now() + 10'000)), c.outcome, c.code, kNoon + 120);
  EXPECT_EQ(paster_.attachments, files.size());
  EXPECT_EQ(files_.openDescriptors(), 0u);
}

// Done means pasted just where no attachment is involved; with one, the paster has finished but
// the file's arrival isn't confirmed, so the outcome is uncertain. Failures split on whether
// something was written: before writing the outcome is failed, after it uncertain, both with the
// same code.
INSTANTIATE_TEST_SUITE_P(
    Table, FinalPasteAnswer,
    ::testing::Values(
        PasteCase{"Version1Pasted", FinalPasteWire::kVersion1, false, FinalPasteContentAnswer::done, Outcome::pasted,
                  std::nullopt},
        PasteCase{"Version2NoAttachmentPasted", FinalPasteWire::kVersion2, false, FinalPasteContentAnswer::done,
                  Outcome::pasted, std::nullopt},
        PasteCase{"Version2OneAttachmentUnverified", FinalPasteWire::kVersion2, true, FinalPasteContentAnswer::done,
                  Outcome::uncertain, FinalPasteFailure::kAttachmentPostconditionUnverified},
        PasteCase{"FailedBeforeWriting", FinalPasteWire::kVersion1, false, FinalPasteContentAnswer::failedBeforeWriting,
                  Outcome::failed, FinalPasteFailure::kPasteFailed},
        // The body went in, then the attachment paste failed: the host must not paste again.
        PasteCase{"FailedAfterBodyWritten", FinalPasteWire::kVersion2, true,
                  FinalPasteContentAnswer::failedAfterWriting, Outcome::uncertain, FinalPasteFailure::kPasteFailed},
        // The user typed into the field after approving: nothing was written.
        PasteCase{"FieldChangedSinceApproval", FinalPasteWire::kVersion1, false,
                  FinalPasteContentAnswer::destinationChanged, Outcome::failed,
                  MacFinalPasteDestinationAdapter::kControlMismatch}),
    [](const auto& row) { return std::string(row.param.name); });

struct AttachmentCase {
  const char* name;
  // Applied after the approval, so the preview was in order when the user saw it and the file
  // changes between then and the perform.
  std::function<void(MemoryFileSystem&, const std::string& path)> change;
};

class FinalPasteAttachmentFile : public FinalPasteStateMachineTest,
                                 public ::testing::WithParamInterface<AttachmentCase> {};

TEST_P(FinalPasteAttachmentFile, ChangedFileIsRefusedBeforeAnythingIsPasted) {
  const auto preview = makePreview(FinalPasteWire::kVersion2, {notesAttachment()});
  approveClaim(preview);
  GetParam().change(files_, notesAttachment().localPath);
  expectResult(perform(performFor(preview, now() + 10'000)), Outcome::failed,
               FinalPasteFailure::kStoredAttachmentMismatch, kNoon);
  // No validation either: the files are re-read before the destination is checked.
  EXPECT_EQ(paster_.calls + validator_.calls, 0);
  EXPECT_EQ(files_.openDescriptors(), 0u);
}

// Resized shows in the size, 12 bytes against 8; RewrittenSameSize keeps 8 bytes and differs by
// digest. SwappedBetweenStatAndOpen has the right bytes and size, so the new inode is what tells
// it apart. GrowsWhileRead reports 8 bytes and then yields a ninth.
INSTANTIATE_TEST_SUITE_P(
    Table, FinalPasteAttachmentFile,
    ::testing::Values(
        AttachmentCase{"SwappedForLink",
                       [](auto& fs, const auto& path) { fs.put(path, MemoryFileSystem::Kind::link, kNotes); }},
        AttachmentCase{"Resized", [](auto& fs, const auto& path) { fs.putFile(path, kNotes + "3,4\n"); }},
        AttachmentCase{"RewrittenSameSize", [](auto& fs, const auto& path) { fs.putFile(path, "a,b\n1,3\n"); }},
        AttachmentCase{"Missing", [](auto& fs, const auto& path) { fs.remove(path); }},
        AttachmentCase{"Directory",
                       [](auto& fs, const auto& path) { fs.put(path, MemoryFileSystem::Kind::directory); }},
        // Replaced by an identical copy between the lstat and the open: not the file that was
        // checked, so nothing read from it is trusted.
        AttachmentCase{"SwappedBetweenStatAndOpen",
                       [](auto& fs, const auto& path) { fs.beforeOpen = [&fs, path] { fs.putFile(path, kNotes); }; }},
        AttachmentCase{"LinkedBetweenStatAndOpen",
                       [](auto& fs, const auto& path) {
                         // path is copied because this hook runs during the perform, after the
                         // temporary attachment whose path was passed in is gone; fs lives as long
                         // as the fixture.
                         fs.beforeOpen = [&fs, path] { fs.put(path, MemoryFileSystem::Kind::link, kNotes); };
                       }},
        // Still being written: more bytes arrive than the status said.
        AttachmentCase{"GrowsWhileRead", [](auto& fs, const auto& path) { fs.node(path).extraAfterOpen = "x"; }}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(FinalPasteStateMachineTest, AttachmentFilesAreReadWithoutFollowingLinksAndAcrossInterruptions) {
  files_.interruptFirstRead = true;
  EXPECT_TRUE(FinalPasteProtocol::attachmentFilesAreExact({notesAttachment()}, files_));
  EXPECT_NE(files_.lastOpenFlags & O_NOFOLLOW, 0);
  // O_NONBLOCK keeps an open from hanging if the path has become a FIFO with no writer.
  EXPECT_NE(files_.lastOpenFlags & O_NONBLOCK, 0);
  EXPECT_TRUE(FinalPasteProtocol::attachmentFilesAreExact({}, files_));
  EXPECT_EQ(files_.openDescriptors(), 0u);
}

TEST_F(FinalPasteStateMachineTest, StoredAttachmentListMustMatchTheBinding) {
  // Each entry breaks one rule between the version, the count, the list and the manifest.
  // performFor copies the damaged binding, so stored and sent bindings agree and it is the
  // attachment check that refuses.
  const std::vector<std::function<void(ShowFinalPastePreviewCommand&)>> damage = {
      [](auto& p) { p.binding.attachmentCount = 2; },                          // count differs from the list
      [](auto& p) { p.binding.attachmentManifestSha256.reset(); },             // version 2 without a manifest
      [](auto& p) { p.binding.protocolVersion = FinalPasteWire::kVersion1; },  // version 1 with a file
  };
  for (std::size_t i = 0; i < damage.size(); ++i) {
    FinalPasteStateMachine machine;
    auto preview = makePreview(FinalPasteWire::kVersion2, {notesAttachment()});
    damage[i](preview);
    ASSERT_TRUE(machine.receive(preview, now()));
    ASSERT_TRUE(machine.approve(now(), [] { return kNonce; }));
    const auto result = perform(machine, performFor(preview, now() + 10'000));
    EXPECT_EQ(result.failureCode, std::string(FinalPasteFailure::kStoredAttachmentMismatch)) << i;
  }
  EXPECT_EQ(paster_.calls, 0);
}

TEST_F(FinalPasteStateMachineTest, ApprovalRequestFloorsTheTimeAndEchoesTheExpiry) {
  const auto preview = makePreview(FinalPasteWire::kVersion1, {});
  ASSERT_TRUE(machine_.receive(preview, now()));
  // Adds 0.9999 of a second to noon. Rounding to the nearest millisecond would give 12:00:01.000,
  // a moment that hasn't come yet; cutting off gives .999.
  clock_.advanceNanos(999'900'000);  // 12:00:00.9999
  const auto event = machine_.approve(now(), [] { return kNonce; });
  ASSERT_TRUE(event);
  EXPECT_EQ(event->requestedAt, "2024-01-01T12:00:00.999Z");
  EXPECT_EQ(event->expiresAt, preview.expiresAtText);
  EXPECT_EQ(event->localNonce, kNonce);
  EXPECT_EQ(event->binding, preview.binding);
  const auto* awaiting = std::get_if<FinalPasteStateMachine::Awaiting>(&machine_.state());
  ASSERT_NE(awaiting, nullptr);
  EXPECT_EQ(awaiting->nonce, kNonce);
}

TEST_F(FinalPasteStateMachineTest, UnusableNonceLeavesThePreviewPrepared) {
  const auto preview = makePreview(FinalPasteWire::kVersion1, {});
  ASSERT_TRUE(machine_.receive(preview, now()));
  // No nonce at all, one of 15 characters, one of 16 blanks and one of 513 characters. The call at
  // the end succeeds with 16 letters, so the length isn't what rules out the blanks.
  const std::vector<std::optional<std::string>> nonces = {std::nullopt, std::string(15, 'a'), std::string(16, ' '),
                                                          std::string(513, 'a')};
  for (const auto& nonce : nonces) {
    EXPECT_FALSE(machine_.approve(now(), [&] { return nonce; }));
    EXPECT_TRUE(std::holds_alternative<FinalPasteStateMachine::Prepared>(machine_.state()));
  }
  EXPECT_TRUE(machine_.approve(now(), [] { return std::string(16, 'a'); }));
}

TEST_F(FinalPasteStateMachineTest, ApproveOutsidePreparedOrAfterExpiryNeverAsksForANonce) {
  int asked = 0;
  auto nonce = [&] {
    ++asked;
    return std::optional<std::string>(kNonce);
  };
  EXPECT_FALSE(machine_.approve(now(), nonce));
  const auto preview = makePreview(FinalPasteWire::kVersion1, {});
  ASSERT_TRUE(machine_.receive(preview, now()));
  // The moment of expiry already counts as expired. The preview stays prepared, and an approval
  // with an earlier time still goes through.
  EXPECT_FALSE(machine_.approve(preview.expiresAt, nonce));
  EXPECT_TRUE(std::holds_alternative<FinalPasteStateMachine::Prepared>(machine_.state()));
  EXPECT_TRUE(machine_.approve(now(), nonce));
  EXPECT_FALSE(machine_.approve(now(), nonce));  // already awaiting
  // Of the four calls just the successful one asked, so no nonce is drawn for an approval that
  // can't happen.
  EXPECT_EQ(asked, 1);
}

TEST_F(FinalPasteStateMachineTest, ReceiveNeverReplacesAClaimNorTakesAnExpiredPreview) {
  const auto first = makePreview(FinalPasteWire::kVersion1, {});
  auto second = first;
  second.binding.requestId = "request-2";

  ASSERT_TRUE(machine_.receive(first, now()));
  // Refused before it replaces something, so a late preview can't push out one that is still good.
  EXPECT_FALSE(machine_.receive(second, second.expiresAt));  // expired: the first stays
  EXPECT_EQ(std::get<FinalPasteStateMachine::Prepared>(machine_.state()).preview, first);
  EXPECT_TRUE(machine_.receive(second, now()));  // replaces a prepared preview
  ASSERT_TRUE(machine_.approve(now(), [] { return kNonce; }));
  // Once the user has approved, a new preview may not take the place of the one the perform will
  // be matched against; a prepared one, not yet approved, may be replaced.
  EXPECT_FALSE(machine_.receive(first, now()));
  EXPECT_EQ(std::get<FinalPasteStateMachine::Awaiting>(machine_.state()).preview, second);

  machine_.reset();
  EXPECT_TRUE(std::holds_alternative<FinalPasteStateMachine::Idle>(machine_.state()));
}

class FixedRandom final : public RandomBytesSource {
 public:
  bool ok = true;
  bool fill(std::span<std::uint8_t> out) override {
    // Gives 1, 9, 17, 25 and so on, in hex 01 09 11 19, the prefix the test expects. The bytes are
    // filled in even when ok is false, so the returned flag alone tells that they may not be used.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 8 + 1);
    return ok;
  }
};

TEST(FinalPasteNonce, IsTheRandomBytesInLowercaseHexOrNone) {
  FixedRandom random;
  const auto nonce = FinalPasteNonce::generate(random);
  ASSERT_TRUE(nonce);
  EXPECT_EQ(nonce->size(), 64u);
  EXPECT_EQ(nonce->substr(0, 8), "01091119");
  random.ok = false;
  EXPECT_EQ(FinalPasteNonce::generate(random), std::nullopt);

  SystemRandomBytes system;
  const auto a = FinalPasteNonce::generate(system);
  const auto b = FinalPasteNonce::generate(system);
  ASSERT_TRUE(a && b);
  // Two draws of 32 random bytes are equal with a chance of 1 in 2^256, so this fails in practice
  // just when the source repeats itself.
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
}

// Two applications, each with a focused text area a final paste may be approved for.
constexpr const char* kTwoFieldsScene = R"({
  "scene": "zorvat-simulated-desktop/v1",
  "permissions": {"accessibility": true},
  "applications": [
    {"pid": 812, "bundle_id": "com.example.Chat", "name": "Chat", "focused_window": "main", "focused": "compose",
     "windows": [{"id": "main", "number": 1, "bounds": [0, 25, 1000, 800], "title": "Alice \u2014 Chat",
       "children": [{"id": "compose", "role": "AXTextArea", "identifier": "composer", "settable": ["AXValue"]}]}]},
    {"pid": 900, "bundle_id": "com.example.notes", "name": "Notes", "focused_window": "n", "focused": "body",
     "windows": [{"id": "n", "number": 2, "bounds": [0, 0, 500, 500], "title": "Notes",
       "children": [{"id": "body", "role": "AXTextArea", "identifier": "notes-body", "settable": ["AXValue"]}]}]}],
  "frontmost": 812
})";

constexpr Pid kChatApp = 812;
constexpr Pid kNotesApp = 900;

// The live check and paste of a final paste on a simulated desktop.
class LiveFinalPasteTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::buildSceneText(desktop_, kTwoFieldsScene); }

  // Captures the destination from the simulated desktop as it stands, so the later check has real
  // identities to compare. The application is chosen by pid and needn't be in front: Notes is
  // captured while Chat is.
  FinalPasteMacDestination approvedFor(Pid pid, const std::string& bundleId, const std::string& name) {
    std::optional<FinalPasteMacDestination> destination =
        MacFinalPasteDestinationAdapter::captureDestination(AXContextReader::ReaderPorts::of(desktop_.ports()), pid,
                                                            bundleId, name)
            .destination;
    EXPECT_TRUE(destination);
    return destination.value_or(FinalPasteMacDestination{});
  }
  void bringToFront(Pid pid) {
    // Changes just which application is in front; the focused field inside each stays as the scene
    // set it.
    desktop_.world().withModel([pid](SimDesktopModel& model) { model.frontmost = pid; });
  }
  std::string valueOf(Pid pid, std::string_view id) {
    Result<AXValue, AXError> read =
        desktop_.services.accessibility.copyAttributeValue(testsupport::sceneElement(desktop_, pid, id), "AXValue");
    return read && read->get<std::string>() ? *read->get<std::string>() : "";
  }

  SimDesktop desktop_;
  testsupport::RecordedOverlayEvents events_;
  MemoryFileSystem files_;
  // Comes last, because it is built from the desktop, the files and the event recorder declared
  // above it.
  Injector injector_{testsupport::injectorPorts(desktop_.ports(), desktop_.loop, files_), events_};
};

// A check that has validated another destination since does not move an earlier paste.
TEST_F(LiveFinalPasteTest, APasteWritesIntoTheTargetItsOwnValidationReturned) {
  const FinalPasteMacDestination chat = approvedFor(kChatApp, "com.example.Chat", "Chat");
  const FinalPasteMacDestination notes = approvedFor(kNotesApp, "com.example.notes", "Notes");
  LiveDestinationValidator validator(AXContextReader::ReaderPorts::of(desktop_.ports()));

  const MacFinalPasteTargetValidation first = validator.revalidate(chat);
  ASSERT_TRUE(first.isValidated()) << first.mismatchCode;
  // With Notes in front, the validator's latest accepted destination becomes Notes. If the paste
  // asked the validator or the frontmost application where to write, the text would land there; it
  // is given first.target and reaches Chat.
  bringToFront(kNotesApp);
  ASSERT_TRUE(validator.revalidate(notes).isValidated());

  std::optional<FinalPasteContentAnswer> answer;
  ValidatedTargetPaster paster(injector_, std::nullopt, desktop_.loop.clock().uptimeNanos());
  paster.paste("Lunch at one", {}, *first.target, [&answer](FinalPasteContentAnswer given) { answer = given; });
  // The answer may come through the loop, so it is read after the loop has nothing left to run.
  desktop_.loop.runUntilIdle();

  EXPECT_EQ(answer, FinalPasteContentAnswer::done);
  EXPECT_EQ(valueOf(kChatApp, "compose"), "Lunch at one");
  EXPECT_EQ(valueOf(kNotesApp, "body"), "");
}

}  // namespace
}  // namespace zorvat
