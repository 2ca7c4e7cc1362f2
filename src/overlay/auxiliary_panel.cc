#include "overlay/auxiliary_panel.h"

namespace zorvat {

void AuxiliaryPanel::orderOutAndEmpty() {
  Panel& shown = panel();
  shown.orderOut();
  shown.setContent(nullptr);
}

Panel& AuxiliaryPanel::panel() {
  if (!panel_) {
    const PanelStyle style{.level = level_, .hasShadow = false, .canBecomeKey = false, .ignoresMouse = true};
    panel_ = host_.createPanel(name_, Rect{0, 0, size_.width, size_.height}, style);
  }
  return *panel_;
}

}  // namespace zorvat
