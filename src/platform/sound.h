#pragma once
// Short sound cues: one sound file loaded whole and played through an audio engine that is set up
// once and kept. Main loop only; the platform renders the sound on its own threads.

#include <string>

#include "base/result.h"

namespace zorvat {

class SoundPort {
 public:
  // Why a set-up failed: the file could not be opened or read, or the engine would not start.
  enum class SetUpFailure { kLoad, kEngine };

  virtual ~SoundPort() = default;

  // Loads the sound file and starts the engine; succeeds at once when already set up. On failure
  // nothing is kept, so a later call tries again.
  virtual Result<void, SetUpFailure> setUp(const std::string& soundFile) = 0;
  // Plays the loaded sound from its start, shifted by a pitch in cents, at a volume from 0 to 1,
  // interrupting the one playing; does nothing before a set-up succeeded.
  virtual void play(double pitchCents, double volume) = 0;
};

}  // namespace zorvat
