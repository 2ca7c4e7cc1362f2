#pragma once
// The process-wide arbiter of dictation inserts: the request ledger, the targets retained when
// recording stopped, and the active and cancelled requests. Main thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "base/current_instance.h"
#include "wire/dictation_insert_protocol.h"
#include "wire/event_sink.h"

namespace zorvat {

class DictationInsertionCoordinator : public CurrentInstance<DictationInsertionCoordinator> {
 public:
  using Completion = std::function<void(DictationInsertResult)>;

  explicit DictationInsertionCoordinator(EventSink& events) : events_(events) {}

  // Retains the focused editable field for a voice request, once per request id.
  void captureStopTarget(const std::string& requestId);
  // Drops what is retained for the id; an insert already running for it is marked cancelled so its
  // result is never reported as a success.
  void discard(const std::string& requestId);
  // Runs the guarded insert; the completion gets one result, possibly after perform returns, and
  // only while the command's perform-by time has not passed. nowMillis is wall-clock time.
  void perform(const PerformDictationInsertCommand& command, std::int64_t nowMillis, Completion completion);

 private:
  EventSink& events_;
};

}  // namespace zorvat
