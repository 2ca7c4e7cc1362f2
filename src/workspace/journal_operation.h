#pragma once
// One journalled workspace mutation, its JSON form, and the rules every recorded operation obeys.
// The journal checks an operation before it records it and again on every one it reads back, so
// recovery never acts on a record that could not have been written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "workspace/apply_protocol.h"
#include "workspace/engine_error.h"
#include "workspace/regular_backup_identity.h"

namespace zorvat::workspace {

struct DoATaskWorkspaceApplyJournalOperation {
  // One of the Wire::operationKind* texts.
  std::string kind;
  std::string portable_path;
  std::optional<std::string> backup_portable_path;
  std::optional<DoATaskWorkspaceApplyRegularBackupIdentity> backup_identity;
  bool backup_installed = false;
  bool backup_cleaned = false;
  std::optional<DoATaskWorkspaceApplyRegularBackupIdentity> temporary_identity;
  bool temporary_installed = false;
  std::optional<DoATaskWorkspaceNativeManifestEntry> before;
  std::optional<DoATaskWorkspaceNativeManifestEntry> after;
  std::optional<std::uint64_t> directory_device;
  std::optional<std::uint64_t> directory_inode;

  bool operator==(const DoATaskWorkspaceApplyJournalOperation&) const = default;

  // Absent optionals are left out, never written as null.
  Json toJSONObject() const;
  // The journal reader's decoding: members in any order, unexpected keys ignored, an optional
  // member written as null read as absent (the canonical re-encoding refuses both); none when a
  // required member is missing or any member has the wrong type.
  static std::optional<DoATaskWorkspaceApplyJournalOperation> fromJSONObject(const Json& object);
};

// True when the last non-empty "/"-separated component begins with the reserved prefix.
bool reservedArtifactPath(std::string_view portablePath);

// The rules of a recorded operation: portable paths (the protocol failure "path" when one breaks
// them), a reserved backup name, valid identities for `owner`, and the fields its kind admits
// (the journal's `invalid` otherwise).
WorkspaceResult<void> validateOperation(const DoATaskWorkspaceApplyJournalOperation& operation, ProcessOwner owner);

}  // namespace zorvat::workspace
