#pragma once
// The single-line JSON records that the one-shot workspace modes write (receipt, start line,
// materialisation manifest, stage-cleanup receipt) and the stage-cleanup command they read.
// Encoders return the whole line, line feed included, or throw; nothing partial is ever returned.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "workspace/apply_protocol.h"

namespace zorvat::workspace {

struct DoATaskWorkspaceNativeReceipt {
  std::string version;
  std::string apply_attempt_id;
  std::string staging_id;
  std::string change_set_id;
  std::string execution_id;
  std::string source_root_handle_sha256;
  std::int64_t change_count = 0;
  std::int64_t applied_change_count = 0;
  std::int64_t reverted_change_count = 0;
  bool source_matched_approved_baseline = false;
  bool stage_matched_reviewed_change_set = false;
  std::string final_readback_state;
  bool reconciliation_required = false;
  std::optional<std::string> failure_reason;
  std::string status;
  std::string started_at;
  std::string completed_at;

  bool operator==(const DoATaskWorkspaceNativeReceipt&) const = default;
};

struct DoATaskWorkspaceNativeApplyStart {
  std::string wire_version;
  std::string type;
  std::string version;
  std::string apply_attempt_id;
  std::string staging_id;
  std::string change_set_id;
  std::string execution_id;
  std::string local_nonce_sha256;
  std::string started_at;

  bool operator==(const DoATaskWorkspaceNativeApplyStart&) const = default;
};

struct DoATaskWorkspaceNativeMaterialization {
  std::string version;
  std::vector<DoATaskWorkspaceNativeManifestEntry> entries;

  bool operator==(const DoATaskWorkspaceNativeMaterialization&) const = default;
};

struct DoATaskWorkspaceNativeStageCleanupCommand {
  std::string version;
  std::string stage_leaf;

  bool operator==(const DoATaskWorkspaceNativeStageCleanupCommand&) const = default;
};

struct DoATaskWorkspaceNativeStageCleanupReceipt {
  std::string version;
  std::string status;
  std::string tombstone_leaf;
  std::string tombstone_identity_sha256;

  bool operator==(const DoATaskWorkspaceNativeStageCleanupReceipt&) const = default;
};

namespace DoATaskWorkspaceApplyProtocol {

inline constexpr std::size_t kMaxReceiptLineBytes = 65'536;
inline constexpr std::size_t kMaxStartLineBytes = 4'096;
inline constexpr std::size_t kMaxStageCleanupCommandBytes = 4'096;
inline constexpr std::size_t kMaxStageCleanupReceiptLineBytes = 4'096;

// The written form of a manifest entry: its five keys, `sha256` left out when absent (never null).
// Key order is that of the writer that embeds it.
Json manifestEntryJson(const DoATaskWorkspaceNativeManifestEntry& entry);

// Checks nothing but the size ("receipt_size"): the producers own the values.
std::string encodeReceipt(const DoATaskWorkspaceNativeReceipt& receipt);
// Checks nothing but the size ("start_size").
std::string encodeStart(const DoATaskWorkspaceNativeApplyStart& start);
// Escapes "/" as "\/"; no size limit here (the materialise mode bounds the line itself). Throws
// "path" only for an entry whose path is not UTF-8.
std::string encodeMaterialization(const DoATaskWorkspaceNativeMaterialization& materialization);

// The command's bytes without line terminator. Throws "cleanup_size", "cleanup_json",
// "cleanup_shape", "cleanup", "cleanup_decode", "path" or "cleanup_binding".
DoATaskWorkspaceNativeStageCleanupCommand decodeStageCleanup(std::string_view bytes);
// Throws "cleanup_receipt" when a field breaks its rule or the line is too long.
std::string encodeStageCleanup(const DoATaskWorkspaceNativeStageCleanupReceipt& receipt);

}  // namespace DoATaskWorkspaceApplyProtocol

}  // namespace zorvat::workspace
