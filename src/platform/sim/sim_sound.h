#pragma once
// The simulated desktop's sound: nothing is played; each cue is traced with its pitch and volume.
// A scene can make every set-up fail at loading the file or at starting the engine. Main loop only.

#include <optional>
#include <string>

#include "platform/sim/sim_scene_reader.h"
#include "platform/sim/sim_world.h"
#include "platform/sound.h"

namespace zorvat {

class SimSound final : public SoundPort {
 public:
  explicit SimSound(SimWorld& world) : world_(world) {}

  Result<void, SetUpFailure> setUp(const std::string& soundFile) override;
  void play(double pitchCents, double volume) override;

  // Every set-up from now on fails this way (none: succeeds).
  void setFailure(std::optional<SetUpFailure> failure) { failure_ = failure; }

 private:
  SimWorld& world_;
  std::optional<SetUpFailure> failure_;
  bool ready_ = false;
};

// Reads the scene's "sound": "ok", "load_fails" or "engine_fails".
std::optional<SoundPort::SetUpFailure> decodeSoundSetUp(SimSceneReader& reader, const Json& value,
                                                        const std::string& path);

}  // namespace zorvat
