#pragma once
// What the cursor overlay's view tests share: a sample review, and a panel over a face laid out on
// the fixed-width measurer (every character half the font size wide, a line 1.2 times it), with a
// probe to click, hover and read it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "overlay/overlay_state.h"
#include "platform/sim/manual_main_loop.h"
#include "probe/draft_review_samples.h"
#include "probe/test_display_preferences.h"
#include "probe/view_probe.h"
#include "support/fixed_width_text_measurer.h"
#include "ui/font_library.h"
#include "ui/view_panel.h"

namespace zorvat::testsupport {

// Three approaches with short texts: ids "a", "b", "c", labels "direct", "warm", "careful".
inline DraftReview sampleReview(std::string cycleId = "cycle-1", std::int64_t version = 1) {
  return {std::move(cycleId),
          version,
          "Maya asks about Thursday.",
          {reviewCandidate("a", "direct", "Yes, Thursday works."), reviewCandidate("b", "warm", "Thanks, Maya!"),
           reviewCandidate("c", "careful", "Let me check first.")}};
}

// A view panel over `body` at `size`, in the given appearance.
class FacePanel {
 public:
  FacePanel(std::function<View()> body, Size size, Appearance appearance = Appearance::dark) : display_(appearance) {
    panel_ = std::make_unique<ViewPanel>([body = std::move(body)](Appearance) { return body(); }, loop_, measurer_,
                                         fonts_, display_);
    panel_->setSize(size);
  }

  ViewPanel& panel() { return *panel_; }
  ViewProbe probe() { return ViewProbe(*panel_); }
  ManualMainLoop& loop() { return loop_; }
  // Runs the rebuilds the state changes asked for.
  void settle() { loop_.runUntilIdle(); }

 private:
  ManualMainLoop loop_;
  FixedWidthTextMeasurer measurer_;
  FontLibrary fonts_;
  TestDisplayPreferences display_;
  std::unique_ptr<ViewPanel> panel_;
};

}  // namespace zorvat::testsupport

namespace zorvat::testsupport {

// Calls `f` on every view of the tree, parents before children.
template <class F>
void eachView(const View& view, const F& f) {
  f(view);
  for (const View& child : view.children) eachView(child, f);
}

// Whether a shape somewhere in the tree is filled with `color`.
inline bool fills(const View& root, const Color& color) {
  bool found = false;
  eachView(root, [&](const View& view) {
    const auto* shape = view.as<ShapeNode>();
    found = found || (shape != nullptr && shape->fill && *shape->fill == Paint{color});
  });
  return found;
}

}  // namespace zorvat::testsupport
