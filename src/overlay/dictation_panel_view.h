#pragma once
// What the dictation panel shows: the heads-up material as a capsule (radius 23) with a thin white
// border, and centred in it a row of the waveform and the status label, 10 points apart; a hidden
// one takes no room. The row is a function of the panel's state (dictation_panel_state.h): a change
// of the state marks the row for layout and the panel for display, and the row is built and laid
// out again once, when it is next drawn or read. The waveform's bars are drawn over the laid-out row at drawing time, so a
// sweep step costs no layout. The platform's Increase Contrast and Reduce Transparency settings are
// taken once, when the view is made; the appearance is read at every build (the bars take the
// row's), and a change of the display settings builds and draws the view again, as the platform
// redraws its system colours.
// It takes no clicks. Main loop only.

#include <optional>
#include <string>

#include "overlay/dictation_panel_state.h"
#include "overlay/dictation_result.h"
#include "overlay/dictation_waveform_view.h"
#include "platform/display_preferences.h"
#include "platform/main_loop.h"
#include "platform/panel_content.h"
#include "platform/panel_host.h"
#include "ui/font_library.h"
#include "ui/text_measurer.h"
#include "ui/view_panel.h"

namespace zorvat {

class DictationPanelView final : public PanelContent {
 public:
  // The settings the material was made with.
  struct Material {
    bool increaseContrast = false;
    bool reduceTransparency = false;
  };
  struct Services {
    MainLoop& loop;
    DisplayPreferencesPort& display;
    TextMeasurer& measurer;
    FontLibrary& fonts;
  };

  static constexpr double kCornerRadius = 23;
  static constexpr double kSpacing = 10;
  static constexpr double kLabelFontSize = 11;

  // `needsDisplay`: the drawing changed; the owner tells its panel.
  DictationPanelView(const DictationPanelState& state, const DictationWaveformView& waveform, Material material,
                     Services services, std::function<void()> needsDisplay);
  ~DictationPanelView() override;
  DictationPanelView(const DictationPanelView&) = delete;
  DictationPanelView& operator=(const DictationPanelView&) = delete;

  Material material() const { return material_; }
  // Times the row was built and laid out, and drawn.
  int buildCount() const { return view_.buildCount(); }
  int renderCount() const { return renderCount_; }

  Size fittingSize() override;
  void setSize(Size size) override;
  PixelImage render(double scale) override;
  PanelMouseDownResponse mouseDown(Point location) override;
  void mouseUp(Point location) override;
  void pointerMoved(std::optional<Point> location) override;
  bool keyDown(const KeyEvent& event) override;
  std::vector<PanelAccessibilityNode> accessibilityNodes() override;

 private:
  View body(Appearance appearance) const;
  // The state or the display settings changed: the row is laid out again before it is next drawn
  // or read.
  void changed();
  void layoutIfNeeded();

  const DictationPanelState& state_;
  const DictationWaveformView& waveform_;
  Material material_;
  DisplayPreferencesPort& display_;
  std::function<void()> needsDisplay_;
  bool needsLayout_ = false;
  DisplayPreferencesPort::ObserverId displayObserver_ = 0;
  Subscription stateSubscription_;
  int renderCount_ = 0;
  ViewPanel view_;  // last: its first build reads the state
};

}  // namespace zorvat
