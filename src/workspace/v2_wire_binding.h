#pragma once
// Ties a V2 session to its wire object: the binding checked while preparing, the launch line that
// must repeat the prepare values, the native command it carries, and the cross-check of that
// command against the wire and the held roots.

#include <string_view>

#include "base/json.h"
#include "workspace/apply_protocol.h"
#include "workspace/v2_held_root.h"
#include "workspace/v2_prepare.h"
#include "workspace/v2_session_error.h"

namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session {

// The wire names this platform, the prepare line's digest, attempt, fence and control
// generation, and a kind that agrees with the argument and with writesAllowed.
NativeV2Result<void> validateWireBinding(const Json& wire, std::string_view argument, std::string_view authorityDigest,
                                         std::string_view attemptId, std::int64_t fence,
                                         std::int64_t controlGeneration);

// The launch line (exactly seven keys repeating the prepare values, and the command as an
// object), decoded into the native command and cross-checked against the wire and the roots. A
// refusal of the command decoder keeps its reason token.
Result<DoATaskWorkspaceNativeCommand, NativeV2StepFailure> validateLaunch(
    const Json& line, const NativeV2Prepare& prepare, const DoATaskWorkspaceNativeV2HeldRoot& source,
    const DoATaskWorkspaceNativeV2HeldRoot& staging);

// The command's roots, authority and snapshots equal the held roots' paths and the wire's values,
// compared as exact strings (letter case included).
NativeV2Result<void> validatePrivateCommand(const DoATaskWorkspaceNativeCommand& command, const Json& wire,
                                            const DoATaskWorkspaceNativeV2HeldRoot& source,
                                            const DoATaskWorkspaceNativeV2HeldRoot& staging);

}  // namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session
