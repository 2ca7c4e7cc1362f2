#pragma once
// The V2 receipt: the wire's binding restated, the engine's outcome in the V2 vocabulary, a
// SHA-256 of the receipt's own canonical text and an HMAC-SHA256 signature over the same bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "workspace/output_records.h"
#include "workspace/v2_receipt_signer.h"
#include "workspace/v2_session_error.h"

namespace zorvat::workspace {

// Everything the receipt takes from the wire, read and checked in one go. A session reads it
// before the engine runs, so a wire the receipt would refuse never lets the workspace change.
struct NativeV2ReceiptInputs {
  Json wireFields = Json::object();      // the receipt's keys that restate the wire, as they are written
  Json authentication = Json::object();  // with an empty signature
  std::string credentialId;
  std::int64_t keyRevision = 0;
  std::int64_t revocationGeneration = 0;
  std::string wireContentSha256;
  std::string sourceSnapshotSha256;
  std::string stagedSnapshotSha256;
};

namespace DoATaskWorkspaceNativeV2Session {

// `invalid` for a wire value that fails its reader or rule, a signer entry that is not
// "hmac-sha256" with credential type "key", or an object copied whole that cannot be written.
NativeV2Result<NativeV2ReceiptInputs> readReceiptInputs(const Json& wire);

// The legacy status in the V2 vocabulary ("uncertain" for any status it does not name).
std::string v2Result(std::string_view status);
// None for a result of "applied" or "reverted"; otherwise the reasons the V2 vocabulary keeps,
// else "unknown".
std::optional<std::string> v2Failure(const std::optional<std::string>& failureReason, std::string_view result);

// The receipt signed with the key the session read before the engine ran; `invalid` when the
// receipt cannot be written.
NativeV2Result<Json> buildReceipt(const NativeV2ReceiptInputs& inputs, const DoATaskWorkspaceNativeReceipt& legacy,
                                  const NativeV2ReceiptKey& key);

}  // namespace DoATaskWorkspaceNativeV2Session

}  // namespace zorvat::workspace
