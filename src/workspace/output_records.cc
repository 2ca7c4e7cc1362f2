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
  member(object, Key::portablePath) = entry.portable_path;
  member(object, Key::kind) = entry.kind;
  if (entry.sha256) {
    member(object, Key::sha256) = *entry.sha256;
  }
  member(object, Key::byteSize) = entry.byte_size;
  member(object, Key::ownerExecutable) = entry.owner_executable;
  return object;
}

std::string encodeReceipt(const DoATaskWorkspaceNativeReceipt& receipt) {
  Json object = Json::object();
  member(object, Key::version) = receipt.version;
  member(object, Key::applyAttemptId) = receipt.apply_attempt_id;
  member(object, Key::stagingId) = receipt.staging_id;
  member(object, Key::changeSetId) = receipt.change_set_id;
  member(object, Key::executionId) = receipt.execution_id;
  member(object, Key::sourceRootHandleSha256) = receipt.source_root_handle_sha256;
  member(object, Key::changeCount) = receipt.change_count;
  member(object, Key::appliedChangeCount) = receipt.applied_change_count;
  member(object, Key::revertedChangeCount) = receipt.reverted_change_count;
  member(object, Key::sourceMatchedApprovedBaseline) = receipt.source_matched_approved_baseline;
  member(object, Key::stageMatchedReviewedChangeSet) = receipt.stage_matched_reviewed_change_set;
  member(object, Key::finalReadbackState) = receipt.final_readback_state;
  member(object, Key::reconciliationRequired) = receipt.reconciliation_required;
  if (receipt.failure_reason) {
    member(object, Key::failureReason) = *receipt.failure_reason;
  }
  member(object, Key::status) = receipt.status;
  member(object, Key::startedAt) = receipt.started_at;
  member(object, Key::completedAt) = receipt.completed_at;
  return sortedKeyLine(object, maxReceiptLineBytes, Reason::receiptSize);
}

std::string encodeStart(const DoATaskWorkspaceNativeApplyStart& start) {
  Json object = Json::object();
  member(object, Key::wireVersion) = start.wire_version;
  member(object, Key::type) = start.type;
  member(object, Key::version) = start.version;
  member(object, Key::applyAttemptId) = start.apply_attempt_id;
  member(object, Key::stagingId) = start.staging_id;
  member(object, Key::changeSetId) = start.change_set_id;
  member(object, Key::executionId) = start.execution_id;
  member(object, Key::localNonceSha256) = start.local_nonce_sha256;
  member(object, Key::startedAt) = start.started_at;
  return sortedKeyLine(object, maxStartLineBytes, Reason::startSize);
}

std::string encodeMaterialization(const DoATaskWorkspaceNativeMaterialization& materialization) {
  Json entries = Json::array();
  entries.get_ref<Json::array_t&>().reserve(materialization.entries.size());
  for (const DoATaskWorkspaceNativeManifestEntry& entry : materialization.entries) {
    entries.push_back(manifestEntryJson(entry));
  }
  Json object = Json::object();
  member(object, Key::version) = materialization.version;
  member(object, Key::entries) = std::move(entries);
  JsonWriteResult written = writeJson(object, JsonWriteOptions{.escapeSlash = true});
  if (!written) {
    // Only a path that is not UTF-8 can make the writer refuse.
    refuse(Reason::path);
  }
  std::string line = std::move(*written);
  line += '\n';
  return line;
}

DoATaskWorkspaceNativeStageCleanupCommand decodeStageCleanup(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > maxStageCleanupCommandBytes) {
    refuse(Reason::cleanupSize);
  }
  JsonReadResult read = readJson(bytes);
  if (!read) {
    refuse(Reason::cleanupJson);
  }
  const Json& top = *read;
  if (!top.is_object()) {
    refuse(Reason::cleanupShape);
  }
  if (!hasExactKeys(top, {Key::version, Key::stageLeaf})) {
    refuse(Reason::cleanup);
  }
  const Json* version = findKey(top, Key::version);
  const Json* stageLeaf = findKey(top, Key::stageLeaf);
  if (!version->is_string() || !stageLeaf->is_string()) {
    refuse(Reason::cleanupDecode);
  }
  DoATaskWorkspaceNativeStageCleanupCommand command{version->get<std::string>(), stageLeaf->get<std::string>()};
  validatePortablePath(command.stage_leaf);
  if (command.version != DoATaskWorkspaceWire::stageCleanupVersion ||
      !command.stage_leaf.starts_with(DoATaskWorkspaceWire::stageLeafPrefix) ||
      command.stage_leaf.find('/') != std::string::npos) {
    refuse(Reason::cleanupBinding);
  }
  return command;
}

std::string encodeStageCleanup(const DoATaskWorkspaceNativeStageCleanupReceipt& receipt) {
  if (receipt.version != DoATaskWorkspaceWire::stageCleanupVersion ||
      receipt.status != DoATaskWorkspaceWire::stageCleanupStatusContentsRemoved ||
      !receipt.tombstone_leaf.starts_with(DoATaskWorkspaceWire::cleanupTombstonePrefix) ||
      receipt.tombstone_leaf.find('/') != std::string::npos || !isLowerHexSha256(receipt.tombstone_identity_sha256)) {
    refuse(Reason::cleanupReceipt);
  }
  Json object = Json::object();
  member(object, Key::version) = receipt.version;
  member(object, Key::status) = receipt.status;
  member(object, Key::tombstoneLeaf) = receipt.tombstone_leaf;
  member(object, Key::tombstoneIdentitySha256) = receipt.tombstone_identity_sha256;
  return sortedKeyLine(object, maxStageCleanupReceiptLineBytes, Reason::cleanupReceipt);
}

}  // namespace zorvat::DoATaskWorkspaceApplyProtocol
