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
#include "ui/pango_text_measurer.h"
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
    options.readPlainText = [this] { return pasteboard_; };
    options.writePlainText = [this](const std::string& text) {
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
    ASSERT_TRUE(panel_->focusFirstEditor());  // the caret at the end
  }
  bool press(std::int64_t code, std::uint64_t flags = 0, std::string characters = "") {
    return panel_->keyDown({code, flags, characters, characters});
  }
  const NodeState& state() const { return *panel_->states().find(*panel_->focusedEditor()); }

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
  constexpr int margin = static_cast<int>(kPadding * 2) - 1;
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

}  // namespace
}  // namespace zorvat
