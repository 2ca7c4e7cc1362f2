#pragma once
// The three root folders of a V2 session: the identity the prepare line states for each, the
// folder opened by its absolute path and proven to have that identity, and the pairing of the
// stage with its parent.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "platform/file_system.h"
#include "workspace/v2_session_error.h"

namespace zorvat::workspace {

// One folder as the file system reports it.
struct DoATaskWorkspaceNativeV2ExpectedIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t ownerUid = 0;
  std::uint32_t ownerGid = 0;
  std::uint16_t mode = 0;  // the low 12 bits of st_mode, without the file type

  bool operator==(const DoATaskWorkspaceNativeV2ExpectedIdentity&) const = default;
};

// An open folder that matched its stated identity. The session owns the descriptor.
struct DoATaskWorkspaceNativeV2HeldRoot {
  int descriptor = -1;
  std::string locatorPath;
  DoATaskWorkspaceNativeV2ExpectedIdentity identity;
  bool privateModeRequired = false;
};

namespace DoATaskWorkspaceNativeV2Session {

// An identity object: exactly the keys device, inode, ownerUid, ownerGid and mode, each a whole
// non-negative number; inode at least 1, the owners within 32 bits, mode at most 4095.
NativeV2Result<DoATaskWorkspaceNativeV2ExpectedIdentity> identity(const Json& object);

// SHA-256 (lowercase hex) of "device:inode:ownerUid:ownerGid:mode" in decimal.
std::string identityHash(const DoATaskWorkspaceNativeV2ExpectedIdentity& identity);

// A root object (exactly locator_path and identity): opens the absolute path as a folder without
// following a final link (`unavailable` when that fails) and keeps it only when its identity is the
// stated one and, when private mode is required, it grants nothing to group or others (`invalid`,
// the descriptor closed).
NativeV2Result<DoATaskWorkspaceNativeV2HeldRoot> openRoot(FileSystem& fileSystem, const Json& root,
                                                          bool privateModeRequired);

// The source is neither the stage nor its parent; the stage's leaf begins with "do-a-task-" and
// names, inside the held parent, the held stage itself.
NativeV2Result<void> validateRootPair(FileSystem& fileSystem, const DoATaskWorkspaceNativeV2HeldRoot& source,
                                      const DoATaskWorkspaceNativeV2HeldRoot& staging,
                                      const DoATaskWorkspaceNativeV2HeldRoot& parent);

}  // namespace DoATaskWorkspaceNativeV2Session

}  // namespace zorvat::workspace
