#pragma once
// The host's native apply command: its records, strict decoding and validation, and the error of
// the whole DoATaskWorkspaceApplyProtocol namespace. Portable paths, digests, timestamps and the
// output records live in the sibling headers of the same namespace.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zorvat::workspace {

// Reason tokens of DoATaskWorkspaceApplyProtocolError, each a wire-stable word.
namespace ApplyProtocolReason {
// Decoding of the command.
inline constexpr std::string_view kCommandSize = "command_size";
inline constexpr std::string_view kJson = "json";
inline constexpr std::string_view kCommand = "command";
inline constexpr std::string_view kShape = "shape";
inline constexpr std::string_view kAuthority = "authority";
inline constexpr std::string_view kClaim = "claim";
inline constexpr std::string_view kManifest = "manifest";
inline constexpr std::string_view kChange = "change";
inline constexpr std::string_view kDecode = "decode";
// Validation of the command (also "claim", "manifest" and "change" above).
inline constexpr std::string_view kBinding = "binding";
inline constexpr std::string_view kRoot = "root";
inline constexpr std::string_view kPath = "path";
inline constexpr std::string_view kSnapshot = "snapshot";
// Output records and the stage-cleanup command.
inline constexpr std::string_view kReceiptSize = "receipt_size";
inline constexpr std::string_view kStartSize = "start_size";
inline constexpr std::string_view kCleanupSize = "cleanup_size";
inline constexpr std::string_view kCleanupJson = "cleanup_json";
inline constexpr std::string_view kCleanupShape = "cleanup_shape";
inline constexpr std::string_view kCleanup = "cleanup";
inline constexpr std::string_view kCleanupDecode = "cleanup_decode";
inline constexpr std::string_view kCleanupBinding = "cleanup_binding";
inline constexpr std::string_view kCleanupReceipt = "cleanup_receipt";
}  // namespace ApplyProtocolReason

// A refusal by the protocol: one case, `invalid`, with a reason token and no message.
class DoATaskWorkspaceApplyProtocolError : public std::exception {
 public:
  enum class Case { invalid };

  // `reason` must be one of the ApplyProtocolReason constants (static storage).
  static DoATaskWorkspaceApplyProtocolError invalid(std::string_view reason) {
    return DoATaskWorkspaceApplyProtocolError(reason);
  }

  Case errorCase() const { return Case::invalid; }
  std::string_view reason() const { return reason_; }
  const char* what() const noexcept override { return reason_.data(); }

 private:
  explicit DoATaskWorkspaceApplyProtocolError(std::string_view reason) : reason_(reason) {}
  std::string_view reason_;
};

// One entry of a workspace snapshot. `sha256` is absent for a directory.
struct DoATaskWorkspaceNativeManifestEntry {
  std::string portable_path;
  std::string kind;
  std::optional<std::string> sha256;
  std::int64_t byte_size = 0;
  bool owner_executable = false;

  bool operator==(const DoATaskWorkspaceNativeManifestEntry&) const = default;
};

// Manifest entries keyed by portable path; two maps are equal when they hold the same paths with
// entries equal in every field.
using ManifestMap = std::unordered_map<std::string, DoATaskWorkspaceNativeManifestEntry>;

struct DoATaskWorkspaceNativeChange {
  std::string portable_path;
  std::string relative_path_sha256;
  std::string kind;
  std::optional<std::string> before_sha256;
  std::optional<std::string> after_sha256;
  std::optional<std::int64_t> before_bytes;
  std::optional<std::int64_t> after_bytes;

  bool operator==(const DoATaskWorkspaceNativeChange&) const = default;
};

struct DoATaskWorkspaceNativeAuthority {
  std::string version;
  std::string apply_attempt_id;
  std::string staging_id;
  std::string change_set_id;
  std::string execution_id;
  std::string source_root_handle_sha256;
  std::string staging_root_handle_sha256;
  std::int64_t change_count = 0;
  std::string apply_approval_fingerprint;
  std::string expires_at;

  bool operator==(const DoATaskWorkspaceNativeAuthority&) const = default;
};

struct DoATaskWorkspaceNativeClaim {
  std::string version;
  std::string status;
  std::string apply_attempt_id;
  std::string staging_id;
  std::string change_set_id;
  std::string execution_id;
  std::string desktop_instance_id;
  std::string engine_id;
  std::string platform;
  std::string source_root_handle_sha256;
  std::string staging_root_handle_sha256;
  std::int64_t change_count = 0;
  std::string apply_approval_fingerprint;
  std::string local_nonce_sha256;
  std::string claimed_at;
  std::string perform_by;

  bool operator==(const DoATaskWorkspaceNativeClaim&) const = default;
};

struct DoATaskWorkspaceNativeCommand {
  std::string wire_version;
  std::string version;
  std::string platform;
  DoATaskWorkspaceNativeAuthority authority;
  DoATaskWorkspaceNativeClaim claim;
  std::string local_nonce;
  std::string source_root_path;
  std::string staging_root_path;
  std::string source_snapshot_sha256;
  std::string staged_snapshot_sha256;
  std::vector<DoATaskWorkspaceNativeChange> changes;
  std::vector<DoATaskWorkspaceNativeManifestEntry> baseline_manifest;
  std::vector<DoATaskWorkspaceNativeManifestEntry> staged_manifest;

  bool operator==(const DoATaskWorkspaceNativeCommand&) const = default;
};

namespace DoATaskWorkspaceApplyProtocol {

// Largest command text accepted, in bytes; nothing longer is parsed.
inline constexpr std::size_t kMaxCommandBytes = 8'388'608;

// The command's JSON text (no line terminator) to a validated command. Throws
// DoATaskWorkspaceApplyProtocolError with the first failing step's token.
DoATaskWorkspaceNativeCommand decode(std::string_view bytes);

// The last step of decode: accepts only a command that is complete and bound to itself. Reads no
// clock. Throws DoATaskWorkspaceApplyProtocolError.
void validate(const DoATaskWorkspaceNativeCommand& command);

}  // namespace DoATaskWorkspaceApplyProtocol

}  // namespace zorvat::workspace
