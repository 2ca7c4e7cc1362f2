#include "overlay/overlay_sounds.h"

#include "wire/overlay_event.h"

namespace zorvat {
namespace {

// Both cues are this one system sound.
constexpr const char* kSourceFile = "/System/Library/Sounds/Bottle.aiff";
constexpr double kVolume = 0.3;
constexpr double kTriggerPitchCents = 900;
constexpr double kDismissPitchCents = 0;

constexpr const char* kLoadFailed = "overlay_sound_load_failed";
constexpr const char* kEngineFailed = "overlay_sound_engine_failed";

}  // namespace

void OverlaySounds::play(Cue cue) {
  if (!ensureSetup()) return;
  sound_.play(cue == Cue::trigger ? kTriggerPitchCents : kDismissPitchCents, kVolume);
}

bool OverlaySounds::ensureSetup() {
  const Result<void, SoundPort::SetUpFailure> setUp = sound_.setUp(kSourceFile);
  if (setUp.ok()) return true;
  events_.emit(
      OverlayEvent::Log{LogLevel::info, setUp.error() == SoundPort::SetUpFailure::kLoad ? kLoadFailed : kEngineFailed});
  return false;
}

}  // namespace zorvat
