/*
 * Turns the records of the one-shot modes into JSON lines and reads the stage-cleanup command back
 * from JSON. Encoders fill a Json object field by field; all but the materialisation then pass
 * through sortedKeyLine, which applies the size limit and adds the line feed. The materialisation
 * calls the writer itself, because it needs escaped slashes and has no limit here. Failures leave
 * as protocol exceptions that carry a reason, so callers get either a complete value or a throw.
 */
#include "workspace/output_records.h"

#include <algorithm>

#include "base/digest.h"
#include "base/json_writer.h"
#include "workspace/portable_path.h"
#include "workspace/wire.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyProtocol {
namespace {

// Being noreturn, a call to this ends the path: code after a failed check may use the checked
// value without an else branch.
[[noreturn]] void refuse(std::string_view reason) { throw DoATaskWorkspaceApplyProtocolError::invalid(reason); }

// Indexing inserts a key that is missing, so assigning through the returned reference adds the
// field.
Json& member(Json& object, std::string_view key) { return object[std::string(key)]; }

// One compact line with keys in byte order, ending in a line feed, refused with `reason` when it
// cannot be written or is longer than `limit` bytes. The records hold only strings, integers and
// booleans, so the writer refuses only text that is not UTF-8: that, too, is the record's fault.
std::string sortedKeyLine(const Json& object, std::size_t limit, std::string_view reason) {
  JsonWriteResult written = writeJson(object);
  // The failure test must come first, since size() reads the written text. The added 1 counts the
  // line feed: under a limit of 4096, a text of 4095 bytes passes and one of 4096 is refused.
  if (!written || written->size() + 1 > limit) {
    refuse(reason);
  }
  std::string line = std::move(*written);
  line += '\n';
  return line;
}

}  // namespace

Json manifestEntryJson(const DoATaskWorkspaceNativeManifestEntry& entry) {
  Json object = Json::object();
  member(object, Wire::Key::kPortablePath) = entry.portable_path;
  member(object, Wire::Key::kKind) = entry.kind;
  // The key is added only when there is a digest, so readers must take a missing key, not null, as
  // "no digest".
  if (entry.sha256) {
    member(object, Wire::Key::kSha256) = *entry.sha256;
  }
  member(object, Wire::Key::kByteSize) = entry.byte_size;
  member(object, Wire::Key::kOwnerExecutable) = entry.owner_executable;
  return object;
}

std::string encodeReceipt(const DoATaskWorkspaceNativeReceipt& receipt) {
  Json object = Json::object();
  member(object, Wire::Key::kVersion) = receipt.version;
  member(object, Wire::Key::kApplyAttemptId) = receipt.apply_attempt_id;
  member(object, Wire::Key::kStagingId) = receipt.staging_id;
  member(object, Wire::Key::kChangeSetId) = receipt.change_set_id;
  member(object, Wire::Key::kExecutionId) = receipt.execution_id;
  member(object, Wire::Key::kSourceRootHandleSha256) = receipt.source_root_handle_sha256;
  member(object, Wire::Key::kChangeCount) = receipt.change_count;
  member(object, Wire::Key::kAppliedChangeCount) = receipt.applied_change_count;
  member(object, Wire::Key::kRevertedChangeCount) = receipt.reverted_change_count;
  member(object, Wire::Key::kSourceMatchedApprovedBaseline) = receipt.source_matched_approved_baseline;
  member(object, Wire::Key::kStageMatchedReviewedChangeSet) = receipt.stage_matched_reviewed_change_set;
  member(object, Wire::Key::kFinalReadbackState) = receipt.final_readback_state;
  member(object, Wire::Key::kReconciliationRequired) = receipt.reconciliation_required;
  // Left out when empty, like the digest of a manifest entry: a receipt has 17 keys with a failure
  // reason and 16 without.
  if (receipt.failure_reason) {
    member(object, Wire::Key::kFailureReason) = *receipt.failure_reason;
  }
  member(object, Wire::Key::kStatus) = receipt.status;
  member(object, Wire::Key::kStartedAt) = receipt.started_at;
  member(object, Wire::Key::kCompletedAt) = receipt.completed_at;
  return sortedKeyLine(object, kMaxReceiptLineBytes, ApplyProtocolReason::kReceiptSize);
}

std::string encodeStart(const DoATaskWorkspaceNativeApplyStart& start) {
  Json object = Json::object();
  member(object, Wire::Key::kWireVersion) = start.wire_version;
  member(object, Wire::Key::kType) = start.type;
  member(object, Wire::Key::kVersion) = start.version;
  member(object, Wire::Key::kApplyAttemptId) = start.apply_attempt_id;
  member(object, Wire::Key::kStagingId) = start.staging_id;
  member(object, Wire::Key::kChangeSetId) = start.change_set_id;
  member(object, Wire::Key::kExecutionId) = start.execution_id;
  member(object, Wire::Key::kLocalNonceSha256) = start.local_nonce_sha256;
  member(object, Wire::Key::kStartedAt) = start.started_at;
  return sortedKeyLine(object, kMaxStartLineBytes, ApplyProtocolReason::kStartSize);
}

std::string encodeMaterialization(const DoATaskWorkspaceNativeMaterialization& materialization) {
  Json entries = Json::array();
  // Reaches the array inside the Json value to reserve room once, so a long manifest does not
  // reallocate while entries are appended.
  entries.get_ref<Json::array_t&>().reserve(materialization.entries.size());
  for (const DoATaskWorkspaceNativeManifestEntry& entry : materialization.entries) {
    entries.push_back(manifestEntryJson(entry));
  }
  Json object = Json::object();
  member(object, Wire::Key::kVersion) = materialization.version;
  member(object, Wire::Key::kEntries) = std::move(entries);
  // The path a/b is written as a\/b, which a JSON reader decodes to the same string. The bytes
  // differ from an unescaped line, though, so the option matters to whoever compares or hashes the
  // line.
  JsonWriteResult written = writeJson(object, JsonWriteOptions{.escapeSlash = true});
  if (!written) {
    // Only a path that is not UTF-8 can make the writer refuse.
    refuse(ApplyProtocolReason::kPath);
  }
  std::string line = std::move(*written);
  line += '\n';
  return line;
}

// The checks run from the outside in: size, JSON syntax, top-level type, key set, value types,
// path rule, then the version and leaf rules. The reason thrown names the first one that fails, so
// reordering them changes what callers see.
DoATaskWorkspaceNativeStageCleanupCommand decodeStageCleanup(std::string_view bytes) {
  // Tested before parsing, so the parser never gets more than the limit: 4096 bytes go on, 4097
  // are refused.
  if (bytes.empty() || bytes.size() > kMaxStageCleanupCommandBytes) {
    refuse(ApplyProtocolReason::kCleanupSize);
  }
  JsonReadResult read = readJson(bytes);
  if (!read) {
    refuse(ApplyProtocolReason::kCleanupJson);
  }
  const Json& top = *read;
  if (!top.is_object()) {
    refuse(ApplyProtocolReason::kCleanupShape);
  }
  // Both keys must be present and no others. The two lookups below rely on this when they
  // dereference their pointers without a null test.
  if (!hasExactKeys(top, {Wire::Key::kVersion, Wire::Key::kStageLeaf})) {
    refuse(ApplyProtocolReason::kCleanup);
  }
  const Json* version = findKey(top, Wire::Key::kVersion);
  const Json* stageLeaf = findKey(top, Wire::Key::kStageLeaf);
  // Checked before get<std::string>(), which would otherwise throw the JSON library's own type
  // error instead of a protocol reason.
  if (!version->is_string() || !stageLeaf->is_string()) {
    refuse(ApplyProtocolReason::kCleanupDecode);
  }
  DoATaskWorkspaceNativeStageCleanupCommand command{version->get<std::string>(), stageLeaf->get<std::string>()};
  // Runs before the leaf's own rules, so a leaf such as ".." is refused with the path reason and
  // not with the binding one.
  validatePortablePath(command.stage_leaf);
  // A portable path may have several components, so the slash test is still needed to hold the
  // leaf to a single name directly under its parent.
  if (command.version != Wire::kStageCleanupVersion || !command.stage_leaf.starts_with(Wire::kStageLeafPrefix) ||
      command.stage_leaf.find('/') != std::string::npos) {
    refuse(ApplyProtocolReason::kCleanupBinding);
  }
  return command;
}

// Unlike encodeReceipt and encodeStart, this checks the field values before writing. A broken
// field and an overlong line give the same reason, so the caller cannot tell the two apart.
std::string encodeStageCleanup(const DoATaskWorkspaceNativeStageCleanupReceipt& receipt) {
  if (receipt.version != Wire::kStageCleanupVersion || receipt.status != Wire::kStageCleanupStatusContentsRemoved ||
      !receipt.tombstone_leaf.starts_with(Wire::kCleanupTombstonePrefix) ||
      receipt.tombstone_leaf.find('/') != std::string::npos || !isLowerHexSha256(receipt.tombstone_identity_sha256)) {
    refuse(ApplyProtocolReason::kCleanupReceipt);
  }
  Json object = Json::object();
  member(object, Wire::Key::kVersion) = receipt.version;
  member(object, Wire::Key::kStatus) = receipt.status;
  member(object, Wire::Key::kTombstoneLeaf) = receipt.tombstone_leaf;
  member(object, Wire::Key::kTombstoneIdentitySha256) = receipt.tombstone_identity_sha256;
  return sortedKeyLine(object, kMaxStageCleanupReceiptLineBytes, ApplyProtocolReason::kCleanupReceipt);
}

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyProtocol
