#include "workspace/v2_emit.h"

#include "base/json_writer.h"

namespace zorvat::DoATaskWorkspaceNativeV2Session {

DoATaskWorkspaceNativeV2Result<void> emit(StandardStreams& streams, const Json& object) {
  auto text = writeJson(object);
  if (!text) return Failure(DoATaskWorkspaceNativeV2SessionError::invalid);
  text->push_back('\n');
  if (!streams.writeRecord(*text)) return Failure(DoATaskWorkspaceNativeV2SessionError::unavailable);
  return {};
}

}  // namespace zorvat::DoATaskWorkspaceNativeV2Session
