#pragma once
// The journalled state of one apply attempt, the sealed envelope the journal file holds, and the
// one canonical encoding that both the writer and the reader's re-encoding check use. The seal is
// HMAC-SHA256 of the payload's canonical bytes, keyed by the command's local nonce text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/engine_error.h"
#include "workspace/journal_operation.h"

namespace zorvat::workspace {

struct DoATaskWorkspaceApplyJournalPayload {
  std::string journal_version;
  std::string phase;
  std::string platform;
  std::string apply_attempt_id;
  std::string staging_id;
  std::string change_set_id;
  std::string execution_id;
  std::int64_t workspace_grant_revision = 0;
  std::string source_root_handle_sha256;
  std::string staging_root_handle_sha256;
  std::uint64_t source_root_device = 0;
  std::uint64_t source_root_inode = 0;
  std::uint64_t staging_root_device = 0;
  std::uint64_t staging_root_inode = 0;
  std::uint64_t journal_parent_device = 0;
  std::uint64_t journal_parent_inode = 0;
  std::string local_nonce_sha256;
  std::int64_t change_count = 0;
  std::string source_snapshot_sha256;
  std::string staged_snapshot_sha256;
  std::string started_at;
  std::vector<DoATaskWorkspaceApplyJournalOperation> operations;

  bool operator==(const DoATaskWorkspaceApplyJournalPayload&) const = default;
};

struct DoATaskWorkspaceApplyJournalEnvelope {
  DoATaskWorkspaceApplyJournalPayload payload;
  std::string hmac_sha256;

  bool operator==(const DoATaskWorkspaceApplyJournalEnvelope&) const = default;
};

namespace ApplyJournalCodec {

// A journal file holds 1 to this many bytes.
inline constexpr std::size_t kMaxJournalBytes = 8'388'608;
inline constexpr std::size_t kMaxOperations = 4'096;

// Compact JSON, keys in byte order at every level, absent optionals left out, "/" and non-ASCII
// written raw, and no escape but \" and \\: a string that would need any other escape is the
// journal's `invalid`, as is text that is not UTF-8.
WorkspaceResult<std::string> encode(const DoATaskWorkspaceApplyJournalPayload& payload);
// One operation's bytes, as it stands inside the payload's operations array.
WorkspaceResult<std::string> encode(const DoATaskWorkspaceApplyJournalOperation& operation);
WorkspaceResult<std::string> encode(const DoATaskWorkspaceApplyJournalEnvelope& envelope);
// The envelope around a payload already encoded: the bytes encode(envelope) gives, without
// encoding the payload a second time.
WorkspaceResult<std::string> encodeEnvelope(std::string_view seal, std::string_view payloadBytes);

// The bytes around an inner part, so that a writer can keep the inner part between versions:
// the whole is head, then the inner part, then tail.
struct TextFrame {
  std::string head;
  std::string tail;
};
// The payload around its operations: head, the operations' bytes joined by ",", tail give
// encode(payload).
WorkspaceResult<TextFrame> encodePayloadFrame(const DoATaskWorkspaceApplyJournalPayload& payload);
// The envelope around its payload: head, the payload's bytes, tail give encodeEnvelope(seal, payload).
WorkspaceResult<TextFrame> encodeEnvelopeFrame(std::string_view seal);

// HMAC-SHA256 of the payload's bytes under the key, as 64 lowercase hexadecimal digits.
std::string hmac(std::string_view payloadBytes, std::string_view key);
// The UTF-8 bytes of the local nonce text as received; the nonce is never decoded.
std::string sealingKey(std::string_view localNonce);

// Members in any order, unexpected keys ignored, optionals written as null read as absent; none
// when the bytes are not JSON or a required member is missing or mistyped. Only re-encoding tells
// whether the bytes were canonical.
std::optional<DoATaskWorkspaceApplyJournalEnvelope> decodeEnvelope(std::string_view bytes);

}  // namespace ApplyJournalCodec

}  // namespace zorvat::workspace
