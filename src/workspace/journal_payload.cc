#include "workspace/journal_payload.h"

#include <cstring>

#include "base/digest.h"
#include "base/json_writer.h"
#include "workspace/journal_json.h"
#include "workspace/wire.h"

namespace zorvat::DoATaskWorkspaceApplyJournalCodec {
namespace {

namespace Key = DoATaskWorkspaceWire::Key;
using namespace DoATaskWorkspaceJournalJson;
using Payload = DoATaskWorkspaceApplyJournalPayload;
using Envelope = DoATaskWorkspaceApplyJournalEnvelope;
using Operation = DoATaskWorkspaceApplyJournalOperation;

Failure<DoATaskWorkspaceApplyJournalError> invalid() { return Failure(DoATaskWorkspaceApplyJournalError::invalid); }

// The writer escapes the quotation mark and the backslash as the journal does, and control
// characters in forms the journal has no room for. No journalled string may hold one, so any
// other escape in the written text means a value broke that rule.
bool onlyQuoteAndBackslashEscapes(std::string_view text) {
  const char* cursor = text.data();
  const char* const end = text.data() + text.size();
  while (true) {
    const void* found = std::memchr(cursor, '\\', static_cast<std::size_t>(end - cursor));
    if (found == nullptr) {
      return true;
    }
    const char* backslash = static_cast<const char*>(found);
    if (backslash + 1 == end || (backslash[1] != '"' && backslash[1] != '\\')) {
      return false;
    }
    cursor = backslash + 2;
  }
}

WorkspaceResult<std::string> write(const Json& value) {
  JsonWriteResult written = writeJson(value);
  if (!written || !onlyQuoteAndBackslashEscapes(*written)) {
    return invalid();
  }
  return std::move(*written);
}

// Every member but the operations, which are written in its place.
Json payloadFrame(const Payload& payload) {
  Json object = Json::object();
  member(object, Key::kJournalVersion) = payload.journal_version;
  member(object, Key::kPhase) = payload.phase;
  member(object, Key::kPlatform) = payload.platform;
  member(object, Key::kApplyAttemptId) = payload.apply_attempt_id;
  member(object, Key::kStagingId) = payload.staging_id;
  member(object, Key::kChangeSetId) = payload.change_set_id;
  member(object, Key::kExecutionId) = payload.execution_id;
  member(object, Key::kWorkspaceGrantRevision) = payload.workspace_grant_revision;
  member(object, Key::kSourceRootHandleSha256) = payload.source_root_handle_sha256;
  member(object, Key::kStagingRootHandleSha256) = payload.staging_root_handle_sha256;
  member(object, Key::kSourceRootDevice) = payload.source_root_device;
  member(object, Key::kSourceRootInode) = payload.source_root_inode;
  member(object, Key::kStagingRootDevice) = payload.staging_root_device;
  member(object, Key::kStagingRootInode) = payload.staging_root_inode;
  member(object, Key::kJournalParentDevice) = payload.journal_parent_device;
  member(object, Key::kJournalParentInode) = payload.journal_parent_inode;
  member(object, Key::kLocalNonceSha256) = payload.local_nonce_sha256;
  member(object, Key::kChangeCount) = payload.change_count;
  member(object, Key::kSourceSnapshotSha256) = payload.source_snapshot_sha256;
  member(object, Key::kStagedSnapshotSha256) = payload.staged_snapshot_sha256;
  member(object, Key::kStartedAt) = payload.started_at;
  member(object, Key::kOperations) = Json::array();
  return object;
}

std::optional<std::vector<Operation>> readOperations(const Json& value) {
  if (!value.is_array()) {
    return std::nullopt;
  }
  std::vector<Operation> operations;
  operations.reserve(value.size());
  for (const Json& element : value) {
    std::optional<Operation> operation = Operation::fromJSONObject(element);
    if (!operation) {
      return std::nullopt;
    }
    operations.push_back(std::move(*operation));
  }
  return operations;
}

std::optional<Payload> readPayload(const Json& object) {
  if (!object.is_object()) {
    return std::nullopt;
  }
  Payload payload;
  bool complete = true;
  // Reads one required member into its field; a missing or mistyped one spoils the whole payload.
  auto take = [&](auto& field, std::string_view key, auto read) {
    auto value = required(object, key, read);
    if (!value) {
      complete = false;
      return;
    }
    field = std::move(*value);
  };
  take(payload.journal_version, Key::kJournalVersion, readString);
  take(payload.phase, Key::kPhase, readString);
  take(payload.platform, Key::kPlatform, readString);
  take(payload.apply_attempt_id, Key::kApplyAttemptId, readString);
  take(payload.staging_id, Key::kStagingId, readString);
  take(payload.change_set_id, Key::kChangeSetId, readString);
  take(payload.execution_id, Key::kExecutionId, readString);
  take(payload.workspace_grant_revision, Key::kWorkspaceGrantRevision, readInt64);
  take(payload.source_root_handle_sha256, Key::kSourceRootHandleSha256, readString);
  take(payload.staging_root_handle_sha256, Key::kStagingRootHandleSha256, readString);
  take(payload.source_root_device, Key::kSourceRootDevice, readUInt64);
  take(payload.source_root_inode, Key::kSourceRootInode, readUInt64);
  take(payload.staging_root_device, Key::kStagingRootDevice, readUInt64);
  take(payload.staging_root_inode, Key::kStagingRootInode, readUInt64);
  take(payload.journal_parent_device, Key::kJournalParentDevice, readUInt64);
  take(payload.journal_parent_inode, Key::kJournalParentInode, readUInt64);
  take(payload.local_nonce_sha256, Key::kLocalNonceSha256, readString);
  take(payload.change_count, Key::kChangeCount, readInt64);
  take(payload.source_snapshot_sha256, Key::kSourceSnapshotSha256, readString);
  take(payload.staged_snapshot_sha256, Key::kStagedSnapshotSha256, readString);
  take(payload.started_at, Key::kStartedAt, readString);
  take(payload.operations, Key::kOperations, readOperations);
  if (!complete) {
    return std::nullopt;
  }
  return payload;
}

}  // namespace

WorkspaceResult<std::string> encode(const Operation& operation) { return write(operation.toJSONObject()); }

WorkspaceResult<std::string> encodeWithOperations(const Payload& payload, std::span<const std::string> encodedOperations) {
  WorkspaceResult<std::string> frame = write(payloadFrame(payload));
  if (!frame) {
    return frame;
  }
  // Written JSON is compositional: the array's elements go where the empty array stands. Inside a
  // written string every quotation mark follows a backslash, so the marker can only be the member.
  std::string marker = "\"" + std::string(Key::kOperations) + "\":[";
  const std::size_t at = frame->find(marker + "]");
  if (at == std::string::npos) {
    return invalid();
  }
  const std::size_t split = at + marker.size();
  std::size_t total = frame->size() + encodedOperations.size();
  for (const std::string& operation : encodedOperations) {
    total += operation.size();
  }
  std::string bytes;
  bytes.reserve(total);
  bytes.append(*frame, 0, split);
  for (std::size_t i = 0; i < encodedOperations.size(); ++i) {
    if (i > 0) {
      bytes += ',';
    }
    bytes += encodedOperations[i];
  }
  bytes.append(*frame, split, std::string::npos);
  return bytes;
}

WorkspaceResult<std::string> encode(const Payload& payload) {
  std::vector<std::string> operations;
  operations.reserve(payload.operations.size());
  for (const Operation& operation : payload.operations) {
    WorkspaceResult<std::string> encoded = encode(operation);
    if (!encoded) {
      return encoded;
    }
    operations.push_back(std::move(*encoded));
  }
  return encodeWithOperations(payload, operations);
}

WorkspaceResult<std::string> encodeEnvelope(std::string_view seal, std::string_view payloadBytes) {
  // The envelope's two keys sort as hmac_sha256, payload; the seal is written by the same writer
  // as everything else, so a decoded seal of any text re-encodes exactly as it would in a tree.
  WorkspaceResult<std::string> sealText = write(Json(std::string(seal)));
  if (!sealText) {
    return sealText;
  }
  static_assert(Key::kHmacSha256 < Key::kPayload);
  std::string bytes;
  bytes.reserve(payloadBytes.size() + sealText->size() + Key::kHmacSha256.size() + Key::kPayload.size() + 8);
  bytes += "{\"";
  bytes += Key::kHmacSha256;
  bytes += "\":";
  bytes += *sealText;
  bytes += ",\"";
  bytes += Key::kPayload;
  bytes += "\":";
  bytes += payloadBytes;
  bytes += '}';
  return bytes;
}

WorkspaceResult<std::string> encode(const Envelope& envelope) {
  WorkspaceResult<std::string> payloadBytes = encode(envelope.payload);
  if (!payloadBytes) {
    return payloadBytes;
  }
  return encodeEnvelope(envelope.hmac_sha256, *payloadBytes);
}

std::string hmac(std::string_view payloadBytes, std::string_view key) {
  return hexLower(hmacSha256(key, payloadBytes));
}

std::string sealingKey(std::string_view localNonce) { return std::string(localNonce); }

std::optional<Envelope> decodeEnvelope(std::string_view bytes) {
  JsonReadResult read = readJson(bytes);
  if (!read || !read->is_object()) {
    return std::nullopt;
  }
  std::optional<std::string> seal = required(*read, Key::kHmacSha256, readString);
  std::optional<Payload> payload = required(*read, Key::kPayload, readPayload);
  if (!seal || !payload) {
    return std::nullopt;
  }
  return Envelope{std::move(*payload), std::move(*seal)};
}

}  // namespace zorvat::DoATaskWorkspaceApplyJournalCodec
