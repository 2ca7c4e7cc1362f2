/*
 * Turns a cue into one call on the sound port, checking set-up first so that nothing is played on
 * a port that failed to set up. Both cues share one source and volume and differ only in pitch.
 */
#include "overlay/overlay_sounds.h"

#include "wire/overlay_event.h"

namespace zorvat {
namespace {

// Both cues are this one system sound.
constexpr std::string_view kSourceFile = "/System/Library/Sounds/Bottle.aiff";
constexpr double kVolume = 0.3;
// In cents, 100 to a semitone: 900 raises the sound nine semitones, about 1.68 times its
// frequency.
constexpr double kTriggerPitchCents = 900;
constexpr double kDismissPitchCents = 0;

constexpr std::string_view kLoadFailed = "overlay_sound_load_failed";
constexpr std::string_view kEngineFailed = "overlay_sound_engine_failed";

}  // namespace

void OverlaySounds::play(Cue cue) {
  if (!ensureSetup()) return;
  sound_.play(cue == Cue::trigger ? kTriggerPitchCents : kDismissPitchCents, kVolume);
}

bool OverlaySounds::ensureSetup() {
  const Result<void, SoundPort::SetUpFailure> setUp = sound_.setUp(std::string(kSourceFile));
  if (setUp.ok()) return true;
  events_.emit(OverlayEvent::Log{
      LogLevel::info, std::string(setUp.error() == SoundPort::SetUpFailure::kLoad ? kLoadFailed : kEngineFailed)});
  return false;
}

}  // namespace zorvat
