#pragma once
// A click-through square beside the pointer. Nothing shows it or gives it content; the panel is made
// on the first teardown (at the first shutdown) and hidden at once. Main thread only.

#include "overlay/auxiliary_panel.h"
#include "platform/panel_host.h"

namespace zorvat {

class CursorBurstPanel {
 public:
  static constexpr double side = 220;
  static constexpr int kLevel = 5;

  explicit CursorBurstPanel(PanelHostPort& host) : panel_(host, "cursor_burst", {side, side}, kLevel) {}

  // Hides the panel and drops its content. Nothing ever hides the mouse cursor or schedules a later
  // teardown, so there is no cursor to show again and no pending work to cancel.
  void teardown() { panel_.orderOutAndEmpty(); }

 private:
  AuxiliaryPanel panel_;
};

}  // namespace zorvat
