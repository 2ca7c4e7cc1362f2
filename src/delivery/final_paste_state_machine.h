#pragma once
// The one approval claim of a final paste: a preview is received, approved under a local nonce,
// and spent by exactly one perform, which decides at the moment of pasting whether the paste may
// happen. Time, the live destination, the files and the paste itself are handed in, so the
// machine never touches the host, the screen or another application. Main thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "delivery/mac_final_paste_destination_adapter.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/random_source.h"
#include "wire/final_paste_protocol.h"

namespace zorvat {

// The destination check just before the paste: validated with the application and element the
// paste then writes into, or a destination failure code.
class FinalPasteDestinationValidator {
 public:
  virtual ~FinalPasteDestinationValidator() = default;
  virtual MacFinalPasteTargetValidation revalidate(const FinalPasteMacDestination& approved) = 0;
};

// How a paste into the destination ended. A write that answered an error may still have applied,
// so anything after the body's write was attempted is not a clean failure. destinationChanged:
// nothing was written because the field no longer held what it held at the user's approval.
enum class FinalPasteContentAnswer { failedBeforeWriting, failedAfterWriting, done, destinationChanged };

class FinalPasteContentPaster {
 public:
  using Done = std::function<void(FinalPasteContentAnswer)>;
  virtual ~FinalPasteContentPaster() = default;
  // Writes into the target this perform's destination check validated, and no other. Answers
  // once through done: at once, or later on the main loop once every look at the destination has
  // had its turn.
  virtual void paste(const std::string& bodyText, const std::vector<FinalPasteLocalAttachment>& attachments,
                     const ValidatedMacFinalPasteTarget& target, Done done) = 0;
};

namespace FinalPasteNonce {
// 32 random bytes as 64 lowercase hexadecimal digits; none when the source fails.
std::optional<std::string> generate(RandomBytesSource& random);
}  // namespace FinalPasteNonce

namespace FinalPasteProtocol {
// True when every attachment's file is still the regular file it was approved as: not a link,
// the size and SHA-256 of the approved bytes. An empty list is accepted.
bool attachmentFilesAreExact(const std::vector<FinalPasteLocalAttachment>& attachments, FileSystem& fileSystem);
}  // namespace FinalPasteProtocol

namespace FinalPasteFailure {
inline constexpr std::string_view kClaimUnavailable = "claim_unavailable";
inline constexpr std::string_view kBindingMismatch = "binding_mismatch";
inline constexpr std::string_view kNonceMismatch = "nonce_mismatch";
inline constexpr std::string_view kPerformExpired = "perform_expired";
inline constexpr std::string_view kStoredBodyMismatch = "stored_body_mismatch";
inline constexpr std::string_view kStoredAttachmentMismatch = "stored_attachment_mismatch";
inline constexpr std::string_view kPasteFailed = "paste_failed";
inline constexpr std::string_view kAttachmentPostconditionUnverified = "attachment_postcondition_unverified";
}  // namespace FinalPasteFailure

class FinalPasteStateMachine {
 public:
  struct Idle {};
  struct Prepared {
    ShowFinalPastePreviewCommand preview;
  };
  struct Awaiting {
    ShowFinalPastePreviewCommand preview;
    std::string nonce;
  };
  using State = std::variant<Idle, Prepared, Awaiting>;

  // The paste must not start later than this before perform_by.
  static constexpr std::int64_t kPerformMarginMillis = 250;

  const State& state() const { return state_; }

  // Takes an unexpired preview unless an approved claim is awaiting its perform. Instants are
  // milliseconds since the Unix epoch.
  bool receive(const ShowFinalPastePreviewCommand& preview, std::int64_t nowMillis);

  // Approves the prepared, unexpired preview under a nonce from the operation (called at most
  // once); none, with the state unchanged, when anything is missing or the nonce is unusable.
  std::optional<FinalPasteApprovalRequestedEvent> approve(std::int64_t nowMillis,
                                                          const std::function<std::optional<std::string>()>& nonce);

  // Spends the claim and answers with the one result event of this perform through done: at once
  // when it ends before the paste, else once the paste has answered. The clock must outlive the
  // paste; nothing else is kept after the call.
  void perform(const PerformFinalPasteCommand& command, const Clock& clock, FinalPasteDestinationValidator& revalidate,
               FinalPasteContentPaster& paste, FileSystem& fileSystem, std::function<void(FinalPasteResultEvent)> done);

  void reset() { state_ = Idle{}; }

 private:
  State state_ = Idle{};
};

}  // namespace zorvat
