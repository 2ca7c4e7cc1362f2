#include "observation/ax_workspace_observation_reader.h"

namespace zorvat::AXWorkspaceObservationReader {

std::optional<Json> workspaceObservationJSONObject(const AXActiveWindowSemanticCapture& /*capture*/,
                                                   const std::string& /*triggerId*/,
                                                   const std::string& /*capturedAt*/) {
  // The observation object is built in a later change; until then no capture yields one, so events
  // that carry a capture go out as their no-observation form.
  return std::nullopt;
}

}  // namespace zorvat::AXWorkspaceObservationReader
