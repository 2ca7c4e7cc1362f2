#pragma once
// The identity of one single-link regular file of the running user, recorded for backups and
// temporaries so that a later step can prove a name still refers to the very file that was
// written or set aside.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

#include "base/json.h"
#include "workspace/engine_error.h"

namespace zorvat::workspace {

// Who the process runs as: the owner a recorded file must have.
struct ProcessOwner {
  uid_t uid = 0;  // real user id
  gid_t gid = 0;  // real group id
};

struct DoATaskWorkspaceApplyRegularBackupIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t owner_uid = 0;
  std::uint64_t owner_gid = 0;
  std::uint32_t mode = 0;  // the low 12 bits of the file mode, never the type bits
  std::uint64_t hard_link_count = 0;
  std::int64_t byte_size = 0;
  std::int64_t modification_time_seconds = 0;
  std::int64_t modification_time_nanoseconds = 0;

  bool operator==(const DoATaskWorkspaceApplyRegularBackupIdentity&) const = default;

  // From a status record; the journal's `invalid` unless it is a single-link regular file of the
  // owner on a real device.
  static WorkspaceResult<DoATaskWorkspaceApplyRegularBackupIdentity> fromStat(const struct stat& status,
                                                                              ProcessOwner owner);
  // The journal's `invalid` when the identity cannot describe such a file.
  WorkspaceResult<void> validate(ProcessOwner owner) const;
  // True exactly when the status is of a regular file with all nine recorded values.
  bool matches(const struct stat& status) const;

  // The JSON object of the journal, keys as the field names.
  Json toJSONObject() const;
  // The journal reader's decoding: every key present with its exact integer kind; unexpected keys
  // are ignored (the canonical re-encoding refuses them).
  static std::optional<DoATaskWorkspaceApplyRegularBackupIdentity> fromJSONObject(const Json& object);
};

}  // namespace zorvat::workspace
