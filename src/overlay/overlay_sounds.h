#pragma once
// The overlay's two short sound cues. Main thread only.

#include "wire/event_sink.h"

namespace zorvat {

class OverlaySounds {
 public:
  enum class Cue { trigger, dismiss };

  explicit OverlaySounds(EventSink& events) : events_(events) {}
  OverlaySounds(const OverlaySounds&) = delete;
  OverlaySounds& operator=(const OverlaySounds&) = delete;

  // Plays one cue, interrupting a cue still playing; never fails towards the caller.
  void play(Cue cue);

 private:
  EventSink& events_;
};

}  // namespace zorvat
