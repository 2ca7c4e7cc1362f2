/*
 * Turns the apply journal's structs into canonical bytes and reads them back. A payload is first
 * written as JSON with an empty operations array and cut in two inside that array; the operations,
 * encoded one at a time, are then joined between the halves. The envelope is likewise a head and a
 * tail around payload bytes copied as they stand, so the bytes that were hashed are the bytes
 * stored. Decoding is a separate path that builds the structs from parsed JSON and yields nothing
 * at all if any required part fails. No state is kept between calls.
 */
#include "workspace/journal_payload.h"

#include <cstring>

#include "base/digest.h"
#include "base/json_writer.h"
#include "workspace/journal_json.h"
#include "workspace/wire.h"

namespace zorvat::workspace::ApplyJournalCodec {
namespace {

using namespace JournalJson;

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
    // The end is tested first, so a backslash that closes the text is refused without reading past
    // it.
    if (backslash + 1 == end || (backslash[1] != '"' && backslash[1] != '\\')) {
      return false;
    }
    // Steps over both characters, so the second half of an escaped backslash is not taken for the
    // start of a new escape: in backslash, backslash, n the search resumes at n and the text
    // passes.
    cursor = backslash + 2;
  }
}

WorkspaceResult<std::string> write(const Json& value) {
  JsonWriteResult written = writeJson(value);
  // A refusal by the writer and a forbidden escape in its output give the same error, so callers
  // cannot tell the two apart.
  if (!written || !onlyQuoteAndBackslashEscapes(*written)) {
    return invalid();
  }
  return std::move(*written);
}

// Every member but the operations, which are written in its place.
Json payloadFrame(const DoATaskWorkspaceApplyJournalPayload& payload) {
  // A member set here needs a matching take in readPayload; without one, decoding leaves the field
  // at its default and encoding the result no longer gives the bytes that were read.
  Json object = Json::object();
  member(object, Wire::Key::kJournalVersion) = payload.journal_version;
  member(object, Wire::Key::kPhase) = payload.phase;
  member(object, Wire::Key::kPlatform) = payload.platform;
  member(object, Wire::Key::kApplyAttemptId) = payload.apply_attempt_id;
  member(object, Wire::Key::kStagingId) = payload.staging_id;
  member(object, Wire::Key::kChangeSetId) = payload.change_set_id;
  member(object, Wire::Key::kExecutionId) = payload.execution_id;
  member(object, Wire::Key::kWorkspaceGrantRevision) = payload.workspace_grant_revision;
  member(object, Wire::Key::kSourceRootHandleSha256) = payload.source_root_handle_sha256;
  member(object, Wire::Key::kStagingRootHandleSha256) = payload.staging_root_handle_sha256;
  member(object, Wire::Key::kSourceRootDevice) = payload.source_root_device;
  member(object, Wire::Key::kSourceRootInode) = payload.source_root_inode;
  member(object, Wire::Key::kStagingRootDevice) = payload.staging_root_device;
  member(object, Wire::Key::kStagingRootInode) = payload.staging_root_inode;
  member(object, Wire::Key::kJournalParentDevice) = payload.journal_parent_device;
  member(object, Wire::Key::kJournalParentInode) = payload.journal_parent_inode;
  member(object, Wire::Key::kLocalNonceSha256) = payload.local_nonce_sha256;
  member(object, Wire::Key::kChangeCount) = payload.change_count;
  member(object, Wire::Key::kSourceSnapshotSha256) = payload.source_snapshot_sha256;
  member(object, Wire::Key::kStagedSnapshotSha256) = payload.staged_snapshot_sha256;
  member(object, Wire::Key::kStartedAt) = payload.started_at;
  // encodePayloadFrame searches for this empty array to find where to cut. Without it every
  // payload would be refused as invalid.
  member(object, Wire::Key::kOperations) = Json::array();
  return object;
}

// One unreadable element rejects the whole list, so the indexes of a returned list always match
// the array's. An empty array is accepted and gives an empty vector, which is not the same as
// nullopt.
std::optional<std::vector<DoATaskWorkspaceApplyJournalOperation>> readOperations(const Json& value) {
  if (!value.is_array()) {
    return std::nullopt;
  }
  std::vector<DoATaskWorkspaceApplyJournalOperation> operations;
  operations.reserve(value.size());
  for (const Json& element : value) {
    std::optional<DoATaskWorkspaceApplyJournalOperation> operation =
        DoATaskWorkspaceApplyJournalOperation::fromJSONObject(element);
    if (!operation) {
      return std::nullopt;
    }
    operations.push_back(std::move(*operation));
  }
  return operations;
}

std::optional<DoATaskWorkspaceApplyJournalPayload> readPayload(const Json& object) {
  if (!object.is_object()) {
    return std::nullopt;
  }
  DoATaskWorkspaceApplyJournalPayload payload;
  // A return inside the lambda leaves only the lambda, so failures are gathered in this flag and
  // tested once after the last member.
  bool complete = true;
  // Reads one required member into its field; a missing or mistyped one spoils the whole payload.
  auto take = [&](auto& field, std::string_view key, auto read) {
    // The reader passed in fixes the expected type, which lets one lambda serve strings, integers
    // and the operations list alike.
    auto value = required(object, key, read);
    if (!value) {
      complete = false;
      return;
    }
    field = std::move(*value);
  };
  take(payload.journal_version, Wire::Key::kJournalVersion, readString);
  take(payload.phase, Wire::Key::kPhase, readString);
  take(payload.platform, Wire::Key::kPlatform, readString);
  take(payload.apply_attempt_id, Wire::Key::kApplyAttemptId, readString);
  take(payload.staging_id, Wire::Key::kStagingId, readString);
  take(payload.change_set_id, Wire::Key::kChangeSetId, readString);
  take(payload.execution_id, Wire::Key::kExecutionId, readString);
  take(payload.workspace_grant_revision, Wire::Key::kWorkspaceGrantRevision, readInt64);
  take(payload.source_root_handle_sha256, Wire::Key::kSourceRootHandleSha256, readString);
  take(payload.staging_root_handle_sha256, Wire::Key::kStagingRootHandleSha256, readString);
  take(payload.source_root_device, Wire::Key::kSourceRootDevice, readUInt64);
  take(payload.source_root_inode, Wire::Key::kSourceRootInode, readUInt64);
  take(payload.staging_root_device, Wire::Key::kStagingRootDevice, readUInt64);
  take(payload.staging_root_inode, Wire::Key::kStagingRootInode, readUInt64);
  take(payload.journal_parent_device, Wire::Key::kJournalParentDevice, readUInt64);
  take(payload.journal_parent_inode, Wire::Key::kJournalParentInode, readUInt64);
  take(payload.local_nonce_sha256, Wire::Key::kLocalNonceSha256, readString);
  take(payload.change_count, Wire::Key::kChangeCount, readInt64);
  take(payload.source_snapshot_sha256, Wire::Key::kSourceSnapshotSha256, readString);
  take(payload.staged_snapshot_sha256, Wire::Key::kStagedSnapshotSha256, readString);
  take(payload.started_at, Wire::Key::kStartedAt, readString);
  // readOperations is used as a reader like the scalar ones, so a single bad operation also clears
  // the flag.
  take(payload.operations, Wire::Key::kOperations, readOperations);
  // A partly filled payload never leaves this function.
  if (!complete) {
    return std::nullopt;
  }
  return payload;
}

}  // namespace

// Goes through the same writer and escape check as the frame, so these bytes can be placed
// straight into the payload's array.
WorkspaceResult<std::string> encode(const DoATaskWorkspaceApplyJournalOperation& operation) {
  return write(operation.toJSONObject());
}

// The operations themselves are not read here, so the cost does not grow with their number and a
// caller may supply their bytes from elsewhere.
WorkspaceResult<TextFrame> encodePayloadFrame(const DoATaskWorkspaceApplyJournalPayload& payload) {
  WorkspaceResult<std::string> frame = write(payloadFrame(payload));
  if (!frame) {
    return Failure(frame.error());
  }
  // Written JSON is compositional: the array's elements go where the empty array stands. Inside a
  // written string every quotation mark follows a backslash, so the marker can only be the member.
  const std::string marker = "\"" + std::string(Wire::Key::kOperations) + "\":[";
  // The search relies on the writer putting no space around the colon or inside the empty array.
  const std::size_t at = frame->find(marker + "]");
  if (at == std::string::npos) {
    return invalid();
  }
  // The cut falls just after the opening bracket. With a key k, {"a":1,"k":[],"z":2} has the
  // marker at 7 and the marker is 5 long, so the cut is at 12: the head ends in [ and the tail is
  // ],"z":2}.
  const std::size_t split = at + marker.size();
  return TextFrame{frame->substr(0, split), frame->substr(split)};
}

WorkspaceResult<std::string> encode(const DoATaskWorkspaceApplyJournalPayload& payload) {
  WorkspaceResult<TextFrame> frame = encodePayloadFrame(payload);
  if (!frame) {
    return Failure(frame.error());
  }
  std::string bytes = std::move(frame->head);
  // Operations a and b give head, a, comma, b, tail. With none the loop does not run, and head and
  // tail meet again as the empty array.
  for (std::size_t i = 0; i < payload.operations.size(); ++i) {
    WorkspaceResult<std::string> operation = encode(payload.operations[i]);
    if (!operation) {
      return operation;
    }
    if (i > 0) {
      bytes += ',';
    }
    bytes += *operation;
  }
  bytes += frame->tail;
  return bytes;
}

WorkspaceResult<TextFrame> encodeEnvelopeFrame(std::string_view seal) {
  // The envelope's two keys sort as hmac_sha256, payload; the seal is written by the same writer
  // as everything else, so a decoded seal of any text re-encodes exactly as it would in a tree.
  WorkspaceResult<std::string> sealText = write(Json(std::string(seal)));
  if (!sealText) {
    return Failure(sealText.error());
  }
  // The head below is put together by hand in this order. If a renamed key sorted the other way,
  // the build would stop here instead of writing keys out of byte order.
  static_assert(Wire::Key::kHmacSha256 < Wire::Key::kPayload);
  TextFrame frame;
  // The 8 is the punctuation added by hand: four pieces of two characters each. The seal's own
  // quotation marks are already counted in sealText.
  frame.head.reserve(sealText->size() + Wire::Key::kHmacSha256.size() + Wire::Key::kPayload.size() + 8);
  frame.head += "{\"";
  frame.head += Wire::Key::kHmacSha256;
  frame.head += "\":";
  frame.head += *sealText;
  frame.head += ",\"";
  frame.head += Wire::Key::kPayload;
  frame.head += "\":";
  frame.tail = "}";
  return frame;
}

// The payload bytes are neither parsed nor checked, so the caller must pass what encode gave for a
// payload.
WorkspaceResult<std::string> encodeEnvelope(std::string_view seal, std::string_view payloadBytes) {
  WorkspaceResult<TextFrame> frame = encodeEnvelopeFrame(seal);
  if (!frame) {
    return Failure(frame.error());
  }
  std::string bytes;
  bytes.reserve(frame->head.size() + payloadBytes.size() + frame->tail.size());
  bytes += frame->head;
  bytes += payloadBytes;
  bytes += frame->tail;
  return bytes;
}

// The seal is written as the envelope holds it and is not computed here; to match, it must come
// from hmac over the bytes that encode gives for this same payload.
WorkspaceResult<std::string> encode(const DoATaskWorkspaceApplyJournalEnvelope& envelope) {
  WorkspaceResult<std::string> payloadBytes = encode(envelope.payload);
  if (!payloadBytes) {
    return payloadBytes;
  }
  return encodeEnvelope(envelope.hmac_sha256, *payloadBytes);
}

std::string hmac(std::string_view payloadBytes, std::string_view key) {
  // The two functions take their arguments in opposite order. Both are plain text views, so a swap
  // would still compile and would give a different seal.
  return hexLower(hmacSha256(key, payloadBytes));
}

std::string sealingKey(std::string_view localNonce) { return std::string(localNonce); }

std::optional<DoATaskWorkspaceApplyJournalEnvelope> decodeEnvelope(std::string_view bytes) {
  JsonReadResult read = readJson(bytes);
  // Valid JSON that is not an object, such as an array or a number, is turned away before any
  // member is looked up.
  if (!read || !read->is_object()) {
    return std::nullopt;
  }
  std::optional<std::string> seal = required(*read, Wire::Key::kHmacSha256, readString);
  // readPayload acts as the reader for the nested object, so a fault at any depth below it leaves
  // this optional empty.
  std::optional<DoATaskWorkspaceApplyJournalPayload> payload = required(*read, Wire::Key::kPayload, readPayload);
  if (!seal || !payload) {
    return std::nullopt;
  }
  // The seal is handed back as read; it is not compared with the payload here.
  return DoATaskWorkspaceApplyJournalEnvelope{std::move(*payload), std::move(*seal)};
}

}  // namespace zorvat::workspace::ApplyJournalCodec
