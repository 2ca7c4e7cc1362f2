/*
 * Adds the dictation panel's pictures to the gallery, in dark and in light. For each picture,
 * add() builds a Stage, which is a simulated desktop with its own panel, then lets a callback
 * drive the panel through named states and loop time, and finally hands the view to the gallery.
 * Because no Stage is shared, no timer or state carries over from one picture to the next.
 * addStates covers the panel under plain settings, and addVariants repeats three of those states
 * with one display setting changed.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gallery/gallery_entries.h"
#include "overlay/dictation_panel.h"
#include "platform/sim/sim_desktop.h"

namespace zorvat::gallery {

namespace {

constexpr Appearance kAppearances[] = {Appearance::dark, Appearance::light};

// A dictation panel on a desktop of its own with the display settings of one picture.
class Stage {
 public:
  Stage(Gallery& gallery, const DisplayPreferences& preferences)
      : panel_({desktop_.loop, desktop_.services.panels, desktop_.services.screens,
                desktop_.services.displayPreferences, gallery.measurer(), gallery.fonts(), typing_}) {
    // The panel already exists at this point, so the settings, the screen and the pointer have to
    // be in place before the first state() call.
    desktop_.services.displayPreferences.setInitial(preferences);
    desktop_.world().setScreens({Screen{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 2}});
    desktop_.world().setPointer({700, 450});
  }

  // Running the loop until idle finishes the work the update queued, so a following wait() or
  // shoot() starts from a settled panel.
  void state(const std::string& name, std::optional<double> level = std::nullopt,
             std::optional<std::string> outcome = std::nullopt, std::optional<std::string> reason = std::nullopt) {
    panel_.update(name, std::move(outcome), std::move(reason), std::nullopt, level);
    desktop_.loop.runUntilIdle();
  }
  void wait(std::int64_t millis) { desktop_.loop.advance(millis); }

  // The picture takes the size of the panel's current frame and drops its position. The view
  // pointer is dereferenced unchecked, so a state that shows the panel must come first.
  void shoot(Gallery& gallery, const Shot& shot) {
    const Rect frame = panel_.panel().frame();
    gallery.add(shot, *panel_.viewPanel(), {frame.width, frame.height});
  }

 private:
  // Declaration order matters: panel_ is built from the desktop's services and typing_, so it must
  // be constructed after them and destroyed before them.
  SimDesktop desktop_;
  TypingPanels typing_;
  DictationPanel panel_;
};

// `state` is only the picture's name; the panel itself is sent "terminal" with the outcome and
// reason. A null reason means none is passed.
struct Result {
  const char* state;
  const char* outcome;
  const char* reason;
};

const Result kResults[] = {
    {"result-inserted", "inserted", nullptr},
    {"result-saved-only", "saved_only", nullptr},
    {"result-no-speech", "no_speech", nullptr},
    {"result-microphone-unavailable", "failed", "microphone_unavailable"},
    {"result-microphone-disconnected", "failed", "microphone_disconnected"},
    {"result-recording-stopped", "failed", "capture_failed"},
    {"result-couldnt-finish", "failed", "finalize_failed"},
    {"result-couldnt-start", "failed", "start_failed"},
};

// Keeps a null pointer away from the std::string constructor, where it would be undefined
// behaviour.
std::optional<std::string> text(const char* value) {
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// One picture of a state, drawn on a fresh panel: `drive` takes it there.
template <class Drive>
void add(Gallery& gallery, const Shot& shot, DisplayPreferences preferences, Drive drive) {
  // The shot decides the appearance, overwriting whatever the caller set; `preferences` is a copy,
  // so one settings object serves both appearances.
  preferences.darkAppearance = shot.appearance == Appearance::dark;
  Stage stage(gallery, preferences);
  drive(stage);
  stage.shoot(gallery, shot);
}

void addStates(Gallery& gallery, Appearance appearance) {
  const DisplayPreferences plain;
  for (const auto& [name, level] : {std::pair{"recording-level-0", 0.0}, std::pair{"recording-level-50", 0.5},
                                    std::pair{"recording-level-100", 1.0}}) {
    add(gallery, {"dictation", name, appearance, ""}, plain,
        [level = level](Stage& s) { s.state("recording", level); });
  }
  // Same input as recording-level-0; only the wait of kNoInputMillis sets the two pictures apart.
  add(gallery, {"dictation", "no-input-yet", appearance, ""}, plain, [](Stage& s) {
    s.state("recording", 0.0);
    s.wait(DictationPanel::kNoInputMillis);
  });
  // Phase 0 waits 0 ms and shows the first look; phase 3 waits three sweep intervals.
  for (int phase : {0, 3}) {
    add(gallery, {"dictation", "polishing-phase-" + std::to_string(phase), appearance, ""}, plain, [phase](Stage& s) {
      s.state("finalizing");
      s.wait(DictationWaveformView::kSweepIntervalMillis * phase);
    });
  }
  for (const Result& result : kResults) {
    add(gallery, {"dictation", result.state, appearance, ""}, plain, [&result](Stage& s) {
      s.state("terminal", std::nullopt, text(result.outcome), text(result.reason));
      s.wait(DictationPanel::kResultFadeDelayMillis);
    });
  }
}

// The display settings the panel reads, each on the states it changes.
void addVariants(Gallery& gallery, Appearance appearance) {
  DisplayPreferences reduceMotion;
  reduceMotion.reduceMotion = true;
  DisplayPreferences reduceTransparency;
  reduceTransparency.reduceTransparency = true;
  DisplayPreferences increaseContrast;
  increaseContrast.increaseContrast = true;
  // Each setting is changed alone. The shots reuse the state names of the plain pictures, so the
  // variant is what tells them apart.
  for (const auto& [variant, preferences] :
       {std::pair{"reduce-motion", reduceMotion}, std::pair{"reduce-transparency", reduceTransparency},
        std::pair{"increase-contrast", increaseContrast}}) {
    add(gallery, {"dictation", "recording-level-50", appearance, variant}, preferences,
        [](Stage& s) { s.state("recording", 0.5); });
    add(gallery, {"dictation", "polishing-phase-3", appearance, variant}, preferences, [](Stage& s) {
      s.state("finalizing");
      s.wait(DictationWaveformView::kSweepIntervalMillis * 3);
    });
    add(gallery, {"dictation", "result-inserted", appearance, variant}, preferences, [](Stage& s) {
      s.state("terminal", std::nullopt, "inserted");
      s.wait(DictationPanel::kResultFadeDelayMillis);
    });
  }
}

}  // namespace

void addDictationGallery(Gallery& gallery) {
  for (Appearance appearance : kAppearances) {
    addStates(gallery, appearance);
    addVariants(gallery, appearance);
  }
}

}  // namespace zorvat::gallery
