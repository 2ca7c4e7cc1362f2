#include "delivery/final_paste_state_machine.h"

#include <fcntl.h>

#include <array>
#include <cerrno>

#include "base/digest.h"
#include "base/timestamp.h"
#include "base/unicode.h"
#include "delivery/mac_final_paste_destination_adapter.h"
#include "wire/final_paste_wire.h"

namespace zorvat {
namespace {

constexpr std::size_t kNonceBytes = 32;

bool isUsableNonce(std::string_view nonce) {
  const std::size_t units = utf16Length(nonce);
  return units >= FinalPasteProtocol::kMinNonceUnits && units <= FinalPasteProtocol::kMaxNonceUnits &&
         !isBlank(nonce, BlankSet::host);
}

// Closes the descriptor on every way out of the check.
class ScopedFd {
 public:
  ScopedFd(FileSystem& fileSystem, int fd) : fileSystem_(fileSystem), fd_(fd) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() { (void)fileSystem_.close(fd_); }
  int get() const { return fd_; }

 private:
  FileSystem& fileSystem_;
  int fd_;
};

// Up to limit bytes from the descriptor; none when a read fails.
std::optional<std::string> readAtMost(FileSystem& fileSystem, int fd, std::size_t limit) {
  std::string bytes(limit, '\0');
  std::size_t filled = 0;
  while (filled < limit) {
    auto got = fileSystem.read(fd, std::as_writable_bytes(std::span(bytes.data() + filled, limit - filled)));
    if (!got) {
      if (got.error().code == EINTR) continue;
      return std::nullopt;
    }
    if (*got == 0) break;
    filled += *got;
  }
  bytes.resize(filled);
  return bytes;
}

// The file is opened without following a link and must be the very regular file the lstat saw,
// so a swap between the two calls is caught; one byte more than expected is read so that a file
// that grew is told apart.
bool attachmentFileIsExact(const FinalPasteLocalAttachment& attachment, FileSystem& fileSystem) {
  if (attachment.utf8Bytes < 0) return false;
  const auto expectedSize = static_cast<std::uint64_t>(attachment.utf8Bytes);
  auto linkStatus = fileSystem.fstatAt(AT_FDCWD, attachment.localPath, AT_SYMLINK_NOFOLLOW);
  if (!linkStatus || !S_ISREG(linkStatus->st_mode)) return false;
  if (static_cast<std::uint64_t>(linkStatus->st_size) != expectedSize) return false;
  auto opened = fileSystem.openAt(AT_FDCWD, attachment.localPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (!opened) return false;
  ScopedFd fd(fileSystem, *opened);
  auto openStatus = fileSystem.fstat(fd.get());
  if (!openStatus || !S_ISREG(openStatus->st_mode) || openStatus->st_dev != linkStatus->st_dev ||
      openStatus->st_ino != linkStatus->st_ino || openStatus->st_size != linkStatus->st_size) {
    return false;
  }
  auto bytes = readAtMost(fileSystem, fd.get(), static_cast<std::size_t>(expectedSize) + 1);
  if (!bytes || bytes->size() != expectedSize) return false;
  return sha256Hex(*bytes) == attachment.sha256;
}

bool storedBodyMatches(const ShowFinalPastePreviewCommand& preview) {
  const std::string_view bytes = preview.bodyBytes();
  if (preview.binding.bodyUtf8Bytes < 0 || bytes.size() != static_cast<std::uint64_t>(preview.binding.bodyUtf8Bytes)) {
    return false;
  }
  if (FinalPasteProtocol::sha256Hex(bytes) != preview.binding.bodySha256) return false;
  return isValidUtf8(bytes) && bytes == preview.bodyText;
}

bool storedAttachmentsMatch(const ShowFinalPastePreviewCommand& preview, FileSystem& fileSystem) {
  const FinalPasteBinding& binding = preview.binding;
  if (binding.attachmentCount < 0 ||
      preview.attachments.size() != static_cast<std::uint64_t>(binding.attachmentCount)) {
    return false;
  }
  if (binding.protocolVersion == FinalPasteWire::kVersion1) {
    return binding.attachmentCount == 0 && !binding.attachmentManifestSha256;
  }
  if (binding.protocolVersion == FinalPasteWire::kVersion2) {
    return binding.attachmentManifestSha256.has_value() &&
           FinalPasteProtocol::attachmentFilesAreExact(preview.attachments, fileSystem);
  }
  return false;
}

}  // namespace

std::optional<std::string> FinalPasteNonce::generate(RandomBytesSource& random) {
  std::array<std::uint8_t, kNonceBytes> bytes{};
  if (!random.fill(bytes)) return std::nullopt;
  std::string nonce = hexLower(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  secureZero(bytes.data(), bytes.size());
  return nonce;
}

bool FinalPasteProtocol::attachmentFilesAreExact(const std::vector<FinalPasteLocalAttachment>& attachments,
                                                 FileSystem& fileSystem) {
  for (const FinalPasteLocalAttachment& attachment : attachments) {
    if (!attachmentFileIsExact(attachment, fileSystem)) return false;
  }
  return true;
}

bool FinalPasteStateMachine::receive(const ShowFinalPastePreviewCommand& preview, std::int64_t nowMillis) {
  if (nowMillis >= preview.expiresAt) return false;
  if (std::holds_alternative<Awaiting>(state_)) return false;
  state_ = Prepared{preview};
  return true;
}

std::optional<FinalPasteApprovalRequestedEvent> FinalPasteStateMachine::approve(
    std::int64_t nowMillis, const std::function<std::optional<std::string>()>& nonce) {
  auto* prepared = std::get_if<Prepared>(&state_);
  if (prepared == nullptr || nowMillis >= prepared->preview.expiresAt) return std::nullopt;
  std::optional<std::string> made = nonce();
  if (!made || !isUsableNonce(*made)) return std::nullopt;
  FinalPasteApprovalRequestedEvent event{prepared->preview.binding, *made, formatTimestamp(nowMillis),
                                         prepared->preview.expiresAtText};
  state_ = Awaiting{std::move(prepared->preview), std::move(*made)};
  return event;
}

void FinalPasteStateMachine::perform(const PerformFinalPasteCommand& command, const Clock& clock,
                                     FinalPasteDestinationValidator& revalidate, FinalPasteContentPaster& paste,
                                     FileSystem& fileSystem, std::function<void(FinalPasteResultEvent)> done) {
  const std::int64_t t0 = clock.wallMillis();
  // Copies: the answer may be made after the call, once the paste has answered.
  auto answer = [binding = command.binding, nonce = command.localNonce, performByText = command.performByText](
                    std::int64_t observedAt, FinalPasteOutcome outcome, std::optional<std::string_view> code) {
    FinalPasteResultEvent event{binding, nonce, performByText, formatTimestamp(observedAt), outcome, std::nullopt};
    if (code) event.failureCode = std::string(*code);
    return event;
  };
  auto failed = [&](std::int64_t observedAt, std::string_view code) {
    done(answer(observedAt, FinalPasteOutcome::failed, code));
  };

  auto* awaiting = std::get_if<Awaiting>(&state_);
  if (awaiting == nullptr) return failed(t0, FinalPasteFailure::kClaimUnavailable);
  // The claim is spent before any check: a second perform of this approval can never paste.
  const Awaiting claim = std::move(*awaiting);
  state_ = Idle{};
  const ShowFinalPastePreviewCommand& preview = claim.preview;

  if (!(command.binding == preview.binding)) return failed(t0, FinalPasteFailure::kBindingMismatch);
  if (!constantTimeEquals(command.localNonce, claim.nonce)) return failed(t0, FinalPasteFailure::kNonceMismatch);
  if (t0 >= command.performBy) return failed(t0, FinalPasteFailure::kPerformExpired);
  if (!storedBodyMatches(preview)) return failed(t0, FinalPasteFailure::kStoredBodyMismatch);
  if (!storedAttachmentsMatch(preview, fileSystem)) return failed(t0, FinalPasteFailure::kStoredAttachmentMismatch);

  const MacFinalPasteTargetValidation validation = revalidate.revalidate(preview.binding.destination);
  if (!validation.isValidated()) return failed(clock.wallMillis(), validation.mismatchCode);

  const std::int64_t t1 = clock.wallMillis();
  if (t1 + kPerformMarginMillis >= command.performBy) return failed(t1, FinalPasteFailure::kPerformExpired);

  paste.paste(
      preview.bodyText, preview.attachments, *validation.target,
      [&clock, answer, withFiles = !preview.attachments.empty(),
       done = std::move(done)](FinalPasteContentAnswer pasted) {
        const std::int64_t t2 = clock.wallMillis();
        switch (pasted) {
          case FinalPasteContentAnswer::failedBeforeWriting:
            return done(answer(t2, FinalPasteOutcome::failed, FinalPasteFailure::kPasteFailed));
          case FinalPasteContentAnswer::destinationChanged:
            // The user typed into the field after approving: it is no longer the destination approved.
            return done(answer(t2, FinalPasteOutcome::failed, MacFinalPasteDestinationAdapter::kControlMismatch));
          case FinalPasteContentAnswer::failedAfterWriting:
            // The body may already be in the destination: the host must not paste it again.
            return done(answer(t2, FinalPasteOutcome::uncertain, FinalPasteFailure::kPasteFailed));
          case FinalPasteContentAnswer::done:
            break;
        }
        if (!withFiles) return done(answer(t2, FinalPasteOutcome::pasted, std::nullopt));
        // Nothing can see whether the files arrived, so a paste with attachments is never "pasted".
        done(answer(t2, FinalPasteOutcome::uncertain, FinalPasteFailure::kAttachmentPostconditionUnverified));
      });
}

}  // namespace zorvat
