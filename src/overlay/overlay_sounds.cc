#include "overlay/overlay_sounds.h"

#include "wire/not_built.h"

namespace zorvat {

// The sound port and the cue's player arrive with the cursor overlay.
void OverlaySounds::play(Cue) { reportNotBuilt(events_, "OverlaySounds.play"); }

}  // namespace zorvat
