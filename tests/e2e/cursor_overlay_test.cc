// The cursor overlay through the executable on a simulated desktop (Messages in front with its
// conversation, Notes behind it): the host's commands open and fill it, the scene's user clicks,
// types and switches applications, and the test reads the events and the desktop's trace.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/unicode.h"
#include "base/uuid.h"
#include "support/keys_e2e.h"
#include "support/shipped_scene.h"

namespace zorvat {
namespace {

using testsupport::after;
using testsupport::logLine;
using testsupport::sceneElement;
using testsupport::SceneHelper;

// Frames, ordering and final visibility in the trace are recorded per panel, so checks filter on
// this name, and label clicks are aimed at the same panel.
constexpr const char* kPanel = "overlay";

// The default anchor suits tests that do not care about placement. The one that opens the card in
// the right half of the screen passes x = 1000 instead.
Json showPanel(const std::string& requestId, double x = 700, double y = 450) {
  return Json{{"type", "show_panel"}, {"request_id", requestId}, {"anchor", {{"x", x}, {"y", y}}}};
}
// A null review leaves the key out of the command instead of sending it as null, so the same
// function makes the plain pill command and the review command. The candidates argument is written
// as a brace list of strings, which becomes a JSON array even with one entry.
Json draftDone(const std::string& requestId, Json candidates, Json review = nullptr) {
  Json command{{"type", "draft_done"}, {"request_id", requestId}, {"candidates", std::move(candidates)}};
  if (!review.is_null()) command["review"] = std::move(review);
  return command;
}
// Only the id, label and text differ between candidates. The label is what a scripted click looks
// for, the id comes back in the approval, and the text is what the approval carries when nobody
// edits it.
Json reviewCandidate(const std::string& id, const std::string& label, const std::string& text) {
  // A brace list holding one string becomes a one-element array, but empty braces would not become
  // an empty array, so the conditions need Json::array().
  return Json{{"candidate_id", id},  {"label", label},        {"text", text},      {"drivers", {"asked"}},
              {"decision", "reply"}, {"thinking", {"short"}}, {"voice", {"warm"}}, {"conditions", Json::array()}};
}
// The cycle id and the set version are echoed in the helper's approval, which tests compare as a
// whole object. Changing either value here means changing those expectations too.
Json review() {
  return Json{{"cycle_id", "cycle-1"},
              {"candidate_set_version", 2},
              {"situation_summary", "Alice asks about the review."},
              {"candidates",
               {reviewCandidate("c-direct", "Direct", "Yes, 10am."), reviewCandidate("c-warm", "Warm", "Yes! See you."),
                reviewCandidate("c-careful", "Careful", "Let me check.")}}};
}
// The flat candidate list repeats the three review texts in the same order. Keep the two in step
// when a text changes.
Json reviewDone() { return draftDone("r1", {"Yes, 10am.", "Yes! See you.", "Let me check."}, review()); }
// The final text is a parameter because the host may commit something other than what was
// approved. The candidate is fixed to c-direct, so this fits only tests whose user picked the
// "Direct" approach.
Json commit(const std::string& finalText) {
  return Json{{"type", "draft_review_commit"}, {"request_id", "r1"},      {"cycle_id", "cycle-1"},
              {"candidate_id", "c-direct"},    {"final_text", finalText}, {"paste_token", "token-1"}};
}
// Compared with ==, so a dismissal with a different reason or an additional key fails the test.
Json dismissed(const std::string& reason) { return Json{{"type", "panel_dismissed"}, {"reason", reason}}; }

// The target is found by its label inside the overlay, so the click follows the card wherever it
// is placed; clickPoint instead hits a fixed screen position, such as (100, 100) outside the card.
Json clickLabel(const std::string& label) { return Json{{"panel", kPanel}, {"target", {{"label", label}}}}; }
Json clickPoint(double x, double y) { return Json{{"point", {x, y}}}; }

// The given steps replace the shipped scene's script completely. An empty array gives a user who
// does nothing, for tests driven by host commands alone.
Json scene(Json script) {
  Json s = testsupport::shippedScene("overlay_conversation.json");
  s["script"] = std::move(script);
  return s;
}

// Lines without an "event" key are passed over instead of throwing. The trace's order is kept, and
// callers depend on that when they take front(), back() or at(0).
std::vector<Json> ofEvent(const std::vector<Json>& trace, const std::string& event) {
  std::vector<Json> found;
  for (const Json& line : trace) {
    if (line.value("event", "") == event) found.push_back(line);
  }
  return found;
}
// Works on any list of objects with a "panel" key: the trace's frame and ordering lines, and also
// the panel list inside final_state.
std::vector<Json> ofPanel(const std::vector<Json>& lines, const std::string& panel) {
  std::vector<Json> found;
  for (const Json& line : lines) {
    if (line.value("panel", "") == panel) found.push_back(line);
  }
  return found;
}
// The events of these types, in order; of the logs only the warnings.
std::vector<Json> only(const std::vector<Json>& events, std::initializer_list<const char*> types) {
  std::vector<Json> kept;
  for (const Json& event : events) {
    for (const char* type : types) {
      // True for every event that is not a log, so the level matters for logs alone. An info log
      // is dropped even when "log" is asked for, which lets tests compare exact lists without
      // naming routine messages, while an unexpected warning still breaks the comparison.
      const bool warning = event.value("type", "") != "log" || event.value("level", "") == "warn";
      if (event.value("type", "") == type && warning) kept.push_back(event);
    }
  }
  return kept;
}
// The final state of the scene's application with this pid.
Json finalApplication(const std::vector<Json>& trace, int pid) {
  // The answer comes from final_state, so tests ask only after the helper has ended. The result is
  // null when no such line lists the pid.
  for (const Json& line : ofEvent(trace, "final_state")) {
    for (const Json& app : line["applications"]) {
      if (app.value("pid", 0) == pid) return app;
    }
  }
  return nullptr;
}
// Reads the chat's field as the scene ended. An element missing from changed_elements gives the
// same empty string as an empty value, so comparing with "" asserts that no text was left in the
// field. Pid 812 is the chat; 900 is the application the scripted user switches to.
std::string composeValue(const std::vector<Json>& trace) {
  const Json messages = finalApplication(trace, 812);
  for (const Json& element : messages["changed_elements"]) {
    if (element.value("id", "") == "compose") return element.value("value", "");
  }
  return "";
}
// Waits until the trace holds `count` lines of the event.
bool traceReaches(SceneHelper& helper, const std::string& event, std::size_t count) {
  // Asks for at least `count` lines, so a further line arriving between two looks at the trace
  // cannot make the wait miss its moment. The result is false when the wait ends without reaching
  // the count.
  return helper.waitForTrace([&](const std::vector<Json>& trace) { return ofEvent(trace, event).size() >= count; })
      .has_value();
}

TEST(CursorOverlayE2E, ThinkingThenPillsThenAPickedPillIsPastedAndThePasteboardRestored) {
  // A step is tied to a host command: here it runs 100 ms after the first draft_done. Counting
  // from the command rather than from the start means the pills have been sent before the user
  // clicks, however slowly the helper started.
  SceneHelper helper(scene({after("draft_done", 1, 100, "click", clickLabel("Can we do 3 pm instead?"))}));
  helper.send(showPanel("r1"));
  helper.send(draftDone("r1", {"Sure", "Can we do 3 pm instead?"}));
  const std::vector<Json> events = helper.untilType("panel_dismissed");
  // The index counts from zero, so the second of the two pills is 1. The exact list also fixes the
  // order: the selection is reported before the dismissal.
  EXPECT_EQ(only(events, {"pill_selected", "panel_dismissed"}),
            (std::vector<Json>{Json{{"type", "pill_selected"},
                                    {"request_id", "r1"},
                                    {"candidate_index", 1},
                                    {"text", "Can we do 3 pm instead?"}},
                               dismissed("pill_clicked")}));
  // Ending before the second write would exercise the restore done at the end, which the next test
  // covers. Waiting for it here proves the restore that happens while the helper is still running.
  ASSERT_TRUE(traceReaches(helper, "pasteboard_written", 2)) << "the paste, then the restore";
  // The helper must have ended before the trace is read, because the checks on the field and the
  // pasteboard use the final_state line.
  EXPECT_EQ(helper.shutDown(), 0);
  const std::vector<Json> trace = helper.trace();

  std::vector<Json> sizes;
  for (const Json& frame : ofPanel(ofEvent(trace, "panel_frame"), kPanel)) {
    // A frame is x, y, width, height. Only the size is kept, so these checks do not depend on
    // where the panel was placed.
    sizes.push_back(Json::array({frame["frame"][2], frame["frame"][3]}));
  }
  ASSERT_GE(sizes.size(), 2u);
  EXPECT_EQ(sizes.back(), Json::array({292, 56})) << "two pills";
  // The bubble is searched for among all sizes, not expected first, so further frames before or
  // after it do no harm. Only the last size is fixed, as the pills must be what remains.
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), Json::array({176, 44})), sizes.end()) << "the thinking bubble";
  EXPECT_EQ(composeValue(trace), "Can we do 3 pm instead?");
  const Json finalState = ofEvent(trace, "final_state").at(0);
  EXPECT_EQ(finalState["pasteboard"]["items"],
            Json::parse(R"([[{"type": "public.utf8-plain-text", "text": "earlier clip"}]])"));
}

TEST(CursorOverlayE2E, EndingRightAfterAPastedPillGivesTheClipboardBack) {
  // Two separate items with one type each: a restore that merged them or kept only the first would
  // not compare equal.
  const Json earlier = Json::parse(R"([[{"type": "public.utf8-plain-text", "text": "earlier clip"}],
                                       [{"type": "public.html", "text": "<b>earlier</b>"}]])");
  // Each ending comes right after the paste, well inside its 200 ms restore window.
  for (const SceneHelper::Ending ending : SceneHelper::kEndings) {
    SCOPED_TRACE(SceneHelper::nameOf(ending));
    Json withTwoItems = scene(Json::array());
    withTwoItems["pasteboard"]["items"] = earlier;
    SceneHelper helper(withTwoItems);
    helper.send(showPanel("r1"));
    helper.send(draftDone("r1", {"Sure"}));
    // The host's command picks the pill, so no scripted click delay stands between the filled
    // panel and the pick.
    helper.send(Json{{"type", "synthesize_cursor_selection"}});
    // Only the moment matters here, so the events are dropped. Ending before this one would test a
    // pill that had not been reported as picked.
    helper.untilType("pill_selected");
    EXPECT_EQ(helper.end(ending), 0);
    const std::vector<Json> trace = helper.trace();
    EXPECT_EQ(composeValue(trace), "Sure");
    const std::vector<Json> finalStates = ofEvent(trace, "final_state");
    ASSERT_EQ(finalStates.size(), 1u);
    EXPECT_EQ(finalStates[0]["pasteboard"]["items"], earlier);
  }
}

TEST(CursorOverlayE2E, AReviewIsEditedApprovedConfirmedAndPasted) {
  // Each step is spaced to let the one before it take effect: the card opens, then the editor,
  // then the keys arrive. The typed text is added to the approach's own, so "Yes, 10am." and "
  // Room 4." are approved as "Yes, 10am. Room 4."
  SceneHelper helper(scene({after("draft_done", 1, 100, "click", clickLabel("Direct")),
                            after("draft_done", 1, 200, "click", clickLabel("Edit")),
                            after("draft_done", 1, 400, "type", {{"text", " Room 4."}}),
                            after("draft_done", 1, 600, "click", clickLabel("Approve"))}));
  helper.send(showPanel("r1"));
  helper.send(reviewDone());
  const std::vector<Json> approval = helper.untilType("draft_review_action");
  EXPECT_EQ(approval.back(), (Json{{"type", "draft_review_action"},
                                   {"request_id", "r1"},
                                   {"cycle_id", "cycle-1"},
                                   {"candidate_set_version", 2},
                                   {"action", "approve"},
                                   {"candidate_id", "c-direct"},
                                   {"final_text", "Yes, 10am. Room 4."}}));
  // The committed text deliberately differs from the approved one, so the last check can tell
  // whether the host's text or the editor's text reached the chat.
  helper.send(commit("Yes, 10am. See you in room 4."));
  const std::vector<Json> events = helper.untilType("panel_dismissed");
  const std::vector<Json> results = only(events, {"draft_review_paste_result", "panel_dismissed"});
  ASSERT_EQ(results.size(), 2u) << Json(events).dump();
  // The helper makes this id itself, so its value cannot be known beforehand. It is checked for
  // form (a UUID, unchanged by lowercasing) and then put into the expected object, which lets
  // every other key be compared exactly.
  const std::string attemptId = results[0].value("attempt_id", "");
  EXPECT_TRUE(isUuidText(attemptId));
  EXPECT_EQ(attemptId, lowercaseFull(attemptId));
  EXPECT_EQ(results[0], (Json{{"type", "draft_review_paste_result"},
                              {"request_id", "r1"},
                              {"cycle_id", "cycle-1"},
                              {"paste_token", "token-1"},
                              {"attempt_id", attemptId},
                              {"outcome", "pasted"},
                              {"failure_code", nullptr}}));
  EXPECT_EQ(results[1], dismissed("pill_clicked"));
  EXPECT_EQ(helper.shutDown(), 0);
  EXPECT_EQ(composeValue(helper.trace()), "Yes, 10am. See you in room 4.") << "the host's text";
}

// The host refreshes the review while the user types into its editor: the editor stays open with
// what they typed, their next keys still reach it, and nothing lands in the chat.
TEST(CursorOverlayE2E, ARefreshedReviewKeepsTheOpenEditAndTheKeysTypedNext) {
  SceneHelper helper(scene({after("draft_done", 1, 100, "click", clickLabel("Direct")),
                            after("draft_done", 1, 200, "click", clickLabel("Edit")),
                            after("draft_done", 1, 400, "type", {{"text", " I will"}}),
                            after("draft_done", 2, 100, "type", {{"text", " be there at 10\n"}}),
                            after("draft_done", 2, 300, "click", clickLabel("Approve"))}));
  helper.send(showPanel("r1"));
  helper.send(reviewDone());
  // Three steps run means the approach was picked, the editor opened and the first words typed.
  // Sending the refresh earlier could reach a card with no open edit and prove nothing.
  ASSERT_TRUE(traceReaches(helper, "step_run", 3));
  helper.send(reviewDone());
  const std::vector<Json> events = helper.untilType("draft_review_action");
  // Asking for panel_dismissed as well, although none is expected, shows that the refresh did not
  // close the card on the way to the approval.
  EXPECT_EQ(only(events, {"draft_review_action", "panel_dismissed"}),
            (std::vector<Json>{Json{{"type", "draft_review_action"},
                                    {"request_id", "r1"},
                                    {"cycle_id", "cycle-1"},
                                    {"candidate_set_version", 2},
                                    {"action", "approve"},
                                    {"candidate_id", "c-direct"},
                                    {"final_text", "Yes, 10am. I will be there at 10"}}}));
  EXPECT_EQ(helper.shutDown(), 0);
  // No commit is sent in this test, so any text in the chat's field could only be the user's keys
  // going to the wrong place.
  EXPECT_EQ(composeValue(helper.trace()), "") << "no key reached the chat";
}

// Opened in the right half of the screen, the review card grown up and to the right would put its
// Approve button past the screen's edge, where no user can click it: it is placed on the screen.
TEST(CursorOverlayE2E, AReviewOpenedInTheRightHalfOfTheScreenIsApprovedWithAClick) {
  SceneHelper helper(scene({after("draft_done", 1, 100, "click", clickLabel("Direct")),
                            after("draft_done", 1, 200, "click", clickLabel("Approve"))}));
  helper.send(showPanel("r1", 1000, 450));
  helper.send(reviewDone());
  const std::vector<Json> approval = helper.untilType("draft_review_action");
  EXPECT_EQ(approval.back().value("final_text", ""), "Yes, 10am.");
  helper.send(commit("Yes, 10am."));
  const std::vector<Json> events = helper.untilType("panel_dismissed");
  const std::vector<Json> results = only(events, {"draft_review_paste_result", "panel_dismissed"});
  ASSERT_EQ(results.size(), 2u) << Json(events).dump();
  EXPECT_EQ(results[0].value("outcome", ""), "pasted");
  EXPECT_EQ(results[1], dismissed("pill_clicked"));
  EXPECT_EQ(helper.shutDown(), 0);
  const std::vector<Json> trace = helper.trace();
  // A scripted click that could not be carried out would leave its mark here, so an empty list
  // supports that the Approve button could be reached.
  EXPECT_TRUE(ofEvent(trace, "step_failed").empty());
  // The card is 540 wide and starts at x = 448, so it ends at 988, left of the anchor at 1000.
  // Grown to the right from the anchor it would have reached 1540.
  EXPECT_EQ(ofPanel(ofEvent(trace, "panel_frame"), kPanel).back()["frame"], Json::array({448, 8, 540, 470}));
  EXPECT_EQ(composeValue(trace), "Yes, 10am.");
}

// The user copies two lines elsewhere, selects the whole approach in the editor and pastes over
// it: the approval carries the pasted text, and the destination receives it byte for byte.
TEST(CursorOverlayE2E, APastedTwoLineTextReplacesTheSelectedEditAndIsPastedWhole) {
  // Line breaks and multi-byte UTF-8 sequences are mixed with plain ASCII, so joining the lines,
  // trimming, or counting bytes as characters would show in the comparison.
  const std::string copied = "Line one\nLine two \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x91\x8B";
  // The characters key is left out when none are given, as for the Command key and for releases;
  // the two letter presses carry theirs.
  const auto key = [](const char* type, int code, const char* characters = nullptr) {
    Json step{{"type", type}, {"key_code", code}};
    if (characters != nullptr) step["characters"] = characters;
    return step;
  };
  // Key 55 is Command, held from 400 to 500 ms, so "a" and "v" inside that time are select all and
  // paste. The copy must come before the paste, and Command must be released last, or the letters
  // would count as plain typing.
  SceneHelper helper(scene({after("draft_done", 1, 50, "copy", {{"text", copied}}),
                            after("draft_done", 1, 100, "click", clickLabel("Direct")),
                            after("draft_done", 1, 200, "click", clickLabel("Edit")),
                            after("draft_done", 1, 400, "key", key("key_down", 55)),
                            after("draft_done", 1, 420, "key", key("key_down", 0, "a")),
                            after("draft_done", 1, 440, "key", key("key_up", 0)),
                            after("draft_done", 1, 460, "key", key("key_down", 9, "v")),
                            after("draft_done", 1, 480, "key", key("key_up", 9)),
                            after("draft_done", 1, 500, "key", key("key_up", 55)),
                            after("draft_done", 1, 700, "click", clickLabel("Approve"))}));
  helper.send(showPanel("r1"));
  helper.send(reviewDone());
  const std::vector<Json> approval = helper.untilType("draft_review_action");
  ASSERT_FALSE(approval.empty());
  EXPECT_EQ(approval.back().value("final_text", ""), copied);
  // The host sends back the approved text unchanged, so the same bytes can be compared at the
  // approval and again in the chat's field.
  helper.send(commit(copied));
  const std::vector<Json> events = helper.untilType("panel_dismissed");
  ASSERT_EQ(only(events, {"draft_review_paste_result"}).size(), 1u) << Json(events).dump();
  EXPECT_EQ(only(events, {"draft_review_paste_result"})[0].value("outcome", ""), "pasted");
  EXPECT_EQ(helper.shutDown(), 0);
  const std::vector<Json> trace = helper.trace();
  EXPECT_EQ(composeValue(trace), copied);
  bool pasteTaken = false;
  for (const Json& line : ofEvent(trace, "key_delivered")) {
    // The default is -1 because 0 is a real key code, the "a" pressed above. The flag is sticky,
    // since other deliveries of key 9 may be in the trace; one that went to the panel is enough.
    pasteTaken = pasteTaken || (line.value("key_code", -1) == 9 && line.value("to", "") == "panel");
  }
  EXPECT_TRUE(pasteTaken) << "Command-V reaches the editor";
}

// The card stays after the refusal, saying why, until the user clicks outside it.
TEST(CursorOverlayE2E, AnApprovalAfterTheUserSwitchedApplicationsIsRefusedAndTheCardStays) {
  // The hover step below looks for this exact sentence on the card, so the wording here and the
  // helper's must match.
  const std::string reason = "Not sent: another app is in front. Copy your reply to keep it.";
  SceneHelper helper(
      scene({after("draft_done", 1, 100, "click", clickLabel("Direct")),
             after("draft_done", 1, 200, "activate", {{"pid", 900}}),
             after("draft_done", 1, 300, "click", clickLabel("Approve")),
             after("draft_done", 1, 600, "hover", Json{{"panel", kPanel}, {"target", {{"text", reason}}}}),
             after("draft_done", 1, 700, "click", clickPoint(100, 100))}));
  helper.send(showPanel("r1"));
  helper.send(reviewDone());
  const std::vector<Json> events = helper.untilType("panel_dismissed");
  // The list includes draft_review_action so that an approval slipping through to the host would
  // break the comparison. The warning is the only trace of the refused click in the events.
  EXPECT_EQ(only(events, {"log", "panel_dismissed", "draft_review_action"}),
            (std::vector<Json>{logLine("warn", "cursor approval ignored: paste destination changed"),
                               dismissed("click_outside")}));
  EXPECT_EQ(helper.shutDown(), 0);
  const std::vector<Json> ran = ofEvent(helper.trace(), "step_run");
  // All five scripted steps must have run. The hover is the one that counts: it needs the reason's
  // text on the card as its target, so it stands in for reading the card.
  ASSERT_EQ(ran.size(), 5u) << "the reason was on the card";
}

TEST(CursorOverlayE2E, APasteWhoseDestinationChangedFailsAndTheRetryPastes) {
  // The approval is made with the chat in front, and the switch to pid 900 comes 50 ms after the
  // commit, so the change falls between approval and paste. The chat is back at 400 ms, before the
  // retry at 500 ms, because a retry with the other application in front would meet the same
  // changed destination.
  SceneHelper helper(scene({after("draft_done", 1, 100, "click", clickLabel("Direct")),
                            after("draft_done", 1, 200, "click", clickLabel("Approve")),
                            after("draft_review_commit", 1, 50, "activate", {{"pid", 900}}),
                            after("draft_review_commit", 1, 400, "activate", {{"pid", 812}}),
                            after("draft_review_commit", 1, 500, "click", clickLabel("Retry paste"))}));
  helper.send(showPanel("r1"));
  helper.send(reviewDone());
  helper.untilType("draft_review_action");
  helper.send(commit("Yes, 10am."));
  const std::vector<Json> events = helper.untilType("panel_dismissed");
  const std::vector<Json> results = only(events, {"log", "draft_review_paste_result", "panel_dismissed"});
  // Four entries in order: the warning, the failed result, the pasted result and the dismissal.
  // There is no dismissal after the failure, since the card has to stay up to offer the retry.
  ASSERT_EQ(results.size(), 4u) << Json(events).dump();
  EXPECT_EQ(results[0], logLine("warn", "approved cursor reply could not be pasted"));
  EXPECT_EQ(results[1].value("outcome", ""), "failed");
  EXPECT_EQ(results[1]["failure_code"], "paste_destination_changed");
  EXPECT_EQ(results[2].value("outcome", ""), "pasted");
  EXPECT_NE(results[2].value("attempt_id", ""), results[1].value("attempt_id", "")) << "a fresh attempt";
  EXPECT_EQ(results[3], dismissed("pill_clicked"));
  EXPECT_EQ(helper.shutDown(), 0);
  EXPECT_EQ(composeValue(helper.trace()), "Yes, 10am.");
}

TEST(CursorOverlayE2E, EscapeClosesOnlyTheEditorAndAClickOutsideClosesTheCard) {
  // Key 53 is Escape. It is pressed while the editor is open, and the click outside follows 150 ms
  // after its release, so the two ways of closing cannot be confused.
  SceneHelper helper(scene({after("draft_done", 1, 100, "click", clickLabel("Warm")),
                            after("draft_done", 1, 200, "click", clickLabel("Edit")),
                            after("draft_done", 1, 400, "key", {{"type", "key_down"}, {"key_code", 53}}),
                            after("draft_done", 1, 450, "key", {{"type", "key_up"}, {"key_code", 53}}),
                            after("draft_done", 1, 600, "click", clickPoint(100, 100))}));
  helper.send(showPanel("r1"));
  helper.send(reviewDone());
  const std::vector<Json> events = helper.untilType("panel_dismissed");
  // Had Escape closed the whole card, the first dismissal would carry another reason than
  // click_outside. The absent review action shows that leaving the editor approves nothing.
  EXPECT_EQ(only(events, {"panel_dismissed", "draft_review_action"}), std::vector<Json>{dismissed("click_outside")});
  EXPECT_EQ(helper.shutDown(), 0);
  const std::vector<Json> trace = helper.trace();
  std::vector<Json> keys = ofEvent(trace, "key_delivered");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].value("to", ""), "monitor") << "the overlay's Escape monitor took it";
  EXPECT_EQ(ofEvent(trace, "sound_cue").size(), 1u) << "the click outside's dismissal cue";
}

TEST(CursorOverlayE2E, PillsCloseOnAClickOutsideAndOnASwitchOfApplications) {
  // Each case pairs one user step with the reason the host must hear and the number of sound cues.
  struct Case {
    Json step;
    const char* reason;
    std::size_t cues;
  };
  // Both steps close the pills, but only the click outside plays a cue: one for the click, none
  // for the switch to pid 900.
  for (const Case& c : {Case{after("draft_done", 1, 100, "click", clickPoint(100, 100)), "click_outside", 1},
                        Case{after("draft_done", 1, 100, "activate", {{"pid", 900}}), "host_deactivate", 0}}) {
    SceneHelper helper(scene({c.step}));
    helper.send(showPanel("r1"));
    helper.send(draftDone("r1", {"Sure"}));
    EXPECT_EQ(helper.untilType("panel_dismissed").back(), dismissed(c.reason));
    EXPECT_EQ(helper.shutDown(), 0);
    EXPECT_EQ(ofEvent(helper.trace(), "sound_cue").size(), c.cues) << c.reason;
  }
}

TEST(CursorOverlayE2E, AnActionRequestsPillsReportAClickOutsideAsHostDeactivate) {
  SceneHelper helper(scene({after("draft_done", 1, 100, "click", clickPoint(100, 100))}));
  // The action trigger needs its own switch and an allowlist naming the chat, so this
  // configuration has to reach the helper before the trigger does.
  helper.send(Json{{"type", "config"},
                   {"enabled", true},
                   {"allowlist", Json::array({"com.apple.MobileSMS"})},
                   {"action_enabled", true}});
  helper.send(Json{{"type", "synthesize_action_trigger"}});
  const Json trigger = helper.untilType("action_trigger").back();
  ASSERT_EQ(trigger.value("type", ""), "action_trigger");
  // The helper chose this request id, so the draft must carry it back. No show_panel is sent: the
  // pills open directly for the action request.
  const std::string requestId = trigger.value("request_id", "");
  helper.send(draftDone(requestId, {"Open the invoice"}));
  // The same click reports click_outside for a cursor request. For an action request the reason
  // differs while the sound cue stays, so the cue cannot be derived from the reported reason.
  EXPECT_EQ(helper.untilType("panel_dismissed").back(), dismissed("host_deactivate"));
  EXPECT_EQ(helper.shutDown(), 0);
  EXPECT_EQ(ofEvent(helper.trace(), "sound_cue").size(), 1u) << "a click outside still plays the cue";
}

TEST(CursorOverlayE2E, TheErrorBubbleClosesAfterThreeSeconds) {
  SceneHelper helper(scene(Json::array()));
  helper.send(showPanel("r1"));
  helper.send(Json{{"type", "draft_error"}, {"request_id", "r1"}, {"error_code", "tier_exceeded"}, {"message", "x"}});
  const std::vector<Json> events = helper.untilType("panel_dismissed");
  // The warning carries the error code and not the message, and the bubble's own closing is
  // reported as a timeout, with no user step in the script.
  EXPECT_EQ(only(events, {"log", "panel_dismissed"}),
            (std::vector<Json>{logLine("warn", "draft_error tier_exceeded"), dismissed("timeout")}));
  EXPECT_EQ(helper.shutDown(), 0);
  const std::vector<Json> trace = helper.trace();
  std::vector<Json> frames = ofPanel(ofEvent(trace, "panel_frame"), kPanel);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back()["frame"][2], 260);
  EXPECT_EQ(frames.back()["frame"][3], 64);
  const std::vector<Json> orderedOut = ofPanel(ofEvent(trace, "panel_ordered_out"), kPanel);
  const std::vector<Json> orderedIn = ofPanel(ofEvent(trace, "panel_ordered_in"), kPanel);
  ASSERT_FALSE(orderedOut.empty());
  ASSERT_FALSE(orderedIn.empty());
  // The time runs from the last time the panel was ordered in to the first time it was ordered
  // out. Starting at an earlier showing would count time before the final one and could let too
  // short a display pass.
  EXPECT_GE(orderedOut.front().value("t", 0) - orderedIn.back().value("t", 0), 3000);
}

TEST(CursorOverlayE2E, HidePanelClosesOnlyTheRequestShownWithoutACue) {
  SceneHelper helper(scene(Json::array()));
  helper.send(showPanel("r1"));
  helper.send(Json{{"type", "hide_panel"}});
  helper.send(Json{{"type", "hide_panel"}, {"request_id", "r2"}});
  // Of the three hides, this is the one that names the request on screen; the first names none and
  // the second another request.
  helper.send(Json{{"type", "hide_panel"}, {"request_id", "r1"}});
  const std::vector<Json> events = helper.untilType("panel_dismissed");
  EXPECT_EQ(only(events, {"panel_dismissed"}), std::vector<Json>{dismissed("host_deactivate")});
  EXPECT_EQ(helper.shutDown(), 0);
  // The host closed the panel, so no cue is due, unlike a click outside, which plays one.
  EXPECT_TRUE(ofEvent(helper.trace(), "sound_cue").empty());
}

TEST(CursorOverlayE2E, ShutdownWithPillsUpReportsTheDismissalAndLeavesThePanelHidden) {
  SceneHelper helper(scene(Json::array()));
  helper.send(showPanel("r1"));
  helper.send(draftDone("r1", {"Sure", "Later", "No"}));
  // The command is sent by hand instead of through shutDown() so that the dismissal it causes can
  // be read first; the exit status is then collected separately.
  helper.send(Json{{"type", "shutdown"}});
  const std::vector<Json> events = helper.untilType("panel_dismissed");
  EXPECT_EQ(events.back(), dismissed("host_deactivate"));
  EXPECT_EQ(helper.process().waitForExit(), 0);
  const std::vector<Json> trace = helper.trace();
  const std::vector<Json> finalState = ofEvent(trace, "final_state");
  ASSERT_EQ(finalState.size(), 1u);
  const std::vector<Json> overlay = ofPanel(finalState[0]["panels"], kPanel);
  ASSERT_EQ(overlay.size(), 1u);
  EXPECT_EQ(overlay[0]["visible"], false);
  // The width follows the number of pills: 292 for two and 130 more, 422, for three. The panel
  // keeps its last frame even though it is hidden.
  EXPECT_EQ(overlay[0]["frame"][2], 422) << "three pills";
}

// Text can reach the field in two ways, a direct accessibility write or a paste, so both have to
// be looked for before saying that nothing was written.
bool composeWritten(const std::vector<Json>& trace) {
  for (const Json& line : trace) {
    const std::string event = line.value("event", "");
    if ((event == "ax_write" || event == "paste") && line.value("id", "") == "compose") return true;
  }
  return false;
}

// A secure field (a password field) in focus takes no pill: the paste is refused before anything is
// written, posted or put on the pasteboard, and the host hears the pill's failure.
TEST(CursorOverlayE2E, APillIsNeverPastedIntoASecureField) {
  Json secure = scene(Json::array());
  // The pointer leads into `secure` itself, so the field has to be changed before the helper is
  // built from that scene.
  Json* compose = sceneElement(secure, "compose");
  ASSERT_NE(compose, nullptr);
  (*compose)["role"] = "AXTextField";
  (*compose)["subrole"] = "AXSecureTextField";
  SceneHelper helper(secure);
  helper.send(showPanel("r1"));
  helper.send(draftDone("r1", {"Sure"}));
  helper.send(Json{{"type", "synthesize_cursor_selection"}});
  const std::vector<Json> events = helper.until([](const Json& event) {
    return event["type"] == "log" && event["msg"] == "cursor candidate selection paste failed";
  });
  // pill_selected is asked for although it must not appear: the host may hear of a selection only
  // when the paste went through. The refusal's cause is logged before the failure it leads to.
  EXPECT_EQ(only(events, {"pill_selected", "log"}),
            (std::vector<Json>{logLine("warn", "Injector: focused field is secure, refusing paste"),
                               logLine("warn", "cursor candidate selection paste failed")}));
  EXPECT_EQ(helper.shutDown(), 0);
  const std::vector<Json> trace = helper.trace();
  EXPECT_FALSE(composeWritten(trace));
  // The field staying empty is not enough. Posted keys or a changed pasteboard would mean that the
  // refusal came too late, after the pill had already left the helper.
  EXPECT_TRUE(ofEvent(trace, "keys_posted").empty());
  EXPECT_TRUE(ofEvent(trace, "pasteboard_written").empty());
}

// The review commit replaces the field's whole value only when the field still holds what it held
// when the user approved; text typed into it since is kept and the paste answers that the
// destination changed.
TEST(CursorOverlayE2E, TheReviewCommitWritesOnlyIntoTheFieldAsApproved) {
  for (const bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "typed into after the approval" : "unchanged");
    Json script = {after("draft_done", 1, 100, "click", clickLabel("Direct")),
                   after("draft_done", 1, 200, "click", clickLabel("Approve"))};
    // The typing waits for a hide_panel rather than a delay after draft_done, so the test decides
    // when it happens: after the approval and before the commit.
    if (typed)
      script.push_back(
          after("hide_panel", 1, 0, "type_text", {{"pid", 812}, {"element", "compose"}, {"text", "Hey Alice, "}}));
    SceneHelper helper(scene(script));
    helper.send(showPanel("r1"));
    helper.send(reviewDone());
    helper.untilType("draft_review_action");
    // A hide for another request changes nothing; it anchors the user's typing.
    helper.send(Json{{"type", "hide_panel"}, {"request_id", "not-the-overlays"}});
    if (typed) {
      // Three steps are the two clicks and the typing. Without this wait the commit could overtake
      // the typing, find the field unchanged and paste.
      ASSERT_TRUE(traceReaches(helper, "step_run", 3));
    }
    helper.send(commit("Yes, 10am."));
    const std::vector<Json> events = helper.untilType("draft_review_paste_result");
    const Json& result = events.back();
    // One run proves the check does not refuse an untouched field, the other that it does refuse a
    // changed one. In the second the user's "Hey Alice, " must survive whole.
    EXPECT_EQ(result.value("outcome", ""), typed ? "failed" : "pasted") << result.dump();
    EXPECT_EQ(result["failure_code"], typed ? Json("paste_destination_changed") : Json(nullptr));
    EXPECT_EQ(helper.shutDown(), 0);
    EXPECT_EQ(composeValue(helper.trace()), typed ? "Hey Alice, " : "Yes, 10am.");
  }
}

// Posting Command-V stops after n of its four events. Once V went down the application has pasted
// the pill, so the pill counts as pasted and the user's clipboard comes back after the usual
// delay; before that nothing was pasted. No key is left held either way.
TEST(CursorOverlayE2E, AHalfPostedCommandVPastesThePillNotTheUsersClipboard) {
  for (int failAfter = 0; failAfter <= 3; ++failAfter) {
    SCOPED_TRACE("fail_after " + std::to_string(failAfter));
    // The first event is Command down and the second is V down. With 0 or 1 events posted the chat
    // never saw a paste; with 2 or 3 it did, and only releases are outstanding.
    const bool pasted = failAfter >= 2;
    Json stopping = scene(Json::array());
    stopping["key_events_out"]["post"] = Json{{"fail_after", failAfter}};
    SceneHelper helper(stopping);
    helper.send(showPanel("r1"));
    helper.send(draftDone("r1", {"Sure"}));
    helper.send(Json{{"type", "synthesize_cursor_selection"}});
    // The outcome depends on the count, so either end is accepted here and checked on the next
    // line. Reading the keys with a default matters because the events differ in shape.
    const std::vector<Json> events = helper.until([](const Json& event) {
      return event.value("type", "") == "pill_selected" ||
             event.value("msg", "") == "cursor candidate selection paste failed";
    });
    EXPECT_EQ(events.back().value("type", ""), pasted ? "pill_selected" : "log");
    if (pasted) {
      // Only a real paste leaves a restore to wait for. In the other cases the final pasteboard
      // check is enough, whatever was done to get there.
      ASSERT_TRUE(traceReaches(helper, "pasteboard_written", 2)) << "the paste, then the restore";
    }
    EXPECT_EQ(helper.shutDown(), 0);
    const std::vector<Json> trace = helper.trace();
    EXPECT_EQ(composeValue(trace), pasted ? "Sure" : "");
    // Replays the posted events: a press adds its code and a release removes it. After a stop at
    // 2, Command and V are both in the set, and only later releases can empty it.
    std::set<int> held;
    for (const Json& line : ofEvent(trace, "keys_posted")) {
      for (const Json& key : line["events"]) {
        if (key["down"].get<bool>()) {
          held.insert(key["key_code"].get<int>());
        } else {
          held.erase(key["key_code"].get<int>());
        }
      }
    }
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(ofEvent(trace, "final_state").at(0)["pasteboard"]["items"],
              Json::parse(R"([[{"type": "public.utf8-plain-text", "text": "earlier clip"}]])"));
  }
}

// Two pills picked one right after the other, the second inside the first one's 200 ms restore
// window: once both restores have run the pasteboard holds the user's items, not the first pill.
TEST(CursorOverlayE2E, TwoPillsInQuickSuccessionGiveTheUsersClipboardBack) {
  // The first item has two types and the second is binary, so the restore must keep the grouping,
  // the order and the raw data, not just the plain text.
  const Json earlier = Json::parse(R"([[{"type": "public.utf8-plain-text", "text": "earlier clip"},
                                        {"type": "public.html", "text": "<b>earlier</b>"}],
                                       [{"type": "public.png", "base64": "iVBORw0KGgo="}]])");
  Json withTwoItems = scene(Json::array());
  withTwoItems["pasteboard"]["items"] = earlier;
  SceneHelper helper(withTwoItems);
  for (const char* request : {"r1", "r2"}) {
    helper.send(showPanel(request));
    helper.send(draftDone(request, {std::string("REPLY-") + request}));
    helper.send(Json{{"type", "synthesize_cursor_selection"}});
    helper.untilType("pill_selected");
  }
  // Three writes, not four: the second pick comes while the first pill is still on the pasteboard,
  // and the user's items are put back once, after both.
  ASSERT_TRUE(traceReaches(helper, "pasteboard_written", 3)) << "two pastes, then the restore";
  EXPECT_EQ(helper.shutDown(), 0);
  const std::vector<Json> trace = helper.trace();
  // The texts follow each other with no separator, so this one value shows that each pill landed
  // once and in the order picked.
  EXPECT_EQ(composeValue(trace), "REPLY-r1REPLY-r2");
  EXPECT_EQ(ofEvent(trace, "final_state").at(0)["pasteboard"]["items"], earlier);
}

// Two items, the first offered as two types and the second as image data. Comparing the whole list
// catches a lost type, a lost item or a changed order.
const Json kUsersItems = Json::parse(R"([[{"type": "public.utf8-plain-text", "text": "USER CLIP"},
                                          {"type": "public.html", "text": "<b>USER CLIP</b>"}],
                                         [{"type": "public.png", "base64": "iVBORw0KGgo="}]])");

// The user's two items on the pasteboard, and a chat that handles posted keys 50 ms after they went
// out (as a busy application does): the pasteboard must still hold the paste then.
Json busyChat(Json script = Json::array()) {
  Json s = scene(std::move(script));
  s["pasteboard"]["items"] = kUsersItems;
  s["key_events_out"] = Json{{"handled_after_ms", 50}};
  return s;
}
// All commands go into one string so that a single write can deliver them together. dump() escapes
// any line break inside a text, so the newline added here is the only one and ends exactly one
// command.
std::string lines(std::initializer_list<Json> commands) {
  std::string written;
  for (const Json& command : commands) written += command.dump() + "\n";
  return written;
}
// One complete pick: open, fill with a single candidate, select. With only one candidate there is
// no doubt which pill the selection takes.
std::string pillRound(const std::string& requestId, const std::string& text) {
  return lines({showPanel(requestId), draftDone(requestId, {text}), Json{{"type", "synthesize_cursor_selection"}}});
}

// A pill picked in the same turn as the end is a pill pasted: however the helper is ended, the chat
// reads the pill, and the user's items come back only afterwards.
TEST(CursorOverlayE2E, APillPickedInTheSameTurnAsTheEndIsPastedBeforeTheClipboardComesBack) {
  for (const SceneHelper::Ending ending : SceneHelper::kEndings) {
    SCOPED_TRACE(SceneHelper::nameOf(ending));
    SceneHelper helper(busyChat());
    std::optional<int> status;
    if (ending == SceneHelper::Ending::shutdown) {
      // One write carries the pick and the end.
      helper.process().write(pillRound("r1", "PILL TEXT") + lines({Json{{"type", "shutdown"}}}));
      // Reads the output to its end before asking for the status, so the helper is not left with
      // unread output while the test waits for it to exit.
      while (helper.process().readLine()) {
      }
      status = helper.process().waitForExit();
    } else {
      helper.process().write(pillRound("r1", "PILL TEXT"));
      // Shutdown is a command and can share the write with the pick. The other endings are made by
      // end(), so the test first waits until the pick is reported.
      helper.untilType("pill_selected");
      status = helper.end(ending);
    }
    EXPECT_EQ(status, 0);
    const std::vector<Json> trace = helper.trace();
    EXPECT_EQ(composeValue(trace), "PILL TEXT");
    EXPECT_EQ(ofEvent(trace, "final_state").at(0)["pasteboard"]["items"], kUsersItems);
  }
}

// Two pills picked close together (in one write, 60 ms apart, 400 ms apart): the second goes on the
// pasteboard only once the chat has read the first, so each lands once and in order, each
// pill_selected follows its own paste, and the user's items come back after the last.
TEST(CursorOverlayE2E, TwoPillsPickedCloseTogetherLandOnceEachInOrder) {
  // The gaps pick three situations: 0 puts both in one write, 60 ms is just past the chat's 50 ms
  // delay but inside the 200 ms restore window, and 400 ms is after that window.
  for (const int gapMillis : {0, 60, 400}) {
    SCOPED_TRACE(std::to_string(gapMillis) + " ms apart");
    SceneHelper helper(busyChat());
    std::vector<Json> picked;
    if (gapMillis == 0) {
      helper.process().write(pillRound("r1", "FIRST ") + pillRound("r2", "SECOND "));
    } else {
      helper.process().write(pillRound("r1", "FIRST "));
      picked.push_back(helper.untilType("pill_selected").back()["text"]);
      // The gap counts from the first pill's report, not from the write, so the time the helper
      // needs to open and fill the panel does not eat into it.
      std::this_thread::sleep_for(std::chrono::milliseconds(gapMillis));
      helper.process().write(pillRound("r2", "SECOND "));
    }
    // Needs two reports after a single write and one after separate writes, where the first is
    // already in the list. A null event means no more output, and the assertion then stops the
    // loop.
    while (picked.size() < 2) {
      const Json event = helper.next();
      ASSERT_FALSE(event.is_null());
      if (event.value("type", "") == "pill_selected") picked.push_back(event["text"]);
    }
    EXPECT_EQ(picked, (std::vector<Json>{"FIRST ", "SECOND "}));
    // A paste line is the chat reading the pasteboard, which comes later than the helper's report.
    // Waiting for both keeps the shutdown from being what completes the second paste.
    ASSERT_TRUE(traceReaches(helper, "paste", 2));
    EXPECT_EQ(helper.shutDown(), 0);
    const std::vector<Json> trace = helper.trace();
    EXPECT_EQ(composeValue(trace), "FIRST SECOND ");
    EXPECT_EQ(ofEvent(trace, "final_state").at(0)["pasteboard"]["items"], kUsersItems);
  }
}

// The end comes while the main loop is held up by a call that takes a second, so neither the
// restore nor the loop's own end can run: the exit that ends the process from outside the loop gives
// the user's items back itself.
TEST(CursorOverlayE2E, TheEndWhileTheMainLoopIsHeldStillGivesTheClipboardBack) {
  for (const SceneHelper::Ending ending :
       {SceneHelper::Ending::shutdown, SceneHelper::Ending::endOfInput, SceneHelper::Ending::terminateSignal}) {
    SCOPED_TRACE(SceneHelper::nameOf(ending));
    // The hold starts with the selection command and lasts 1000 ms, far longer than the 200 ms
    // restore window, so the restore falls due while the loop cannot run it.
    Json held = scene({after("synthesize_cursor_selection", 1, 0, "busy", {{"ms", 1000}})});
    held["pasteboard"]["items"] = kUsersItems;
    SceneHelper helper(held);
    helper.process().write(pillRound("r1", "PILL TEXT"));
    helper.untilType("pill_selected");
    EXPECT_EQ(helper.end(ending), 0);
    const std::vector<Json> trace = helper.trace();
    // Only the clipboard is checked here.
    EXPECT_EQ(ofEvent(trace, "final_state").at(0)["pasteboard"]["items"], kUsersItems);
  }
}

// A reviewed reply that goes through the pasteboard (the chat refuses a whole-value write), then a
// pill picked right after its result, 60 ms or 400 ms later: the pill waits until the chat has read
// the reply, so both land once and in order, and the user's items come back after the last.
TEST(CursorOverlayE2E, APillPickedRightAfterAReviewedReplyWaitsForTheReply) {
  for (const int gapMillis : {0, 60, 400}) {
    SCOPED_TRACE(std::to_string(gapMillis) + " ms apart");
    Json refusing = busyChat({after("draft_done", 1, 100, "click", clickLabel("Direct")),
                              after("draft_done", 1, 200, "click", clickLabel("Approve"))});
    // The change must be made before the helper is built. With whole-value writes rejected, the
    // reply can still be reported as pasted only because it goes through the pasteboard, where it
    // could collide with the pill.
    Json* compose = sceneElement(refusing, "compose");
    ASSERT_NE(compose, nullptr);
    (*compose)["on_value_write"] = "reject";
    SceneHelper helper(refusing);
    helper.send(showPanel("r1"));
    helper.send(reviewDone());
    helper.untilType("draft_review_action");
    // The trailing space belongs to the test's text: it separates the reply from the pill in the
    // final value, "Yes, 10am. PILL TEXT".
    helper.send(commit("Yes, 10am. "));
    EXPECT_EQ(helper.untilType("draft_review_paste_result").back().value("outcome", ""), "pasted");
    if (gapMillis > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapMillis));
    // A new request id opens a fresh panel for the pill after the review of r1 is finished.
    helper.process().write(pillRound("r2", "PILL TEXT"));
    helper.untilType("pill_selected");
    // One paste line belongs to the reply and one to the pill, since both take the pasteboard
    // route here.
    ASSERT_TRUE(traceReaches(helper, "paste", 2));
    EXPECT_EQ(helper.shutDown(), 0);
    const std::vector<Json> trace = helper.trace();
    EXPECT_EQ(composeValue(trace), "Yes, 10am. PILL TEXT");
    EXPECT_EQ(ofEvent(trace, "final_state").at(0)["pasteboard"]["items"], kUsersItems);
  }
}

}  // namespace
}  // namespace zorvat
