/*
 * Stands in for sound output by writing trace lines: set-up either marks the port ready or reports
 * the chosen failure, and a cue is traced only after a set-up has succeeded.
 */
#include "platform/sim/sim_sound.h"

namespace zorvat {

Result<void, SoundPort::SetUpFailure> SimSound::setUp(const std::string& soundFile) {
  // A set-up after a success returns at once and adds no second trace line.
  if (ready_) return {};
  if (failure_) {
    world_.trace(SimTraceEvent::kSoundSetUpFailed,
                 {{"file", soundFile}, {"reason", *failure_ == SetUpFailure::kLoad ? "load" : "engine"}});
    return Failure(*failure_);
  }
  ready_ = true;
  world_.trace(SimTraceEvent::kSoundSetUp, {{"file", soundFile}});
  return {};
}

void SimSound::play(double pitchCents, double volume) {
  if (!ready_) return;
  world_.trace(SimTraceEvent::kSoundCue, {{"pitch_cents", pitchCents}, {"volume", volume}});
}

std::optional<SoundPort::SetUpFailure> decodeSoundSetUp(SimSceneReader& reader, const Json& value,
                                                        const std::string& path) {
  // Without an accepted index neither comparison holds, so the result is no failure, as for "ok".
  const auto index = reader.oneOf(&value, path, {"ok", "load_fails", "engine_fails"});
  if (index == 1u) return SoundPort::SetUpFailure::kLoad;
  if (index == 2u) return SoundPort::SetUpFailure::kEngine;
  return std::nullopt;
}

}  // namespace zorvat
