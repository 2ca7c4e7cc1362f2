#pragma once
// The writer of every V2 output line, and the canonical text that the receipt's digest and
// signature cover.

#include "base/json.h"
#include "platform/standard_streams.h"
#include "workspace/v2_session_error.h"

namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session {

// Writes the object as one compact line (keys sorted at every level, "/" unescaped, one "\n") in a
// single write. `invalid` when the writer refuses the object (a non-finite number, text that is
// not UTF-8), `unavailable` when the write fails.
NativeV2Result<void> emit(StandardStreams& streams, const Json& object);

}  // namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session
