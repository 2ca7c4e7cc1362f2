/*
 * Runs a HostedViewPanel against recording ports and checks that a state change redraws its panel
 * and that it is torn down in the right order. The fake panel, panel host and display preferences
 * write to one shared log, so the order of events across them can be compared as a single list.
 * The fixture owns the log, the ports and the observed state, and the hosted panel uses them by
 * reference, so it must be gone before the fixture is.
 */
#include "ui/hosted_view_panel.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/port_wrappers.h"
#include "platform/sim/manual_main_loop.h"
#include "probe/test_display_preferences.h"
#include "support/fixed_width_text_measurer.h"
#include "ui/view.h"

namespace zorvat {
namespace {

using testsupport::FixedWidthTextMeasurer;

// What the host did to the panel and to the view, in order.
using Log = std::vector<std::string>;

// A panel that keeps its content until it is closed, as the platform's does.
class RecordingPanel final : public Panel {
 public:
  explicit RecordingPanel(Log& log) : log_(log) {}
  // The panel is owned through a unique_ptr, so its destruction is what counts as closing.
  ~RecordingPanel() override { log_.push_back("panel closed"); }
  Rect frame() override { return {}; }
  void setFrame(Rect, std::optional<PanelAnimation>) override {}
  int level() override { return 0; }
  void orderFrontRegardless() override {}
  void orderOut() override {}
  bool isVisible() override { return false; }
  void makeKey() override {}
  void resignKey() override {}
  bool isKey() override { return false; }
  void setIgnoresMouse(bool) override {}
  bool ignoresMouse() override { return false; }
  // Keeps a bare pointer without owning it: the content must live as long as the panel may use it.
  void setContent(PanelContent* content) override {
    content_ = content;
    log_.push_back(content != nullptr ? "content set" : "content cleared");
  }
  // Counted and not logged, so that draw requests don't disturb the exact comparisons of the log.
  void setNeedsDisplay() override { ++needsDisplay; }

  PanelContent* content_ = nullptr;
  int needsDisplay = 0;

 private:
  Log& log_;
};

class RecordingPanelHost final : public PanelHostPort {
 public:
  explicit RecordingPanelHost(Log& log) : log_(log) {}
  std::unique_ptr<Panel> createPanel(const std::string& name, Rect, PanelStyle) override {
    log_.push_back("panel made: " + name);
    auto panel = std::make_unique<RecordingPanel>(log_);
    // Ownership goes to the caller; made only observes, and dangles once the hosted panel has
    // destroyed its panel.
    made = panel.get();
    return panel;
  }
  MonitorId addLocalKeyDownMonitor(KeyDownMonitor) override { return 0; }
  MonitorId addGlobalLeftMouseDownMonitor(MouseDownMonitor) override { return 0; }
  void removeMonitor(MonitorId) override {}
  PanelAccessibilityNode applicationAccessibility() override { return {}; }

  RecordingPanel* made = nullptr;

 private:
  Log& log_;
};

// The view gives its display observer back as it is destroyed: that is where it is gone.
class RecordingDisplay final : public DisplayPreferencesPortWrapper {
 public:
  RecordingDisplay(DisplayPreferencesPort& target, Log& log) : DisplayPreferencesPortWrapper(target), log_(log) {}
  void removeObserver(ObserverId observer) override {
    log_.push_back("view gone");
    // Passed on after logging, so the observer really is removed from the wrapped settings.
    DisplayPreferencesPortWrapper::removeObserver(observer);
  }

 private:
  Log& log_;
};

class NoScreens final : public ScreensPort {
 public:
  std::vector<Screen> screens() override { return {}; }
  std::optional<Screen> mainScreen() override { return std::nullopt; }
  Point pointerLocation() override { return {}; }
};

class Counter final : public Observable {
 public:
  // The value changes before the notice goes out, so whoever rebuilds on it reads the new number.
  void bump() {
    ++value;
    notifyChanged();
  }
  int value = 0;
};

class HostedViewPanelTest : public ::testing::Test {
 protected:
  // Each build is counted and reads the state afresh. The builder captures the fixture, so the
  // result must not outlive it.
  std::unique_ptr<HostedViewPanel> host(ViewPanelOptions options = {}) {
    return std::make_unique<HostedViewPanel>(
        services, "card", Rect{0, 0, 120, 40}, PanelStyle{},
        [this](Appearance) {
          ++builds;
          return Text("Count " + std::to_string(state.value));
        },
        state, std::move(options));
  }

  // Declared before the fakes that bind to it, and so destroyed after them.
  Log log;
  ManualMainLoop loop;
  RecordingPanelHost panelHost{log};
  testsupport::TestDisplayPreferences settings;
  RecordingDisplay display{settings, log};
  FixedWidthTextMeasurer measurer;
  FontLibrary fonts;
  NoScreens screens;
  TypingPanels typing;
  // Refers to the members above, so it has to come after them.
  PanelServices services{
      .loop = loop,
      .panelHost = panelHost,
      .screens = screens,
      .displayPreferences = display,
      .measurer = measurer,
      .fonts = fonts,
      .typing = typing,
  };
  Counter state;
  int builds = 0;
};

TEST_F(HostedViewPanelTest, ShowsTheViewAndDrawsItAgainWhenTheStateChanges) {
  bool ownerTold = false;
  ViewPanelOptions options;
  options.needsDisplay = [&ownerTold] { ownerTold = true; };
  auto hosted = host(std::move(options));
  EXPECT_EQ(log, (Log{"panel made: card", "content set"}));
  EXPECT_EQ(panelHost.made->content_, &hosted->view());
  EXPECT_EQ(&hosted->panel(), panelHost.made);

  // Creating the panel may already have asked for drawing, so only the growth from here on counts.
  const int before = panelHost.made->needsDisplay;
  state.bump();
  // Lets work that the change put on the loop finish before anything is checked.
  loop.runUntilIdle();
  // One build for the creation and one for the change.
  EXPECT_EQ(builds, 2);
  EXPECT_GT(panelHost.made->needsDisplay, before);
  EXPECT_FALSE(ownerTold) << "the host tells its own panel";
}

TEST_F(HostedViewPanelTest, ClosesThePanelBeforeTheViewGoes) {
  auto hosted = host();
  // Drops the entries from the creation, leaving only the teardown.
  log.clear();
  hosted.reset();
  // The panel still holds the view as its content when it closes: no "content cleared" comes
  // first. Were the view destroyed earlier, the panel would be left with a dangling pointer.
  EXPECT_EQ(log, (Log{"panel closed", "view gone"}));
}

}  // namespace
}  // namespace zorvat
