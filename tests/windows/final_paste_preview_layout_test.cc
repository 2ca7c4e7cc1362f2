// A long final-paste body is laid out without holding the main loop: the card shows at once with
// the body's first piece, the rest comes a piece a turn, and Approve is offered only once the whole
// body is drawn. Laying text out costs virtual time here (a measurer that moves the clock by the
// bytes it shapes, and keeps its answers as Pango's does), and each task of the card's loop is
// timed on that clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>

#include "base/digest.h"
#include "base/timestamp.h"
#include "base/unicode.h"
#include "delivery/injector.h"
#include "delivery/mac_final_paste_destination_adapter.h"
#include "platform/linux/posix_file_system.h"
#include "platform/sim/sim_desktop.h"
#include "support/fixed_width_text_measurer.h"
#include "support/injector_ports.h"
#include "support/recorded_overlay_events.h"
#include "support/scene_desktop.h"
#include "support/task_hold_meter.h"
#include "ui/font_library.h"
#include "windows/flow_window_panel.h"
#include "windows/flow_window_view.h"

namespace zorvat {
namespace {

constexpr const char* kScene = R"({
  "scene": "zorvat-simulated-desktop/v1",
  "permissions": {"accessibility": true},
  "screens": [{"frame": [0, 0, 1440, 900]}],
  "applications": [
    {"pid": 812, "bundle_id": "com.example.Chat", "name": "Chat", "focused_window": "main", "focused": "compose",
     "windows": [{"id": "main", "number": 1, "bounds": [0, 25, 1000, 800], "title": "Alice \u2014 Chat",
       "children": [{"id": "compose", "role": "AXTextArea", "frame": [300, 700, 680, 60], "value": "",
                     "selection": [0, 0], "settable": ["AXValue"], "on_value_write": "apply"}]}]}],
  "frontmost": 812
})";

// Shaping a text costs a millisecond of virtual time per kilobyte, once per text, font, width and
// line limit, as the production measurer keeps its answers.
class CostlyMeasurer final : public testsupport::FixedWidthTextMeasurer {
 public:
  explicit CostlyMeasurer(ManualClock& clock) : clock_(clock) {}
  TextMeasurement measure(std::string_view text, const Font& font, std::optional<double> width, int maxLines) override {
    const auto key = std::make_tuple(std::string(text), font.size, width, maxLines);
    if (!kept_.contains(key)) {
      clock_.advanceNanos(static_cast<std::int64_t>(text.size()) * 1'000);
      kept_[key] = FixedWidthTextMeasurer::measure(text, font, width, maxLines);
    }
    return kept_[key];
  }

 private:
  ManualClock& clock_;
  std::map<std::tuple<std::string, double, std::optional<double>, int>, TextMeasurement> kept_;
};

class FinalPastePreviewLayoutTest : public ::testing::Test {
 protected:
  FinalPastePreviewLayoutTest() {
    testsupport::buildSceneText(desktop, kScene);
    desktop.loop.runUntilIdle();
  }

  ShowFinalPastePreviewCommand preview(const std::string& body) {
    ShowFinalPastePreviewCommand command;
    FinalPasteBinding& binding = command.binding;
    binding.protocolVersion = "zorvat-final-paste/v1";
    binding.requestId = "fp-1";
    binding.intentId = "intent-1";
    binding.actionPlanId = "plan-1";
    binding.artifactId = "artifact-1";
    binding.planFingerprint = std::string(64, 'a');
    binding.bodySha256 = sha256Hex(body);
    binding.bodyUtf8Bytes = static_cast<std::int64_t>(body.size());
    binding.destination =
        MacFinalPasteDestinationAdapter::captureDestination(AXContextReader::ReaderPorts::of(desktop.ports()), 812,
                                                            "com.example.Chat", std::string("Chat"))
            .destination.value_or(FinalPasteMacDestination{});
    const std::int64_t now = desktop.loop.clock().wallMillis();
    command.anchor = {600, 300};
    command.bodyText = body;
    command.preparedAt = now - 1000;
    command.preparedAtText = formatTimestamp(command.preparedAt);
    command.expiresAt = now + 600'000;
    command.expiresAtText = formatTimestamp(command.expiresAt);
    return command;
  }
  bool offersApprove() {
    return desktop.services.panels
        .locate({std::nullopt, "flow", SimPanelTarget{SimPanelTarget::By::kLabel, "Approve paste", 0}})
        .ok();
  }
  std::string bodyValue() {
    const PanelAccessibilityNode app = desktop.services.panels.applicationAccessibility();
    std::string found;
    const std::function<void(const PanelAccessibilityNode&)> visit = [&](const PanelAccessibilityNode& node) {
      if (node.role == "AXStaticText" && node.value && node.value->starts_with("Line 1 ")) found = *node.value;
      for (const PanelAccessibilityNode& child : node.children) visit(child);
    };
    visit(app);
    return found;
  }

  SimDesktop desktop{SimTraceLines::kKeep};
  // The loop the card posts to: each task it runs is timed on the virtual clock.
  testsupport::TaskHoldMeter loop{desktop.loop};
  testsupport::RecordedOverlayEvents events;
  CostlyMeasurer measurer{desktop.loop.manualClock()};
  FontLibrary fonts;
  TypingPanels typing;
  Injector injector{testsupport::injectorPorts(desktop.ports(), desktop.loop, posixFileSystem()), events};
  FlowWindowPanel flow{
      {loop, desktop.services.panels, desktop.services.screens, desktop.services.displayPreferences, measurer, fonts,
       typing},
      {desktop.ports().workspaceApps, desktop.ports().pasteboard, desktop.ports().random, desktop.ports().clock,
       desktop.ports().permissions, desktop.ports().accessibility, desktop.ports().sleeper},
      injector,
      posixFileSystem(),
      {},
      events};
};

std::string numberedLines(std::size_t characters) {
  std::string text;
  for (int line = 1; text.size() < characters; ++line) {
    text += "Line " + std::to_string(line) + " of the long draft with some words.\n";
  }
  text.resize(characters);
  return text;
}

TEST_F(FinalPastePreviewLayoutTest, ALongBodyIsLaidOutAPieceATurnAndApprovedOnlyWhole) {
  struct Case {
    const char* name;
    std::string body;
    bool laidOutAtOnce;
  };
  std::string oneParagraph = "Line 1 ";
  while (oneParagraph.size() < 131'072) oneParagraph += "words ";
  oneParagraph.resize(131'072);
  const std::vector<Case> cases = {
      {"1,000 characters", numberedLines(1'000), true},
      {"131,072 characters of lines", numberedLines(131'072), false},
      // One paragraph: its pieces end after a space.
      {"131,072 characters in one paragraph", oneParagraph, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& body = c.body;
    loop.reset();
    loop.runAsTask([&] { flow.showFinalPastePreview(preview(body)); });
    EXPECT_EQ(offersApprove(), c.laidOutAtOnce) << "the card shows at once; Approve waits for the whole body";
    desktop.loop.runUntilIdle();
    EXPECT_TRUE(offersApprove());
    EXPECT_EQ(bodyValue(), body) << "the card draws and reads the whole body";
    // A kilobyte costs a millisecond: 131 KB laid out in one task would hold the loop for hundreds.
    EXPECT_LE(loop.longestHoldNanos(), 40'000'000) << loop.longestHoldMillis() << " ms";
    flow.hide("host_hide");
    desktop.loop.runUntilIdle();
  }
}

// The pieces hold the whole body in order, each at most a piece long, cut between paragraphs, after
// a space, or between clusters, never through a cluster: in lines, in one paragraph, in scripts
// without spaces, in emoji sequences.
TEST(FinalPasteBodyPiecesTest, PiecesHoldTheWholeBodyCutOnlyBetweenClusters) {
  const auto repeated = [](const std::string& unit, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += unit;
    return text;
  };
  const std::vector<std::pair<const char*, std::string>> bodies = {
      {"lines", numberedLines(20'000)},
      {"CR LF lines", repeated("A line of the draft.\r\n", 20'000)},
      {"blank lines", repeated("Para.\n\n\n", 20'000)},
      {"one paragraph of words", repeated("words ", 20'000)},
      {"Chinese", repeated("\u4F60\u597D\u4E16\u754C", 20'000)},
      {"Thai", repeated("\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", 20'000)},
      {"a family emoji", repeated("\U0001F468\u200D\U0001F469\u200D\U0001F467", 20'000)},
      {"one long word", std::string(20'000, 'x')},
      {"short", "Hi Dana"},
      {"empty", ""},
  };
  for (const auto& [name, body] : bodies) {
    SCOPED_TRACE(name);
    const std::vector<std::string_view> pieces = finalPasteBodyPieces(body);
    std::size_t at = 0;
    std::size_t clusters = 0;
    for (std::string_view piece : pieces) {
      EXPECT_LE(piece.size(), kFinalPasteBodyPieceBytes);
      ASSERT_EQ(std::string_view(body).substr(at, piece.size()), piece);
      clusters += graphemeCount(piece);
      at += piece.size();
      // The line break between two pieces, which neither draws.
      for (std::string_view separator : {"\r\n", "\n"}) {
        if (at < body.size() && std::string_view(body).substr(at).starts_with(separator) && &piece != &pieces.back()) {
          at += separator.size();
          clusters += 1;
          break;
        }
      }
    }
    EXPECT_EQ(at, body.size()) << "every byte is in a piece";
    EXPECT_EQ(clusters, graphemeCount(body)) << "no cluster is cut";
    EXPECT_EQ(pieces.size() <= 1, body.size() <= kFinalPasteBodyPieceBytes);
  }
}

// A host line that arrives while the body is laid out is answered between its pieces, and a
// preview replaced meanwhile stops the layout of the old one.
TEST_F(FinalPastePreviewLayoutTest, HostLinesAreAnsweredWhileTheBodyIsLaidOut) {
  const std::string body = numberedLines(131'072);
  loop.runAsTask([&] { flow.showFinalPastePreview(preview(body)); });
  bool answered = false;
  std::size_t piecesWhenAnswered = 0;
  loop.post([&] {
    answered = true;
    piecesWhenAnswered = flow.state().finalPasteBodyPiecesShown();
  });
  desktop.loop.runUntilIdle();
  EXPECT_TRUE(answered);
  EXPECT_LE(piecesWhenAnswered, 2u) << "the line waited for one piece at most";
  EXPECT_TRUE(offersApprove());

  // Approving before the body is in does nothing.
  flow.hide("host_hide");
  events.take();
  loop.runAsTask([&] { flow.showFinalPastePreview(preview(body)); });
  flow.choose("final_paste_approve");
  EXPECT_TRUE(events.take().empty());
}

}  // namespace
}  // namespace zorvat
