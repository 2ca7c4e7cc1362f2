/*
 * Turns a mode, a level and a sweep phase into the heights of a row of bars and fills them in the
 * accent colour. The setters change the mode and level and start or stop the sweep timer, whose
 * ticks advance the phase; each change asks the owner to redraw. Heights are computed at drawing
 * time, so nothing is cached between frames.
 */
#include "overlay/dictation_waveform_view.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ui/cairo_shapes.h"
#include "ui/system_colors.h"

namespace zorvat {

namespace {

constexpr double kBarWidth = 3;
// From one bar's left edge to the next, which leaves gaps of 4 points.
constexpr double kBarPitch = 7;
constexpr double kBarCornerRadius = 1.5;
constexpr double kBarAlpha = 0.92;

}  // namespace

DictationWaveformView::DictationWaveformView(MainLoop& loop, DisplayPreferencesPort& display,
                                             std::function<void()> redraw)
    : display_(display), redraw_(std::move(redraw)), sweep_(loop) {}

void DictationWaveformView::setListening(double level) {
  stopSweep();
  mode_ = Mode::listening;
  // A level that is not finite counts as silence, because clamping would let a NaN through to the
  // bar heights.
  level_ = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
  // Thirds, halves away from zero: a level of 0.5 shows as two thirds, 0.1 as nothing.
  if (reduceMotion()) level_ = std::round(level_ * 3) / 3;
  redraw_();
}

void DictationWaveformView::setFinalizing() {
  mode_ = Mode::finalizing;
  level_ = 0;
  // A sweep already running is left alone, so repeated calls do not restart its timer.
  if (reduceMotion()) {
    stopSweep();
  } else if (!sweep_.running()) {
    sweep_.start(kSweepIntervalMillis, [this] { advancePhase(); });
  }
  redraw_();
}

void DictationWaveformView::stopAt(Mode mode, double level) {
  stopSweep();
  mode_ = mode;
  // Stored as given, without the clamping and rounding that setListening() applies.
  level_ = level;
  redraw_();
}

void DictationWaveformView::stopSweep() { sweep_.stop(); }

void DictationWaveformView::advancePhase() {
  phase_ = (phase_ + 1) % kSweepPhases;
  redraw_();
}

double DictationWaveformView::barHeight(int index) const {
  if (index < 0 || index >= kBarCount) return 0;
  switch (mode_) {
    case Mode::listening:
      // Silence leaves each bar 4 points high; a full level adds 18 points times the bar's weight.
      return kWeights[static_cast<std::size_t>(index)] * (level_ * 18) + 4;
    case Mode::finalizing: {
      if (reduceMotion()) return kWeights[static_cast<std::size_t>(index)] * 7 + 7;
      // The bar under the sweep is 18 pt, its neighbours one and two places away 13.67 and 9.33.
      const int distance = std::abs(phase_ % 7 - index);
      // Bars three or more places away stay at 5 points. In phase 9 the sweep is over bar 9 % 7 =
      // 2, so bar 4 gets 1/3 * 13 + 5 = 9.33.
      const double closeness = std::max(0.0, 1.0 - distance / 3.0);
      return closeness * 13 + 5;
    }
    case Mode::stopped:
      return 0;
  }
  return 0;
}

void DictationWaveformView::draw(cairo_t* cairo, const Rect& bounds, Appearance appearance) const {
  if (mode_ == Mode::stopped) return;
  const Color color = systemColors(appearance).controlAccent.opacity(kBarAlpha);
  cairo_set_source_rgba(cairo, color.red, color.green, color.blue, color.alpha);
  for (int i = 0; i < kBarCount; ++i) {
    const double height = barHeight(i);
    // Bars are centred vertically, so they grow up and down equally.
    const Rect bar{bounds.x + i * kBarPitch, bounds.y + (bounds.height - height) * 0.5, kBarWidth, height};
    traceShape(cairo, Shape::roundedRectangle(kBarCornerRadius), bar);
  }
  // One fill paints all the bars traced above.
  cairo_fill(cairo);
}

}  // namespace zorvat
