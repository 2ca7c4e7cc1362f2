#pragma once
// The screen action dock: offers the host's candidate screen tasks at the bottom centre of a
// screen and takes a typed task. It follows one request at a time: showCapturing takes the dock
// over for a request, update takes it only when it follows none or the same one, and only a
// teardown lets it go. One controller for the process, main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/event_sink.h"
#include "wire/overlay_command_items.h"

namespace zorvat {

class ScreenActionDockPanel {
 public:
  explicit ScreenActionDockPanel(EventSink& events) : events_(events) {}
  ScreenActionDockPanel(const ScreenActionDockPanel&) = delete;
  ScreenActionDockPanel& operator=(const ScreenActionDockPanel&) = delete;

  // Shows the capturing phase for a request; a call for another request takes the dock over.
  void showCapturing(const std::string& requestId, std::int64_t screenId, const std::string& appLabel);
  // Applies the host's phase, labels, message and candidates; ignored while the dock follows
  // another request.
  void update(const std::string& requestId, std::int64_t screenId, const std::string& phase,
              const std::string& scopeLabel, const std::string& appLabel, const std::optional<std::string>& message,
              const std::vector<ScreenTaskDockCandidate>& candidates);
  void synthesizePrimary();
  // Closes the dock and forgets its request; writes nothing.
  void teardown();
  // The teardown, only while the dock follows requestId.
  void teardownIfServing(const std::string& requestId);

  // The request the dock follows, if any.
  const std::optional<std::string>& currentRequestId() const { return currentRequestId_; }

 private:
  EventSink& events_;
  std::optional<std::string> currentRequestId_;
};

}  // namespace zorvat
