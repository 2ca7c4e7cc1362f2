#pragma once
// The semantic snapshot of the active window and the workspace observation object made from it.

#include <optional>
#include <string>

#include "base/json.h"
#include "wire/ax_active_window_semantic_capture.h"

namespace zorvat {

namespace AXWorkspaceObservationReader {

// A finite origin and a finite, positive width and height.
bool validBounds(const Rect& rect);
// {"x", "y", "width", "height"} as numbers.
Json rectJSONObject(const Rect& rect);

// The workspace observation object of a capture, stamped with the trigger id and the capture time
// (a wire timestamp); none when the trigger id is blank or over 512 characters, the time is not a
// wire timestamp, or the capture lacks a valid window frame, bundle id or process id.
std::optional<Json> workspaceObservationJSONObject(const AXActiveWindowSemanticCapture& capture,
                                                   const std::string& triggerId, const std::string& capturedAt);

}  // namespace AXWorkspaceObservationReader
}  // namespace zorvat
