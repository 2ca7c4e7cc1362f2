// The toolkit's text editor driven by keys and the mouse as a user drives it, on Pango's own
// layout of the pinned fonts: what each sequence leaves of the text, the caret and the selection,
// in Latin text, two lines, right-to-left and mixed text, and clusters of several code points.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/key_codes.h"
#include "platform/sim/manual_main_loop.h"
#include "probe/test_display_preferences.h"
#include "support/picture_difference.h"
#include "ui/pango_text_measurer.h"
#include "ui/scroll_view.h"
#include "ui/system_colors.h"
#include "ui/text_editor.h"
#include "ui/view_panel.h"

namespace zorvat {
namespace {

constexpr std::uint64_t kShift = EventFlag::kShift;
constexpr std::uint64_t kOption = EventFlag::kAlternate;
constexpr std::uint64_t kCommand = EventFlag::kCommand;

const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 18 bytes
const std::string kHebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D";  // 8 + 1 + 8 bytes
constexpr double kPadding = 20;  // around the editor, so its focus ring is drawn whole
const std::string kArabic = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7";  // five letters, 10 bytes

class TextEditorKeysTest : public ::testing::Test {
 protected:
  void open(std::string initial) {
    text_ = std::move(initial);
    ViewPanelOptions options;
    options.pasteboard.readPlainText = [this] { return pasteboard_; };
    options.pasteboard.writePlainText = [this](const std::string& text) {
      pasteboard_ = text;
      return true;
    };
    panel_ = std::make_unique<ViewPanel>(
        [this](Appearance) {
          return TextEditor(
                     text_, [this](std::string text) { text_ = std::move(text); }, Font{13})
              .frame(300, 120)
              .padding(kPadding);
        },
        loop_, measurer_, fonts_, display_, options);
    panel_->setSize({300 + 2 * kPadding, 120 + 2 * kPadding});
    ASSERT_TRUE(panel_->editors().focusFirstEditor());  // the caret at the end
  }
  bool press(std::int64_t code, std::uint64_t flags = 0, std::string characters = "") {
    return panel_->keyDown({code, flags, characters, characters});
  }
  const NodeState& state() const { return *panel_->states().find(*panel_->editors().focused()); }

  ManualMainLoop loop_;
  FontLibrary fonts_;
  PangoTextMeasurer measurer_{fonts_};
  testsupport::TestDisplayPreferences display_{Appearance::light};
  std::string text_;
  std::optional<std::string> pasteboard_;
  std::unique_ptr<ViewPanel> panel_;
};

// One key: a code with its flags, or text typed.
struct Key {
  Key(std::int64_t keyCode, std::uint64_t keyFlags = 0, std::string typedText = "")
      : code(keyCode), flags(keyFlags), characters(std::move(typedText)) {}
  std::int64_t code;
  std::uint64_t flags;
  std::string characters;
};
Key typed(std::string text) { return {0, 0, std::move(text)}; }

TEST_F(TextEditorKeysTest, KeySequencesLeaveTheTextCaretAndSelectionThePlatformsEditorLeaves) {
  using namespace KeyCode;
  struct Case {
    const char* name;
    std::string text;  // the caret starts at its end
    std::vector<Key> keys;
    std::string expected;
    std::size_t anchor;
    std::size_t caret;
  };
  const std::vector<Case> cases = {
      {"select all, then type replaces", "Hello world", {{kA, kCommand}, typed("B"), typed("y")}, "By", 2, 2},
      {"a word back and forth",
       "Hello world",
       {{kLeftArrow, kOption}, {kLeftArrow, kOption}, {kRightArrow, kOption}},
       "Hello world",
       5,
       5},
      {"shift-arrows select, copy, paste at the start",
       "Hello world",
       {{kLeftArrow, kShift}, {kLeftArrow, kShift}, {kC, kCommand}, {kUpArrow, kCommand}, {kV, kCommand}},
       "ldHello world",
       2,
       2},
      {"cut a word selected by option-shift",
       "Hello world",
       {{kLeftArrow, kShift | kOption}, {kX, kCommand}},
       "Hello ",
       6,
       6},
      {"a typing run is one undo", "Hi", {typed("a"), typed("b"), {kZ, kCommand}}, "Hi", 2, 2},
      {"a caret move ends the run", "Hi", {typed("a"), {kLeftArrow}, typed("b"), {kZ, kCommand}}, "Hia", 2, 2},
      {"redo brings the run back",
       "Hi",
       {typed("a"), typed("b"), {kZ, kCommand}, {kZ, kCommand | kShift}},
       "Hiab",
       4,
       4},
      {"tab and return type", "a", {{kTab, 0, "\t"}, {kReturn, 0, "\r"}}, "a\t\n", 3, 3},
      {"line start and end",
       "Hello world",
       {{kLeftArrow, kCommand}, typed(">"), {kRightArrow, kCommand}, typed("<")},
       ">Hello world<",
       13,
       13},
      {"up keeps the column, past the top goes to the start",
       "Line one\nLine two",
       {{kUpArrow}, typed("!"), {kUpArrow}, typed("^")},
       "^Line one!\nLine two",
       1,
       1},
      {"down from the first line keeps the column",
       "Line one\nLine two",
       {{kUpArrow, kCommand}, {kRightArrow}, {kRightArrow}, {kDownArrow}, {kRightArrow, kShift}},
       "Line one\nLine two",
       11,
       12},
      {"shift-down selects to the end",
       "Line one\nLine two",
       {{kUpArrow, kCommand}, {kDownArrow, kShift | kCommand}},
       "Line one\nLine two",
       0,
       17},
      {"delete takes a selection",
       "Line one\nLine two",
       {{kLeftArrow, kShift | kCommand}, {kDelete}, {kDelete}},
       "Line one",
       8,
       8},
      // Right-to-left: the end of the text is at its left, so Left stays and Right goes back.
      {"hebrew: left at the end stays", kHebrew, {{kLeftArrow}, {kLeftArrow}, {kLeftArrow}}, kHebrew, 17, 17},
      {"hebrew: right goes back a letter", kHebrew, {{kRightArrow}, {kRightArrow}}, kHebrew, 13, 13},
      {"hebrew: option-right goes back a word", kHebrew, {{kRightArrow, kOption}}, kHebrew, 9, 9},
      {"hebrew: shift-right selects the last letter",
       kHebrew,
       {{kRightArrow, kShift}, typed("!")},
       kHebrew.substr(0, 15) + "!",
       16,
       16},
      {"arabic: from the start, left goes forward",
       kArabic,
       {{kUpArrow, kCommand}, {kLeftArrow}, {kLeftArrow}},
       kArabic,
       4,
       4},
      {"mixed: option-left from the end takes the english word",
       kHebrew + " hello",
       {{kLeftArrow, kOption}},
       kHebrew + " hello",
       18,
       18},
      // The platform's deleting keys: Option-Delete the word before the caret, Option-Forward-Delete
      // the word after it, Command-Delete to the line's start, each in the text's order.
      {"option-delete takes the word before", "Hello big world", {{kDelete, kOption}}, "Hello big ", 10, 10},
      {"option-delete twice takes two words",
       "Hello big world",
       {{kDelete, kOption}, {kDelete, kOption}},
       "Hello ",
       6,
       6},
      {"option-delete takes the spaces after the word too", "Hello world  ", {{kDelete, kOption}}, "Hello ", 6, 6},
      {"option-delete at the start deletes nothing",
       "Hello",
       {{kUpArrow, kCommand}, {kDelete, kOption}},
       "Hello",
       0,
       0},
      {"option-delete takes a selection, not a word",
       "Hello world",
       {{kLeftArrow, kShift}, {kDelete, kOption}},
       "Hello worl",
       10,
       10},
      {"option-forward-delete takes the word after",
       "Hello big world",
       {{kUpArrow, kCommand}, {kForwardDelete, kOption}},
       " big world",
       0,
       0},
      {"option-forward-delete from inside a word takes its rest",
       "Hello big world",
       {{kUpArrow, kCommand}, {kRightArrow}, {kRightArrow}, {kForwardDelete, kOption}},
       "He big world",
       2,
       2},
      {"command-delete takes the line up to the caret",
       "First line\nSecond line",
       {{kLeftArrow}, {kLeftArrow}, {kDelete, kCommand}},
       "First line\nne",
       11,
       11},
      {"command-delete at a line's start takes the line break",
       "First line\nSecond",
       {{kDelete, kCommand}, {kDelete, kCommand}},
       "First line",
       10,
       10},
      {"a deleted word is one undo",
       "Hello big world",
       {{kDelete, kOption}, {kZ, kCommand}},
       "Hello big world",
       15,
       15},
      {"hebrew: option-delete takes the last word in the text's order",
       kHebrew,
       {{kDelete, kOption}},
       kHebrew.substr(0, 9),
       9,
       9},
      {"hebrew: command-delete takes the line", kHebrew, {{kDelete, kCommand}}, "", 0, 0},
      {"an emoji family is one step", "a" + kFamily + "b", {{kLeftArrow}, {kDelete}}, "ab", 1, 1},
      {"an emoji family is selected whole",
       "a" + kFamily + "b",
       {{kLeftArrow}, {kLeftArrow, kShift}, {kX, kCommand}},
       "ab",
       1,
       1},
      {"a combining mark goes with its letter",
       "cafe\xCC\x81!",
       {{kLeftArrow}, {kLeftArrow}, {kRightArrow, kShift}},
       "cafe\xCC\x81!",
       3,
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.text);
    pasteboard_.reset();
    for (const Key& key : c.keys) {
      EXPECT_TRUE(press(key.code, key.flags, key.characters));
    }
    EXPECT_EQ(text_, c.expected);
    EXPECT_EQ(state().anchor, c.anchor);
    EXPECT_EQ(state().caret, c.caret);
  }
}

TEST_F(TextEditorKeysTest, CopyAndCutWithoutASelectionAreNotTheEditorsAndLeaveThePasteboard) {
  open("Hello");
  pasteboard_ = "kept";
  EXPECT_FALSE(press(KeyCode::kC, kCommand));
  EXPECT_FALSE(press(KeyCode::kX, kCommand));
  EXPECT_EQ(pasteboard_, "kept");
  EXPECT_EQ(text_, "Hello");
  EXPECT_FALSE(press(KeyCode::kLeftArrow, EventFlag::kControl));
}

TEST_F(TextEditorKeysTest, ClicksDragsAndDoubleClicksSelect) {
  open("Hello brave world");
  const double y = kPadding + 8;  // the first line
  // The caret before "brave" and before "world", as Pango puts them.
  const Point before = measurer_.caretPosition(text_, Font{13}, 300, 6);
  const Point after = measurer_.caretPosition(text_, Font{13}, 300, 12);
  const double x0 = kPadding;
  panel_->mouseDown({x0 + before.x + 0.5, y});
  panel_->mouseDragged({x0 + after.x + 0.5, y});
  panel_->mouseUp({x0 + after.x + 0.5, y});
  EXPECT_EQ(state().anchor, 6u);
  EXPECT_EQ(state().caret, 12u);
  panel_->mouseDown({x0 + before.x + 0.5, y}, {1, kShift});  // shift-click moves the free end
  EXPECT_EQ(state().anchor, 6u);
  EXPECT_EQ(state().caret, 6u);
  panel_->mouseUp({x0 + before.x + 0.5, y});
  panel_->mouseDown({x0 + after.x + 3, y}, {2, 0});  // a double click in "world"
  panel_->mouseUp({x0 + after.x + 3, y});
  EXPECT_EQ(state().anchor, 12u);
  EXPECT_EQ(state().caret, 17u);
  panel_->mouseDown({x0 + before.x + 3, y}, {2, 0});  // in "brave", dragged back over "Hello"
  panel_->mouseDragged({x0 + 1, y});
  EXPECT_EQ(state().anchor, 11u);
  EXPECT_EQ(state().caret, 0u);
  EXPECT_TRUE(press(KeyCode::kDelete));
  EXPECT_EQ(text_, " world");
}

// The columns of a picture whose pixels pass `is`, as [first, last], inside the editor's box (so
// the focus ring around it, drawn in the accent as the caret is, is left out); none when no pixel
// does.
std::optional<std::pair<int, int>> columnsWhere(const PixelImage& image,
                                                const std::function<bool(int r, int g, int b, int a)>& is) {
  constexpr int margin = static_cast<int>(kPadding * 2) + 1;
  std::optional<std::pair<int, int>> span;
  for (int y = margin; y < image.height - margin; ++y) {
    for (int x = margin; x < image.width - margin; ++x) {
      const std::uint8_t* p = image.bytes.data() + static_cast<std::size_t>(y) * image.stride + 4 * x;
      const bool bgra = image.format == PixelFormat::cairoArgb32;
      if (is(bgra ? p[2] : p[0], p[1], bgra ? p[0] : p[2], p[3])) {
        span = span ? std::pair{std::min(span->first, x), std::max(span->second, x)} : std::pair{x, x};
      }
    }
  }
  return span;
}

TEST_F(TextEditorKeysTest, InRightToLeftTextTheCaretAndTheSelectionAreDrawnOverTheGlyphs) {
  open(
      "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D, \xD7\xA0\xD7\xAA\xD7\xA8\xD7\x90\xD7\x94 "
      "\xD7\x9E\xD7\x97\xD7\xA8 \xD7\x91-10");
  const auto near = [](int value, int target) { return std::abs(value - target) <= 40; };
  const Color accent = systemColors(Appearance::light).controlAccent;
  const Color selected = systemColors(Appearance::light).selectedTextBackground;
  const auto ink = [](int r, int g, int b, int a) { return a > 128 && r < 90 && g < 90 && b < 90; };
  const auto caretInk = [&](int r, int g, int b, int a) {
    return a > 200 && near(r, static_cast<int>(accent.red * 255)) && near(g, static_cast<int>(accent.green * 255)) &&
           near(b, static_cast<int>(accent.blue * 255)) && b > 200 && r < 60;
  };
  const auto selectionInk = [&](int r, int g, int b, int a) {
    return a > 200 && std::abs(r - static_cast<int>(selected.red * 255)) <= 2 &&
           std::abs(g - static_cast<int>(selected.green * 255)) <= 2 &&
           std::abs(b - static_cast<int>(selected.blue * 255)) <= 2;
  };
  // At the end of the text, and after three Lefts (which stay there: it is the line's left end).
  for (int lefts = 0; lefts <= 3; lefts += 3) {
    for (int i = 0; i < lefts; ++i) {
      press(KeyCode::kLeftArrow);
    }
    const PixelImage image = panel_->render(2);
    const auto glyphs = columnsWhere(image, ink);
    const auto caret = columnsWhere(image, caretInk);
    ASSERT_TRUE(glyphs && caret);
    EXPECT_LE(caret->first, glyphs->first + 4) << "the caret stands at the text's left end";
    EXPECT_GE(caret->first, glyphs->first - 8);
  }
  press(KeyCode::kA, kCommand);
  const PixelImage image = panel_->render(2);
  const auto glyphs = columnsWhere(image, ink);
  const auto selection = columnsWhere(image, selectionInk);
  ASSERT_TRUE(glyphs && selection);
  EXPECT_LE(selection->first, glyphs->first);
  EXPECT_GE(selection->second, glyphs->second);
  EXPECT_LE(selection->second, glyphs->second + 12) << "the selection ends where the text does";
}

// As the platform's editor, each paragraph stands by its own direction: a right-to-left one against
// the box's right edge, a left-to-right one against its left.
TEST_F(TextEditorKeysTest, EachParagraphIsAlignedByItsOwnDirection) {
  const auto ink = [](int r, int g, int b, int a) { return a > 128 && r < 90 && g < 90 && b < 90; };
  const int left = static_cast<int>(kPadding * 2);
  const int right = static_cast<int>((kPadding + 300 - kScrollIndicatorWidth) * 2);
  struct Case {
    const char* name;
    std::string text;
    bool atTheRight;
  };
  const Case cases[] = {
      {"hebrew", kHebrew, true},
      {"arabic", kArabic, true},
      {"english", "Hello world", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.text);
    panel_->editors().resignFocus();
    const auto glyphs = columnsWhere(panel_->render(2), ink);
    ASSERT_TRUE(glyphs);
    if (c.atTheRight) {
      EXPECT_GE(glyphs->second, right - 8);
      EXPECT_LE(glyphs->second, right);
      EXPECT_GT(glyphs->first, left + 300);
    } else {
      EXPECT_LE(glyphs->first, left + 4);
      EXPECT_LT(glyphs->second, left + 300);
    }
  }
}

// The scroll indicator of a text taller than the box stands beside the text, never over a letter:
// the lines stop short of its column.
TEST_F(TextEditorKeysTest, TheScrollIndicatorStandsBesideTheTextNeverOverALetter) {
  open(std::string(4000, 'i'));  // one word, wrapped between letters to the lines' very end
  panel_->editors().resignFocus();
  const PixelImage text = panel_->render(2);
  const Rect box{kPadding, kPadding, 300, 120};
  const PlacedView* scroll = &panel_->placed();
  while (scroll->view->as<ScrollNode>() == nullptr && !scroll->children.empty()) {
    scroll = &scroll->children.front();
  }
  ASSERT_NE(scroll->view->as<ScrollNode>(), nullptr);
  EXPECT_EQ(scroll->frame, box);
  const std::optional<Rect> knob = scrollIndicatorKnob(scroll->frame, scroll->children.at(0).frame);
  ASSERT_TRUE(knob);
  open("");
  panel_->editors().resignFocus();
  const PixelImage empty = panel_->render(2);
  EXPECT_TRUE(testsupport::pictureDifference(text, empty, *knob)) << "the indicator is drawn";
  // The caret at the end scrolled the text there: the knob stands at the bottom of its column.
  const Rect column{knob->x, box.y, knob->width + kIndicatorInset, box.height};
  const Rect aboveTheKnob{column.x, column.y, column.width, knob->y - 1 - column.y};
  ASSERT_GT(aboveTheKnob.height, box.height / 2);
  EXPECT_FALSE(testsupport::pictureDifference(text, empty, aboveTheKnob)) << "no letter in the indicator's column";
  EXPECT_TRUE(testsupport::pictureDifference(text, empty, {column.x - 6, box.y, 6, box.height}))
      << "the letters come up to it";
}

}  // namespace
}  // namespace zorvat
