#pragma once
// The helper's session with the desktop as a whole: what the backend is told about the helper's own
// progress, and the end of the session before the process exits.

#include <optional>
#include <string_view>

namespace zorvat {

class DesktopSessionPort {
 public:
  virtual ~DesktopSessionPort() = default;
  // Called by the dispatcher with the type of each host command just before it runs, on the main
  // loop. A scripted desktop times its user's actions by it; a real desktop ignores it.
  virtual void noteHostCommand(std::string_view type) = 0;
  // Called on the main loop, in the order of the host's lines, for each line the decoders dropped
  // (the host hears nothing of it), with the type it named when it was a JSON object with a text
  // "type". A scripted desktop records it, so a host's test can see the drop; a real desktop
  // ignores it.
  virtual void noteDroppedHostLine(std::optional<std::string_view> type) = 0;
  // A warning the helper also gave its host as a `log` line, about the helper itself (its panels'
  // fonts did not load), so the desktop's own record shows why the panels look as they do. A
  // scripted desktop records it; a real desktop ignores it.
  virtual void noteHelperWarning(std::string_view message) = 0;
  // Ends the session: writes out what the backend still holds (records, a display connection's
  // queue). The entry calls it once on every way of ending, after the last event went to the host
  // and before the process exits; no port is used after it.
  virtual void endSession() = 0;
};

}  // namespace zorvat
