#include "ui/view_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/key_codes.h"
#include "platform/sim/manual_main_loop.h"
#include "probe/test_display_preferences.h"
#include "support/fixed_width_text_measurer.h"
#include "support/view_tree_search.h"
#include "ui/accessibility_projection.h"
#include "ui/button.h"
#include "ui/scroll_view.h"
#include "ui/system_colors.h"
#include "ui/text_editor.h"

namespace zorvat {
namespace {

using testsupport::FixedWidthTextMeasurer;

// A small review card: a title, an editor bound to `draft`, a button bar and a drag strip.
struct CardState {
  std::string draft = "Hi";
  bool busy = false;
  int sends = 0;
  int closes = 0;
};

View card(CardState& state) {
  return VStack(
      Alignment::leading(), 0,
      {
          Text("Title").frame(200, 20).windowDragArea(),  // y 0..20
          TextEditor(state.draft, [&state](std::string text) { state.draft = std::move(text); })
              .accessibilityIdentifier("editor")
              .frame(200, 60),  // y 20..80
          HStack(
              Alignment::center(), 0,
              {
                  Button("Send", [&state] { ++state.sends; }, {ButtonStyle::prominent, std::nullopt, "⌘S"})
                      .disabled(state.busy)
                      .help("Send the reply")
                      .frame(100, 30),
                  Button(Image(Symbol::xmark), [&state] { ++state.closes; }).accessibilityLabel("Close").frame(100, 30),
              }),                    // y 80..110
          Spacer(0).frame(200, 40),  // y 110..150: nothing takes clicks here
      });
}

class ViewPanelTest : public ::testing::Test {
 protected:
  ViewPanelTest() {
    ViewPanelOptions options;
    options.pasteboard.readPlainText = [this] { return pasteboard_; };
    options.needsDisplay = [this] { ++needsDisplay_; };
    panel_ = std::make_unique<ViewPanel>(
        [this](Appearance appearance) {
          builtFor_.push_back(appearance);
          return card(state_);
        },
        loop_, measurer_, fonts_, display_, options);
    panel_->setSize({200, 150});
  }

  KeyEvent typed(std::string characters) { return {0, 0, characters, characters}; }
  KeyEvent key(std::int64_t code, std::uint64_t flags = 0) { return {code, flags, "", ""}; }
  std::size_t caret() const { return panel_->states().find(*panel_->editors().focused())->caret; }

  ManualMainLoop loop_;
  FixedWidthTextMeasurer measurer_;
  FontLibrary fonts_;
  testsupport::TestDisplayPreferences display_{Appearance::dark};
  CardState state_;
  std::optional<std::string> pasteboard_;
  int needsDisplay_ = 0;
  std::vector<Appearance> builtFor_;  // what each build was handed
  std::unique_ptr<ViewPanel> panel_;
};

TEST_F(ViewPanelTest, MouseDownAnswersWhatLiesUnderThePointer) {
  struct Case {
    Point at;
    PanelMouseDownResponse response;
    int sends;
    int closes;
  };
  const std::vector<Case> cases = {
      {{50, 130}, PanelMouseDownResponse::kNone, 0, 0},       // the background: the host decides
      {{50, 10}, PanelMouseDownResponse::kDragWindow, 0, 0},  // the drag strip
      {{50, 95}, PanelMouseDownResponse::kHandled, 1, 0},     // Send
      {{150, 95}, PanelMouseDownResponse::kHandled, 1, 1},    // Close
      {{50, 50}, PanelMouseDownResponse::kMakeKey, 1, 1},     // the editor
  };
  for (const Case& c : cases) {
    EXPECT_EQ(panel_->mouseDown(c.at), c.response) << c.at.x << ", " << c.at.y;
    EXPECT_EQ(state_.sends, c.sends);
    EXPECT_EQ(state_.closes, c.closes);
  }
  EXPECT_EQ(panel_->editors().focused(), std::optional<std::string>("/1/0"));  // the editor inside its frame
}

TEST_F(ViewPanelTest, ADisabledButtonSwallowsTheClick) {
  state_.busy = true;
  panel_->rebuild();
  EXPECT_EQ(panel_->mouseDown({50, 95}), PanelMouseDownResponse::kHandled);
  EXPECT_EQ(state_.sends, 0);
  const OpacityNode* dimmed = panel_->tree().children[2].children[0].children[0].as<OpacityNode>();
  ASSERT_NE(dimmed, nullptr);
  EXPECT_EQ(dimmed->opacity, kDisabledOpacity);
  const std::vector<PanelAccessibilityNode> flat = breadthFirst(panel_->accessibilityNodes());
  ASSERT_GE(flat.size(), 3u);
  EXPECT_EQ(flat[2].role, "AXButton");
  EXPECT_FALSE(flat[2].enabled);
}

TEST_F(ViewPanelTest, AButtonLooksPressedFromMouseDownToMouseUpAcrossARebuild) {
  auto closeOpacity = [this] {
    const OpacityNode* node = panel_->tree().children[2].children[1].children[0].as<OpacityNode>();
    return node != nullptr ? node->opacity : -1;
  };
  EXPECT_EQ(closeOpacity(), 1);
  EXPECT_EQ(panel_->mouseDown({150, 95}), PanelMouseDownResponse::kHandled);
  EXPECT_EQ(state_.closes, 1);  // the action runs on the press
  EXPECT_EQ(closeOpacity(), kPressedOpacity);
  panel_->rebuild();  // the state kept by identity restyles the new tree
  EXPECT_EQ(closeOpacity(), kPressedOpacity);
  panel_->mouseUp({150, 95});
  EXPECT_EQ(closeOpacity(), 1);

  state_.busy = true;  // a disabled button swallows the press and stays dimmed, not pressed
  panel_->rebuild();
  panel_->mouseDown({50, 95});
  const OpacityNode* send = panel_->tree().children[2].children[0].children[0].as<OpacityNode>();
  ASSERT_NE(send, nullptr);
  EXPECT_EQ(send->opacity, kDisabledOpacity);
  panel_->mouseUp({50, 95});
}

// The options of a panel that takes the keyboard on any click (the dock), and of one that also
// takes it when a press on its drag area comes up without a drag (the flow window): the answer to
// each press, whether the button's action ran, and whether the release made the panel key.
TEST_F(ViewPanelTest, ClickOptionsMakeThePanelKeyOnThePressOrOnTheDragAreasRelease) {
  using enum PanelMouseDownResponse;
  struct Target {
    const char* name;
    Point at;
    int sends;  // the button's action runs whatever the options
  };
  const std::array<Target, 4> targets = {{
      {"button", {50, 95}, 1},
      {"nothing", {50, 130}, 0},
      {"editor", {50, 50}, 0},
      {"drag area", {50, 10}, 0},
  }};
  // Per options, for each target in that order: the press's answer, and whether its release made
  // the panel key.
  struct Case {
    bool clickMakesKey;
    bool keyOnDragAreaRelease;
    std::array<PanelMouseDownResponse, 4> responses;
    std::array<int, 4> keysOnRelease;
  };
  const std::vector<Case> cases = {
      {false, false, {kHandled, kNone, kMakeKey, kDragWindow}, {0, 0, 0, 0}},
      {true, false, {kMakeKey, kMakeKey, kMakeKey, kDragWindow}, {0, 0, 0, 0}},
      {true, true, {kMakeKey, kMakeKey, kMakeKey, kDragWindow}, {0, 0, 0, 1}},
      {false, true, {kHandled, kNone, kMakeKey, kDragWindow}, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      CardState state;
      int keys = 0;
      ViewPanelOptions options;
      options.clickMakesKey = c.clickMakesKey;
      if (c.keyOnDragAreaRelease) options.makeKeyOnDragAreaRelease = [&keys] { ++keys; };
      ViewPanel panel([&state](Appearance) { return card(state); }, loop_, measurer_, fonts_, display_, options);
      panel.setSize({200, 150});
      const std::string what = std::string(targets[i].name) + (c.clickMakesKey ? ", click makes key" : "") +
                               (c.keyOnDragAreaRelease ? ", key on the drag area's release" : "");
      EXPECT_EQ(panel.mouseDown(targets[i].at), c.responses[i]) << what;
      EXPECT_EQ(state.sends, targets[i].sends) << what;
      EXPECT_EQ(keys, 0) << what << ": nothing before the release";
      panel.mouseUp(targets[i].at);
      EXPECT_EQ(keys, c.keysOnRelease[i]) << what;
      panel.mouseUp(targets[i].at);
      EXPECT_EQ(keys, c.keysOnRelease[i]) << what << ": a release without a press changes nothing";
    }
  }
}

// A drag sends no release: the press that follows, not the drag, decides what its release does.
TEST_F(ViewPanelTest, AfterADragOnlyAPressOnTheDragAreaMakesThePanelKeyOnItsRelease) {
  int keys = 0;
  ViewPanelOptions options;
  options.clickMakesKey = true;
  options.makeKeyOnDragAreaRelease = [&keys] { ++keys; };
  ViewPanel panel([this](Appearance) { return card(state_); }, loop_, measurer_, fonts_, display_, options);
  panel.setSize({200, 150});
  ASSERT_EQ(panel.mouseDown({50, 10}), PanelMouseDownResponse::kDragWindow);  // dragged: no release
  EXPECT_EQ(panel.mouseDown({150, 95}), PanelMouseDownResponse::kMakeKey);
  panel.mouseUp({150, 95});
  EXPECT_EQ(keys, 0);
  EXPECT_EQ(state_.closes, 1);
  ASSERT_EQ(panel.mouseDown({50, 10}), PanelMouseDownResponse::kDragWindow);
  panel.mouseUp({50, 10});
  EXPECT_EQ(keys, 1);
}

TEST_F(ViewPanelTest, KeysGoToTheFocusedEditorOnly) {
  EXPECT_FALSE(panel_->keyDown(typed("x")));  // no editor has the focus
  ASSERT_EQ(panel_->mouseDown({50, 50}), PanelMouseDownResponse::kMakeKey);
  EXPECT_EQ(caret(), 2u);  // a click puts the caret at the end
  EXPECT_TRUE(panel_->keyDown(typed("!")));
  EXPECT_TRUE(panel_->keyDown(typed("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD")));
  EXPECT_TRUE(panel_->keyDown(key(KeyCode::kReturn)));
  EXPECT_TRUE(panel_->keyDown(key(KeyCode::kDelete)));
  EXPECT_TRUE(panel_->keyDown(key(KeyCode::kDelete)));  // the emoji and its modifier, whole
  EXPECT_EQ(state_.draft, "Hi!");
  pasteboard_ = "a\r\nb";
  EXPECT_TRUE(panel_->keyDown(key(KeyCode::kV, EventFlag::kCommand)));
  EXPECT_EQ(state_.draft, "Hi!a\nb");
  EXPECT_FALSE(panel_->keyDown(key(KeyCode::kC, EventFlag::kCommand)));  // not the editor's
  EXPECT_FALSE(panel_->keyDown({KeyCode::kEscape, 0, "\x1b", "\x1b"}));
  panel_->setSize({300, 200});  // a resize keeps the caret where it was in the text
  EXPECT_EQ(caret(), 6u);
  EXPECT_TRUE(panel_->keyDown(typed("c")));
  EXPECT_EQ(state_.draft, "Hi!a\nbc");
  EXPECT_EQ(panel_->mouseDown({50, 130}), PanelMouseDownResponse::kNone);     // the background
  EXPECT_EQ(panel_->mouseDown({150, 95}), PanelMouseDownResponse::kHandled);  // a button
  EXPECT_TRUE(panel_->keyDown(typed("d")));                                   // neither takes the focus
  panel_->editors().resignFocus();
  EXPECT_FALSE(panel_->keyDown(typed("e")));
  EXPECT_EQ(state_.draft, "Hi!a\nbcd");
}

TEST_F(ViewPanelTest, AClickPlacesTheCaretWhichIsDrawnWhereItStands) {
  // The editor fills its 200 x 60 frame at y 20 and its text starts at its corner; characters are
  // 6.5 points wide, lines 15.6 tall.
  const auto caretMark = [this]() -> const PaddingNode* {
    const View& marks = panel_->tree().children[1].children[0].children[0].children[1];
    if (marks.children.size() != 2) return nullptr;
    const View* caret = &marks.children[0];  // under its clip and frame, in a stack
    while (caret->as<PaddingNode>() == nullptr && !caret->children.empty()) caret = &caret->children[0];
    return caret->as<PaddingNode>();
  };
  EXPECT_EQ(caretMark(), nullptr);
  ASSERT_EQ(panel_->mouseDown({7.5, 25}), PanelMouseDownResponse::kMakeKey);  // nearer after the H
  EXPECT_EQ(caret(), 1u);
  EXPECT_TRUE(panel_->keyDown(typed("X")));
  EXPECT_EQ(state_.draft, "HXi");
  ASSERT_NE(caretMark(), nullptr);
  EXPECT_EQ(caretMark()->insets, (EdgeInsets{0, 2 * 6.5, 0, 0}));
  EXPECT_TRUE(panel_->keyDown(key(KeyCode::kReturn)));
  EXPECT_EQ(caretMark()->insets, (EdgeInsets{15.6, 0, 0, 0}));  // the start of the new line
  EXPECT_TRUE(panel_->keyDown(key(123)));                       // left arrow: back over the newline
  EXPECT_EQ(caretMark()->insets, (EdgeInsets{0, 2 * 6.5, 0, 0}));
  ASSERT_EQ(panel_->mouseDown({1, 25}), PanelMouseDownResponse::kMakeKey);  // before the first character
  EXPECT_EQ(caret(), 0u);
  panel_->editors().resignFocus();
  EXPECT_EQ(caretMark(), nullptr);
}

TEST_F(ViewPanelTest, ATextTallerThanTheEditorScrollsToShowTheCaretAfterEachEdit) {
  // Six lines of 15.6 points in the 60-point editor: 33.6 points overhang.
  state_.draft = "1\n2\n3\n4\n5\n6";
  panel_->rebuild();
  const auto shownFrom = [this] {  // how far the text is scrolled up
    const PlacedView* text = testsupport::firstPlaced<TextNode>(panel_->placed().children[1]);
    return 20 - text->frame.y;
  };
  const auto caretRect = [this] { return *panel_->states().find(*panel_->editors().focused())->caretRect; };
  EXPECT_EQ(shownFrom(), 0);
  ASSERT_TRUE(panel_->editors().focusFirstEditor());  // the caret at the end
  EXPECT_NEAR(shownFrom(), 33.6, 1e-9);
  EXPECT_NEAR(caretRect().y + caretRect().height, 60, 1e-9);
  ASSERT_TRUE(panel_->scrollWheel({50, 50}, -1));  // the user scrolls up: the caret may leave sight
  EXPECT_NEAR(shownFrom(), 33.6 - kWheelStepPoints, 1e-9);
  EXPECT_GT(caretRect().y + caretRect().height, 60);
  panel_->pointerMoved(Point{50, 50});
  panel_->rebuild();
  EXPECT_NEAR(shownFrom(), 33.6 - kWheelStepPoints, 1e-9) << "a hover or a rebuild leaves it there";
  EXPECT_TRUE(panel_->keyDown(typed("!")));  // typing brings it back
  EXPECT_NEAR(shownFrom(), 33.6, 1e-9);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(panel_->keyDown(key(123)));  // left arrows to the third line
  EXPECT_NEAR(shownFrom(), 2 * 15.6, 1e-9) << "the least scroll that shows the caret's line";
  EXPECT_NEAR(caretRect().y, 0, 1e-9);
}

// The editor's parts are found by name, not by where they sit: with its content one wrapper deeper,
// the editor still scrolls to its caret, places it and draws its ring.
TEST_F(ViewPanelTest, AnEditorFindsItsPartsWhereverTheySit) {
  std::string draft = "1\n2\n3\n4\n5\n6";
  ViewPanel panel(
      [&draft](Appearance) {
        View editor = TextEditor(draft, [&draft](std::string text) { draft = std::move(text); });
        editor.children.front() = std::move(editor.children.front()).padding(0);
        return std::move(editor).frame(200, 60);
      },
      loop_, measurer_, fonts_, display_);
  panel.setSize({200, 60});
  ASSERT_TRUE(panel.editors().focusFirstEditor());
  ASSERT_TRUE(panel.keyDown(typed("!")));
  EXPECT_EQ(draft, "1\n2\n3\n4\n5\n6!");
  const PlacedView* text = testsupport::firstPlaced<TextNode>(panel.placed());
  ASSERT_NE(text, nullptr);
  EXPECT_NEAR(text->frame.y, -33.6, 1e-9) << "scrolled to the caret's line";
  const std::optional<Rect> caret = panel.states().find(*panel.editors().focused())->caretRect;
  ASSERT_TRUE(caret);
  EXPECT_EQ(caret->x, 2 * 6.5);
  EXPECT_NEAR(caret->y, 60 - 15.6, 1e-9);
  const std::vector<const ShapeNode*> shapes = testsupport::allNodes<ShapeNode>(panel.tree());
  EXPECT_EQ(std::count_if(shapes.begin(), shapes.end(), [](const ShapeNode* shape) { return shape->stroke; }), 1)
      << "the focus ring";
}

// The editor's text is its model's: keys edit it and accessibility reports it, whatever value the
// editor's view was given.
TEST_F(ViewPanelTest, KeysEditTheModelsTextWhichAccessibilityReports) {
  std::string draft = "Hi";
  ViewPanel panel(
      [&draft](Appearance) {
        return TextEditor(draft, [&draft](std::string text) { draft = std::move(text); })
            .accessibilityValue("a value of the view's own")
            .frame(200, 60);
      },
      loop_, measurer_, fonts_, display_);
  panel.setSize({200, 60});
  ASSERT_TRUE(panel.editors().focusFirstEditor());
  ASSERT_TRUE(panel.keyDown(typed("!")));
  EXPECT_EQ(draft, "Hi!");
  const std::vector<PanelAccessibilityNode> nodes = panel.accessibilityNodes();
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].role, "AXTextArea");
  EXPECT_EQ(nodes[0].value, "Hi!");
}

TEST_F(ViewPanelTest, TheControllerGivesTheFirstEditorTheFocusWithTheCaretAtTheEnd) {
  ASSERT_TRUE(panel_->editors().focusFirstEditor());
  ASSERT_NE(panel_->editors().focused(), std::nullopt);
  EXPECT_EQ(caret(), 2u);
  EXPECT_TRUE(panel_->keyDown(typed("!")));
  EXPECT_EQ(state_.draft, "Hi!");

  // A tree without an editor, or with only a disabled one, gives the focus to nothing.
  ViewPanel none([&](Appearance) { return VStack(Alignment::leading(), 0, {Text("Title")}); }, loop_, measurer_, fonts_,
                 display_);
  EXPECT_FALSE(none.editors().focusFirstEditor());
  ViewPanel refused([&](Appearance) { return TextEditor(state_.draft, [](std::string) {}).disabled(); }, loop_,
                    measurer_, fonts_, display_);
  EXPECT_FALSE(refused.editors().focusFirstEditor());
  EXPECT_EQ(refused.editors().focused(), std::nullopt);
}

// The frames of the shapes painted with the accent, in tree order.
void accentShapes(const PlacedView& node, std::vector<Rect>& found) {
  if (const auto* shape = node.view->as<ShapeNode>()) {
    const auto accent = [](const std::optional<Paint>& paint) {
      return paint && std::holds_alternative<AccentColor>(*paint);
    };
    if (accent(shape->fill) || accent(shape->stroke)) found.push_back(node.frame);
  }
  for (const PlacedView& child : node.children) accentShapes(child, found);
}

// The straight colour of the device pixel under a point of a picture drawn at scale 2, in 0..255.
std::array<int, 3> colourAt(const PixelImage& image, Point at) {
  const auto x = static_cast<std::size_t>(std::floor(at.x * 2));
  const auto y = static_cast<std::size_t>(std::floor(at.y * 2));
  const std::uint8_t* pixel = image.bytes.data() + y * image.stride + x * 4;  // B, G, R, A premultiplied
  const int alpha = pixel[3];
  if (alpha == 0) return {0, 0, 0};
  const auto straight = [alpha](int c) { return (c * 255 + alpha / 2) / alpha; };
  return {straight(pixel[2]), straight(pixel[1]), straight(pixel[0])};
}

std::array<int, 3> bytesOf(const Color& c) {
  return {static_cast<int>(std::lround(c.red * 255)), static_cast<int>(std::lround(c.green * 255)),
          static_cast<int>(std::lround(c.blue * 255))};
}

// The appearance comes from the display settings at every build, never from when the panel was
// made: the body is handed it, and the accent (the focused editor's ring and caret, the prominent
// button without a tint) is drawn in it.
TEST_F(ViewPanelTest, EachBuildTakesTheDisplaySettingsAppearanceAndTheAccentIsDrawnInIt) {
  ASSERT_TRUE(panel_->editors().focusFirstEditor());
  for (Appearance appearance : {Appearance::light, Appearance::dark, Appearance::light}) {
    const char* name = appearance == Appearance::dark ? "dark" : "light";
    display_.value.darkAppearance = appearance == Appearance::dark;
    panel_->invalidate();  // as the panel's owner does on the settings' change notification
    loop_.runUntilIdle();
    EXPECT_EQ(builtFor_.back(), appearance) << name;
    EXPECT_EQ(panel_->appearance(), appearance) << name;

    std::vector<Rect> marks;
    accentShapes(panel_->placed(), marks);
    ASSERT_EQ(marks.size(), 3u) << name << ": the ring, the caret and the button's fill";
    // The editor's two marks, told apart by size: the ring goes round the box, the caret is a bar.
    const bool ringFirst = marks[0].width > marks[1].width;
    const Rect& ring = ringFirst ? marks[0] : marks[1];
    const Rect& caret = ringFirst ? marks[1] : marks[0];
    const Rect& fill = marks[2];
    const PixelImage picture = panel_->render(2);
    const std::array<int, 3> accent = bytesOf(systemColors(appearance).controlAccent);
    EXPECT_EQ(colourAt(picture, {ring.x + ring.width / 2, ring.y}), accent) << name << ": the ring's top edge";
    EXPECT_EQ(colourAt(picture, {caret.x + caret.width / 2, caret.y + caret.height / 2}), accent)
        << name << ": the caret";
    EXPECT_EQ(colourAt(picture, {fill.x + 4, fill.y + fill.height / 2}), accent) << name << ": the button's fill";
  }
}

// The panel hears the display settings itself: an owner that follows nothing of them still gets
// its tree built again, once, in the appearance they now ask for, and its panel told to draw it.
// A panel that is gone hears nothing more.
TEST_F(ViewPanelTest, AChangeOfTheDisplaySettingsBuildsTheTreeAgainInTheirAppearance) {
  ASSERT_EQ(builtFor_.back(), Appearance::dark);
  const int builds = panel_->buildCount();
  const int draws = needsDisplay_;
  display_.value.darkAppearance = false;
  display_.notify();
  display_.notify();
  loop_.runUntilIdle();
  EXPECT_EQ(panel_->buildCount(), builds + 1);
  EXPECT_EQ(builtFor_.back(), Appearance::light);
  EXPECT_EQ(panel_->appearance(), Appearance::light);
  EXPECT_GT(needsDisplay_, draws);

  panel_.reset();
  EXPECT_EQ(display_.observerCount(), 0u);
  display_.notify();
  loop_.runUntilIdle();
}

TEST_F(ViewPanelTest, RendersOnlyWhenAPictureIsAskedFor) {
  for (int tick = 0; tick < 20; ++tick) {
    panel_->pointerMoved(Point{tick * 10.0, 95});
    panel_->invalidate();
    loop_.runUntilIdle();
  }
  panel_->pointerMoved(std::nullopt);
  EXPECT_EQ(panel_->renderCount(), 0);
  EXPECT_GT(needsDisplay_, 0);
  const PixelImage image = panel_->render(2);
  EXPECT_EQ(panel_->renderCount(), 1);
  EXPECT_EQ(image.width, 400);
}

// What moves too often to build the tree again for is drawn over it at each picture, on the tree
// as last laid out and in the appearance it was built for.
TEST_F(ViewPanelTest, TheOwnersDrawingGoesOverEveryPictureWithoutABuild) {
  int drawn = 0;
  ViewPanelOptions options;
  options.drawOver = [&drawn](PixelImage& image, double scale, const PlacedView& placed, Appearance appearance) {
    ++drawn;
    EXPECT_EQ(scale, 2);
    EXPECT_EQ(placed.frame, (Rect{0, 0, 200, 150}));
    EXPECT_EQ(appearance, Appearance::dark);
    std::fill(image.bytes.begin(), image.bytes.begin() + 4, std::uint8_t{0xff});  // the top-left pixel, white
  };
  ViewPanel panel([this](Appearance) { return card(state_); }, loop_, measurer_, fonts_, display_, options);
  panel.setSize({200, 150});
  const int builds = panel.buildCount();
  const PixelImage first = panel.render(2);
  const PixelImage second = panel.render(2);
  EXPECT_EQ(drawn, 2);
  EXPECT_EQ(panel.buildCount(), builds);
  EXPECT_EQ(first.bytes[0], 0xff);
  EXPECT_EQ(first.bytes[3], 0xff);
  EXPECT_EQ(second.bytes, first.bytes);
}

TEST_F(ViewPanelTest, StateChangesRebuildOncePerTurn) {
  const int before = panel_->buildCount();
  state_.draft = "New";
  panel_->invalidate();
  panel_->invalidate();
  panel_->invalidate();
  EXPECT_EQ(panel_->buildCount(), before);
  loop_.runUntilIdle();
  EXPECT_EQ(panel_->buildCount(), before + 1);
  EXPECT_EQ(panel_->tree().children[1].children[0].interaction.editor->text, "New");
  panel_->invalidate();
  panel_.reset();  // a rebuild posted for a panel that is gone does nothing
  loop_.runUntilIdle();
}

TEST_F(ViewPanelTest, AnInputWhileARebuildIsPendingMeetsTheCurrentState) {
  state_.busy = true;  // the send button goes disabled
  panel_->invalidate();
  const int before = panel_->buildCount();
  EXPECT_EQ(panel_->mouseDown({50, 95}), PanelMouseDownResponse::kHandled);
  EXPECT_EQ(state_.sends, 0) << "the click met the disabled button";
  EXPECT_EQ(panel_->buildCount(), before + 1);
  loop_.runUntilIdle();
  EXPECT_EQ(panel_->buildCount(), before + 1) << "the posted rebuild is not repeated";
}

// A controller that builds at once (to fit its panel to the new content) answers the rebuild its
// state change posted.
TEST_F(ViewPanelTest, ADirectRebuildAnswersThePendingOne) {
  state_.draft = "New";
  panel_->invalidate();
  const int before = panel_->buildCount();
  panel_->rebuild();
  loop_.runUntilIdle();
  EXPECT_EQ(panel_->buildCount(), before + 1);
  panel_->invalidate();  // a later change still rebuilds
  loop_.runUntilIdle();
  EXPECT_EQ(panel_->buildCount(), before + 2);
}

TEST_F(ViewPanelTest, ProjectsTheSignificantViews) {
  panel_->mouseDown({50, 50});
  std::vector<std::string> got;
  for (const PanelAccessibilityNode& n : breadthFirst(panel_->accessibilityNodes())) {
    got.push_back(n.role + "|" + n.label + "|" + n.identifier + "|" + n.value.value_or("-") + "|" + n.help + "|" +
                  std::to_string(static_cast<int>(n.frame.y)) + (n.focused ? "|focused" : ""));
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "AXStaticText|||Title||2",            // centred in its 20-point strip
                     "AXTextArea||editor|Hi||20|focused",  // filling its 60-point strip
                     "AXButton|Send||-|Send the reply|84",
                     "AXButton|Close||-||87",
                 }));
  const std::vector<PanelAccessibilityNode> capped = breadthFirst(panel_->accessibilityNodes(), 2);
  EXPECT_EQ(capped.size(), 2u);
}

}  // namespace
}  // namespace zorvat
