#pragma once
// The prepare line of a V2 session (what the host states in advance) and the prepared line that
// answers it once the roots are held.

#include <cstdint>
#include <string>

#include "base/json.h"
#include "workspace/v2_held_root.h"
#include "workspace/v2_session_error.h"

namespace zorvat::workspace {

// What a session carries from the prepare line to its later steps. The root objects are opened
// by the session itself, which owns their descriptors.
struct NativeV2Prepare {
  std::string argument;
  std::string authorityDigest;
  std::string attemptId;  // as written; later lines must repeat it in the same letter case
  std::int64_t fence = 0;
  std::int64_t controlGeneration = 0;
  Json wire;
  Json sourceRoot;
  Json stagingRoot;
  Json stagingParentRoot;
};

namespace DoATaskWorkspaceNativeV2Session {

// Checks the line's nine keys and each value in the order of the protocol; the roots object must
// hold exactly source, staging and staging_parent (each checked when it is opened).
NativeV2Result<NativeV2Prepare> readPrepare(const Json& line);

// The prepared line: the authority digest and the identity hashes of the three held roots.
Json preparedLine(const NativeV2Prepare& prepare, const DoATaskWorkspaceNativeV2HeldRoot& source,
                  const DoATaskWorkspaceNativeV2HeldRoot& staging, const DoATaskWorkspaceNativeV2HeldRoot& parent);

}  // namespace DoATaskWorkspaceNativeV2Session

}  // namespace zorvat::workspace
