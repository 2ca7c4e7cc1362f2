// The cursor overlay's controller on virtual time, on a simulated desktop with Messages in front
// (its conversation gives the fingerprint a reply request is bound to) and Notes behind it: the
// faces and their sizes, placement, idle time-outs and their races, dismissals with their wire
// reasons and cues, pills, and the review card's editing, approval and approved paste.

#include "overlay/overlay_panel.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "base/uuid.h"
#include "overlay/draft_review_card.h"
#include "overlay/face_size.h"
#include "overlay/overlay_content.h"
#include "platform/key_codes.h"
#include "platform/sim/sim_trace.h"
#include "probe/draft_review_samples.h"
#include "probe/test_display_preferences.h"
#include "support/desktop_probe.h"
#include "support/docked_screens.h"
#include "support/overlay_panel_rig.h"
#include "support/scene_desktop.h"
#include "support/shipped_scene.h"
#include "support/test_panel_content.h"
#include "support/unanswering_application.h"
#include "ui/accessibility_projection.h"
#include "ui/anchor_placement.h"

namespace zorvat {
namespace {

using Kind = OverlayState::Kind;

// These must stay the process ids that the scene file gives the two applications, since the tests
// activate them and read their elements by these numbers.
constexpr Pid kMessages = 812;
constexpr Pid kNotes = 900;
// As 450 is half of 900, this anchor has the same y counted from the top and from the bottom. A
// test about the direction of y needs another anchor, such as the one at y 10 in the placement
// test below.
constexpr Point kAnchor{700, 450};  // top-left form: y counts down from the main screen's top (900)

// The ids, the version 2 and the texts come back in the events that the review tests compare word
// for word, so a change here has to be made there too.
DraftReview threeApproaches() {
  using testsupport::reviewCandidate;
  return {
      "cycle-1",
      2,
      "Alice asks about the review.",
      {reviewCandidate("c-direct", "Direct", "Yes, 10am."), reviewCandidate("c-warm", "Warm", "Yes! See you at 10."),
       reviewCandidate("c-careful", "Careful", "I think so, let me check.")}};
}

// Events are compared as whole objects, so a changed log text or an added field fails the tests
// that expect this line.
Json logEvent(const char* level, const std::string& msg) {
  return Json::object({{"type", "log"}, {"level", level}, {"msg", msg}});
}
Json dismissed(const std::string& reason) { return Json::object({{"type", "panel_dismissed"}, {"reason", reason}}); }

// The host's side is played by calls on overlay(), the user's side by clicks, keys and typing on
// the simulated desktop, and the results are read from events(), the trace and the view state.
// Time-outs and delays run on virtual time, so a test moves them on with advance(). The desktop is
// declared first because the rig, the probe and the other panel use it and have to be destroyed
// before it.
class OverlayPanelTest : public ::testing::Test {
 protected:
  // Virtual so that a derived fixture can change the scene before SetUp() builds the desktop from
  // it.
  virtual Json scene() { return testsupport::shippedScene("overlay_conversation.json"); }
  void SetUp() override {
    testsupport::buildSceneText(desktop, scene().dump());
    desktop.loop.runUntilIdle();
    // The rig is optional because it can only be made once the desktop has its scene; making it
    // after the loop is idle starts the overlay over a settled desktop.
    rig.emplace(desktop);
  }

  OverlayPanel& overlay() { return rig->overlay; }
  // Lets the loop and the workers run until neither has work left: the looks at the chat the
  // overlay takes off the main thread are in.
  void settle() {
    // The work of a worker can post to the loop, and the loop can queue more for the workers, so
    // the two take turns until a round of the workers finds nothing to run. A look at an
    // application that does not answer uses up virtual time in here.
    desktop.loop.runUntilIdle();
    while (desktop.workers.runPending() > 0) desktop.loop.runUntilIdle();
  }
  // Taking the events also empties the list, so a bare call throws away what the setup wrote and
  // the next call returns only what came later. It settles first, which lets pending looks at the
  // chat finish; a test that needs one still pending has to read rig->events directly.
  std::vector<Json> events() {
    settle();
    return rig->events.take();
  }
  // On return the look at the chat is in, and with it the binding of a reply request. Tests about
  // the time before that call showThinking() themselves.
  void open(const std::string& requestId, bool action = false, Point at = kAnchor) {
    overlay().showThinking(at, requestId, action);
    settle();
  }
  // Leaves the card open for the given request with nothing selected, nothing edited and the
  // events emptied. Approve and Edit need a click on an approach first.
  void openReview(const std::string& requestId = "r1") {
    open(requestId);
    const DraftReview review = threeApproaches();
    overlay().showCandidates(requestId, {"Yes, 10am.", "Yes! See you at 10.", "I think so, let me check."}, &review);
    desktop.loop.runUntilIdle();
    events();
  }
  // Reads the frame without checking that there is one, so it may be called only once a face has
  // been opened.
  Size size() {
    const Rect frame = *overlay().frame();
    return {frame.width, frame.height};
  }
  // The trace is not emptied by reading, unlike the events: it grows over the whole test, so
  // cues() counts from the start and the latest frame is the last line.
  std::vector<Json> traceOf(std::string_view event) { return testsupport::traceOf(desktop, event); }
  std::vector<Json> cues() { return traceOf(SimTraceEvent::kSoundCue); }
  // Clicks an element of the overlay where it stands, as the user would.
  void click(SimPanelTarget::By by, const std::string& value) {
    // The probe returns no value when the click was made and a description when it was not. A
    // failed assertion here leaves only this helper; the test that called it goes on.
    ASSERT_EQ(probe.click(std::string(OverlayPanel::kPanelName), SimPanelTarget{by, value, 0}), std::nullopt) << value;
    settle();
  }
  void clickLabel(const std::string& label) { click(SimPanelTarget::By::kLabel, label); }
  void hoverPanel() {
    const Rect frame = *overlay().frame();
    desktop.services.panels.movePointer({frame.x + frame.width / 2, frame.y + frame.height / 2});
    desktop.loop.runUntilIdle();
  }
  void clickAt(Point global) {
    Json fields = Json::object();
    desktop.services.panels.click(global, fields);
    desktop.loop.runUntilIdle();
  }
  // The loop runs between the two halves, so whatever the press changes is in place before the
  // release arrives.
  void press(std::int64_t keyCode) {
    desktop.services.panels.keyDown(KeyEvent{keyCode, 0, "", ""});
    desktop.loop.runUntilIdle();
    desktop.services.panels.keyUp(keyCode);
    desktop.loop.runUntilIdle();
  }
  // The user switches the system appearance in the settings.
  void switchAppearance(Appearance appearance) {
    SimDisplayChange change;
    change.darkAppearance = appearance == Appearance::dark;
    desktop.services.displayPreferences.change(change);
    desktop.loop.runUntilIdle();
  }
  void type(const std::string& text) {
    desktop.services.panels.type(text);
    desktop.loop.runUntilIdle();
  }
  // Some other helper panel holds the keyboard: the overlay's key monitor sees its keys too.
  void makeAnotherHelperPanelKey() {
    PanelStyle style;
    style.canBecomeKey = true;
    // The panel and its content are members because the panel has to outlive this call to go on
    // holding the keyboard.
    otherPanel = desktop.ports().panelHost.createPanel("other", {0, 0, 100, 50}, style);
    otherPanel->setContent(&otherContent);
    otherPanel->orderFrontRegardless();
    otherPanel->makeKey();
    desktop.loop.runUntilIdle();
  }
  // The review editor's text as the platform's accessibility exposes it; none without an editor.
  std::optional<std::string> reviewEditorValue() {
    // Searches the whole accessibility tree of the helper. No value means that there is no editor,
    // which is not the same as an editor with empty text.
    for (const PanelAccessibilityNode& node : breadthFirst({desktop.ports().panelHost.applicationAccessibility()})) {
      if (node.identifier == kReviewEditorIdentifier) return node.value;
    }
    return std::nullopt;
  }
  // The field the user wrote in, as the application holds it.
  std::string composeText() {
    AccessibilityPort& ax = desktop.ports().accessibility;
    // Asks Messages for its focused element and reads that element's value. It relies on the focus
    // being in a text field: the results are used unchecked, and a value of another type would
    // throw.
    const auto focused = ax.copyAttributeValue(ax.applicationElement(kMessages), "AXFocusedUIElement");
    const auto value = ax.copyAttributeValue(std::get<AXElement>(focused->data), "AXValue");
    return std::get<std::string>(value->data);
  }
  // Selects the first approach, approves it, and lets the host confirm its text.
  std::string approveAndCommit(const std::string& finalText = "Yes, 10am works.") {
    // Needs the card of openReview() for r1 with Messages in front. It stops before the paste
    // delay of 180 ms has begun to run, so the caller decides what happens during it. The final
    // text differs from the approach's own "Yes, 10am.", which shows later whose text was pasted.
    clickLabel("Direct");
    clickLabel("Approve");
    const std::vector<Json> action = events();
    EXPECT_EQ(action.size(), 1u) << Json(action).dump();
    overlay().commitReview("r1", "cycle-1", "c-direct", finalText, "token-1");
    settle();  // the destination is read before the paste's delay starts
    return finalText;
  }

  // The lines of the trace are kept because frames, cues and created panels are read back from it.
  SimDesktop desktop{SimTraceLines::kKeep};
  std::optional<testsupport::OverlayPanelRig> rig;
  testsupport::DesktopProbe probe{desktop.services.panels};
  std::vector<std::string> journal;
  testsupport::TestPanelContent otherContent{"other", journal};
  std::unique_ptr<Panel> otherPanel;
};

// --- Faces, sizes and place ----------------------------------------------------------------

// The thinking face takes its size at once; every face the host's answer brings moves to its size
// with the same animation.
TEST_F(OverlayPanelTest, EachFaceHasItsSizeAndTheAnswersFacesAnimateToIt) {
  const DraftReview review = threeApproaches();
  const std::vector<std::string> two(2, "Sure");
  const std::vector<std::string> five(5, "Sure");
  struct Case {
    const char* face;
    std::function<void(OverlayPanel&)> show;  // the host's answer to the open request, if any
    Size size;
    Kind kind;
  };
  // From two to three pills the width grows by 130, from 292 to 422. At that step one pill would
  // be 162 wide and five 682, so the 240 and 440 expected here cover both ends, where the width no
  // longer follows the count.
  const std::vector<Case> cases = {
      {"thinking", nullptr, {176, 44}, Kind::thinking()},
      {"one pill",
       [](OverlayPanel& o) { o.showCandidates("r1", {"Sure"}, nullptr); },
       {240, 56},
       Kind::candidates({"Sure"})},
      {"two pills", [&](OverlayPanel& o) { o.showCandidates("r1", two, nullptr); }, {292, 56}, Kind::candidates(two)},
      {"three pills",
       [](OverlayPanel& o) {
         o.showCandidates("r1", {"a", "b", "c"}, nullptr);
       },
       {422, 56},
       Kind::candidates({"a", "b", "c"})},
      {"five pills",
       [&](OverlayPanel& o) { o.showCandidates("r1", five, nullptr); },
       {440, 56},
       Kind::candidates(five)},
      {"review",
       [&](OverlayPanel& o) {
         o.showCandidates("r1", {"a", "b", "c"}, &review);
       },
       {540, 470},
       Kind::review(review)},
      {"error",
       [](OverlayPanel& o) { o.draftErrored("r1", "network", "boom"); },
       {260, 64},
       Kind::error("Could not generate a reply")},
  };
  for (const Case& c : cases) {
    // Each row starts again from the thinking bubble, on the panel the row before left visible.
    open("r1");
    if (c.show) c.show(overlay());
    // The frame is read with no time passed: it is the final one at once, and the animation is
    // only noted in the trace line checked below.
    EXPECT_EQ(size(), c.size) << c.face;
    EXPECT_EQ(overlay().viewState().kind(), c.kind) << c.face;
    const std::vector<Json> frames = traceOf(SimTraceEvent::kPanelFrame);
    ASSERT_FALSE(frames.empty()) << c.face;
    const Json& last = frames.back();
    EXPECT_EQ(last["panel"], OverlayPanel::kPanelName) << c.face;
    EXPECT_EQ(last["frame"][2], c.size.width) << c.face;
    EXPECT_EQ(last["frame"][3], c.size.height) << c.face;
    if (c.show) {
      EXPECT_EQ(last["animation"], (Json{{"duration_s", 0.28}, {"curve", "ease_in_ease_out"}})) << c.face;
    } else {
      EXPECT_FALSE(last.contains("animation")) << c.face;
    }
    EXPECT_TRUE(events().empty()) << c.face << ": changing face reports nothing";
  }
  open("r1");
  overlay().showCandidates("r1", {"a", "b", "c"}, &review);
  // With a review on the card, the state still carries the texts handed over as candidates, "a",
  // "b" and "c", and not those inside the review.
  EXPECT_EQ(overlay().state(), (PanelState{PanelState::Candidates{"r1", {"a", "b", "c"}}}));
}

TEST_F(OverlayPanelTest, TheErrorTextFollowsTheCodeAndTheRequestEnds) {
  struct Case {
    const char* code;
    const char* text;
  };
  // The codes are matched exactly: "Tier_Exceeded" with capitals falls through to the general
  // text, as do an empty code and one without a text of its own.
  for (const Case& c :
       {Case{"voice_profile_not_ready", "Voice profile is still training"},
        Case{"tier_exceeded", "Daily Tavro Cursor limit reached"}, Case{"network", "Could not generate a reply"},
        Case{"Tier_Exceeded", "Could not generate a reply"}, Case{"", "Could not generate a reply"}}) {
    open("r1");
    overlay().draftErrored("r1", c.code, "the host's message is not shown");
    EXPECT_EQ(overlay().viewState().kind(), Kind::error(c.text)) << c.code;
    // The request is over while its bubble is still on the screen, so being visible does not mean
    // that a request is active.
    EXPECT_EQ(overlay().state(), PanelState{});
    EXPECT_FALSE(overlay().currentRequestId());
    EXPECT_TRUE(overlay().isVisible());
  }
}

TEST_F(OverlayPanelTest, ThePanelOpensUpAndRightOfTheAnchorAndAVisiblePanelKeepsItsPlace) {
  open("r1");
  // (700, 450) from the top is (700, 450) from the bottom of a 900-point screen; 12 points off.
  EXPECT_EQ(*overlay().frame(), (Rect{712, 462, 176, 44}));
  open("r2", false, Point{100, 100});
  EXPECT_EQ(*overlay().frame(), (Rect{712, 462, 176, 44})) << "the visible panel stays";
  overlay().showCandidates("r2", {"one", "two"}, nullptr);
  EXPECT_EQ(*overlay().frame(), (Rect{712, 462, 292, 56})) << "it grows upwards and to the right";
  // A visible panel keeps its place, so the third anchor counts only after the panel has been
  // closed.
  overlay().dismiss("host_hide");
  // Near the top right corner, over the menu bar: flipped on both axes, and held 8 points below the
  // menu bar (the screen's visible frame ends at 875).
  open("r3", false, Point{1430, 10});
  // Upwards and to the right the bubble would reach x 1618 on a 1440-point screen. Flipped, its x
  // is 1242. The anchor's y from the bottom is 890; flipped below it the bubble would span 834 to
  // 878, past the limit of 867, so it is moved down to 823.
  EXPECT_EQ(*overlay().frame(), (Rect{1430 - 12 - 176, 875 - 8 - 44, 176, 44}));
}

TEST_F(OverlayPanelTest, WithoutAScreenThePanelStaysWhereItWasAfterAWarning) {
  // A lack of screens costs the placement and nothing else: the panel still takes its size and is
  // shown, at the origin it had.
  desktop.world().setScreens({});
  open("r1");
  EXPECT_EQ(
      events(),
      (std::vector<Json>{logEvent("warn", "OverlayPanel: no screen available \xE2\x80\x94 skipping positioning")}));
  EXPECT_TRUE(overlay().isVisible());
  EXPECT_EQ(*overlay().frame(), (Rect{0, 0, 176, 44}));
}

// The main screen (1440 x 900) and a second one above it and to its left.
class OverlayPlacementTest : public OverlayPanelTest {
 protected:
  Json scene() override {
    Json s = OverlayPanelTest::scene();
    // This frame counts y from the bottom, so the screen spans 900 to 1700 and touches the main
    // one only at its top left corner. It gives no visible frame of its own, and the test measures
    // against the whole of it.
    s["screens"].push_back(Json{{"frame", {-1000, 900, 1000, 800}}});
    return s;
  }
};

// The faces the host's answer brings grow from the thinking bubble's origin where they fit there;
// elsewhere they are placed again by the anchor, so none of them ever leaves the screen that holds
// the anchor (a review card opened in the right or the top half would lose its Approve button).
TEST_F(OverlayPlacementTest, EveryFaceTheAnswerBringsStaysInsideTheAnchorsScreen) {
  const Rect kMain{0, 0, 1440, 875};  // the main screen's visible frame: 1440 x 900 less its menu bar
  const Rect kUpperLeft{-1000, 900, 1000, 800};
  struct Anchor {
    const char* name;
    Point at;  // top-left form: y counts down from the main screen's top
    Rect screen;
  };
  // On the upper screen the anchors have negative y because they count down from the main screen's
  // top: -400 becomes 900 + 400 = 1300, the middle of that screen, and -5 becomes 905, just above
  // the main one.
  const Anchor anchors[] = {
      {"top left corner", {1, 1}, kMain},
      {"top right corner", {1435, 5}, kMain},
      {"bottom left corner", {1, 899}, kMain},
      {"bottom right corner", {1439, 899}, kMain},
      {"middle", {720, 450}, kMain},
      {"bottom left quarter", {300, 700}, kMain},
      {"right half", {1000, 450}, kMain},
      {"right edge", {1435, 450}, kMain},
      {"top half", {700, 150}, kMain},
      {"top edge", {720, 5}, kMain},
      {"upper-left screen, middle", {-500, -400}, kUpperLeft},
      {"upper-left screen, by the main screen's corner", {-5, -5}, kUpperLeft},
  };
  const DraftReview review = threeApproaches();
  struct Face {
    const char* name;
    std::vector<std::string> candidates;  // none: the host's error
    bool review;
    Size size;
  };
  const Face faces[] = {
      {"one pill", {"Sure"}, false, {240, 56}},
      {"two pills", {"Sure", "Later"}, false, {292, 56}},
      {"three pills", {"a", "b", "c"}, false, {422, 56}},
      {"review", {"a", "b", "c"}, true, {540, 470}},
      {"error", {}, false, {260, 64}},
  };
  // A frame has to keep 8 points from all four edges. The same check decides below whether growing
  // in place was possible, so the test and the placement have to agree on this margin.
  const auto inside = [](const Rect& frame, const Rect& screen) {
    constexpr double margin = 8;
    return frame.x >= screen.x + margin && frame.y >= screen.y + margin &&
           frame.x + frame.width <= screen.x + screen.width - margin &&
           frame.y + frame.height <= screen.y + screen.height - margin;
  };
  // Both outcomes are counted because the check inside the loop applies only to faces that fitted.
  // Without the two counts the test would also pass if one of the cases never came up.
  int kept = 0;
  int moved = 0;
  for (const Anchor& a : anchors) {
    for (const Face& f : faces) {
      const std::string what = std::string(f.name) + " at the " + a.name;
      // Closes the face of the round before, as a visible panel would keep its place and ignore
      // the new anchor.
      overlay().dismiss("host_hide");
      open("r1", false, a.at);
      const Rect thinking = *overlay().frame();
      if (f.candidates.empty()) {
        overlay().draftErrored("r1", "network", "");
      } else {
        overlay().showCandidates("r1", f.candidates, f.review ? &review : nullptr);
      }
      const Rect shown = *overlay().frame();
      EXPECT_EQ((Size{shown.width, shown.height}), f.size) << what;
      EXPECT_TRUE(inside(shown, a.screen))
          << what << ": [" << shown.x << ", " << shown.y << ", " << shown.width << ", " << shown.height << "]";
      // At the middle anchor the bubble stands at (732, 462). One pill of 240 x 56 fits from there
      // and has to stay. The review of 540 x 470 would reach y 932, over the limit of 867, and has
      // to be placed anew.
      const Rect grown{thinking.x, thinking.y, f.size.width, f.size.height};
      if (inside(grown, a.screen)) {
        EXPECT_EQ(shown, grown) << what << ": it fitted where it was, so it grew there";
        ++kept;
      } else {
        ++moved;
      }
      // The frame is animated whether the face grew in place or was moved.
      EXPECT_EQ(traceOf(SimTraceEvent::kPanelFrame).back()["animation"],
                (Json{{"duration_s", 0.28}, {"curve", "ease_in_ease_out"}}))
          << what;
    }
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(moved, 0);
}

// The Dock and the menu bar float above the overlay: every face, wherever its anchor lies, stands in
// the screen's visible frame with each of its controls where the user can click it.
TEST_F(OverlayPanelTest, EveryFaceKeepsItsControlsOutOfTheDockAndTheMenuBar) {
  const DraftReview review = threeApproaches();
  struct Face {
    const char* name;
    std::function<void(OverlayPanel&)> show;  // the host's answer to the open request, if any
  };
  const std::vector<Face> faces = {
      {"thinking", nullptr},
      {"three pills",
       [](OverlayPanel& o) {
         o.showCandidates("r1", {"a", "b", "c"}, nullptr);
       }},
      {"review",
       [&](OverlayPanel& o) {
         o.showCandidates("r1", {"a", "b", "c"}, &review);
       }},
      {"error", [](OverlayPanel& o) { o.draftErrored("r1", "network", ""); }},
  };
  for (const testsupport::DockedScreen& docked : testsupport::dockedScreens()) {
    desktop.world().setScreens({docked.screen});
    const Rect& visible = docked.screen.visibleFrame;
    for (const testsupport::ScreenAnchor& anchor : testsupport::screenAnchors()) {
      for (const Face& face : faces) {
        SCOPED_TRACE(std::string(docked.name) + ", anchor " + anchor.name + ", " + face.name);
        // Without this the panel would stay where the last anchor put it, and only the first
        // anchor on each screen would be tested.
        overlay().dismiss("host_hide");
        open("r1", false, testsupport::anchorOn(docked.screen, anchor));
        if (face.show) face.show(overlay());
        // Lets the new face be laid out before its controls are measured.
        desktop.loop.runUntilIdle();
        const Rect shown = *overlay().frame();
        EXPECT_GE(shown.y, visible.y + AnchorPlacement::margin) << testsupport::rectText(shown);
        EXPECT_LE(shown.y + shown.height, visible.y + visible.height - AnchorPlacement::margin);
        EXPECT_GE(shown.x, visible.x + AnchorPlacement::margin);
        EXPECT_LE(shown.x + shown.width, visible.x + visible.width - AnchorPlacement::margin);
        // The checks above bound the panel, this one the controls inside it. Comparing with an
        // empty list makes a failure print the controls that stick out.
        EXPECT_EQ(testsupport::controlsOutside(desktop.services.panels, std::string(OverlayPanel::kPanelName), visible),
                  std::vector<std::string>{});
      }
    }
  }
  // The review's approval is within reach on the screen of the user's trial.
  desktop.world().setScreens({testsupport::dockedScreens().front().screen});
  overlay().dismiss("host_hide");
  open("r1", false, {720, 430});
  overlay().showCandidates("r1", {"a", "b", "c"}, &review);
  // A click goes to where the button stands on the desktop, so these two also show that the card
  // can be used and not only that its frame fits.
  clickLabel("Direct");
  clickLabel("Approve");
  EXPECT_FALSE(events().empty()) << "the approval went to the host";
}

// The user's example: a review opened in the right half of the screen, its Approve button in reach.
TEST_F(OverlayPlacementTest, AReviewOpenedInTheRightHalfIsPlacedLeftOfItsAnchor) {
  open("r1", false, {1000, 450});
  const DraftReview review = threeApproaches();
  // The bubble stands at (1012, 462), from where the card would reach x 1552 and y 932. It goes
  // left to 1000 - 12 - 540 = 448. Below the anchor its y would be 450 - 12 - 470 = -32, so it is
  // lifted to 8.
  overlay().showCandidates("r1", {"a", "b", "c"}, &review);
  // Flipped left of the anchor; flipped below it too, and then held 8 points above the bottom.
  EXPECT_EQ(*overlay().frame(), (Rect{1000 - 12 - 540, 8, 540, 470}));
  clickLabel("Direct");
  clickLabel("Approve");
  EXPECT_EQ(events().size(), 1u) << "the approval went to the host";
}

TEST_F(OverlayPanelTest, AReplyRequestIsBoundToItsConversationAndAnActionRequestNever) {
  open("r1");
  ASSERT_TRUE(overlay().cursorPasteBinding());
  EXPECT_EQ(overlay().cursorPasteBinding()->pid, kMessages);
  EXPECT_EQ(overlay().cursorPasteBinding()->bundleId, "com.apple.MobileSMS");
  // The action request comes while r1 is still open, so this also shows that its binding does not
  // outlive it.
  open("r2", true);
  EXPECT_FALSE(overlay().cursorPasteBinding()) << "the earlier binding is replaced";
  EXPECT_TRUE(overlay().viewState().isAction());
}

// --- Idle time-outs --------------------------------------------------------------------------

struct TimeoutCase {
  // Becomes the end of the test's name, so it has to be unique in the list and made of letters,
  // digits and underscores.
  const char* name;
  bool action;
  bool error;
  std::int64_t millis;
  const char* reason;
};

class IdleTimeoutTest : public OverlayPanelTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(IdleTimeoutTest, ClosesAVisibleFaceWithTheDismissalCue) {
  const TimeoutCase& c = GetParam();
  open("r1", c.action);
  if (c.error) overlay().draftErrored("r1", "network", "");
  // Throws away what opening wrote, so that the checks below see the dismissal alone.
  events();
  // One millisecond before the limit the face still stands, and the next one closes it, which pins
  // the time-out exactly. For an error the time counts from the error, though no time has passed
  // here since the opening.
  desktop.loop.advance(c.millis - 1);
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(overlay().isVisible());
  desktop.loop.advance(1);
  EXPECT_EQ(events(), std::vector<Json>{dismissed(c.reason)});
  EXPECT_FALSE(overlay().isVisible());
  EXPECT_EQ(overlay().state(), PanelState{});
  EXPECT_EQ(cues(), (std::vector<Json>{Json{{"pitch_cents", 0.0}, {"volume", 0.3}}}));
}

// The error's three seconds hold in both modes. The mode changes the reason: a time-out of an
// action request is reported as flow_escape, whatever face it closed.
INSTANTIATE_TEST_SUITE_P(Faces, IdleTimeoutTest,
                         ::testing::Values(TimeoutCase{"reply", false, false, 20'000, "timeout"},
                                           TimeoutCase{"action", true, false, 8'000, "flow_escape"},
                                           TimeoutCase{"error", false, true, 3'000, "timeout"},
                                           TimeoutCase{"action_error", true, true, 3'000, "flow_escape"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(OverlayPanelTest, ANewerRequestArmsItsOwnTimeOutAndTheOldOneNeverFires) {
  open("r1");
  desktop.loop.advance(15'000);
  open("r2", true);             // 8 s from now
  // r1 would have run out at 20,000 ms, which is now. r2 opened at 15,000 with 8,000 of its own
  // and is due at 23,000.
  desktop.loop.advance(5'000);  // r1's 20 s have passed
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(overlay().state(), (PanelState{PanelState::Thinking{"r2"}}));
  desktop.loop.advance(3'000);
  EXPECT_EQ(events(), std::vector<Json>{dismissed("flow_escape")});
}

TEST_F(OverlayPanelTest, AnErrorReplacesTheThinkingTimeOutWithItsOwnThreeSeconds) {
  open("r1");
  desktop.loop.advance(19'000);
  // The error comes at 19,000 ms and is due at 22,000. The bubble's own time-out would fall at
  // 20,000, inside that time, so it has to be cancelled and not merely joined by a second one.
  overlay().draftErrored("r1", "network", "");
  desktop.loop.advance(1'000);  // the thinking bubble's 20 s
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(overlay().isVisible());
  desktop.loop.advance(2'000);
  EXPECT_EQ(events(), std::vector<Json>{dismissed("timeout")});
}

TEST_F(OverlayPanelTest, CandidatesCancelTheTimeOutAndStay) {
  open("r1");
  overlay().showCandidates("r1", {"a"}, nullptr);
  // Ten minutes, far beyond any of the time-outs above: once there is something to choose, the
  // overlay waits for the user.
  desktop.loop.advance(600'000);
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(overlay().isVisible());
}

TEST_F(OverlayPanelTest, MessagesAfterTheTimeOutAreDroppedSilently) {
  open("r1");
  desktop.loop.advance(20'000);
  events();
  // The time-out ended the request, so even its own id no longer matches. Late answers are normal
  // when the host is slow, hence no warning for them.
  overlay().showCandidates("r1", {"late"}, nullptr);
  overlay().draftErrored("r1", "network", "late");
  overlay().showCandidates("other", {"stale"}, nullptr);
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(overlay().isVisible());
  EXPECT_EQ(overlay().viewState().kind(), Kind::hidden());
}

// --- Dismissals ----------------------------------------------------------------------------

TEST(OverlayWireReasonTest, EachReasonInBothModes) {
  struct Case {
    const char* given;
    const char* reply;
    const char* action;
  };
  // An action request knows two outcomes: escape, the close button and a time-out become
  // flow_escape, the rest host_deactivate. For a reply most reasons keep their name; the close
  // button counts as escape, and host_hide and shutdown are both told as host_deactivate.
  for (const Case& c :
       {Case{"escape", "escape", "flow_escape"}, Case{"close_button", "escape", "flow_escape"},
        Case{"timeout", "timeout", "flow_escape"}, Case{"click_outside", "click_outside", "host_deactivate"},
        Case{"host_deactivate", "host_deactivate", "host_deactivate"},
        Case{"pill_clicked", "pill_clicked", "host_deactivate"},
        Case{"host_hide", "host_deactivate", "host_deactivate"},
        Case{"shutdown", "host_deactivate", "host_deactivate"}}) {
    EXPECT_EQ(overlayWireReason(c.given, false), c.reply) << c.given;
    EXPECT_EQ(overlayWireReason(c.given, true), c.action) << c.given;
  }
}

struct DismissalCase {
  const char* name;
  bool action;
  // Picks the branch in the test; a word that is none of the first three falls through to the
  // switch of application.
  const char* how;  // "escape", "click_outside", "close", "switch"
  const char* reason;
  bool cue;
};

class DismissalTest : public OverlayPanelTest, public ::testing::WithParamInterface<DismissalCase> {};

TEST_P(DismissalTest, ThePillsCloseWithTheirWireReason) {
  const DismissalCase& c = GetParam();
  open("r1", c.action);
  overlay().showCandidates("r1", {"Sure", "Later"}, nullptr);
  events();
  const std::string how = c.how;
  if (how == "escape") {
    // Escape is taken only while the panel holds the keyboard, so the panel is given it first.
    ASSERT_TRUE(desktop.services.panels.makeKey(std::string(OverlayPanel::kPanelName)));
    press(KeyCode::kEscape);
  } else if (how == "click_outside") {
    clickAt({100, 100});  // Messages' window, under nothing of the helper's
  } else if (how == "close") {
    hoverPanel();  // the close button shows under the pointer
    clickLabel("Close");
  } else {
    desktop.world().activate(kNotes);
  }
  EXPECT_EQ(events(), std::vector<Json>{dismissed(c.reason)});
  EXPECT_FALSE(overlay().isVisible());
  EXPECT_FALSE(overlay().currentRequestId());
  // What the user does to the overlay itself has a sound. Going to another application closes the
  // pills without one.
  EXPECT_EQ(cues().size(), c.cue ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DismissalTest,
    ::testing::Values(DismissalCase{"escape_reply", false, "escape", "escape", true},
                      DismissalCase{"escape_action", true, "escape", "flow_escape", true},
                      DismissalCase{"click_outside_reply", false, "click_outside", "click_outside", true},
                      DismissalCase{"click_outside_action", true, "click_outside", "host_deactivate", true},
                      DismissalCase{"close_reply", false, "close", "escape", true},
                      DismissalCase{"close_action", true, "close", "flow_escape", true},
                      DismissalCase{"switch_reply", false, "switch", "host_deactivate", false},
                      DismissalCase{"switch_action", true, "switch", "host_deactivate", false}),
    [](const auto& row) { return std::string(row.param.name); });

// The two faces differ. The thinking bubble stays through a click outside and a switch of
// application; the review stays through the switch, but a click outside closes it. The pills close
// on both, as the cases above show.
TEST_F(OverlayPanelTest, TheThinkingBubbleAndTheReviewIgnoreClicksOutsideAndSwitches) {
  open("r1");
  clickAt({100, 100});
  desktop.world().activate(kNotes);
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(overlay().isVisible()) << "thinking";
  // Messages has to be in front again before the next request opens, because a request is bound to
  // the application it finds there.
  desktop.world().activate(kMessages);
  openReview();
  desktop.world().activate(kNotes);
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(overlay().isVisible()) << "a review stays when the application changes";
  clickAt({100, 100});
  EXPECT_EQ(events(), std::vector<Json>{dismissed("click_outside")}) << "but a click outside closes it";
}

// Every key monitor hears every key the helper gets; the overlay's takes only Escape meant for it.
TEST_F(OverlayPanelTest, EscapeIsConsumedOnlyWhileThePanelIsVisibleAndKey) {
  // The other panel takes the keyboard before the overlay opens and keeps it, so the overlay is
  // visible but not key when the later keys come.
  makeAnotherHelperPanelKey();
  press(KeyCode::kEscape);
  open("r1");
  overlay().showCandidates("r1", {"Sure", "Later"}, nullptr);
  events();
  press(KeyCode::kReturn);
  press(KeyCode::kEscape);
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(overlay().isVisible()) << "the Escape was for the key panel";
  // One entry for each press: the Escape before the overlay opened, then Return and Escape while
  // it was visible.
  EXPECT_EQ(journal, (std::vector<std::string>{"other key ", "other key ", "other key "}))
      << "all reached the key panel";
}

TEST_F(OverlayPanelTest, ADismissalWhileHiddenWritesNothingButClearsTheRequest) {
  open("r1");
  overlay().draftErrored("r1", "network", "");
  desktop.loop.advance(3'000);
  events();
  cues();
  // The face is already closed, so no event and no sound follow. The call still clears what
  // belongs to the request, which the binding shows below.
  overlay().dismiss("escape");
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(cues().size(), 1u) << "only the time-out's";
  EXPECT_FALSE(overlay().cursorPasteBinding());
}

TEST_F(OverlayPanelTest, AHostHideOfTheActiveRequestReportsHostDeactivateWithoutACue) {
  open("r1");
  // While a request is active, a hide that names none is ignored, as is one that names another
  // request. A late hide from the host therefore cannot close a newer face.
  overlay().hideIfServing(std::nullopt);
  overlay().hideIfServing("r2");
  EXPECT_TRUE(overlay().isVisible());
  overlay().hideIfServing("r1");
  EXPECT_EQ(events(), std::vector<Json>{dismissed("host_deactivate")});
  EXPECT_TRUE(cues().empty());
  overlay().hideIfServing(std::nullopt);  // nothing active: honoured, but nothing is visible
  EXPECT_TRUE(events().empty());
}

TEST_F(OverlayPanelTest, TheScanPanelIsMadeHiddenWhenTheFaceFirstChangesAndNeverShown) {
  const auto scanLines = [this](std::string_view event) {
    std::vector<Json> lines = testsupport::traceOf(desktop, event);
    // Other panels are traced under the same event, so the lines are cut down to this one by name;
    // a line without a panel name is dropped too.
    std::erase_if(lines, [](const Json& line) { return line.value("panel", "") != "scan_overlay"; });
    return lines;
  };
  open("r1");
  EXPECT_TRUE(scanLines(SimTraceEvent::kPanelCreated).empty());
  overlay().showCandidates("r1", {"a"}, nullptr);
  open("r2");
  overlay().draftErrored("r2", "network", "");
  overlay().dismiss("host_hide");
  // Two requests and several changes of face have gone by, and the panel was still created once.
  EXPECT_EQ(scanLines(SimTraceEvent::kPanelCreated).size(), 1u);
  EXPECT_TRUE(scanLines(SimTraceEvent::kPanelOrderedIn).empty());
}

// --- Pills -----------------------------------------------------------------------------------

TEST_F(OverlayPanelTest, APickedPillIsPastedIntoTheFrontApplicationThenReportedAndClosed) {
  open("r1");
  overlay().showCandidates("r1", {"Sure", "Can we do 3 pm instead?"}, nullptr);
  events();
  clickLabel("Can we do 3 pm instead?");
  // The choice is reported before the dismissal, so the host hears what was picked while the
  // request is still open. The index counts from zero, which makes the second pill 1.
  EXPECT_EQ(events(), (std::vector<Json>{Json{{"type", "pill_selected"},
                                              {"request_id", "r1"},
                                              {"candidate_index", 1},
                                              {"text", "Can we do 3 pm instead?"}},
                                         dismissed("pill_clicked")}));
  EXPECT_EQ(composeText(), "Can we do 3 pm instead?");
  EXPECT_TRUE(cues().empty());
}

TEST_F(OverlayPanelTest, APillWhosePasteFailsStaysForAnotherTry) {
  open("r1");
  overlay().showCandidates("r1", {"Sure"}, nullptr);
  events();
  // With a limit of zero the first posted key event already fails, so the paste cannot go through.
  desktop.world().withModel([](SimDesktopModel& model) { model.keyEventsOut.postFailsAfter = 0; });
  clickLabel("Sure");
  // No pill_selected is sent, since that event would tell the host that the text had arrived.
  EXPECT_EQ(events(), std::vector<Json>{logEvent("warn", "cursor candidate selection paste failed")});
  EXPECT_TRUE(overlay().isVisible());
  EXPECT_EQ(overlay().viewState().kind(), Kind::candidates({"Sure"}));
}

TEST_F(OverlayPanelTest, TheHostsSelectionPicksTheFirstPillOrWarns) {
  // Three calls that find no pills: before any request, over the thinking bubble and over an
  // error. Each costs one warning, and the face on the screen stays as it is.
  overlay().synthesizeSelectFirstCandidate();
  open("r1");
  overlay().synthesizeSelectFirstCandidate();
  overlay().draftErrored("r1", "network", "");
  overlay().synthesizeSelectFirstCandidate();
  const Json warning = logEvent("warn", "synthesize_cursor_selection ignored: no candidate visible");
  EXPECT_EQ(events(), (std::vector<Json>{warning, warning, warning}));
  EXPECT_EQ(overlay().viewState().kind(), Kind::error("Could not generate a reply"));
  open("r2");
  overlay().showCandidates("r2", {"First", "Second"}, nullptr);
  overlay().synthesizeSelectFirstCandidate();
  EXPECT_EQ(events(),
            (std::vector<Json>{
                Json{{"type", "pill_selected"}, {"request_id", "r2"}, {"candidate_index", 0}, {"text", "First"}},
                dismissed("pill_clicked")}));
}

// --- The review card -----------------------------------------------------------------------------

TEST_F(OverlayPanelTest, EditingTakesTheKeyboardAndFocusesTheEditorFiftyMillisecondsLater) {
  openReview();
  clickLabel("Warm");
  clickLabel("Edit");
  EXPECT_TRUE(overlay().viewState().isEditing());
  // The state says editing at once, but the keyboard focus comes on a timer of 50 ms. Typing
  // sooner would not reach the editor, so tests that type advance the clock first.
  EXPECT_EQ(overlay().viewPanel()->editors().focused(), std::nullopt);
  desktop.loop.advance(49);
  EXPECT_EQ(overlay().viewPanel()->editors().focused(), std::nullopt);
  desktop.loop.advance(1);
  ASSERT_NE(overlay().viewPanel()->editors().focused(), std::nullopt);
  type(" Bring slides.");
  EXPECT_EQ(overlay().viewState().editedText(), "Yes! See you at 10. Bring slides.");
  EXPECT_EQ(composeText(), "") << "the keys went to the overlay's editor";
}

// The editor as the user sees it, after switching the system appearance with the card open, is the
// gallery's picture of the same state: a view panel over the overlay's content with fixed display
// settings, its editor clicked.
TEST_F(OverlayPanelTest, TheLiveEditorIsTheGallerysPictureInTheAppearanceTheUserSwitchedTo) {
  // Starting in light makes the first step of the loop, to dark, a real switch; the second one
  // goes back.
  switchAppearance(Appearance::light);
  openReview();
  clickLabel("Warm");
  clickLabel("Edit");
  desktop.loop.advance(50);
  ASSERT_NE(overlay().viewPanel()->editors().focused(), std::nullopt);
  desktop.services.panels.movePointer({0, 0});  // nothing is hovered in either picture
  for (Appearance appearance : {Appearance::dark, Appearance::light}) {
    switchAppearance(appearance);
    std::optional<testsupport::ViewProbe> live = probe.panel(std::string(OverlayPanel::kPanelName));
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(overlay().viewPanel()->appearance(), appearance);

    testsupport::TestDisplayPreferences fixed(appearance);
    // Built on the overlay's own view state, with no actions to call, so both pictures show the
    // same selection and text. The measurer and the fonts below are the rig's as well, which
    // leaves the display settings and the panel around the content as the things that could
    // differ.
    OverlayContent content(overlay().viewState(), {}, fixed);
    ViewPanel gallery([&](Appearance shown) { return content.body(shown); }, desktop.loop, rig->measurer, rig->fonts,
                      fixed);
    gallery.setSize(kReviewFaceSize);
    testsupport::ViewProbe galleryProbe(gallery);
    // A click gives this editor the focus that the live one got from its timer; without it the two
    // pictures would differ in how the editor is drawn.
    galleryProbe.click(testsupport::By::identifier, std::string(kReviewEditorIdentifier));
    EXPECT_EQ(live->png(2), galleryProbe.png(2)) << (appearance == Appearance::dark ? "dark" : "light");
  }
}

// Every face the user can be looking at when the appearance changes is drawn again in it, the pills
// and the error bubble as the review card.
TEST_F(OverlayPanelTest, EveryFaceShownFollowsTheAppearanceTheUserSwitchedTo) {
  struct Case {
    const char* face;
    std::function<void(OverlayPanel&)> show;
  };
  const std::vector<Case> cases = {
      {"pills",
       [](OverlayPanel& o) {
         o.showCandidates("r1", {"Sure", "Later"}, nullptr);
       }},
      {"error", [](OverlayPanel& o) { o.draftErrored("r1", "network", ""); }},
      {"thinking", [](OverlayPanel&) {}},
  };
  for (const Case& c : cases) {
    switchAppearance(Appearance::dark);
    open("r1");
    c.show(overlay());
    desktop.loop.runUntilIdle();
    ASSERT_TRUE(overlay().isVisible()) << c.face;
    ASSERT_EQ(overlay().viewPanel()->appearance(), Appearance::dark) << c.face;
    // Each row begins in dark, so light comes first and both steps are real changes. No virtual
    // time passes, so the error and thinking faces cannot time out in between.
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
      switchAppearance(appearance);
      EXPECT_TRUE(overlay().isVisible()) << c.face;
      EXPECT_EQ(overlay().viewPanel()->appearance(), appearance) << c.face;
    }
  }
}

TEST_F(OverlayPanelTest, TheFocusStepOfAnEditThatClosedDoesNothing) {
  openReview();
  clickLabel("Warm");
  clickLabel("Edit");
  // The first way to close: Escape ends the edit and leaves the card, while the focus timer is
  // still pending. Advancing by 50 ms then lets it come due with no editor to focus.
  press(KeyCode::kEscape);  // closes the editor only
  EXPECT_FALSE(overlay().viewState().isEditing());
  EXPECT_TRUE(overlay().isVisible());
  desktop.loop.advance(50);
  EXPECT_EQ(overlay().viewPanel()->editors().focused(), std::nullopt);
  clickLabel("Edit");
  // The second way: a new request replaces the card while the timer of the second edit is pending.
  // The focus must not land in whatever face comes next.
  overlay().showThinking(kAnchor, "r2", false);  // a new request closes the editor first
  desktop.loop.advance(50);
  EXPECT_EQ(overlay().viewPanel()->editors().focused(), std::nullopt);
  EXPECT_FALSE(overlay().viewState().acceptsReviewKeyboardFocus());
  EXPECT_TRUE(events().empty());
}

TEST_F(OverlayPanelTest, SelectingAnotherApproachWhileEditingKeepsTheEditInItsBuffer) {
  openReview();
  clickLabel("Warm");
  clickLabel("Edit");
  desktop.loop.advance(50);
  type("!");
  clickLabel("Careful");
  EXPECT_FALSE(overlay().viewState().isEditing());
  // Edits are kept by candidate id, so the "!" typed into Warm stays with Warm, while editedText()
  // now gives the text of Careful as it was offered.
  EXPECT_EQ(overlay().viewState().editBuffers().at("c-warm"), "Yes! See you at 10.!");
  EXPECT_EQ(overlay().viewState().editedText(), "I think so, let me check.");
}

TEST_F(OverlayPanelTest, ApprovalSendsTheEditedTextAndTheConfirmedPasteLandsAfter180Milliseconds) {
  openReview();
  clickLabel("Direct");
  clickLabel("Edit");
  desktop.loop.advance(50);
  type(" Room 4.");
  clickLabel("Approve");
  EXPECT_EQ(events(), (std::vector<Json>{Json{{"type", "draft_review_action"},
                                              {"request_id", "r1"},
                                              {"cycle_id", "cycle-1"},
                                              {"candidate_set_version", 2},
                                              {"action", "approve"},
                                              {"candidate_id", "c-direct"},
                                              {"final_text", "Yes, 10am. Room 4."}}}));
  EXPECT_TRUE(overlay().viewState().busy());
  EXPECT_FALSE(overlay().viewState().isEditing());

  // The host's text ends in "!" where the user's edit ended in a full stop. The check of the field
  // below can therefore tell which of the two was pasted.
  overlay().commitReview("r1", "cycle-1", "c-direct", "Yes, 10am. Room 4!", "token-1");
  settle();  // the destination is read before the paste's delay starts
  // The paste waits 180 ms from the commit: at 179 nothing is written and nothing reported, and
  // one more millisecond does both.
  desktop.loop.advance(179);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(composeText(), "");
  desktop.loop.advance(1);
  const std::vector<Json> written = events();
  ASSERT_EQ(written.size(), 2u) << Json(written).dump();
  // The id is new for each attempt, so its form is checked first and the value then goes into the
  // expected event.
  const std::string attemptId = written[0].value("attempt_id", "");
  EXPECT_TRUE(isUuidText(attemptId));
  EXPECT_EQ(attemptId, lowercaseFull(attemptId));
  EXPECT_EQ(written[0], (Json{{"type", "draft_review_paste_result"},
                              {"request_id", "r1"},
                              {"cycle_id", "cycle-1"},
                              {"paste_token", "token-1"},
                              {"attempt_id", attemptId},
                              {"outcome", "pasted"},
                              {"failure_code", nullptr}}));
  EXPECT_EQ(written[1], dismissed("pill_clicked"));
  EXPECT_EQ(composeText(), "Yes, 10am. Room 4!") << "the host's text, not the overlay's edit";
  EXPECT_TRUE(cues().empty());
}

TEST_F(OverlayPanelTest, ACommitThatDoesNotMatchIsDroppedAndTheOverlayStaysBusy) {
  openReview();
  clickLabel("Direct");
  clickLabel("Approve");
  events();
  const std::string long401(401, 'x');
  const std::string token513(513, 't');
  struct Case {
    const char* requestId;
    const char* cycleId;
    const char* candidateId;
    std::string text;
    std::string token;
  };
  // Each row departs from a valid commit in one point: another request, another cycle, an unknown
  // candidate, one that was not approved, a text that is empty or one character too long, and a
  // token that is empty or one too long.
  for (const Case& c :
       {Case{"r2", "cycle-1", "c-direct", "ok", "t"}, Case{"r1", "cycle-2", "c-direct", "ok", "t"},
        Case{"r1", "cycle-1", "c-none", "ok", "t"}, Case{"r1", "cycle-1", "c-warm", "ok", "t"},
        Case{"r1", "cycle-1", "c-direct", "", "t"}, Case{"r1", "cycle-1", "c-direct", long401, "t"},
        Case{"r1", "cycle-1", "c-direct", "ok", ""}, Case{"r1", "cycle-1", "c-direct", "ok", token513}}) {
    overlay().commitReview(c.requestId, c.cycleId, c.candidateId, c.text, c.token);
    // Well past the 180 ms of the paste delay, so a paste started by mistake would have shown up
    // by now.
    desktop.loop.advance(500);
    EXPECT_TRUE(events().empty()) << c.requestId << c.cycleId << c.candidateId << c.text.size() << c.token.size();
    EXPECT_TRUE(overlay().viewState().busy());
    EXPECT_FALSE(overlay().approvedPaste());
  }
  // The same commit at both limits is accepted. It comes after all the bad ones, which shows that
  // they left the approval open for the right one.
  overlay().commitReview("r1", "cycle-1", "c-direct", std::string(400, 'x'), std::string(512, 't'));
  EXPECT_TRUE(overlay().approvedPaste()) << "400 characters and a 512-character token pass";
}

TEST_F(OverlayPanelTest, ApprovalWithAnotherApplicationInFrontIsRefusedAndTheCardStays) {
  openReview();
  clickLabel("Direct");
  // A review survives a change of application, so the card is still there to be approved, but now
  // over Notes while its binding names Messages.
  desktop.world().activate(kNotes);
  events();
  clickLabel("Approve");
  EXPECT_EQ(events(), (std::vector<Json>{logEvent("warn", "cursor approval ignored: paste destination changed")}));
  EXPECT_TRUE(overlay().isVisible());
  EXPECT_TRUE(overlay().viewState().approvalRefusal());
  // A refusal takes the busy state back, so the user can go to the right application and approve
  // again.
  EXPECT_FALSE(overlay().viewState().busy());
  EXPECT_TRUE(cues().empty());
}

TEST_F(OverlayPanelTest, AReviewOfAnActionRequestCanNeverBeApproved) {
  open("r1", true);
  const DraftReview review = threeApproaches();
  overlay().showCandidates("r1", {"a", "b", "c"}, &review);
  events();
  // With a review on the card, the host's selection counts as approving its first approach and
  // goes through the same check of the destination as a click would.
  overlay().synthesizeSelectFirstCandidate();
  EXPECT_EQ(events(), (std::vector<Json>{logEvent("warn", "cursor approval ignored: paste destination changed")}));
  EXPECT_TRUE(overlay().viewState().approvalRefusal());
}

TEST_F(OverlayPanelTest, OverAnApplicationThatDoesNotAnswerARequestOpensAtOnceAndIsNeverApproved) {
  testsupport::stopAnswering(desktop, kMessages);
  const std::int64_t start = desktop.loop.clock().uptimeMillis();
  overlay().showThinking(kAnchor, "r1", false);
  // The virtual clock moves when something waits for the application, so no difference means that
  // showThinking() did not wait.
  EXPECT_EQ(desktop.loop.clock().uptimeMillis() - start, 0) << "the look runs off the main thread";
  EXPECT_TRUE(overlay().isVisible());
  settle();
  // An application that does not answer costs exactly one budget. If the focus and the binding
  // each had their own, the difference would be twice as large.
  EXPECT_EQ(desktop.loop.clock().uptimeMillis() - start, kCursorBindingReadBudgetMillis)
      << "the focus and the binding share one budget";
  EXPECT_FALSE(overlay().cursorPasteBinding());
  const DraftReview review = threeApproaches();
  overlay().showCandidates("r1", {"a", "b", "c"}, &review);
  events();
  clickLabel("Direct");
  clickLabel("Approve");
  EXPECT_EQ(events(), (std::vector<Json>{logEvent("warn", "cursor approval ignored: paste destination changed")}));
  EXPECT_TRUE(overlay().isVisible());
}

TEST_F(OverlayPanelTest, AnApplicationThatStopsAnsweringFailsTheDestinationCheckWithinOneLook) {
  openReview();
  // The binding has to exist at this point; otherwise the refusal below would come from the
  // missing binding and not from the application falling silent.
  ASSERT_TRUE(overlay().cursorPasteBinding());
  clickLabel("Direct");
  testsupport::stopAnswering(desktop, kMessages);
  const std::int64_t start = desktop.loop.clock().uptimeMillis();
  // Clicked through the probe because clickLabel() settles, which would run the look to its end
  // and hide the time in which Approve waits.
  ASSERT_EQ(
      probe.click(std::string(OverlayPanel::kPanelName), SimPanelTarget{SimPanelTarget::By::kLabel, "Approve", 0}),
      std::nullopt);
  desktop.loop.runUntilIdle();
  EXPECT_EQ(desktop.loop.clock().uptimeMillis() - start, 0) << "the main thread is not held";
  EXPECT_TRUE(overlay().viewState().busy()) << "Approve waits for the look";
  // Reading the events settles, and this is where the look runs and gives up.
  EXPECT_EQ(events(), (std::vector<Json>{logEvent("warn", "cursor approval ignored: paste destination changed")}));
  EXPECT_EQ(desktop.loop.clock().uptimeMillis() - start, kCursorBindingReadBudgetMillis);
  EXPECT_FALSE(overlay().viewState().busy());
}

// A chat whose every read takes a while: the look at it runs on a worker, the bubble shows at once,
// the host's next lines are answered meanwhile, and an approval made before the look is in waits
// for it. A chat that answers each read within 20 ms is bound and approved; one that does not
// answer is refused, the card keeping the edit and saying why.
TEST_F(OverlayPanelTest, TheLookAtASlowChatHoldsNoMainThreadAndAnApprovalWaitsForIt) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> delayMs;  // none: the chat does not answer
    bool approved;
  };
  const std::vector<Case> cases = {
      {"0 ms", 0, true}, {"1 ms", 1, true}, {"5 ms", 5, true}, {"20 ms", 20, true}, {"hung", std::nullopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    overlay().dismiss("host_hide");
    settle();
    // The delay is put on reads of any attribute and on the question whether one can be set, so no
    // part of the look gets a quick answer.
    desktop.world().withModel([&](SimDesktopModel& model) {
      SimFault late;
      late.delayMs = c.delayMs.value_or(0);
      auto& faults = model.application(kMessages)->elements.at(0).faults;
      faults[std::string(SimFaultKey::kEveryAttribute)] = SimFaultSequence{{late}};
      faults[std::string(SimFaultKey::kSettable)] = SimFaultSequence{{late}};
    });
    // Nothing in the loop takes this back, so the row that does not answer has to stay the last
    // one.
    if (!c.delayMs) testsupport::stopAnswering(desktop, kMessages);
    events();

    const std::int64_t start = desktop.loop.clock().uptimeNanos();
    overlay().showThinking(kAnchor, "r1", false);
    desktop.loop.runUntilIdle();
    EXPECT_EQ(desktop.loop.clock().uptimeNanos(), start) << "the bubble shows at once";
    EXPECT_TRUE(overlay().isVisible());

    // The host's answer and the user's edit and approval, all before the look is in.
    const DraftReview review = threeApproaches();
    overlay().showCandidates("r1", {"a", "b", "c"}, &review);
    desktop.loop.runUntilIdle();
    EXPECT_NE(overlay().viewState().review(), nullptr) << "the host's draft_done is answered meanwhile";
    for (const char* label : {"Direct", "Edit"}) {
      ASSERT_EQ(
          probe.click(std::string(OverlayPanel::kPanelName), SimPanelTarget{SimPanelTarget::By::kLabel, label, 0}),
          std::nullopt);
      // Gets past the 50 ms after which the editor has the focus, so the text typed next arrives
      // in it. The workers are not run, and the look stays pending.
      desktop.loop.advance(100);
    }
    desktop.services.panels.type(" X");
    desktop.loop.runUntilIdle();
    ASSERT_EQ(
        probe.click(std::string(OverlayPanel::kPanelName), SimPanelTarget{SimPanelTarget::By::kLabel, "Approve", 0}),
        std::nullopt);
    desktop.loop.runUntilIdle();
    EXPECT_TRUE(overlay().viewState().busy()) << "Approve waits for the look";
    // Read straight from the rig, since events() would run the workers and complete the look that
    // is meant to be pending.
    EXPECT_TRUE(rig->events.take().empty());

    // The workers answer on a thread of their own, as the platform's would.
    const auto drainOnThread = [this] {
      // What a look brings back to the loop can queue another, so the workers are asked again
      // until none is waiting.
      while (desktop.workers.pendingCount() > 0) {
        desktop.workers.runPendingOnThread();
        desktop.loop.runUntilIdle();
      }
    };
    drainOnThread();
    const std::vector<Json> written = events();
    if (c.approved) {
      ASSERT_EQ(written.size(), 1u) << Json(written).dump();
      EXPECT_EQ(written[0].value("type", ""), "draft_review_action");
      EXPECT_EQ(written[0].value("final_text", ""), "Yes, 10am. X");
      // The host confirms: the checks around the paste's delay are read off the main thread too.
      overlay().commitReview("r1", "cycle-1", "c-direct", "Yes, 10am. X", "token-1");
      // The destination is read before the delay starts and again when it is over, hence one drain
      // on either side of the advance.
      drainOnThread();
      desktop.loop.advance(OverlayPanel::kApprovedPasteDelayMillis);
      drainOnThread();
      const std::vector<Json> pasted = events();
      ASSERT_EQ(pasted.size(), 2u) << Json(pasted).dump();
      EXPECT_EQ(pasted[0].value("outcome", ""), "pasted");
      EXPECT_EQ(pasted[1], dismissed("pill_clicked"));
    } else {
      EXPECT_EQ(written, (std::vector<Json>{logEvent("warn", "cursor approval ignored: paste destination changed")}));
      EXPECT_TRUE(overlay().isVisible()) << "the card stays";
      // The approval closed nothing: the " X" typed before it is still in the editor.
      EXPECT_EQ(reviewEditorValue(), "Yes, 10am. X") << "with the edit, open to copy";
      EXPECT_EQ(overlay().viewState().approvalRefusal(),
                "Not sent: nothing to paste into. Copy your reply to keep it.");
    }
  }
}

// A refused approval keeps what the user typed: the editor stays open with it, the card says why,
// and Escape or a click outside closes it.
TEST_F(OverlayPanelTest, ARefusedApprovalKeepsTheEditUntilEscapeOrAClickOutside) {
  // Thai, Chinese, a line break, Arabic and an emoji.
  const char* kTyped = " \u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35 \u4F60\u597D\n\u0645\u0631\u062D\u0628\u0627 \U0001F44B";
  for (const char* closing : {"escape", "click_outside"}) {
    SCOPED_TRACE(closing);
    overlay().dismiss("host_hide");
    openReview();
    clickLabel("Direct");
    clickLabel("Edit");
    desktop.loop.advance(100);
    type(kTyped);
    // The chat falls silent only after the card was bound and edited, so opening works and it is
    // the look made by Approve that fails.
    desktop.world().withModel([](SimDesktopModel& model) {
      SimFault hung;
      hung.hang = true;
      model.application(kMessages)->elements.at(0).faults[std::string(SimFaultKey::kEveryAttribute)] =
          SimFaultSequence{{hung}};
    });
    events();
    clickLabel("Approve");
    EXPECT_EQ(events(), (std::vector<Json>{logEvent("warn", "cursor approval ignored: paste destination changed")}));
    const std::string typed = std::string("Yes, 10am.") + kTyped;
    // The whole text has to come back byte for byte, with its several scripts and its line break.
    EXPECT_EQ(reviewEditorValue(), typed);
    EXPECT_TRUE(overlay().viewState().isEditing());
    type(" ok");
    EXPECT_EQ(reviewEditorValue(), typed + " ok") << "the editor still takes the keys";
    if (std::string(closing) == "escape") {
      // One Escape closes the whole card here, although an editor is open. In an edit without a
      // refusal, Escape closes just the editor and leaves the card.
      press(KeyCode::kEscape);
    } else {
      clickAt({10, 10});
    }
    // The names of the two rounds are also the wire reasons, so the loop variable serves as the
    // expected value.
    EXPECT_EQ(events(), (std::vector<Json>{dismissed(closing)}));
    EXPECT_FALSE(overlay().isVisible());
    // Lets the chat answer again; otherwise the next round would open without a binding and be
    // refused for a different cause.
    desktop.world().withModel(
        [](SimDesktopModel& model) { model.application(kMessages)->elements.at(0).faults.clear(); });
  }
}

// A refused approval says what refused it, and a card whose approval can never be pasted says so
// before the user approves.
TEST_F(OverlayPanelTest, ARefusedApprovalNamesItsOwnCause) {
  const auto setTitle = [this](const std::string& title) {
    desktop.world().withModel([&](SimDesktopModel& model) {
      SimApplication& messages = *model.application(kMessages);
      // The title of the window is part of what a reply is bound to, so a new one counts as
      // another chat even though the application is the same.
      messages.elements.at(messages.windows.at(0).node).attributes["AXTitle"] = AXValue(title);
    });
  };
  const auto hang = [this](bool hung) {
    desktop.world().withModel([hung](SimDesktopModel& model) {
      auto& faults = model.application(kMessages)->elements.at(0).faults;
      // Clearing first makes a call with false restore the chat, whatever faults the row before
      // left on it.
      faults.clear();
      if (!hung) return;
      SimFault fault;
      fault.hang = true;
      faults[std::string(SimFaultKey::kEveryAttribute)] = SimFaultSequence{{fault}};
    });
  };
  const auto footerSays = [this](const std::string& text) {
    for (const PanelAccessibilityNode& node : breadthFirst({desktop.ports().panelHost.applicationAccessibility()})) {
      // Compares the whole text with both label and value, so part of a line does not count as a
      // match.
      if (node.label == text || node.value == text) return true;
    }
    return false;
  };
  struct Case {
    const char* name;
    bool action;
    bool silentAtOpen;             // the chat does not answer the look as the request opens
    std::function<void()> change;  // what happens between the selection and the approval
    std::string line;
    bool saidBefore;  // the card said before the approval that it cannot be sent
  };
  const std::string title = "Messages \u2014 Alice Martin";
  const std::vector<Case> cases = {
      {"the chat changed", false, false, [&] { setTitle("Messages \u2014 Bob Stone"); },
       "Not sent: the chat changed. Copy your reply to keep it.", false},
      {"the chat stopped answering", false, false, [&] { hang(true); },
       "Not sent: the chat did not answer. Copy your reply to keep it.", false},
      {"another application came to the front", false, false, [&] { desktop.world().activate(kNotes); },
       "Not sent: another app is in front. Copy your reply to keep it.", false},
      {"an action request", true, false, [] {}, "Not sent: nothing to paste into. Copy your reply to keep it.", true},
      // Last: the chat keeps the long messaging time-out it was given.
      {"a reply request that found no conversation", false, true, [] {},
       "Not sent: nothing to paste into. Copy your reply to keep it.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    overlay().dismiss("host_hide");
    // Each row gets a chat that answers, its usual title and Messages in front, whatever the row
    // before changed.
    hang(false);
    setTitle(title);
    desktop.world().activate(kMessages);
    // The chat is silent only while the request opens and answers again right after. The approval
    // is then refused because nothing was bound, and not because the chat is silent at that
    // moment.
    if (c.silentAtOpen) testsupport::stopAnswering(desktop, kMessages);
    open("r1", c.action);
    hang(false);
    const DraftReview review = threeApproaches();
    overlay().showCandidates("r1", {"a", "b", "c"}, &review);
    clickLabel("Direct");
    events();
    // When there is no binding from the start, the card can say so before the user approves. A
    // chat that changes or falls silent later is found out by the approval itself.
    EXPECT_EQ(overlay().viewState().approvalUnavailable(), c.saidBefore);
    EXPECT_EQ(footerSays(std::string(kApprovalUnavailableNote)), c.saidBefore);

    c.change();
    clickLabel("Approve");
    EXPECT_EQ(events(), (std::vector<Json>{logEvent("warn", "cursor approval ignored: paste destination changed")}));
    EXPECT_EQ(overlay().viewState().approvalRefusal(), c.line);
    EXPECT_TRUE(footerSays(c.line));
    EXPECT_FALSE(footerSays(std::string(kApprovalUnavailableNote))) << "the refusal takes the note's place";
  }
  hang(false);
}

TEST_F(OverlayPanelTest, ADestinationChangedInsideTheDelayFailsThePasteAndApproveRetries) {
  openReview();
  approveAndCommit();
  desktop.loop.advance(100);
  desktop.world().activate(kNotes);
  // 100 and 80 make the full 180 ms. The destination was right at the commit and wrong at the end
  // of the delay, so the second look is what stops the paste.
  desktop.loop.advance(80);
  std::vector<Json> written = events();
  ASSERT_EQ(written.size(), 2u) << Json(written).dump();
  EXPECT_EQ(written[0], logEvent("warn", "approved cursor reply could not be pasted"));
  EXPECT_EQ(written[1].value("outcome", ""), "failed");
  EXPECT_EQ(written[1].value("failure_code", ""), "paste_destination_changed");
  const std::string firstAttempt = written[1].value("attempt_id", "");
  EXPECT_TRUE(overlay().isVisible()) << "the card stays";
  EXPECT_FALSE(overlay().viewState().busy());
  EXPECT_TRUE(overlay().viewState().approvedPastePending());

  desktop.world().activate(kMessages);
  // The host's confirmation is kept after the failure, so the button now repeats the paste and the
  // host is not asked again: no draft_review_action is among the events below.
  clickLabel("Retry paste");
  desktop.loop.advance(180);
  written = events();
  ASSERT_EQ(written.size(), 2u) << Json(written).dump();
  EXPECT_EQ(written[0].value("outcome", ""), "pasted");
  // A retry is a new attempt with its own id, so the host can tell its result from that of the
  // first.
  EXPECT_NE(written[0].value("attempt_id", ""), firstAttempt);
  EXPECT_EQ(written[1], dismissed("pill_clicked"));
  EXPECT_EQ(composeText(), "Yes, 10am works.");
}

// Messages refuses the value write and no key can be posted, so no route pastes.
class FailingPasteTest : public OverlayPanelTest {
 protected:
  Json scene() override {
    Json s = OverlayPanelTest::scene();
    for (Json& element : s["applications"][0]["windows"][0]["children"]) {
      // Blocks the direct way of setting the field's value; the limit of zero on key events below
      // blocks the way by keys. With one of them left open the paste might still succeed.
      if (element.value("id", "") == "compose") element["on_value_write"] = "reject";
    }
    s["key_events_out"]["post"] = Json{{"fail_after", 0}};
    return s;
  }
};

TEST_F(FailingPasteTest, AFailedInjectionReportsPasteFailedAndKeepsTheApproval) {
  openReview();
  approveAndCommit();
  desktop.loop.advance(180);
  const std::vector<Json> written = events();
  ASSERT_EQ(written.size(), 2u) << Json(written).dump();
  EXPECT_EQ(written[0], logEvent("warn", "approved cursor reply could not be pasted"));
  EXPECT_EQ(written[1].value("outcome", ""), "failed");
  // The destination is still the right one here, so the code differs from
  // paste_destination_changed. The approval stays in both cases, ready for a retry.
  EXPECT_EQ(written[1].value("failure_code", ""), "paste_failed");
  EXPECT_TRUE(overlay().approvedPaste());
  EXPECT_TRUE(overlay().isVisible());
  EXPECT_FALSE(overlay().viewState().busy());
}

TEST_F(OverlayPanelTest, ADismissalInsideTheDelayCancelsThePasteSilently) {
  openReview();
  approveAndCommit();
  desktop.loop.advance(100);
  overlay().dismiss("host_hide");
  // The dismissal is all that the host hears: a paste cancelled in the delay has no result,
  // neither pasted nor failed, and the 500 ms below show that none comes later.
  EXPECT_EQ(events(), std::vector<Json>{dismissed("host_deactivate")});
  desktop.loop.advance(500);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(composeText(), "");
}

TEST_F(OverlayPanelTest, RegenerationMakesTheCardBusyUntilNewCandidates) {
  openReview();
  clickLabel("Warm");
  overlay().viewPanel()->rebuild();
  const std::vector<Json> none = events();
  probe.click(std::string(OverlayPanel::kPanelName),
              SimPanelTarget{SimPanelTarget::By::kTooltip, "Generate three new approaches", 0});
  desktop.loop.runUntilIdle();
  // The comparison is of the whole event, so it also shows that a regeneration carries no
  // candidate_id and no final_text, although Warm was selected.
  EXPECT_EQ(events(), (std::vector<Json>{Json{{"type", "draft_review_action"},
                                              {"request_id", "r1"},
                                              {"cycle_id", "cycle-1"},
                                              {"candidate_set_version", 2},
                                              {"action", "regenerate"}}}));
  EXPECT_TRUE(overlay().viewState().busy());
  DraftReview next = threeApproaches();
  // The cycle stays the same and the version goes from 2 to 3, which marks the new set as
  // different from the one the user was looking at.
  next.candidateSetVersion = 3;
  overlay().showCandidates("r1", {"x", "y", "z"}, &next);
  EXPECT_FALSE(overlay().viewState().busy());
  // The selection belonged to the old set and is dropped, although the new one has candidates with
  // the same ids.
  EXPECT_FALSE(overlay().viewState().selectedCandidateId());
}

}  // namespace
}  // namespace zorvat
