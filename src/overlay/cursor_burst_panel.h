#pragma once
// A click-through panel beside the pointer. Main thread only.

#include "base/current_instance.h"

namespace zorvat {

class CursorBurstPanel : public CurrentInstance<CursorBurstPanel> {
 public:
  CursorBurstPanel() = default;

  // The one of the current overlay process.
  static CursorBurstPanel& shared() { return current(); }

  // Cancels pending work, hides the panel, drops its content and shows the cursor again if it hid it.
  void teardown();
};

}  // namespace zorvat
