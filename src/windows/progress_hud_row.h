#pragma once
// One stage in the progress heads-up panel's expanded card: a dot for its state, its title, a
// status mark (a check, a spinner or the percentage), a dismiss control that shows only while the
// pointer is over the row (never on a stage that waits for review), and for a running stage with
// a progress number a bar under the line. The whole row is one button that opens the task; it
// keeps its hover flag itself, across rebuilds. Also the parts the collapsed chip shares.

#include <functional>
#include <string>

#include "ui/color.h"
#include "ui/view.h"
#include "wire/overlay_command_items.h"

namespace zorvat {

// `barWidth`: the width the row's progress bar is laid out at (the row's inner width).
View ProgressRow(const FlowProgressItem& item, Appearance appearance, double barWidth, std::function<void()> onDismiss,
                 std::function<void()> onOpen);

// The colours of a row, by its stage and the appearance.
struct ProgressRowColors {
  Color primaryText;
  Color secondaryText;
  Color progressTrack;
  Color background;
  Color stroke;

  static ProgressRowColors of(const FlowProgressItem& item, Appearance appearance);
};

// The dot before a stage's title, the same in both appearances.
Color progressDotColor(const std::string& state);

// A progress bar to lay out `width` points wide: a track capsule that takes the size it is offered
// and, from its leading end, a fill capsule of the clamped progress's share of `width`. (The
// toolkit's frames do not read their width, so the caller says what it will be.)
View progressCapsules(double width, double progress, Color track);

}  // namespace zorvat
