#pragma once
// The screen action dock: offers the host's candidate screen tasks at the bottom centre of a
// screen and takes a typed task. One controller for the process, main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/current_instance.h"
#include "wire/event_sink.h"
#include "wire/overlay_command_items.h"

namespace zorvat {

class ScreenActionDockPanel : public CurrentInstance<ScreenActionDockPanel> {
 public:
  explicit ScreenActionDockPanel(EventSink& events) : events_(events) {}

  // The one of the current overlay process.
  static ScreenActionDockPanel& shared() { return current(); }

  // The request the dock currently shows, if any.
  std::optional<std::string> currentRequestId;

  // Shows the capturing phase for a request; a call for another request takes the dock over.
  void showCapturing(const std::string& requestId, std::int64_t screenId, const std::string& appLabel);
  // Applies the host's phase, labels, message and candidates for the current request.
  void update(const std::string& requestId, std::int64_t screenId, const std::string& phase,
              const std::string& scopeLabel, const std::string& appLabel, const std::optional<std::string>& message,
              const std::vector<ScreenTaskDockCandidate>& candidates);
  void synthesizePrimary();
  // Closes the dock and forgets its request; writes nothing.
  void teardown();

 private:
  EventSink& events_;
};

}  // namespace zorvat
