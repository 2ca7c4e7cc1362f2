#pragma once
// An overlay process on a fresh simulated desktop, its events captured as the host would read them
// (serialised by the host sink, then read back). Each test builds its own, so nothing carries over.
// It is built, not started: a test that wants the start-up calls ZorvatOverlayHelperMain::startUp.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "platform/executable_folder.h"
#include "platform/linux/posix_file_system.h"
#include "platform/sim/sim_desktop.h"
#include "shell/host_event_sink.h"
#include "shell/overlay_process.h"

namespace zorvat::testsupport {

// Thread-safe: events may come from any thread.
class CapturedEvents {
 public:
  explicit CapturedEvents(const Clock& clock)
      : sink_(
            clock, [this](std::string line) { append(std::move(line)); }, nullptr) {}

  EventSink& sink() { return sink_; }
  std::vector<Json> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The events since the last take.
  std::vector<Json> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }
  void clear() { take(); }

 private:
  void append(std::string line) {
    JsonReadResult read = readJson(line);
    std::lock_guard lock(mutex_);
    events_.push_back(read ? std::move(*read) : Json(line));
  }

  mutable std::mutex mutex_;
  std::vector<Json> events_;
  HostEventSink sink_;
};

struct OverlayProcessFixture {
  // A test that reads the desktop's trace back passes SimTraceLines::kKeep.
  explicit OverlayProcessFixture(Environment environment = {}, SimTraceLines keepTraceLines = SimTraceLines::kDiscard)
      : desktop(keepTraceLines),
        events(desktop.loop.clock()),
        process(desktop.ports(), {posixFileSystem(), {}, executableFolder()}, std::move(environment), events.sink()) {
    process.setTerminator([this] { ++terminations; });
  }

  SimDesktop desktop;
  CapturedEvents events;
  OverlayProcess process;
  int terminations = 0;
};

inline Json logEvent(const char* level, const std::string& msg) {
  return Json::object({{"type", "log"}, {"level", level}, {"msg", msg}});
}

}  // namespace zorvat::testsupport
