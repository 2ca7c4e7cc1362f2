#include "workspace/output_records.h"

#include <algorithm>

#include "base/digest.h"
#include "base/json_writer.h"
#include "workspace/portable_path.h"
#include "workspace/wire.h"

namespace zorvat::DoATaskWorkspaceApplyProtocol {
namespace {

namespace Key = DoATaskWorkspaceWire::Key;
namespace Reason = DoATaskWorkspaceApplyProtocolReason;

[[noreturn]] void refuse(std::string_view reason) { throw DoATaskWorkspaceApplyProtocolError::invalid(reason); }

Json& member(Json& object, std::string_view key) { return object[std::string(key)]; }

// One compact line with keys in byte order, ending in a line feed, refused with `reason` when it
// cannot be written or is longer than `limit` bytes. The records hold only strings, integers and
// booleans, so the writer refuses only text that is not UTF-8: that, too, is the record's fault.
std::string sortedKeyLine(const Json& object, std::size_t limit, std::string_view reason) {
  JsonWriteResult written = writeJson(object);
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
  member(object, Key::kPortablePath) = entry.portable_path;
  member(object, Key::kind) = entry.kind;
  if (entry.sha256) {
    member(object, Key::kSha256) = *entry.sha256;
  }
  member(object, Key::kByteSize) = entry.byte_size;
  member(object, Key::kOwnerExecutable) = entry.owner_executable;
  return object;
}

std::string encodeReceipt(const DoATaskWorkspaceNativeReceipt& receipt) {
  Json object = Json::object();
  member(object, Key::kVersion) = receipt.version;
  member(object, Key::kApplyAttemptId) = receipt.apply_attempt_id;
  member(object, Key::kStagingId) = receipt.staging_id;
  member(object, Key::kChangeSetId) = receipt.change_set_id;
  member(object, Key::kExecutionId) = receipt.execution_id;
  member(object, Key::kSourceRootHandleSha256) = receipt.source_root_handle_sha256;
  member(object, Key::kChangeCount) = receipt.change_count;
  member(object, Key::kAppliedChangeCount) = receipt.applied_change_count;
  member(object, Key::kRevertedChangeCount) = receipt.reverted_change_count;
  member(object, Key::kSourceMatchedApprovedBaseline) = receipt.source_matched_approved_baseline;
  member(object, Key::kStageMatchedReviewedChangeSet) = receipt.stage_matched_reviewed_change_set;
  member(object, Key::kFinalReadbackState) = receipt.final_readback_state;
  member(object, Key::kReconciliationRequired) = receipt.reconciliation_required;
  if (receipt.failure_reason) {
    member(object, Key::kFailureReason) = *receipt.failure_reason;
  }
  member(object, Key::kStatus) = receipt.status;
  member(object, Key::kStartedAt) = receipt.started_at;
  member(object, Key::kCompletedAt) = receipt.completed_at;
  return sortedKeyLine(object, kMaxReceiptLineBytes, Reason::kReceiptSize);
}

std::string encodeStart(const DoATaskWorkspaceNativeApplyStart& start) {
  Json object = Json::object();
  member(object, Key::kWireVersion) = start.wire_version;
  member(object, Key::kType) = start.type;
  member(object, Key::kVersion) = start.version;
  member(object, Key::kApplyAttemptId) = start.apply_attempt_id;
  member(object, Key::kStagingId) = start.staging_id;
  member(object, Key::kChangeSetId) = start.change_set_id;
  member(object, Key::kExecutionId) = start.execution_id;
  member(object, Key::kLocalNonceSha256) = start.local_nonce_sha256;
  member(object, Key::kStartedAt) = start.started_at;
  return sortedKeyLine(object, kMaxStartLineBytes, Reason::kStartSize);
}

std::string encodeMaterialization(const DoATaskWorkspaceNativeMaterialization& materialization) {
  Json entries = Json::array();
  entries.get_ref<Json::array_t&>().reserve(materialization.entries.size());
  for (const DoATaskWorkspaceNativeManifestEntry& entry : materialization.entries) {
    entries.push_back(manifestEntryJson(entry));
  }
  Json object = Json::object();
  member(object, Key::kVersion) = materialization.version;
  member(object, Key::kEntries) = std::move(entries);
  JsonWriteResult written = writeJson(object, JsonWriteOptions{.escapeSlash = true});
  if (!written) {
    // Only a path that is not UTF-8 can make the writer refuse.
    refuse(Reason::kPath);
  }
  std::string line = std::move(*written);
  line += '\n';
  return line;
}

DoATaskWorkspaceNativeStageCleanupCommand decodeStageCleanup(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxStageCleanupCommandBytes) {
    refuse(Reason::kCleanupSize);
  }
  JsonReadResult read = readJson(bytes);
  if (!read) {
    refuse(Reason::kCleanupJson);
  }
  const Json& top = *read;
  if (!top.is_object()) {
    refuse(Reason::kCleanupShape);
  }
  if (!hasExactKeys(top, {Key::kVersion, Key::kStageLeaf})) {
    refuse(Reason::kCleanup);
  }
  const Json* version = findKey(top, Key::kVersion);
  const Json* stageLeaf = findKey(top, Key::kStageLeaf);
  if (!version->is_string() || !stageLeaf->is_string()) {
    refuse(Reason::kCleanupDecode);
  }
  DoATaskWorkspaceNativeStageCleanupCommand command{version->get<std::string>(), stageLeaf->get<std::string>()};
  validatePortablePath(command.stage_leaf);
  if (command.version != DoATaskWorkspaceWire::kStageCleanupVersion ||
      !command.stage_leaf.starts_with(DoATaskWorkspaceWire::kStageLeafPrefix) ||
      command.stage_leaf.find('/') != std::string::npos) {
    refuse(Reason::kCleanupBinding);
  }
  return command;
}

std::string encodeStageCleanup(const DoATaskWorkspaceNativeStageCleanupReceipt& receipt) {
  if (receipt.version != DoATaskWorkspaceWire::kStageCleanupVersion ||
      receipt.status != DoATaskWorkspaceWire::kStageCleanupStatusContentsRemoved ||
      !receipt.tombstone_leaf.starts_with(DoATaskWorkspaceWire::kCleanupTombstonePrefix) ||
      receipt.tombstone_leaf.find('/') != std::string::npos || !isLowerHexSha256(receipt.tombstone_identity_sha256)) {
    refuse(Reason::kCleanupReceipt);
  }
  Json object = Json::object();
  member(object, Key::kVersion) = receipt.version;
  member(object, Key::kStatus) = receipt.status;
  member(object, Key::kTombstoneLeaf) = receipt.tombstone_leaf;
  member(object, Key::kTombstoneIdentitySha256) = receipt.tombstone_identity_sha256;
  return sortedKeyLine(object, kMaxStageCleanupReceiptLineBytes, Reason::kCleanupReceipt);
}

}  // namespace zorvat::DoATaskWorkspaceApplyProtocol
