#pragma once
// A click-through panel beside the cursor overlay. Nothing shows it or gives it content; the overlay
// hides and empties it whenever it changes face or closes, which makes it on first use. Main thread
// only.

#include "overlay/auxiliary_panel.h"
#include "platform/panel_host.h"

namespace zorvat {

class ScanOverlayPanel {
 public:
  static constexpr Size kSize{320, 240};
  static constexpr int kLevel = 4;

  explicit ScanOverlayPanel(PanelHostPort& host) : panel_(host, "scan_overlay", kSize, kLevel) {}

  // Hides the panel and drops its content.
  void orderOutAndEmpty() { panel_.orderOutAndEmpty(); }

 private:
  AuxiliaryPanel panel_;
};

}  // namespace zorvat
