#pragma once
// The semantic snapshot of the active window and the workspace observation object made from it.

#include <optional>
#include <string>

#include "base/json.h"
#include "wire/ax_active_window_semantic_capture.h"

namespace zorvat {

namespace AXWorkspaceObservationReader {

// The workspace observation object of a capture, stamped with the trigger id and the capture time
// (a wire timestamp); none when no observation can be made from the capture.
std::optional<Json> workspaceObservationJSONObject(const AXActiveWindowSemanticCapture& capture,
                                                   const std::string& triggerId,
                                                   const std::string& capturedAt);

}  // namespace AXWorkspaceObservationReader
}  // namespace zorvat
