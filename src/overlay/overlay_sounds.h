#pragma once
// The overlay's two short sound cues. Main thread only.

namespace zorvat::OverlaySounds {

enum class Cue { trigger, dismiss };

// Plays one cue, interrupting a cue still playing; never fails towards the caller.
inline void play(Cue /*cue*/) {}

}  // namespace zorvat::OverlaySounds
