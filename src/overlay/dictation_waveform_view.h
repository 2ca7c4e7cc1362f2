#pragma once
// The bars of the dictation panel: seven rounded bars whose heights follow the input level while
// listening, sweep from left to right while finalizing, and are not drawn when stopped. A sweep
// step changes the bars' heights and asks for a redraw, nothing more: nothing is laid out, and
// nothing is drawn until the platform wants pixels. Reduce Motion is read at every use, so a change
// of the setting shows at the next level, sweep or drawing. Main loop only.

#include <array>
#include <cstdint>
#include <functional>

#include "platform/display_preferences.h"
#include "platform/geometry.h"
#include "platform/main_loop.h"
#include "platform/repeating_timer.h"
#include "ui/color.h"

typedef struct _cairo cairo_t;

namespace zorvat {

class DictationWaveformView {
 public:
  enum class Mode { listening, finalizing, stopped };

  static constexpr int kBarCount = 7;
  static constexpr std::array<double, kBarCount> kWeights = {0.42, 0.68, 0.9, 1.0, 0.82, 0.6, 0.38};
  static constexpr Size kIntrinsicSize{47, 22};
  static constexpr std::int64_t kSweepIntervalMillis = 83;
  static constexpr int kSweepPhases = 14;

  // `redraw`: the drawing changed; the owner tells the panel that shows it.
  DictationWaveformView(MainLoop& loop, DisplayPreferencesPort& display, std::function<void()> redraw);
  DictationWaveformView(const DictationWaveformView&) = delete;
  DictationWaveformView& operator=(const DictationWaveformView&) = delete;

  // Bars at the input level (limited to 0 to 1; in thirds with Reduce Motion); the sweep stops.
  void setListening(double level);
  // The sweep: a step every 83 ms, or still bars with Reduce Motion.
  void setFinalizing();
  // Stops and drops the sweep timer and shows `mode` at `level` as given.
  void stopAt(Mode mode, double level);

  Mode mode() const { return mode_; }
  double level() const { return level_; }
  int phase() const { return phase_; }
  bool sweeping() const { return sweep_.running(); }

  // The height of bar `index` (0 to 6) as it is drawn now, in points.
  double barHeight(int index) const;
  // Draws the bars into `bounds` (points, y down): nothing when stopped.
  void draw(cairo_t* cairo, const Rect& bounds, Appearance appearance) const;

 private:
  void stopSweep();
  // One step of the sweep.
  void advancePhase();
  bool reduceMotion() const { return display_.current().reduceMotion; }

  DisplayPreferencesPort& display_;
  std::function<void()> redraw_;
  Mode mode_ = Mode::stopped;
  double level_ = 0;
  int phase_ = 0;
  RepeatingTimer sweep_;  // the finalizing sweep
};

}  // namespace zorvat
