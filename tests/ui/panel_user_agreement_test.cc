// The tests' view probe and the simulated desktop's user drive one panel the same way: the same
// actions, one run through the probe and one as scene steps on a desktop that hosts the panel,
// press the same element at the same point, release it, type the same keys and leave the same state.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/unicode.h"
#include "platform/sim/manual_main_loop.h"
#include "platform/sim/sim_desktop.h"
#include "probe/test_display_preferences.h"
#include "probe/view_probe.h"
#include "support/fixed_width_text_measurer.h"
#include "support/scene_desktop.h"
#include "ui/button.h"
#include "ui/scroll_view.h"
#include "ui/text_editor.h"
#include "ui/view_panel.h"

namespace zorvat {
namespace {

using testsupport::By;
using testsupport::ViewProbe;

struct Card {
  std::vector<std::string> pressed;  // the buttons whose action ran, in order
  std::string note = "Draft";
};

// Two buttons titled "Send", the first nested in a labelled group, so depth first and breadth
// first count them in opposite orders; a button labelled "xmark" that shows another symbol before
// the one that shows it; a drag area; an editor; a list of six rows that shows about three.
View cardView(Card& card) {
  auto press = [&card](std::string name) { return [&card, name] { card.pressed.push_back(name); }; };
  std::vector<View> rows;
  for (int row = 1; row <= 6; ++row) {
    rows.push_back(Text("Row " + std::to_string(row)));
  }
  return VStack(Alignment::leading(), 8,
                {
                    Text("Move the card").windowDragArea(),
                    VStack(Alignment::leading(), 4, {Text("Outbox"), Button("Send", press("outbox send"))})
                        .accessibilityLabel("Outbox"),
                    Button("Send", press("send")),
                    Button(Image(Symbol::pencil), press("pencil")).accessibilityLabel("xmark"),
                    Button(Image(Symbol::xmark), press("close")).accessibilityLabel("Close"),
                    Button("Save", press("save")),
                    TextEditor(card.note, [&card](std::string text) { card.note = std::move(text); })
                        .accessibilityIdentifier("note")
                        .frame(240, 60),
                    ScrollView(VStack(Alignment::leading(), 0, rows)).frame(std::nullopt, 40),
                });
}

// As the desktop's trace names them.
const char* responseName(PanelMouseDownResponse response) {
  static constexpr const char* kNames[] = {"none", "handled", "make_key", "drag_window"};
  return kNames[static_cast<int>(response)];
}

// Hands every call to a view panel and notes the pointer moves, presses, releases and keys among
// them.
class RecordingContent final : public PanelContent {
 public:
  explicit RecordingContent(ViewPanel& panel) : panel_(panel) {}

  std::vector<std::string> calls;

  Size fittingSize() override { return panel_.fittingSize(); }
  void setSize(Size size) override { panel_.setSize(size); }
  PixelImage render(double scale) override { return panel_.render(scale); }
  PanelMouseDownResponse mouseDown(Point at, const MouseDownDetails& details = {}) override {
    const PanelMouseDownResponse response = panel_.mouseDown(at, details);
    calls.push_back("down " + point(at) + " " + responseName(response));
    return response;
  }
  void mouseUp(Point at) override {
    calls.push_back("up " + point(at));
    panel_.mouseUp(at);
  }
  void mouseDragged(Point at) override {
    calls.push_back("dragged " + point(at));
    panel_.mouseDragged(at);
  }
  void pointerMoved(std::optional<Point> at) override {
    calls.push_back(at ? "move " + point(*at) : "leave");
    panel_.pointerMoved(at);
  }
  bool scrollWheel(Point at, double steps) override {
    const bool taken = panel_.scrollWheel(at, steps);
    calls.push_back("scroll " + point(at) + " " + std::to_string(steps) + (taken ? "" : " refused"));
    return taken;
  }
  bool keyDown(const KeyEvent& event) override {
    const bool taken = panel_.keyDown(event);
    calls.push_back("key " + std::to_string(event.keyCode) + " " + event.characters + (taken ? "" : " refused"));
    return taken;
  }
  std::vector<PanelAccessibilityNode> accessibilityNodes() override { return panel_.accessibilityNodes(); }

 private:
  static std::string point(Point at) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g,%g", at.x, at.y);
    return buffer;
  }

  ViewPanel& panel_;
};

// One card on its own panel content, driven by one of the two users.
struct CardSide {
  explicit CardSide(MainLoop& loop)
      : panel([this](Appearance) { return cardView(card); }, loop, measurer, fonts, display) {}

  testsupport::FixedWidthTextMeasurer measurer;
  FontLibrary fonts;
  testsupport::TestDisplayPreferences display{Appearance::dark};
  Card card;
  ViewPanel panel;
  RecordingContent content{panel};
};

struct Case {
  const char* name;
  By by;
  std::string value;
  std::int64_t index;
  std::string typed;                 // typed after the click; none when empty
  const char* response;              // the content's answer to the press; null when nothing is found
  std::vector<std::string> pressed;  // the buttons whose action ran
  std::string note;                  // the editor's text at the end
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The scene's name of each kind of target; the desktop's user finds none by role.
const char* targetKey(By by) {
  static constexpr const char* kKeys[] = {"identifier", "label", "text", "symbol", ""};
  return kKeys[static_cast<int>(by)];
}

// What the probe's user gets: the content's answer to the press, none when nothing was found.
std::optional<std::string> driveWithTheProbe(CardSide& side, ManualMainLoop& loop, const Case& c) {
  ViewProbe probe(side.content);
  side.content.setSize(side.content.fittingSize());
  const std::optional<PanelMouseDownResponse> response = probe.click(c.by, c.value, static_cast<std::size_t>(c.index));
  loop.runUntilIdle();
  if (!c.typed.empty()) probe.type(c.typed);
  loop.runUntilIdle();
  if (!response) return std::nullopt;
  return responseName(*response);
}

// Runs the script on a desktop that shows the card; the trace of its first step, none when it
// failed.
std::optional<Json> runOnTheDesktop(CardSide& side, SimDesktop& desktop, const Json& script, Size size) {
  const Json scene = {{"scene", "zorvat-simulated-desktop/v1"},
                      {"screens", Json::array({{{"frame", {0, 0, 1000, 800}}}})},
                      {"script", script}};
  testsupport::buildSceneText(desktop, scene.dump());
  PanelStyle style;
  style.canBecomeKey = true;
  std::unique_ptr<Panel> panel =
      desktop.services.panels.createPanel("card", {100, 100, size.width, size.height}, style);
  panel->setContent(&side.content);
  panel->orderFrontRegardless();
  desktop.loop.advance(1000);
  const std::vector<Json> run = testsupport::traceOf(desktop, SimTraceEvent::kStepRun);
  const std::vector<Json> failed = testsupport::traceOf(desktop, SimTraceEvent::kStepFailed);
  panel->setContent(nullptr);
  for (const Json& line : failed) {
    if (line.value("step", -1) == 0) return std::nullopt;
  }
  for (const Json& line : run) {
    if (line.value("step", -1) == 0) return line;
  }
  ADD_FAILURE() << "the first step left no trace";
  return std::nullopt;
}

// What the desktop's user gets, from the trace of its click step.
std::optional<std::string> driveOnTheDesktop(CardSide& side, SimDesktop& desktop, const Case& c, Size size) {
  Json script = Json::array();
  script.push_back(
      {{"at_ms", 10}, {"click", {{"panel", "card"}, {"target", {{targetKey(c.by), c.value}, {"index", c.index}}}}}});
  if (!c.typed.empty()) script.push_back({{"at_ms", 20}, {"type", {{"text", c.typed}}}});
  const std::optional<Json> clicked = runOnTheDesktop(side, desktop, script, size);
  if (!clicked) return std::nullopt;
  return clicked->value("response", "");
}

class PanelUserAgreementTest : public ::testing::TestWithParam<Case> {};

TEST_P(PanelUserAgreementTest, TheProbeAndTheDesktopReachTheSameElementAndLeaveTheSameState) {
  const Case& c = GetParam();
  ManualMainLoop probeLoop;
  CardSide byProbe(probeLoop);
  const std::optional<std::string> probeResponse = driveWithTheProbe(byProbe, probeLoop, c);

  SimDesktop desktop{SimTraceLines::kKeep};
  CardSide onDesktop(desktop.loop);
  const std::optional<std::string> desktopResponse =
      driveOnTheDesktop(onDesktop, desktop, c, byProbe.content.fittingSize());

  EXPECT_EQ(probeResponse, desktopResponse);
  EXPECT_EQ(byProbe.content.calls, onDesktop.content.calls);
  EXPECT_EQ(byProbe.card.pressed, onDesktop.card.pressed);
  EXPECT_EQ(byProbe.card.note, onDesktop.card.note);

  // And both got it right.
  EXPECT_EQ(probeResponse, c.response ? std::optional<std::string>(c.response) : std::nullopt);
  EXPECT_EQ(byProbe.card.pressed, c.pressed);
  EXPECT_EQ(byProbe.card.note, c.note);
  const std::vector<std::string>& calls = byProbe.content.calls;
  if (c.response != nullptr) {
    // The pointer moves onto the element, and every press ends in a release where it began, also
    // one on the drag area.
    ASSERT_GE(calls.size(), 3u);
    const std::string pressedAt = calls[1].substr(5, calls[1].rfind(' ') - 5);
    EXPECT_EQ(calls[0], "move " + pressedAt);
    EXPECT_EQ(calls[2], "up " + pressedAt);
  } else {
    EXPECT_TRUE(calls.empty());
  }
  // One key a code point, each taken by the editor.
  std::size_t keys = 0;
  for (const std::string& call : calls) {
    if (call.rfind("key ", 0) != 0) continue;
    ++keys;
    EXPECT_EQ(call.find(" refused"), std::string::npos) << call;
  }
  EXPECT_EQ(keys, toUtf32(c.typed).size());
}

// The top of the row that shows `text`.
double rowTop(ViewPanel& panel, const std::string& text) {
  const std::optional<PanelAccessibilityNode> row = ViewProbe(panel).find(By::text, text);
  return row ? row->frame.y : -1;
}

TEST(PanelUserScrollAgreementTest, TheProbeAndTheDesktopTurnTheWheelOverTheSameElement) {
  struct Scroll {
    std::int64_t steps;
    double moved;  // how far the rows moved up
  };
  // Six rows of 15.6 points in 40: 53.6 points overhang, so the wheel stops there and at the top.
  for (const Scroll& s : {Scroll{2, 32}, Scroll{10, 53.6}, Scroll{-1, 0}}) {
    SCOPED_TRACE(s.steps);
    ManualMainLoop probeLoop;
    CardSide byProbe(probeLoop);
    byProbe.content.setSize(byProbe.content.fittingSize());
    const double top = rowTop(byProbe.panel, "Row 1");
    EXPECT_EQ(ViewProbe(byProbe.content).scroll(By::text, "Row 2", s.steps), std::optional<bool>(true));
    probeLoop.runUntilIdle();

    SimDesktop desktop{SimTraceLines::kKeep};
    CardSide onDesktop(desktop.loop);
    const Json script = Json::array(
        {{{"at_ms", 10}, {"scroll", {{"panel", "card"}, {"target", {{"text", "Row 2"}}}, {"steps", s.steps}}}}});
    const std::optional<Json> scrolled = runOnTheDesktop(onDesktop, desktop, script, byProbe.content.fittingSize());
    ASSERT_TRUE(scrolled);
    EXPECT_EQ((*scrolled)["panel"], "card");
    EXPECT_EQ((*scrolled)["scrolled"], true);

    // The pointer moves onto the row, and the wheel turns there.
    EXPECT_EQ(byProbe.content.calls, onDesktop.content.calls);
    ASSERT_EQ(byProbe.content.calls.size(), 2u);
    const std::string at = byProbe.content.calls[0].substr(std::string("move ").size());
    EXPECT_EQ(byProbe.content.calls[1].rfind("scroll " + at + " ", 0), 0u) << byProbe.content.calls[1];
    EXPECT_NEAR(rowTop(byProbe.panel, "Row 1"), top - s.moved, 1e-9);
    EXPECT_NEAR(rowTop(onDesktop.panel, "Row 1"), top - s.moved, 1e-9);
  }
}

const std::string kThumbsUpMediumSkin = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // two code points, one character

INSTANTIATE_TEST_SUITE_P(
    Table, PanelUserAgreementTest,
    ::testing::Values(
        // Depth first: the nested "Send" is the first, the top-level one the second.
        Case{"firstOfTwoIsTheNestedOne", By::label, "Send", 0, "", "handled", {"outbox send"}, "Draft"},
        Case{"secondOfTwoIsTheTopLevelOne", By::label, "Send", 1, "", "handled", {"send"}, "Draft"},
        Case{"noThirdOfTwo", By::label, "Send", 2, "", nullptr, {}, "Draft"},
        Case{"symbolByWhatTheButtonShows", By::symbol, "xmark", 0, "", "handled", {"close"}, "Draft"},
        Case{"labelByTheLabelNotTheSymbol", By::label, "xmark", 0, "", "handled", {"pencil"}, "Draft"},
        Case{"textOfAStaticText", By::text, "Move the card", 0, "", "drag_window", {}, "Draft"},
        Case{"textOfAButtonsTitle", By::text, "Save", 0, "", "handled", {"save"}, "Draft"},
        Case{"anEditorIsNotFoundByItsText", By::text, "Draft", 0, "", nullptr, {}, "Draft"},
        Case{"typesALineBreak", By::identifier, "note", 0, " one\ntwo", "make_key", {}, "Draft one\ntwo"},
        Case{"typesAccentedLetters",
             By::identifier,
             "note",
             0,
             " caf\xC3\xA9 cafe\xCC\x81",
             "make_key",
             {},
             "Draft caf\xC3\xA9 cafe\xCC\x81"},
        Case{"typesCjk",
             By::identifier,
             "note",
             0,
             "\xE4\xB8\xAD\xE6\x96\x87",
             "make_key",
             {},
             "Draft\xE4\xB8\xAD\xE6\x96\x87"},
        Case{"typesAnEmojiWithASkinTone",
             By::identifier,
             "note",
             0,
             kThumbsUpMediumSkin,
             "make_key",
             {},
             "Draft" + kThumbsUpMediumSkin}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zorvat
