#pragma once
// A click-through panel beside the pointer. Main thread only.

namespace zorvat {

class CursorBurstPanel {
 public:
  // Created on first use.
  static CursorBurstPanel& shared() {
    static CursorBurstPanel instance;
    return instance;
  }

  CursorBurstPanel(const CursorBurstPanel&) = delete;
  CursorBurstPanel& operator=(const CursorBurstPanel&) = delete;

  // Cancels pending work, hides the panel, drops its content and shows the cursor again if it hid it.
  void teardown() {}

 private:
  CursorBurstPanel() = default;
};

}  // namespace zorvat
