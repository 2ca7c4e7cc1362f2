/*
 * Tests two probes that read a view tree through its accessibility nodes and act on it as a user
 * would. The first half hosts a small card in a bare panel: lookups by key return nodes, and
 * clicks, hovers and typing run through the panel into closures that change a shared state struct,
 * which the tests then read back. The second half puts a panel on a simulated desktop, where it
 * must be ordered front before the probe finds it by name.
 */
#include "probe/view_probe.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/key_codes.h"
#include "platform/sim/manual_main_loop.h"
#include "probe/test_display_preferences.h"
#include "support/fixed_width_text_measurer.h"
#include "ui/button.h"
#include "ui/layout.h"
#include "ui/text_editor.h"
#include "ui/view_panel.h"

namespace zorvat {
namespace {

using testsupport::By;
using testsupport::ViewProbe;

struct NoteState {
  std::string note = "a";
  int saves = 0;
  bool hovered = false;
};

// The closures keep a reference to s, so s must outlive the view and whatever panel hosts it. The
// xmark symbol appears twice, once hidden from accessibility and once as a button's only content,
// so a symbol lookup has one node to find.
View noteCard(NoteState& s) {
  return VStack(
      Alignment::leading(), 4,
      {
          HStack(Alignment::center(), 4,
                 {
                     Image(Symbol::xmark).accessibilityHidden(),
                     Text("Notes"),
                     Spinner(Color::black()),
                 }),
          TextEditor(s.note, [&s](std::string text) { s.note = std::move(text); })
              .accessibilityIdentifier("note")
              .frame(120, 40),
          Button("Save", [&s] { ++s.saves; }).help("Save the note").onHover([&s](bool in) { s.hovered = in; }),
          Button(Image(Symbol::xmark), [] {}),
      });
}

class ViewProbeTest : public ::testing::Test {
 protected:
  ViewProbeTest()
      : panel_([this](Appearance) { return noteCard(state_); }, loop_, measurer_, fonts_, display_), probe_(panel_) {
    panel_.setSize(panel_.fittingSize());
  }

  // Declaration order matters: the panel is built from the members above it and the probe from the
  // panel, and destruction runs the other way, so the panel goes before the state its closures
  // refer to.
  ManualMainLoop loop_;
  testsupport::FixedWidthTextMeasurer measurer_;
  FontLibrary fonts_;
  testsupport::TestDisplayPreferences display_{Appearance::dark};
  NoteState state_;
  ViewPanel panel_;
  ViewProbe probe_;
};

TEST_F(ViewProbeTest, FindsByEveryKey) {
  EXPECT_EQ(probe_.find(By::identifier, "note")->role, "AXTextArea");
  EXPECT_EQ(probe_.find(By::label, "Save")->help, "Save the note");
  EXPECT_EQ(probe_.find(By::text, "Notes")->role, "AXStaticText");
  // A text lookup also matches a button's label, not only static text.
  EXPECT_EQ(probe_.find(By::text, "Save")->role, "AXButton");
  EXPECT_EQ(probe_.find(By::symbol, "xmark")->role, "AXButton");  // the hidden image is not found
  EXPECT_EQ(probe_.findAll(By::role, "AXButton").size(), 2u);
  EXPECT_EQ(probe_.find(By::role, "AXProgressIndicator")->frame.width, 16);
  EXPECT_FALSE(probe_.find(By::label, "Missing"));
  EXPECT_FALSE(probe_.click(By::label, "Missing"));
}

TEST_F(ViewProbeTest, ClicksHoversAndTypes) {
  EXPECT_EQ(probe_.click(By::text, "Save"), PanelMouseDownResponse::kHandled);
  EXPECT_EQ(state_.saves, 1);
  EXPECT_TRUE(probe_.hover(By::label, "Save"));
  EXPECT_TRUE(state_.hovered);
  probe_.leave();
  EXPECT_FALSE(state_.hovered);
  EXPECT_FALSE(probe_.type("x"));  // nothing focused
  EXPECT_EQ(probe_.click(By::identifier, "note"), PanelMouseDownResponse::kMakeKey);
  // The bytes after b are two code points, a thumbs up and a skin tone modifier, that form one
  // cluster. A single delete must remove all eight bytes, leaving "ab".
  EXPECT_TRUE(probe_.type("b\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"));
  EXPECT_TRUE(probe_.press(KeyCode::kDelete));
  EXPECT_EQ(state_.note, "ab");
  EXPECT_EQ(probe_.find(By::identifier, "note")->value, "ab");
}

TEST_F(ViewProbeTest, DumpsTheTreeAsText) {
  // The click gives the editor focus, which the dump then reports.
  probe_.click(By::identifier, "note");
  // The measurer gives 6.5 per character and 15.6 per line, so "Notes" is 32.5 wide. It starts at
  // 19.6, the hidden symbol's 15.6 plus the gap of 4, and sits 0.2 down, centred in the row's 16.
  EXPECT_EQ(probe_.dump(),
            "AXStaticText value=\"Notes\" (19.6 0.2 32.5 15.6)\n"  // after the hidden symbol
            "AXProgressIndicator (56.1 0 16 16)\n"
            "AXTextArea #note value=\"a\" focused (0 20 120 40)\n"  // it fills its frame
            "AXButton \"Save\" help=\"Save the note\" (0 64 26 15.6)\n"
            "AXButton \"xmark\" (0 83.6 15.6 15.6)\n");
}

TEST_F(ViewProbeTest, DrawsThePanelAndAnyTreeToPng) {
  const std::vector<std::uint8_t> png = probe_.png();
  // A PNG signature is eight bytes with P second, so a larger size means data follows it.
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
  const View tree = Text("x");
  const PlacedView placed = layoutView(tree, {}, measurer_);
  EXPECT_GT(ViewProbe::png(placed, fonts_).size(), 8u);
}

}  // namespace
}  // namespace zorvat

// ---- A view panel where it stands on the simulated desktop ------------------------------------

#include "platform/sim/sim_desktop.h"
#include "support/desktop_probe.h"

namespace zorvat {
namespace {

TEST(DesktopProbeTest, FindsAPanelByNameClicksThroughTheDesktopAndDumpsTheApplication) {
  SimDesktop desktop;
  testsupport::FixedWidthTextMeasurer measurer;
  FontLibrary fonts;
  int sends = 0;
  ViewPanel content(
      [&](Appearance) {
        return VStack(Alignment::leading(), 0,
                      {Text("Draft").frame(120, 20), Button("Send", [&] { ++sends; }).frame(120, 20)});
      },
      desktop.loop, measurer, fonts, desktop.services.displayPreferences);
  content.rebuild();
  std::unique_ptr<Panel> panel = desktop.services.panels.createPanel("review", {100, 100, 120, 40}, {});
  panel->setContent(&content);
  testsupport::DesktopProbe probe(desktop.services.panels);
  EXPECT_FALSE(probe.panel("review").has_value());  // not on screen yet
  panel->orderFrontRegardless();
  desktop.loop.runUntilIdle();

  ASSERT_TRUE(probe.panel("review").has_value());
  EXPECT_TRUE(probe.panel("review")->find(testsupport::By::text, "Draft").has_value());
  // An empty result means the click went through; a failure returns its message, as for "ghost"
  // below.
  EXPECT_EQ(probe.click("review", SimPanelTarget{SimPanelTarget::By::kLabel, "Send", 0}), std::nullopt);
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(probe.click("ghost"), "no panel \"ghost\"");
  // The window's frame is in desktop coordinates, its children's in the panel's own. "Draft" is
  // 32.5 wide, centred in 120 by 20: (120 - 32.5) / 2 = 43.75 and (20 - 15.6) / 2 = 2.2.
  EXPECT_EQ(probe.dump(),
            "AXApplication (0 0 0 0)\n"
            "  AXWindow #review (100 100 120 40)\n"
            "    AXStaticText value=\"Draft\" (43.75 2.2 32.5 15.6)\n"
            "    AXButton \"Send\" (47 22.2 26 15.6)\n");
}

}  // namespace
}  // namespace zorvat
