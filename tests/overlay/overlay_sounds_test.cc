// The overlay's sound cues on the simulated desktop's sound: each cue's pitch and volume, one set-up
// kept for good, and a set-up that fails: logged at every cue, nothing played, tried again.

#include "overlay/overlay_sounds.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/sim/sim_desktop.h"
#include "support/recorded_overlay_events.h"
#include "support/scene_desktop.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

using Cue = OverlaySounds::Cue;
using testsupport::traceOf;

Json cue(double pitchCents) { return Json{{"pitch_cents", pitchCents}, {"volume", 0.3}}; }
Json infoLine(const char* msg) { return Json{{"type", "log"}, {"level", "info"}, {"msg", msg}}; }

class OverlaySoundsTest : public ::testing::Test {
 protected:
  std::vector<Json> cues() { return traceOf(desktop, SimTraceEvent::kSoundCue); }

  SimDesktop desktop{SimTraceLines::kKeep};
  testsupport::RecordedOverlayEvents events;
  OverlaySounds sounds{desktop.ports().sound, events};
};

TEST_F(OverlaySoundsTest, EachCueStartsAtOnceWithItsOwnPitchOnOneSetUp) {
  // Back to back, with no time between them: each cue replaces the one before instead of waiting.
  sounds.play(Cue::trigger);
  sounds.play(Cue::dismiss);
  sounds.play(Cue::trigger);
  EXPECT_EQ(cues(), (std::vector<Json>{cue(900), cue(0), cue(900)}));
  EXPECT_EQ(traceOf(desktop, SimTraceEvent::kSoundSetUp),
            (std::vector<Json>{Json{{"file", "/System/Library/Sounds/Bottle.aiff"}}}));
  EXPECT_TRUE(events.take().empty());
}

struct FailureCase {
  const char* name;
  SoundPort::SetUpFailure failure;
  const char* line;
};

class OverlaySoundsFailureTest : public OverlaySoundsTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OverlaySoundsFailureTest, EveryCueLogsTheFailurePlaysNothingAndTriesAgain) {
  desktop.services.sound.setFailure(GetParam().failure);
  sounds.play(Cue::trigger);
  sounds.play(Cue::dismiss);
  EXPECT_EQ(events.take(), (std::vector<Json>{infoLine(GetParam().line), infoLine(GetParam().line)}));
  EXPECT_EQ(traceOf(desktop, SimTraceEvent::kSoundSetUpFailed).size(), 2u);
  EXPECT_TRUE(cues().empty());

  // Nothing was kept, so the first cue after the sound comes back sets it up and plays.
  desktop.services.sound.setFailure(std::nullopt);
  events.clear();
  sounds.play(Cue::dismiss);
  EXPECT_EQ(cues(), (std::vector<Json>{cue(0)}));
  EXPECT_TRUE(events.take().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, OverlaySoundsFailureTest,
    ::testing::Values(FailureCase{"Load", SoundPort::SetUpFailure::kLoad, "overlay_sound_load_failed"},
                      FailureCase{"Engine", SoundPort::SetUpFailure::kEngine, "overlay_sound_engine_failed"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zorvat
