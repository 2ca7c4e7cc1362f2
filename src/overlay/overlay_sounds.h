#pragma once
// The overlay's two short sound cues: one system sound, raised when a trigger opens the overlay and
// plain when the user dismisses it, played through the sound port. The port's set-up is tried by
// every cue until it succeeds once and is then kept for the life of the process. Main thread only.

#include "platform/sound.h"
#include "wire/event_sink.h"

namespace zorvat {

class OverlaySounds {
 public:
  enum class Cue { trigger, dismiss };

  OverlaySounds(SoundPort& sound, EventSink& events) : sound_(sound), events_(events) {}
  OverlaySounds(const OverlaySounds&) = delete;
  OverlaySounds& operator=(const OverlaySounds&) = delete;

  // Plays one cue from its start, interrupting a cue still playing; never fails towards the caller.
  void play(Cue cue);

 private:
  // Sets the sound up unless it already is; a failure is logged (at every attempt) and keeps nothing.
  bool ensureSetup();

  SoundPort& sound_;
  EventSink& events_;
};

}  // namespace zorvat
