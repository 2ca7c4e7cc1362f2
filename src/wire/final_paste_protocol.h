#pragma once
// The final-paste messages: the three commands the host sends (preview, perform, and the host's
// self-test approval) with their strict readers, and the two events the helper answers with.
// The records they carry (binding, destination, local attachments) and the shared value readers
// are in final_paste_binding.h. Readers and writers are pure and run on any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "platform/geometry.h"
#include "wire/final_paste_binding.h"
#include "wire/final_paste_wire.h"

namespace zorvat {

// Instants are milliseconds since the Unix epoch. Each parsed time keeps the text it was read
// from: comparisons use the instant, and whatever goes back to the host is the host's own text.
struct ShowFinalPastePreviewCommand {
  FinalPasteBinding binding;
  Point anchor;  // the screen point near which the preview card is placed
  std::string bodyText;
  std::vector<FinalPasteLocalAttachment> attachments;  // empty in version 1
  std::int64_t preparedAt = 0;
  std::string preparedAtText;
  std::int64_t expiresAt = 0;
  std::string expiresAtText;

  // The body as it is hashed and pasted: the UTF-8 bytes of bodyText.
  std::string_view bodyBytes() const { return bodyText; }
  bool operator==(const ShowFinalPastePreviewCommand&) const = default;
};

struct PerformFinalPasteCommand {
  FinalPasteBinding binding;
  std::string localNonce;
  std::int64_t claimedAt = 0;
  std::string claimedAtText;
  std::int64_t performBy = 0;
  std::string performByText;

  bool operator==(const PerformFinalPasteCommand&) const = default;
};

struct SynthesizeFinalPasteApprovalCommand {
  FinalPasteBinding binding;
  bool operationalAttachmentDispatch = false;
  std::int64_t preparedAt = 0;
  std::string preparedAtText;
  std::int64_t expiresAt = 0;
  std::string expiresAtText;

  bool operator==(const SynthesizeFinalPasteApprovalCommand&) const = default;
};

// Sent when the user approved the preview; the host must echo the nonce in its perform command.
struct FinalPasteApprovalRequestedEvent {
  FinalPasteBinding binding;
  std::string localNonce;
  std::string requestedAt;  // a wire timestamp the helper wrote
  std::string expiresAt;    // the preview's "expires_at" as received

  // The complete "final_paste_approval_requested" object, "type" included.
  Json toJSONObject() const;
};

enum class FinalPasteOutcome { pasted, failed, uncertain };

// The answer to every perform command that was read.
struct FinalPasteResultEvent {
  FinalPasteBinding binding;
  std::string localNonce;
  std::string performBy;   // the command's "perform_by" as received
  std::string observedAt;  // a wire timestamp the helper wrote
  FinalPasteOutcome outcome = FinalPasteOutcome::failed;
  std::optional<std::string> failureCode;

  // The complete "final_paste_result" object, "type" included; "failure_code" is null when there
  // is none.
  Json toJSONObject() const;
};

namespace FinalPasteProtocol {

inline constexpr std::size_t kMinNonceUnits = 16;
inline constexpr std::size_t kMaxNonceUnits = 512;

std::string_view outcomeWireName(FinalPasteOutcome outcome);

// Each reader takes the whole command object, "type" included, and gives none on any violation.
std::optional<ShowFinalPastePreviewCommand> decodePreview(const Json& command);
std::optional<PerformFinalPasteCommand> decodePerform(const Json& command);
// The host's self-test approval. Its one-attachment scenario is accepted only with the manifest
// digest the build was configured with; a build without one refuses that scenario.
std::optional<SynthesizeFinalPasteApprovalCommand> decodeSynthesizeApproval(const Json& command);
std::optional<SynthesizeFinalPasteApprovalCommand> decodeSynthesizeApproval(
    const Json& command, std::string_view selfTestAttachmentManifestSha256);

// The manifest digest of the self-test's single synthetic attachment, as configured for this
// build; empty when none was configured.
std::string_view selfTestAttachmentManifestSha256();

}  // namespace FinalPasteProtocol
}  // namespace zorvat
