#include "workspace/v2_emit.h"

#include "base/json_writer.h"

namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session {

NativeV2Result<void> emit(StandardStreams& streams, const Json& object) {
  // Objects copied whole into a line keep their numbers in the RFC 8785 form the receipt is signed in.
  auto text = writeJson(object, {.ecmaScriptNumbers = true});
  if (!text) return Failure(DoATaskWorkspaceNativeV2SessionError::invalid);
  text->push_back('\n');
  if (!streams.writeRecord(*text)) return Failure(DoATaskWorkspaceNativeV2SessionError::unavailable);
  return {};
}

}  // namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session
