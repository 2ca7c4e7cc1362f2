#pragma once
// What every step of the V2 session fails with. Both cases end the session alike (status 2,
// nothing written for the failure); the distinction is kept for tests and for reading the code.

#include <string>
#include <variant>

#include "base/result.h"
#include "workspace/engine_error.h"

namespace zorvat::workspace {

enum class DoATaskWorkspaceNativeV2SessionError {
  invalid,      // input that breaks a rule of the protocol, or a failed cross-comparison
  unavailable,  // input ended early, a root did not open, or the signing key could not be read
};

template <class T>
using NativeV2Result = Result<T, DoATaskWorkspaceNativeV2SessionError>;

// A step that also decodes the native command fails with either the session's error or the
// decoder's refusal, whose reason token is kept.
using NativeV2StepFailure = std::variant<DoATaskWorkspaceNativeV2SessionError, ProtocolFailure>;

}  // namespace zorvat::workspace
