// Host command decoding: which lines become which commands, and every rule that rejects one.

#include "wire/command_decoder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/digest.h"
#include "base/json.h"
#include "support/json_edits.h"
#include "support/text_samples.h"
#include "wire/active_window_local_ocr_protocol.h"
#include "wire/dictation_insert_protocol.h"
#include "wire/final_paste_protocol.h"
#include "wire/overlay_command.h"

namespace zorvat {
namespace {

using namespace zorvat::testsupport;

// Turns JSON objects and whole text lines into a variant with one alternative per host command,
// and pins down which alternative comes out and what is refused. The constants below are valid
// samples; tests derive their inputs from them with with() and without(), so the changed key
// explains a different verdict. decodeAs() gives the payload when decoding succeeds and yields the
// alternative asked for. decodeLine() adds the rules on the raw text and ends in the same
// commands. Positions in the variant are checked too, so reordering its alternatives breaks the
// tests on purpose.
template <typename Case>
std::optional<Case> decodeAs(const Json& object) {
  // A refused object and one that decodes to another alternative both end in an empty result here.
  // Where the difference matters, a test has to call decode() itself.
  const auto command = JSONRPC::decode(object);
  if (!command || !std::holds_alternative<Case>(command->value)) {
    return std::nullopt;
  }
  return std::get<Case>(command->value);
}

// Has to stand above kShowDock, which copies it: constants of one file are initialized from top to
// bottom, and in the other order the copy would be taken from an object not yet built.
const Json kDockCandidate = Json::parse(R"({
  "candidate_id": "task-1", "objective": "Summarise the thread", "why_now": "It is long",
  "effect_class": "read_only", "estimated_time_class": "short", "estimated_cost_class": "low",
  "missing_decisions": []})");

// One coordinate has a fraction and the other is a negative integer, so this sample alone shows
// that an anchor takes both kinds of number.
const Json kShowPanel = Json::parse(R"({"type": "show_panel", "request_id": "r1", "anchor": {"x": 10.5, "y": -3}})");
const Json kDraftDelta =
    Json::parse(R"({"type": "draft_delta", "request_id": "r1", "candidate_index": 0, "delta_text": "Hel"})");
// Three candidates is the most the decoder accepts, and these exact texts are what a matching
// review has to repeat.
const Json kDraftDone = Json::parse(R"({"type": "draft_done", "request_id": "r1", "candidates": ["A", "B", "C"]})");
const Json kDraftReviewCommit = Json::parse(R"({"type": "draft_review_commit", "request_id": "r1",
    "cycle_id": "cy", "candidate_id": "a", "final_text": "Sure!", "paste_token": "tok"})");
// The message is empty on purpose: the key is required, but its text may be empty.
const Json kDraftError =
    Json::parse(R"({"type": "draft_error", "request_id": "r1", "error_code": "timeout", "message": ""})");
const Json kHidePanel = Json::parse(R"({"type": "hide_panel", "request_id": "r1"})");
// The candidate list is added afterwards, so that the dock and the tests of its candidates start
// from the same object.
const Json kShowDock = with(Json::parse(R"({"type": "show_screen_task_dock", "request_id": "r1", "screen_id": 0,
    "phase": "proposed", "scope_label": "This window", "app_label": "Mail"})"),
                            "candidates", Json::array({kDockCandidate}));
const Json kHideDock = Json::parse(R"({"type": "hide_screen_task_dock", "request_id": "r1"})");
// The plain form, without a flag. Adding one of two flags turns the same type into another
// alternative, and the key set is exact, so extra keys cannot be added to it freely.
const Json kRecapture = Json::parse(R"({"type": "recapture_screen_task", "request_id": "r1",
    "challenge_id": "ch", "expected_bundle_id": "com.example.mail", "expected_window_ref": "w1"})");
const Json kShowFlow = Json::parse(R"({"type": "show_flow", "request_id": "r1", "anchor": {"x": 1, "y": 2},
    "title": "Plan", "steps": [{"ordinal": 1, "label": "Read", "side_effect": "read"}], "primary_label": "Run"})");
const Json kFlowProgress = Json::parse(R"({"type": "flow_progress", "request_id": "r1",
    "items": [{"id": "a", "title": "Fetch", "state": "running"}]})");
const Json kFlowError = Json::parse(R"({"type": "flow_error", "request_id": "r1", "code": "x", "message": "m"})");
const Json kHideFlow = Json::parse(R"({"type": "hide_flow", "request_id": "r1"})");
// Holds the two required keys only. The optional ones are left out so that tests can tell an
// absent setting from one that is set to false.
const Json kConfig = Json::parse(R"({"type": "config", "allowlist": ["com.example.chat"], "enabled": true})");
const Json kCaptureHotkey =
    Json::parse(R"({"type": "capture_hotkey", "feature": "tavro_cursor", "capture_id": "cap"})");
const Json kCancelHotkeyCapture =
    Json::parse(R"({"type": "cancel_hotkey_capture", "feature": "voice_input", "capture_id": "cap"})");
const Json kDictationState = Json::parse(R"({"type": "dictation_state", "request_id": "r1", "state": "recording"})");

// --- which type becomes which case ---

TEST(OverlayCommandDecoderTest, EveryWireTypeDecodesToItsCase) {
  struct Case {
    Json object;
    // The position in the variant. Comparing positions also tells apart the three alternatives
    // that share the type recapture_screen_task.
    std::size_t index;
  };
  // The positions left out here, 11, 13 to 15 and 23, belong to the commands that have decoders of
  // their own; they are tested further down with complete samples.
  std::vector<Case> cases = {
      {kShowPanel, 0},
      {kDraftDelta, 1},
      {kDraftDone, 2},
      {kDraftReviewCommit, 3},
      {kDraftError, 4},
      {kHidePanel, 5},
      {kShowDock, 6},
      {kHideDock, 7},
      {kRecapture, 8},
      {with(kRecapture, "local_ocr_required", true), 9},
      {with(kRecapture, "visual_capture_required", true), 10},
      {kShowFlow, 12},
      {kFlowProgress, 16},
      {kFlowError, 17},
      {kHideFlow, 18},
      {kConfig, 19},
      {kCaptureHotkey, 20},
      {kCancelHotkeyCapture, 21},
      {kDictationState, 22},
  };
  // These commands carry nothing but their type. The order of the list must follow the variant,
  // because the position is worked out from the index in the loop below.
  const char* bare[] = {"synthesize_cursor_trigger",
                        "host_trigger_cursor",
                        "synthesize_cursor_selection",
                        "synthesize_action_trigger",
                        "host_trigger_action",
                        "host_trigger_voice_input",
                        "synthesize_screen_task_primary",
                        "synthesize_flow_primary",
                        "synthesize_progress_open",
                        "shutdown"};
  for (std::size_t i = 0; i < std::size(bare); ++i) {
    // The first of them is alternative 24, so host_trigger_cursor at index 1 is expected at 25 and
    // shutdown at index 9 at 33.
    cases.push_back({Json{{"type", bare[i]}}, 24 + i});
  }
  for (const Case& c : cases) {
    const auto command = JSONRPC::decode(c.object);
    // Must be an ASSERT: the next lines dereference the command.
    ASSERT_TRUE(command) << c.object.dump();
    EXPECT_EQ(command->value.index(), c.index) << c.object.dump();
    // Checks the way back, from the alternative to the type it was sent as.
    EXPECT_EQ(JSONRPC::commandType(*command), c.object["type"].get<std::string>());
  }
}

// Builds one default command for every position of the variant and collects the type names. No
// valid payload is needed, because the name follows from the alternative alone. In return, every
// alternative must be default-constructible.
template <std::size_t... Index>
std::vector<std::string> typesOfEveryCase(std::index_sequence<Index...>) {
  return {std::string(JSONRPC::commandType(OverlayCommand{OverlayCommand::Value(std::in_place_index<Index>)}))...};
}

TEST(HostCommandTypeTest, EachCaseNamesTheTypeItArrivedAs) {
  // recapture_screen_task stands three times in a row because the flag that selects the
  // alternative is not part of the type.
  const std::vector<std::string> expected = {"show_panel",
                                             "draft_delta",
                                             "draft_done",
                                             "draft_review_commit",
                                             "draft_error",
                                             "hide_panel",
                                             "show_screen_task_dock",
                                             "hide_screen_task_dock",
                                             "recapture_screen_task",
                                             "recapture_screen_task",
                                             "recapture_screen_task",
                                             "capture_screen_task_local_ocr",
                                             "show_flow",
                                             "show_final_paste_preview",
                                             "perform_final_paste",
                                             "synthesize_final_paste_approval",
                                             "flow_progress",
                                             "flow_error",
                                             "hide_flow",
                                             "config",
                                             "capture_hotkey",
                                             "cancel_hotkey_capture",
                                             "dictation_state",
                                             "perform_dictation_insert",
                                             "synthesize_cursor_trigger",
                                             "host_trigger_cursor",
                                             "synthesize_cursor_selection",
                                             "synthesize_action_trigger",
                                             "host_trigger_action",
                                             "host_trigger_voice_input",
                                             "synthesize_screen_task_primary",
                                             "synthesize_flow_primary",
                                             "synthesize_progress_open",
                                             "shutdown"};
  // The number of positions comes from the variant itself. An alternative added without a line in
  // the list above makes the two lists differ in length, so it cannot be forgotten.
  EXPECT_EQ(typesOfEveryCase(std::make_index_sequence<std::variant_size_v<OverlayCommand::Value>>()), expected);
}

TEST(OverlayCommandDecoderTest, TypeMustBeAKnownTextExactly) {
  // The type must match to the byte: no trimming, no change of case. The row with \xCC\x81 adds a
  // combining accent to the final letter, which a comparison by visible characters would also have
  // to tell apart. A list around the command, or the bare text of a type, is not a command either.
  const std::vector<Json> rejected = {
      Json::object(),
      Json{{"request_id", "r1"}},
      Json{{"type", nullptr}},
      Json{{"type", 33}},
      Json{{"type", Json::array({"shutdown"})}},
      Json{{"type", "Shutdown"}},
      Json{{"type", "shutdown "}},
      Json{{"type", " shutdown"}},
      Json{{"type", "shut_down"}},
      Json{{"type", "shutdown\xCC\x81"}},
      Json{{"type", ""}},
      Json::array({Json{{"type", "shutdown"}}}),
      Json("shutdown"),
  };
  for (const Json& object : rejected) {
    EXPECT_FALSE(JSONRPC::decode(object)) << object.dump();
  }
  // Commands without a payload read no key, so extra keys change nothing.
  EXPECT_TRUE(decodeAs<OverlayCommand::Shutdown>(Json{{"type", "shutdown"}, {"now", true}, {"x", nullptr}}));
}

// --- required and optional keys across all commands ---

struct KeySweep {
  const char* name;
  // Must decode as it stands; each check then breaks exactly one of its keys.
  Json base;
  // The keys that must be present with a proper value. The type is not listed, since it has a test
  // of its own.
  std::vector<std::string> keys;
};

TEST(OverlayCommandDecoderTest, ARequiredKeyAbsentNullOrOfTheWrongKindRejects) {
  // hide_panel is not here because its request id is optional, and neither are the commands with
  // their own decoders. A new required key has to be added to its row by hand.
  const std::vector<KeySweep> sweeps = {
      {"show_panel", kShowPanel, {"request_id", "anchor"}},
      {"draft_delta", kDraftDelta, {"request_id", "candidate_index", "delta_text"}},
      {"draft_done", kDraftDone, {"request_id", "candidates"}},
      {"draft_review_commit",
       kDraftReviewCommit,
       {"request_id", "cycle_id", "candidate_id", "final_text", "paste_token"}},
      {"draft_error", kDraftError, {"request_id", "error_code", "message"}},
      {"show_screen_task_dock",
       kShowDock,
       {"request_id", "screen_id", "phase", "scope_label", "app_label", "candidates"}},
      {"hide_screen_task_dock", kHideDock, {"request_id"}},
      {"recapture_screen_task",
       kRecapture,
       {"request_id", "challenge_id", "expected_bundle_id", "expected_window_ref"}},
      {"show_flow", kShowFlow, {"request_id", "anchor", "title", "steps", "primary_label"}},
      {"flow_progress", kFlowProgress, {"request_id", "items"}},
      {"flow_error", kFlowError, {"request_id", "code", "message"}},
      {"hide_flow", kHideFlow, {"request_id"}},
      {"config", kConfig, {"allowlist", "enabled"}},
      {"capture_hotkey", kCaptureHotkey, {"feature", "capture_id"}},
      {"cancel_hotkey_capture", kCancelHotkeyCapture, {"feature", "capture_id"}},
      {"dictation_state", kDictationState, {"request_id", "state"}},
  };
  // A value that is of the wrong kind for every required key above: each expects text, a number,
  // a Bool, an object or a list, and none accepts a JSON object holding a list.
  const Json wrongKind = Json{{"not", Json::array()}};
  for (const KeySweep& sweep : sweeps) {
    // If the sample itself were refused, all the refusals below would pass without proving
    // anything.
    ASSERT_TRUE(JSONRPC::decode(sweep.base)) << sweep.name;
    for (const std::string& key : sweep.keys) {
      // An anchor is an object, so an object in its place would be refused for its missing
      // coordinates and not for its kind. The number 5 tests the kind.
      const bool anchorOrNot = key == "anchor";
      EXPECT_FALSE(JSONRPC::decode(without(sweep.base, key))) << sweep.name << " without " << key;
      // Null is treated as a missing value, not as an empty text or a zero.
      EXPECT_FALSE(JSONRPC::decode(with(sweep.base, key, nullptr))) << sweep.name << " null " << key;
      EXPECT_FALSE(JSONRPC::decode(with(sweep.base, key, anchorOrNot ? Json(5) : wrongKind)))
          << sweep.name << " wrong kind " << key;
    }
  }
}

// The counterpart for optional keys: a bad value is ignored and the command goes through as if the
// key had not been sent. This tolerance is not general; the dock's message, for one, is refused
// when it is null.
TEST(OverlayCommandDecoderTest, AnOptionalKeyNullOrOfTheWrongKindCountsAsAbsent) {
  struct Case {
    const char* name;
    Json base;
    std::string key;
    // What counts as the wrong kind depends on the key, so each row brings its own: a number where
    // text is expected, a text where a boolean is.
    Json wrongKind;
  };
  const Json fullConfig = Json::parse(R"({"type": "config", "allowlist": [], "enabled": false,
      "hotkey": "rightOption", "action_enabled": true, "action_hotkey": "key:mac-49",
      "host_managed_cursor_shortcut": true, "host_managed_action_shortcut": false,
      "screen_observation_enabled": true, "screen_visual_observation_enabled": true,
      "voice_input_enabled": true, "voice_input_hotkey": "rightCommand", "host_managed_voice_input_shortcut": true})");
  // A terminal state that failed needs both an outcome and a reason, so the two stay in place
  // while other keys are varied. They are not in the rows below, because taking either one away
  // would refuse the command.
  const Json fullDictation = Json::parse(R"({"type": "dictation_state", "request_id": "r1", "state": "terminal",
      "outcome": "failed", "failure_reason": "capture_failed", "partial_text": "hel", "audio_level": 0.5})");
  // Sets all optional keys at once to values that differ from what their absence gives, so that
  // removing any one of them leaves a visible trace.
  const Json fullFlow =
      with(with(with(with(with(kShowFlow, "draft_body", "Body"), "nudge", true), "grounded_name", "Ada"),
                "save_enabled", true),
           "execute_empty_plan", true);
  // The row for the grounded name switches the nudge off first. Without the name there is then no
  // grounding at all, which is a clearer difference than a grounding that merely lacks its name.
  // The audio level is tried with a boolean too, since true must not pass as the number 1.
  std::vector<Case> cases = {
      {"hide_panel request id", kHidePanel, "request_id", 42},
      {"show_panel placeholder", with(kShowPanel, "placeholder", true), "placeholder", 1},
      {"show_flow nudge", fullFlow, "nudge", "true"},
      {"show_flow save", fullFlow, "save_enabled", 1},
      {"show_flow execute", fullFlow, "execute_empty_plan", "yes"},
      {"show_flow draft body", fullFlow, "draft_body", Json::array({"Body"})},
      {"show_flow grounded name", with(fullFlow, "nudge", false), "grounded_name", 7},
      {"dictation partial text", fullDictation, "partial_text", 3},
      {"dictation audio level", fullDictation, "audio_level", "0.5"},
      {"dictation audio level bool", fullDictation, "audio_level", true},
  };
  for (const char* key :
       {"hotkey", "action_enabled", "action_hotkey", "host_managed_cursor_shortcut", "host_managed_action_shortcut",
        "screen_observation_enabled", "screen_visual_observation_enabled", "voice_input_enabled", "voice_input_hotkey",
        "host_managed_voice_input_shortcut"}) {
    // A boolean setting gets the text "true" and a text setting gets the number 1. Reading the
    // kind from the sample keeps this right when a key is added to the list.
    cases.push_back({"config", fullConfig, key, fullConfig[key].is_boolean() ? Json("true") : Json(1)});
  }
  for (const Case& c : cases) {
    // Decoding without the key gives the result that null and the wrong kind have to reproduce.
    const auto absent = JSONRPC::decode(without(c.base, c.key));
    ASSERT_TRUE(absent) << c.name << " " << c.key;
    for (const Json& value : {Json(nullptr), c.wrongKind}) {
      const auto decoded = JSONRPC::decode(with(c.base, c.key, value));
      ASSERT_TRUE(decoded) << c.name << " " << c.key << " = " << value.dump();
      // The whole commands are compared, so a bad value must not disturb a neighbouring field
      // either.
      EXPECT_EQ(*decoded, *absent) << c.name << " " << c.key << " = " << value.dump();
    }
    // And the present value does make a difference, so the comparison above means something.
    const auto present = JSONRPC::decode(c.base);
    ASSERT_TRUE(present) << c.name;
    // host_managed_action_shortcut is false in the sample and still has to differ from absent. A
    // setting switched off and one not mentioned are therefore distinct results.
    EXPECT_NE(*present, *absent) << c.name << " " << c.key;
  }
}

// --- numbers and kinds crossed ---

TEST(OverlayCommandDecoderTest, IntegersAreExactAndDoublesAreAnyNumber) {
  struct Case {
    const char* name;
    Json object;
    bool decodes;
  };
  // Each helper puts one number into a field of a different kind: an index and a screen id are
  // integers, an anchor coordinate is a double.
  const auto index = [](Json v) { return with(kDraftDelta, "candidate_index", std::move(v)); };
  const auto screen = [](Json v) { return with(kShowDock, "screen_id", std::move(v)); };
  const auto anchorX = [](Json v) { return with(kShowPanel, "anchor", Json{{"x", std::move(v)}, {"y", 0}}); };
  // An integer may be written as 1.0, but 1.5 is refused and not cut, unlike the process id of the
  // local OCR command, where 812.9 passes as 812. The index is limited by 64 bits alone: -1 and
  // both ends of the range pass, and 9223372036854775808 is one too many. Coordinates take any
  // number, even 1e300. An anchor may carry further keys, which are ignored.
  const std::vector<Case> cases = {
      {"index 1.0", index(1.0), true},
      {"index -1", index(-1), true},
      {"index int64 max", index(INT64_MAX), true},
      {"index int64 min", index(INT64_MIN), true},
      {"index above int64", index(9223372036854775808ULL), false},
      {"index 1.5", index(1.5), false},
      {"index 1e300", index(1e300), false},
      {"index as text", index("1"), false},
      {"index boolean", index(true), false},
      {"screen 2.0", screen(2.0), true},
      {"screen 0.5", screen(0.5), false},
      {"screen as text", screen("0"), false},
      {"anchor integer", anchorX(5), true},
      {"anchor 1e300", anchorX(1e300), true},
      {"anchor as text", anchorX("5"), false},
      {"anchor boolean", anchorX(false), false},
      {"anchor with other keys", with(kShowPanel, "anchor", Json{{"x", 1}, {"y", 2}, {"screen", "main"}}), true},
      {"anchor without y", with(kShowPanel, "anchor", Json{{"x", 1}}), false},
      {"anchor as list", with(kShowPanel, "anchor", Json::array({1, 2})), false},
      {"enabled as number", with(kConfig, "enabled", 1), false},
      {"enabled as text", with(kConfig, "enabled", "true"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JSONRPC::decode(c.object).has_value(), c.decodes) << c.name;
  }
  // 1.0 arrives as the integer 1, so later code does not have to deal with a double.
  EXPECT_EQ(decodeAs<OverlayCommand::DraftDelta>(index(1.0))->candidateIndex, 1);
  const auto panel = decodeAs<OverlayCommand::ShowPanel>(kShowPanel);
  ASSERT_TRUE(panel);
  // The sample has no placeholder key, and its absence reads as false. The integer -3 has become
  // the double -3.0.
  EXPECT_EQ(*panel, (OverlayCommand::ShowPanel{"r1", {10.5, -3.0}, false}));
}

// --- bounded texts ---

TEST(OverlayCommandDecoderTest, BoundedTextsCountClustersOfTheTextAsReceived) {
  // Rows set final_text alone, whose limit is 400 clusters. The paste token at the end shows the
  // limit of 512 that ids have.
  struct Case {
    const char* name;
    std::string finalText;
    bool decodes;
  };
  // Spaces count towards the length although they do not count as content: 399 letters with a
  // space on either side are 401 and too long, even though the trimmed text would fit. Blankness
  // covers Unicode space as well, here the ideographic space, the line separator and the next-line
  // character. The byte-order mark is not a space, so a text made of it alone is not blank.
  const std::vector<Case> cases = {
      {"400 letters", repeat("a", 400), true},
      {"401 letters", repeat("a", 401), false},
      {"400 flags (1600 UTF-16 units)", repeat(kFlag, 400), true},
      {"401 flags", repeat(kFlag, 401), false},
      {"400 accented letters", repeat(kDecomposedE, 400), true},
      {"399 letters and two spaces", " " + repeat("a", 399) + " ", false},
      {"three spaces", "   ", false},
      {"only line breaks and ideographic space", "\r\n\xE3\x80\x80\xE2\x80\xA8", false},
      {"next line is blank", "\xC2\x85", false},
      {"byte order mark is text", "\xEF\xBB\xBF", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JSONRPC::decode(with(kDraftReviewCommit, "final_text", c.finalText)).has_value(), c.decodes) << c.name;
  }
  // The spaces around the id survive, since trimming is used to judge a text and not to change it.
  const auto commit = decodeAs<OverlayCommand::DraftReviewCommit>(with(kDraftReviewCommit, "request_id", " a "));
  ASSERT_TRUE(commit);
  EXPECT_EQ(commit->requestId, " a ");
  // 512 flags are 1024 code points and still fit, because this limit too is counted in clusters.
  EXPECT_TRUE(decodeAs<OverlayCommand::DraftReviewCommit>(with(kDraftReviewCommit, "paste_token", repeat(kFlag, 512))));
  EXPECT_FALSE(
      decodeAs<OverlayCommand::DraftReviewCommit>(with(kDraftReviewCommit, "paste_token", repeat(kFlag, 513))));
}

// --- draft_done and its review ---

Json reviewCandidate(const std::string& id, const std::string& label, const std::string& text) {
  // A single text in braces becomes a list of one text. The empty list has to be spelled
  // Json::array(), because empty braces would give null.
  return Json{{"candidate_id", id},  {"label", label},        {"text", text},      {"drivers", {"asked"}},
              {"decision", "reply"}, {"thinking", {"short"}}, {"voice", {"warm"}}, {"conditions", Json::array()}};
}

Json reviewOf(const std::vector<std::string>& texts) {
  // Builds a review around the given texts, so a test can choose whether they match the candidates
  // of the command. Everything else is valid as long as the number of texts is.
  Json candidates = Json::array();
  const char* labels[] = {"Warm", "Brief", "Formal", "Extra"};
  // The ids are numbered c0, c1 and so on. The labels start over after four, so they stay distinct
  // for up to four texts.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    candidates.push_back(reviewCandidate("c" + std::to_string(i), labels[i % 4], texts[i]));
  }
  return Json{{"cycle_id", "cy"},
              {"candidate_set_version", 2},
              {"situation_summary", "A question"},
              {"candidates", candidates}};
}

// The candidates follow loose rules and the review strict ones. When both are present they must
// also describe the same texts in the same order.
TEST(OverlayCommandDecoderTest, DraftDoneCandidatesAndReview) {
  struct Case {
    const char* name;
    Json object;
    bool decodes;
  };
  // Replaces the list but not the review, so a row that varies the number of candidates alongside
  // a review has to set both.
  const auto candidates = [](Json list) { return with(kDraftDone, "candidates", std::move(list)); };
  const auto review = [](Json value) { return with(kDraftDone, "review", std::move(value)); };
  // A review that is null, a text or a list counts as no review, and the command passes. A review
  // that is an object must be valid and match, or the whole command is refused. Two candidates are
  // enough without a review but not with one. Three spaces pass as a plain candidate, while a
  // blank text inside a review does not.
  const std::vector<Case> cases = {
      {"one candidate", candidates({"A"}), true},
      {"no candidates", candidates(Json::array()), false},
      {"four candidates", candidates({"A", "B", "C", "D"}), false},
      {"a candidate of 4000 flags", candidates({repeat(kFlag, 4000)}), true},
      {"a candidate of 4001 letters", candidates({repeat("a", 4001)}), false},
      {"a candidate of three spaces", candidates({"   "}), true},
      {"an empty candidate", candidates({"A", ""}), false},
      {"a number among the candidates", candidates({"A", 2}), false},
      {"review null", review(nullptr), true},
      {"review text", review("review"), true},
      {"review list", review(Json::array()), true},
      {"matching review", review(reviewOf({"A", "B", "C"})), true},
      {"review in another order", review(reviewOf({"B", "A", "C"})), false},
      {"review with one candidate changed", review(reviewOf({"A", "B", "D"})), false},
      {"review against fewer candidates", with(review(reviewOf({"A", "B", "C"})), "candidates", {"A", "B"}), false},
      {"review that fails its rules", review(with(reviewOf({"A", "B", "C"}), "candidate_set_version", 0)), false},
      {"review with two candidates", with(review(reviewOf({"A", "B"})), "candidates", {"A", "B"}), false},
      {"review of blank texts", with(review(reviewOf({"  ", "B", "C"})), "candidates", {"  ", "B", "C"}), false},
      {"review texts equal under canonical equivalence",
       with(review(reviewOf({kComposedE, "B", "C"})), "candidates", {kDecomposedE, "B", "C"}), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JSONRPC::decode(c.object).has_value(), c.decodes) << c.name;
  }

  // The text in place of the review leads to an empty field, not to a partly filled review.
  const auto noReview = decodeAs<OverlayCommand::DraftDone>(review("review"));
  ASSERT_TRUE(noReview);
  EXPECT_FALSE(noReview->review);
  const auto withReview = decodeAs<OverlayCommand::DraftDone>(
      with(review(reviewOf({kComposedE, "B", "C"})), "candidates", {kDecomposedE, "B", "C"}));
  ASSERT_TRUE(withReview);
  ASSERT_TRUE(withReview->review);
  // The two spellings of the accented letter count as equal, but neither is rewritten: the
  // candidates keep the decomposed form and the review below keeps the composed one. Code that
  // compares them byte by byte later will see a difference.
  EXPECT_EQ(withReview->candidates, (std::vector<std::string>{kDecomposedE, "B", "C"}));
  EXPECT_EQ(withReview->review->candidates[0].text, kComposedE);
  EXPECT_EQ(withReview->review->candidateSetVersion, 2);
}

// --- show_screen_task_dock ---

TEST(OverlayCommandDecoderTest, ScreenTaskDockRules) {
  // The name is a std::string here because the rows for the phases build theirs at run time.
  struct Case {
    std::string name;
    Json object;
    bool decodes;
  };
  // Well formed but for one value that is not an accepted effect class.
  const Json badCandidate = with(kDockCandidate, "effect_class", "writes");
  // One bad candidate refuses the whole dock, whereas show_flow drops a bad step and carries on.
  // The message may be absent, but if the key is there it must hold a text that is not blank, so
  // null is refused. The scope label has a tighter limit, 128 clusters, than the app label, which
  // is refused at 513.
  std::vector<Case> cases = {
      {"no candidates", with(kShowDock, "candidates", Json::array()), true},
      {"three candidates", with(kShowDock, "candidates", {kDockCandidate, kDockCandidate, kDockCandidate}), true},
      {"four candidates",
       with(kShowDock, "candidates", {kDockCandidate, kDockCandidate, kDockCandidate, kDockCandidate}), false},
      {"one invalid among three", with(kShowDock, "candidates", {kDockCandidate, badCandidate, kDockCandidate}), false},
      {"a candidate that is text", with(kShowDock, "candidates", {kDockCandidate, "task"}), false},
      {"message absent", kShowDock, true},
      {"message of 2000 flags", with(kShowDock, "message", repeat(kFlag, 2000)), true},
      {"message of 2001 letters", with(kShowDock, "message", repeat("m", 2001)), false},
      {"message null", with(kShowDock, "message", nullptr), false},
      {"message number", with(kShowDock, "message", 1), false},
      {"message blank", with(kShowDock, "message", " \n"), false},
      {"phase in another case", with(kShowDock, "phase", "Proposed"), false},
      {"phase with a leading space", with(kShowDock, "phase", " proposed"), false},
      {"phase outside the list", with(kShowDock, "phase", "done"), false},
      {"scope label of 128 flags", with(kShowDock, "scope_label", repeat(kFlag, 128)), true},
      {"scope label of 129 letters", with(kShowDock, "scope_label", repeat("s", 129)), false},
      {"app label of 513 letters", with(kShowDock, "app_label", repeat("s", 513)), false},
      {"blank request id", with(kShowDock, "request_id", "\t"), false},
  };
  // The complete list of phases the test expects to pass. The comparison is exact, as the rows
  // with a capital and with a leading space show.
  for (const char* phase : {"understanding", "proposed", "empty", "saving", "saved", "error"}) {
    cases.push_back({std::string("phase ") + phase, with(kShowDock, "phase", phase), true});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(JSONRPC::decode(c.object).has_value(), c.decodes) << c.name;
  }
  const auto dock = decodeAs<OverlayCommand::ShowScreenTaskDock>(with(kShowDock, "message", " Pick one "));
  ASSERT_TRUE(dock);
  // A blank message is refused, yet the spaces around a real one are kept.
  EXPECT_EQ(dock->message, " Pick one ");
  EXPECT_EQ(dock->screenId, 0);
  ASSERT_EQ(dock->candidates.size(), 1u);
  EXPECT_EQ(dock->candidates[0].candidateId, "task-1");
  // An absent message stays absent and does not turn into an empty text.
  EXPECT_FALSE(decodeAs<OverlayCommand::ShowScreenTaskDock>(kShowDock)->message);
}

// --- recapture_screen_task ---

TEST(OverlayCommandDecoderTest, RecaptureHasAnExactKeySetAndOneFlagAtMost) {
  struct Case {
    const char* name;
    Json object;
    // The expected position in the variant, or empty when the command must be refused.
    std::optional<std::size_t> index;
  };
  const Json ocr = with(kRecapture, "local_ocr_required", true);
  // The command has exactly five keys without a flag and six with one. A flag set to false is
  // refused, also beside one that is true, since that makes seven keys. The blank id is an em
  // space, which counts as blank like an ordinary one.
  const std::vector<Case> cases = {
      {"no flag", kRecapture, 8},
      {"local OCR", ocr, 9},
      {"visual", with(kRecapture, "visual_capture_required", true), 10},
      {"both flags", with(ocr, "visual_capture_required", true), std::nullopt},
      {"a set flag beside a false one", with(ocr, "visual_capture_required", false), std::nullopt},
      {"flag false", with(kRecapture, "local_ocr_required", false), std::nullopt},
      {"flag as text", with(kRecapture, "local_ocr_required", "true"), std::nullopt},
      {"flag null", with(kRecapture, "visual_capture_required", nullptr), std::nullopt},
      {"one extra key", with(kRecapture, "note", "x"), std::nullopt},
      {"one extra key with a flag", with(ocr, "note", "x"), std::nullopt},
      {"a missing key", without(kRecapture, "challenge_id"), std::nullopt},
      {"id of 512 flags", with(kRecapture, "expected_window_ref", repeat(kFlag, 512)), 8},
      {"id of 513 flags", with(kRecapture, "expected_window_ref", repeat(kFlag, 513)), std::nullopt},
      {"blank id", with(kRecapture, "challenge_id", "\xE2\x80\x83"), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto command = JSONRPC::decode(c.object);
    // Must be an ASSERT: if a command came back where none was expected, the next block would
    // dereference an empty index.
    ASSERT_EQ(command.has_value(), c.index.has_value()) << c.name;
    if (command) {
      EXPECT_EQ(command->value.index(), *c.index) << c.name;
    }
  }
  const auto visual =
      decodeAs<OverlayCommand::RecaptureScreenTaskVisual>(with(kRecapture, "visual_capture_required", true));
  ASSERT_TRUE(visual);
  // The payload holds the four texts and no flag. Which kind of capture is wanted is told by the
  // alternative alone, so code that handles it must not treat the three as interchangeable.
  EXPECT_EQ(*visual, (OverlayCommand::RecaptureScreenTaskVisual{"r1", "ch", "com.example.mail", "w1"}));
}

// --- show_flow and flow_progress ---

TEST(OverlayCommandDecoderTest, ShowFlowKeepsValidStepsAndReadsItsOptions) {
  // One step gives its ordinal as a text, the other is well formed.
  const Json badStep = Json{{"ordinal", "2"}, {"label", "Send"}, {"side_effect", "no_undo"}};
  const Json goodStep = Json{{"ordinal", 3}, {"label", "Save"}, {"side_effect", "reversible"}};
  const auto flow = decodeAs<OverlayCommand::ShowFlow>(with(kShowFlow, "steps", {badStep, goodStep}));
  ASSERT_TRUE(flow);
  // The first step is gone and the second keeps its own ordinal 3. Steps are not renumbered after
  // a drop, so the ordinal is not an index into this list.
  EXPECT_EQ(flow->steps, (std::vector<FlowStep>{{3, "Save", "reversible", true}}));
  EXPECT_EQ(flow->title, "Plan");
  EXPECT_EQ(flow->primaryLabel, "Run");
  EXPECT_EQ(flow->anchor, (OverlayCommand::Point{1, 2}));
  EXPECT_FALSE(flow->draftBody);
  EXPECT_FALSE(flow->grounding);
  EXPECT_FALSE(flow->saveEnabled);
  EXPECT_FALSE(flow->executeEmptyPlan);

  struct Case {
    const char* name;
    Json object;
    bool decodes;
  };
  // The line runs between the kind of an entry and its content. An entry that is not an object
  // refuses the command, while an object that breaks the rules for steps is dropped, even if no
  // step is left. The title and the primary label are required but may be empty.
  const std::vector<Case> cases = {
      {"no steps", with(kShowFlow, "steps", Json::array()), true},
      {"only invalid steps", with(kShowFlow, "steps", {badStep}), true},
      {"a step that is not an object", with(kShowFlow, "steps", {goodStep, 3}), false},
      {"steps as an object", with(kShowFlow, "steps", goodStep), false},
      {"empty title and label", with(with(kShowFlow, "title", ""), "primary_label", ""), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JSONRPC::decode(c.object).has_value(), c.decodes) << c.name;
  }

  const auto body = [](Json value) { return decodeAs<OverlayCommand::ShowFlow>(with(kShowFlow, "draft_body", value)); };
  // An empty body counts as none, but a single space is a body. This is the emptiness of the text
  // itself, not the blankness rule used for ids.
  EXPECT_EQ(body("")->draftBody, std::nullopt);
  EXPECT_EQ(body(" ")->draftBody, " ");

  // A null argument leaves the key out of the command, so the rows below can show each key with
  // and without the other.
  const auto grounding = [](Json nudge, Json name) {
    Json object = kShowFlow;
    if (!nudge.is_null()) object["nudge"] = nudge;
    if (!name.is_null()) object["grounded_name"] = name;
    return decodeAs<OverlayCommand::ShowFlow>(object)->grounding;
  };
  // A grounding exists when the nudge is true or the name is not empty. An empty name is treated
  // as none: with the nudge it leaves a grounding without a name, and without the nudge there is
  // no grounding. A nudge given as the text "true" counts as absent.
  EXPECT_EQ(grounding(true, nullptr), (FlowGrounding{true, std::nullopt}));
  EXPECT_EQ(grounding(false, ""), std::nullopt);
  EXPECT_EQ(grounding(true, ""), (FlowGrounding{true, std::nullopt}));
  EXPECT_EQ(grounding(nullptr, "Ada"), (FlowGrounding{false, "Ada"}));
  EXPECT_EQ(grounding("true", nullptr), std::nullopt);

  // Both switches are false unless sent as true, as the first half of this test shows with a
  // sample that has neither.
  const auto flags =
      decodeAs<OverlayCommand::ShowFlow>(with(with(kShowFlow, "save_enabled", true), "execute_empty_plan", true));
  EXPECT_TRUE(flags->saveEnabled);
  EXPECT_TRUE(flags->executeEmptyPlan);
}

TEST(OverlayCommandDecoderTest, FlowProgressDropsFailedRowsOnly) {
  // The progress is the integer 1, to show that it comes back as the double 1.0.
  const Json good = Json{{"id", "a"}, {"title", "Fetch"}, {"state", "succeeded"}, {"progress", 1}};
  // Here the state is not one of the accepted texts; the rest of the row is valid.
  const Json bad = Json{{"id", "b"}, {"title", "Send"}, {"state", "Sent"}};
  // A bad row stands on both sides of the good one, so a decoder that stopped at the first
  // failure, or kept the last one, would be noticed.
  const auto progress = decodeAs<OverlayCommand::FlowProgress>(with(kFlowProgress, "items", {bad, good, bad}));
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->items, (std::vector<FlowProgressItem>{{"a", "Fetch", "succeeded", 1.0}}));
  EXPECT_TRUE(decodeAs<OverlayCommand::FlowProgress>(with(kFlowProgress, "items", Json::array())));
  // A row that is a text or a list refuses the whole command. Dropping applies to objects only, as
  // with the steps of show_flow.
  EXPECT_FALSE(JSONRPC::decode(with(kFlowProgress, "items", {good, "row"})));
  EXPECT_FALSE(JSONRPC::decode(with(kFlowProgress, "items", {good, Json::array()})));
}

// --- config and hotkeys ---

TEST(OverlayCommandDecoderTest, ConfigReadsEveryKey) {
  // The list of apps is passed on as received: the empty entry stays and " b " keeps its spaces,
  // so whoever matches against it has to allow for that.
  const auto config = decodeAs<OverlayCommand::Config>(Json::parse(R"({"type": "config",
      "allowlist": ["com.a", "", " b "], "enabled": false, "hotkey": "rightOption", "action_enabled": true,
      "action_hotkey": "key:mac-49", "host_managed_cursor_shortcut": true, "host_managed_action_shortcut": false,
      "screen_observation_enabled": true, "screen_visual_observation_enabled": false, "voice_input_enabled": true,
      "voice_input_hotkey": "rightCommand", "host_managed_voice_input_shortcut": false})"));
  ASSERT_TRUE(config);
  // Filled field by field and not as one braced list, because the many booleans in a row could be
  // swapped without anyone noticing.
  OverlayCommand::Config expected;
  expected.allowlist = {"com.a", "", " b "};
  expected.enabled = false;
  expected.hotkey = "rightOption";
  expected.actionEnabled = true;
  // Three of the shortcut and observation settings are sent as false. They have to arrive as false
  // and not as absent, since the two are distinct results.
  expected.actionHotkey = "key:mac-49";
  expected.hostManagedCursorShortcut = true;
  expected.hostManagedActionShortcut = false;
  expected.screenObservationEnabled = true;
  expected.screenVisualObservationEnabled = false;
  expected.voiceInputEnabled = true;
  expected.voiceInputHotkey = "rightCommand";
  expected.hostManagedVoiceInputShortcut = false;
  EXPECT_EQ(*config, expected);

  EXPECT_TRUE(decodeAs<OverlayCommand::Config>(with(kConfig, "allowlist", Json::array())));
  // One entry of the wrong kind refuses the command; it is not skipped, because a shortened list
  // would go unnoticed.
  EXPECT_FALSE(JSONRPC::decode(with(kConfig, "allowlist", {"com.a", 1})));
  // Being optional, a hotkey of the wrong kind is ignored instead.
  EXPECT_FALSE(decodeAs<OverlayCommand::Config>(with(kConfig, "hotkey", 5))->hotkey);
}

TEST(OverlayCommandDecoderTest, HotkeyCaptureFeaturesAreListed) {
  struct Case {
    Json object;
    bool decodes;
  };
  // A feature must match its listed spelling exactly, without trimming. The capture id follows the
  // rule for ids: not blank and at most 512 clusters, so 512 decomposed letters pass.
  std::vector<Case> cases = {
      {with(kCaptureHotkey, "feature", "tavro_cursor "), false},
      {with(kCaptureHotkey, "feature", "Tavro_cursor"), false},
      {with(kCancelHotkeyCapture, "feature", "dictation"), false},
      {with(kCaptureHotkey, "capture_id", " "), false},
      {with(kCancelHotkeyCapture, "capture_id", repeat("c", 513)), false},
      {with(kCaptureHotkey, "capture_id", repeat(kDecomposedE, 512)), true},
  };
  // Both commands accept the same three features. Checking them in pairs makes sure that a capture
  // that can be started can also be cancelled.
  for (const char* feature : {"tavro_cursor", "tavro_action", "voice_input"}) {
    cases.push_back({with(kCaptureHotkey, "feature", feature), true});
    cases.push_back({with(kCancelHotkeyCapture, "feature", feature), true});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(JSONRPC::decode(c.object).has_value(), c.decodes) << c.object.dump();
  }
  EXPECT_EQ(*decodeAs<OverlayCommand::CancelHotkeyCapture>(kCancelHotkeyCapture),
            (OverlayCommand::CancelHotkeyCapture{"voice_input", "cap"}));
}

// --- dictation_state ---

TEST(OverlayCommandDecoderTest, DictationStateRules) {
  struct Case {
    const char* name;
    Json object;
    bool decodes;
  };
  const auto state = [](const char* s) { return with(kDictationState, "state", s); };
  // Builds on the helper above, so a row that needs another state with an outcome has to set both
  // itself.
  const auto terminal = [&](Json outcome) { return with(state("terminal"), "outcome", std::move(outcome)); };
  // A terminal state needs an outcome, and "cancelled" is not one it accepts, although "hidden"
  // does. A failed outcome needs a listed reason; the number 3 counts as no reason, so that row is
  // refused for lack of one. With other outcomes, or none, a reason is allowed but must still be
  // listed. The audio level runs from 0 to 1 with both ends included. The text "2" is ignored as
  // the wrong kind before the range is looked at, so it passes.
  const std::vector<Case> cases = {
      {"recording", state("recording"), true},
      {"finalizing", state("finalizing"), true},
      {"hidden", state("hidden"), true},
      {"state in another case", state("Recording"), false},
      {"terminal without outcome", state("terminal"), false},
      {"terminal with outcome null", terminal(nullptr), false},
      {"terminal inserted", terminal("inserted"), true},
      {"terminal saved only", terminal("saved_only"), true},
      {"terminal no speech", terminal("no_speech"), true},
      {"terminal cancelled", terminal("cancelled"), false},
      {"hidden cancelled", with(state("hidden"), "outcome", "cancelled"), true},
      {"outcome outside the list", with(state("hidden"), "outcome", "done"), false},
      {"failed without a reason", terminal("failed"), false},
      {"failed with a reason", with(terminal("failed"), "failure_reason", "start_failed"), true},
      {"failed with a reason of another kind", with(terminal("failed"), "failure_reason", 3), false},
      {"a reason with outcome inserted", with(terminal("inserted"), "failure_reason", "microphone_unavailable"), true},
      {"a reason without outcome", with(state("recording"), "failure_reason", "finalize_failed"), true},
      {"a reason outside the list", with(state("recording"), "failure_reason", "unknown"), false},
      {"audio level 0", with(state("recording"), "audio_level", 0), true},
      {"audio level 1", with(state("recording"), "audio_level", 1), true},
      {"audio level 1.0001", with(state("recording"), "audio_level", 1.0001), false},
      {"audio level -0.1", with(state("recording"), "audio_level", -0.1), false},
      {"audio level as text", with(state("recording"), "audio_level", "2"), true},
      {"partial text empty", with(state("recording"), "partial_text", ""), true},
      {"partial text of 4000 flags", with(state("recording"), "partial_text", repeat(kFlag, 4000)), true},
      {"partial text of 4001 letters", with(state("recording"), "partial_text", repeat("p", 4001)), false},
      {"request id of 513 letters", with(state("recording"), "request_id", repeat("r", 513)), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JSONRPC::decode(c.object).has_value(), c.decodes) << c.name;
  }
  // Fills every field at once, with spaces around the partial text to show that they are kept.
  const auto dictation = decodeAs<OverlayCommand::DictationState>(with(
      with(with(terminal("failed"), "failure_reason", "capture_failed"), "partial_text", " hi "), "audio_level", 0.25));
  ASSERT_TRUE(dictation);
  EXPECT_EQ(*dictation, (OverlayCommand::DictationState{"r1", "terminal", "failed", "capture_failed", " hi ", 0.25}));
  // Completes the row with the text "2": the command passed, and the level is empty, not 2.
  EXPECT_FALSE(decodeAs<OverlayCommand::DictationState>(with(state("recording"), "audio_level", "2"))->audioLevel);
}

// --- the plain text commands ---

TEST(OverlayCommandDecoderTest, PlainTextCommandsKeepTheirTextsAsReceived) {
  // Compares whole payloads, so two texts in swapped places would be found. The empty message
  // stays an empty text.
  EXPECT_EQ(*decodeAs<OverlayCommand::DraftError>(kDraftError), (OverlayCommand::DraftError{"r1", "timeout", ""}));
  EXPECT_EQ(*decodeAs<OverlayCommand::FlowError>(with(kFlowError, "message", " ")),
            (OverlayCommand::FlowError{"r1", "x", " "}));
  // An empty piece of text is a valid delta; it is neither refused nor turned into something else.
  EXPECT_EQ(*decodeAs<OverlayCommand::DraftDelta>(with(kDraftDelta, "delta_text", "")),
            (OverlayCommand::DraftDelta{"r1", 0, ""}));
  // hide_flow accepts an empty request id, which the dock and the dictation state do not. The rule
  // for ids belongs to particular commands and not to the key name.
  EXPECT_EQ(*decodeAs<OverlayCommand::HideFlow>(with(kHideFlow, "request_id", "")), (OverlayCommand::HideFlow{""}));
  EXPECT_EQ(decodeAs<OverlayCommand::HidePanel>(kHidePanel)->requestId, "r1");
  // No request id and one of the wrong kind both give an empty value, so hiding the panel works
  // without naming a request.
  EXPECT_EQ(decodeAs<OverlayCommand::HidePanel>(Json{{"type", "hide_panel"}})->requestId, std::nullopt);
  EXPECT_EQ(decodeAs<OverlayCommand::HidePanel>(with(kHidePanel, "request_id", 7))->requestId, std::nullopt);
}

// --- commands validated by other decoders ---

// Valid commands of the other formats, each with its "type". Their own rules are tested beside
// their decoders; here they only show that the whole object is handed over and its result kept.
Json dictationInsert() {
  // The length and the digest must describe the text: "Hello" is 5 bytes in UTF-8. The two times
  // are 10 s apart and cross the end of a month.
  Json object = Json::parse(R"({"type": "perform_dictation_insert", "protocol_version": "zorvat-dictation-insert/v1",
      "request_id": "dictation-1", "text": "Hello", "text_utf8_bytes": 5,
      "issued_at": "2025-01-31T23:59:59.250Z", "perform_by": "2025-02-01T00:00:09.250Z"})");
  // Computed from the same text and not written out, so that the two cannot drift apart when the
  // text is changed here.
  object["text_sha256"] = sha256Hex("Hello");
  return object;
}

// The binding every final-paste command of version 1 carries.
Json finalPasteBinding(const std::string& type, const std::string& bundleId) {
  // The two fields that are null, recipient_label and context_fingerprint, are the two named in
  // unavailable_fields. The byte count of 5 belongs to the body "Hello", whose digest is set
  // below.
  Json object = Json::parse(R"({"protocol_version": "zorvat-final-paste/v1",
      "request_id": "req-1", "intent_id": "intent-1", "action_plan_id": "plan-1", "artifact_id": "artifact-1",
      "body_utf8_bytes": 5,
      "destination": {"platform": "macos", "process_id": 812, "display_label": "TextEdit",
        "recipient_label": null, "context_fingerprint": null,
        "unavailable_fields": ["recipient_label", "context_fingerprint"],
        "window": {"identity": "window-1"}, "control": {"fingerprint": "control-1", "role": "AXTextArea"}}})");
  // The type is part of the object handed to the decoder, which counts it among the keys, so each
  // caller has to name its own.
  object["type"] = type;
  object["destination"]["app"] = Json{{"bundle_id", bundleId}};
  object["plan_fingerprint"] = std::string(64, 'a');
  object["body_sha256"] = "185f8db32271fe25f561a6fc938b2e264306ec304eda518007d1764826381969";  // of "Hello"
  return object;
}

Json finalPastePreview() {
  // Adds to the binding what is needed to show the preview: two times 5 minutes apart, an anchor
  // and the body itself. The body has to be the text whose length and digest the binding carries.
  Json object = finalPasteBinding("show_final_paste_preview", "com.example.notes");
  object["prepared_at"] = "2025-03-04T05:06:07.089Z";
  object["expires_at"] = "2025-03-04T05:11:07.089Z";
  object["anchor"] = Json{{"x", 640.5}, {"y", -12}};
  object["body_text"] = "Hello";
  return object;
}

Json performFinalPaste() {
  // Carries no body text, only its length and digest from the binding. Its two times have other
  // names than those of the preview but the same distance of 5 minutes.
  Json object = finalPasteBinding("perform_final_paste", "com.example.notes");
  object["claimed_at"] = "2025-03-04T05:06:07.089Z";
  object["perform_by"] = "2025-03-04T05:11:07.089Z";
  object["local_nonce"] = std::string(64, 'e');
  return object;
}

Json finalPasteApproval() {
  // Has the times of the preview but neither an anchor nor a body text, and its binding names
  // another bundle id than the other two.
  Json object = finalPasteBinding("synthesize_final_paste_approval", "com.apple.TextEdit");
  object["prepared_at"] = "2025-03-04T05:06:07.089Z";
  object["expires_at"] = "2025-03-04T05:11:07.089Z";
  return object;
}

Json localOcr() {
  // Written out in full because the decoder for this format checks exact key sets at several
  // levels. All three ids that must agree are "req-1".
  Json object = Json::parse(R"({"type": "capture_screen_task_local_ocr", "request_id": "req-1",
    "source_observation": {
      "version": "zorvat-workspace-observation/v1", "observationId": "obs-1", "triggerId": "req-1",
      "capturedAt": "2025-03-04T05:06:07.089Z", "executionOs": "macos",
      "scope": {"kind": "active_window", "appId": "com.example.notes", "windowRef": "win-1"},
      "presentationMode": "screen", "explicitUserInstruction": null,
      "surfaces": [{"surfaceId": "surface-1", "kind": "window", "browserContext": false,
        "appId": "com.example.notes", "processId": 812, "windowRef": "win-1", "tabRef": null,
        "displayId": null, "titleLabel": "Notes", "origin": null,
        "bounds": {"x": 100, "y": 200.5, "width": 800, "height": 600}, "version": "v-1"}],
      "evidence": [{"kind": "text", "text": "anything"}],
      "security": {"secureFieldsRemoved": 0, "redactionsApplied": [], "privateModeDetected": false,
                   "rawPixelsUploaded": false, "policyWarnings": ["semantic_gap"]},
      "destination": null},
    "visual_grant": {
      "version": "zorvat-active-window-visual-capture-grant/v1", "grantId": "grant-1", "triggerId": "req-1",
      "sourceObservationId": "obs-1", "executionOs": "macos",
      "scope": {"kind": "active_window", "appId": "com.example.notes", "windowRef": "win-1"},
      "purpose": "local_ocr_after_semantic_gap",
      "indicatorShownAt": "2025-03-04T05:06:06.089Z", "grantedAt": "2025-03-04T05:06:08.089Z",
      "expiresAt": "2025-03-04T05:06:28.089Z", "rawPixelUploadAllowed": false}})");
  // Both fingerprints are set to the same value, since the grant must repeat the one of the
  // observation.
  object["source_observation"]["observationFingerprint"] = std::string(64, 'a');
  object["visual_grant"]["sourceObservationFingerprint"] = std::string(64, 'a');
  return object;
}

TEST(OverlayCommandDecoderTest, EmbeddedCommandsCarryWhatTheirDecodersReturn) {
  const Json insert = dictationInsert();
  const auto insertCommand = decodeAs<OverlayCommand::PerformDictationInsert>(insert);
  ASSERT_TRUE(insertCommand);
  // The expected value comes from calling the other decoder on the same object. The test therefore
  // does not depend on that format's fields, and it fails if anything is altered on the way.
  EXPECT_EQ(insertCommand->command, *DictationInsertProtocol::decode(insert));

  const Json perform = performFinalPaste();
  const auto performCommand = decodeAs<OverlayCommand::PerformFinalPaste>(perform);
  ASSERT_TRUE(performCommand);
  EXPECT_EQ(performCommand->command, *FinalPasteProtocol::decodePerform(perform));

  const Json preview = finalPastePreview();
  const auto previewCommand = decodeAs<OverlayCommand::ShowFinalPastePreview>(preview);
  ASSERT_TRUE(previewCommand);
  EXPECT_EQ(previewCommand->command, *FinalPasteProtocol::decodePreview(preview));

  const Json approval = finalPasteApproval();
  const auto approvalCommand = decodeAs<OverlayCommand::SynthesizeFinalPasteApproval>(approval);
  ASSERT_TRUE(approvalCommand);
  EXPECT_EQ(approvalCommand->command, *FinalPasteProtocol::decodeSynthesizeApproval(approval));

  // The local OCR command must name this helper's operating system.
  const Json ocr = localOcr();
  const auto ocrCommand = decodeAs<OverlayCommand::CaptureScreenTaskLocalOcr>(ocr);
  ASSERT_TRUE(ocrCommand);
  // Calling the parser with "macos" gives the same result as going through decode(), which shows
  // which system decode() passes on.
  EXPECT_EQ(ocrCommand->command, *ActiveWindowLocalOcrProtocol::parseCommand(ocr, "macos"));
  Json otherOs = ocr;
  // Both places are changed together. They still agree with each other, so the refusal comes from
  // the comparison with this helper's system.
  otherOs["source_observation"]["executionOs"] = "windows";
  otherOs["visual_grant"]["executionOs"] = "windows";
  EXPECT_FALSE(JSONRPC::decode(otherOs));

  // Their key sets count "type": one more key rejects, as their decoders decide.
  EXPECT_FALSE(JSONRPC::decode(with(insert, "extra", 1)));
  EXPECT_FALSE(JSONRPC::decode(with(perform, "extra", 1)));
  EXPECT_FALSE(JSONRPC::decode(with(preview, "extra", 1)));
  EXPECT_FALSE(JSONRPC::decode(with(approval, "extra", 1)));
  EXPECT_FALSE(JSONRPC::decode(with(ocr, "extra", 1)));
}

TEST(OverlayCommandDecoderTest, EmbeddedCommandsRejectedByTheirDecodersAreDropped) {
  // The five types whose contents are judged elsewhere. A known type is not enough: if the other
  // decoder returns nothing, there is no command, not an empty one.
  for (const char* type : {"capture_screen_task_local_ocr", "show_final_paste_preview", "perform_final_paste",
                           "synthesize_final_paste_approval", "perform_dictation_insert"}) {
    EXPECT_FALSE(JSONRPC::decode(Json{{"type", type}})) << type;
    // A request id alone does not help either, as these formats need much more than that.
    EXPECT_FALSE(JSONRPC::decode(Json{{"type", type}, {"request_id", "r1"}})) << type;
  }
  // A valid command of one format under another type is not that other command.
  EXPECT_FALSE(JSONRPC::decode(with(performFinalPaste(), "type", "show_final_paste_preview")));
  // The contents are valid, but for another type. Relabelling a command must not carry it over
  // into a different action.
  EXPECT_FALSE(JSONRPC::decode(with(dictationInsert(), "type", "perform_final_paste")));
}

// --- whole lines ---

TEST(OverlayCommandDecodeLineTest, StrictJsonWithAnObjectAtTheTop) {
  // These rows test the raw text before any command is looked at, so most use shutdown, which
  // reads no other key. A refusal then comes from the reader and not from the rules of a command.
  struct Case {
    const char* name;
    std::string line;
    bool decodes;
  };
  // Lists nested inside one another without content. Inside the command they lie one level deeper,
  // so 101 levels pass and 601 do not; the limit is somewhere between the two.
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  const std::string shallow = std::string(100, '[') + std::string(100, ']');
  const std::vector<Case> cases = {
      {"command", R"({"type":"shutdown"})", true},
      {"carriage return before the newline", "{\"type\":\"shutdown\"}\r", true},
      {"surrounding spaces", " \t{\"type\":\"shutdown\"} ", true},
      {"duplicate type", R"({"type":"shutdown","type":"shutdown"})", false},
      {"duplicate ignored key", R"({"type":"shutdown","x":1,"x":1})", false},
      {"duplicate nested key", R"({"type":"show_panel","request_id":"r","anchor":{"x":1,"x":2,"y":3}})", false},
      {"empty", "", false},
      {"spaces", "   ", false},
      {"empty list", "[]", false},
      {"list of a command", R"([{"type":"shutdown"}])", false},
      {"quoted text", R"("shutdown")", false},
      {"number", "12", false},
      {"null", "null", false},
      {"trailing bytes", R"({"type":"shutdown"} x)", false},
      {"two objects", R"({"type":"shutdown"}{"type":"shutdown"})", false},
      {"truncated", R"({"type":"shutdown")", false},
      {"invalid UTF-8 in a value", "{\"type\":\"shutdown\",\"x\":\"\xC3\x28\"}", false},
      {"invalid UTF-8 in a key", "{\"type\":\"shutdown\",\"\xFF\":1}", false},
      {"overlong UTF-8", "{\"type\":\"shutdown\",\"x\":\"\xC0\xAF\"}", false},
      {"lone surrogate escape", R"({"type":"shutdown","x":"\ud800"})", false},
      {"nesting within the limit", R"({"type":"shutdown","x":)" + shallow + "}", true},
      {"nesting beyond the limit", R"({"type":"shutdown","x":)" + deep + "}", false},
      {"leading byte-order mark", "\xEF\xBB\xBF{\"type\":\"shutdown\"}", true},
      {"byte-order mark after spaces", " \xEF\xBB\xBF{\"type\":\"shutdown\"}", false},
      {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{\"type\":\"shutdown\"}", false},
      {"byte-order mark inside a value", "{\"type\":\"shutdown\",\"x\":1\xEF\xBB\xBF}", false},
      {"byte-order mark alone", "\xEF\xBB\xBF", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JSONRPC::decodeLine(c.line).has_value(), c.decodes) << c.name;
  }
  const auto panel = JSONRPC::decodeLine(
      R"({"type":"show_panel","request_id":"r\u00e9","anchor":{"x":1e2,"y":-0.5},"placeholder":true})");
  ASSERT_TRUE(panel);
  EXPECT_EQ(std::get<OverlayCommand::ShowPanel>(panel->value),
            (OverlayCommand::ShowPanel{"r" + kComposedE, {100.0, -0.5}, true}));
  // Repeats the rule for integers on text: 1.0 is accepted as the index 1 after reading, and below
  // 1e300 is refused although it is valid JSON.
  const auto delta =
      JSONRPC::decodeLine(R"({"type":"draft_delta","request_id":"r","candidate_index":1.0,"delta_text":"x"})");
  ASSERT_TRUE(delta);
  EXPECT_EQ(std::get<OverlayCommand::DraftDelta>(delta->value).candidateIndex, 1);
  EXPECT_FALSE(
      JSONRPC::decodeLine(R"({"type":"draft_delta","request_id":"r","candidate_index":1e300,"delta_text":"x"})"));
}

}  // namespace
}  // namespace zorvat
