#pragma once
// A click-through panel beside the pointer. Main thread only.

namespace zorvat {

class CursorBurstPanel {
 public:
  CursorBurstPanel() = default;
  CursorBurstPanel(const CursorBurstPanel&) = delete;
  CursorBurstPanel& operator=(const CursorBurstPanel&) = delete;

  // Cancels pending work, hides the panel, drops its content and shows the cursor again if it hid it.
  void teardown();
};

}  // namespace zorvat
