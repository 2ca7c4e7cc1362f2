/*
 * Checks the JSON that overlay events turn into: which keys are written, of which kind, and with
 * which values. A table of events is serialised row by row, and each result is reduced to a map
 * from key to kind, so a missing key, an extra key or a changed kind fails the same comparison.
 * The tests after it look closer at nested objects, at number kinds and at the choice between a
 * screenshot, an observation and a failure code. Observations come from a builder function handed
 * to toJSONObject, so the tests decide whether a capture yields one and can see what the builder
 * was asked for.
 */
#include "wire/overlay_event.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/timestamp.h"

namespace zorvat {
namespace {

using Kind = Json::value_t;
// These kinds are compared exactly. The JSON library keeps signed and unsigned integers apart, and
// kInteger is the signed kind, so a field written from an unsigned C++ type would fail here
// although its value compares equal.
constexpr Kind kString = Kind::string;
constexpr Kind kInteger = Kind::number_integer;
constexpr Kind kNumber = Kind::number_float;
constexpr Kind kBoolean = Kind::boolean;
constexpr Kind kNull = Kind::null;
constexpr Kind kObject = Kind::object;

using KeyKinds = std::map<std::string, Kind>;

// Looks at the top level only: a nested object shows up as kObject and its members need a check of
// their own. A key holding null still gets an entry, kNull, which is how the tests tell a null
// value from a key that was left out.
KeyKinds keyKindsOf(const Json& object) {
  KeyKinds kinds;
  for (const auto& [key, value] : object.items()) kinds[key] = value.type();
  return kinds;
}

// The title is optional so that one builder serves three cases: a real title, an empty one, and
// none at all when a test passes std::nullopt.
MacActiveWindowScreenshot screenshot(std::optional<std::string> title = "Inbox — Mail") {
  MacActiveWindowScreenshot shot;
  shot.imageDataUrl = "data:image/png;base64,iVBORw0KGgo=";
  shot.mimeType = "image/png";
  // 4 MiB: 4 x 1,024 x 1,024 = 4,194,304 bytes.
  shot.byteSize = 4'194'304;
  shot.width = 2880;
  shot.height = 1800;
  shot.scaleFactor = 0.8192;
  shot.appId = "com.apple.mail";
  shot.windowId = std::string(64, 'a');
  // The parameter is the function's own copy, so it can be moved from; it must not be read after
  // this line.
  shot.windowTitle = std::move(title);
  // The order is x, y, width, height. A negative and a fractional origin check that sign and
  // fraction survive, and the whole number 1440.0 checks that a width without a fraction is still
  // written as a float.
  shot.logicalBounds = {-1440.5, 25.25, 1440.0, 900.75};
  shot.capturedAt = "2024-05-01T10:00:00.123Z";
  shot.fingerprint = std::string(64, 'b');
  return shot;
}

// The three larger counters differ (180, 40, 38), so a mix-up with the visited count shows when a
// test expects 180.
CursorCaptureDiagnostics diagnostics() {
  CursorCaptureDiagnostics d;
  d.elapsedMs = 412;
  d.timedOut = true;
  d.visitedNodeCount = 180;
  d.textNodeCount = 40;
  d.positionedTextNodeCount = 38;
  d.listNodeCount = 2;
  d.composeFramePresent = true;
  d.accessibilityTreeActivationAttempted = true;
  d.accessibilityTreeActivationSucceeded = false;
  d.manualAccessibilityResult = "success";
  d.enhancedUserInterfaceResult = "not_attempted";
  d.threadAnchorSource = "focused_compose";
  d.captureOutcome = "captured";
  return d;
}

// Both coordinates are exact in binary, so comparing them with == involves no rounding.
const OverlayEvent::Point kPoint{640.5, 300.25};

// One row of the table. The name is what a failure message shows, since the rows run inside a
// single test.
struct EventCase {
  const char* name;
  OverlayEvent event;
  // The complete key set: a key the event writes but the row omits is a failure. The values below
  // are only a selection.
  KeyKinds keys;
  std::map<std::string, Json> values;  // keys whose exact value matters
};

// Every case of the event set, with the key set and JSON kinds the host relies on.
std::vector<EventCase> eventCases() {
  // The six keys that the trigger events share. Context text and recipient name are not among them
  // because an empty text leaves its key out: the visual_draft_trigger row passes "thread" and an
  // empty recipient, and so expects context_text but no recipient_name.
  const KeyKinds triggerKeys = {{"type", kString}, {"request_id", kString}, {"bundle_id", kString},
                                {"pid", kInteger}, {"point", kObject},      {"screen_id", kInteger}};
  // Takes the base set by value, so triggerKeys stays as it is for the next row. Inserting into a
  // map keeps an entry that is already there, so a row can add keys this way but cannot change the
  // kind of a shared one.
  const auto with = [](KeyKinds keys, const KeyKinds& more) {
    keys.insert(more.begin(), more.end());
    return keys;
  };
  // Left at its defaults. The row that uses it expects the destination's own JSON, so it proves
  // that the object is embedded whole and not what it contains.
  FinalPasteMacDestination destination;
  // Absent and null are different answers here. A paste result without a failure still writes
  // failure_code as null, while other events drop an empty optional. Local OCR does both: captured
  // without a grant writes grant_id as null, rejected without a grant leaves the key out. An
  // action_trigger with a screenshot writes visual_context in place of the context text, the
  // recipient and the destination, even though all of them are set.
  return {
      {"ready",
       OverlayEvent::Ready{"0.1.0"},
       {{"type", kString}, {"version", kString}},
       {{"type", "ready"}, {"version", "0.1.0"}}},
      {"hotkey_captured",
       OverlayEvent::HotkeyCaptured{"voice", "cap-1", "key:mac-53"},
       {{"type", kString}, {"feature", kString}, {"capture_id", kString}, {"hotkey", kString}},
       {{"type", "hotkey_captured"}, {"capture_id", "cap-1"}, {"hotkey", "key:mac-53"}}},
      {"permission_status",
       OverlayEvent::PermissionStatus{true, false, false, "permission_required"},
       {{"type", kString},
        {"accessibility", kBoolean},
        {"input_monitoring", kBoolean},
        {"voice_input_ready", kBoolean},
        {"screen_capture_readiness", kString}},
       {{"accessibility", true}, {"input_monitoring", false}, {"screen_capture_readiness", "permission_required"}}},
      {"mouse_event without optionals",
       OverlayEvent::MouseEvent{{"r1", "com.apple.MobileSMS", 4242, kPoint, 1, "", {}}, {}},
       triggerKeys,
       {{"type", "mouse_event"}, {"pid", 4242}, {"screen_id", 1}, {"point", {{"x", 640.5}, {"y", 300.25}}}}},
      {"mouse_event with everything",
       OverlayEvent::MouseEvent{{"r1", "com.apple.MobileSMS", 4242, kPoint, 0, "Me: hi", "Ana"}, diagnostics()},
       with(triggerKeys, {{"context_text", kString}, {"recipient_name", kString}, {"capture_diagnostics", kObject}}),
       {{"context_text", "Me: hi"}, {"recipient_name", "Ana"}}},
      {"visual_draft_trigger",
       OverlayEvent::VisualDraftTrigger{{"r2", "com.apple.mail", 77, kPoint, 2, "thread", ""}, screenshot()},
       with(triggerKeys, {{"visual_context", kObject}, {"context_text", kString}}),
       {{"type", "visual_draft_trigger"}}},
      {"focus_event",
       OverlayEvent::FocusEvent{"com.apple.MobileSMS", -1, "AXTextArea"},
       {{"type", kString}, {"bundle_id", kString}, {"pid", kInteger}, {"role", kString}},
       {{"pid", -1}, {"role", "AXTextArea"}}},
      {"panel_dismissed",
       OverlayEvent::PanelDismissed{"click_outside"},
       {{"type", kString}, {"reason", kString}},
       {{"reason", "click_outside"}}},
      {"pill_selected",
       OverlayEvent::PillSelected{"r1", 2, "Sounds good"},
       {{"type", kString}, {"request_id", kString}, {"candidate_index", kInteger}, {"text", kString}},
       {{"candidate_index", 2}}},
      {"draft_review_action without optionals",
       OverlayEvent::DraftReviewAction{"r1", "c1", 3, "regenerate", "", {}},
       {{"type", kString},
        {"request_id", kString},
        {"cycle_id", kString},
        {"candidate_set_version", kInteger},
        {"action", kString}},
       {{"candidate_set_version", 3}}},
      {"draft_review_action with optionals",
       OverlayEvent::DraftReviewAction{"r1", "c1", 3, "approve", "cand-b", "Final words"},
       {{"type", kString},
        {"request_id", kString},
        {"cycle_id", kString},
        {"candidate_set_version", kInteger},
        {"action", kString},
        {"candidate_id", kString},
        {"final_text", kString}},
       {{"final_text", "Final words"}}},
      {"draft_review_paste_result without failure",
       OverlayEvent::DraftReviewPasteResult{"r1", "c1", "tok", "att", "pasted", {}},
       {{"type", kString},
        {"request_id", kString},
        {"cycle_id", kString},
        {"paste_token", kString},
        {"attempt_id", kString},
        {"outcome", kString},
        {"failure_code", kNull}},
       {}},
      {"draft_review_paste_result with failure",
       OverlayEvent::DraftReviewPasteResult{"r1", "c1", "tok", "att", "failed", "destination_changed"},
       {{"type", kString},
        {"request_id", kString},
        {"cycle_id", kString},
        {"paste_token", kString},
        {"attempt_id", kString},
        {"outcome", kString},
        {"failure_code", kString}},
       {{"failure_code", "destination_changed"}}},
      {"action_trigger without screenshot",
       OverlayEvent::ActionTrigger{
           {"r3", "com.apple.mail", 9, kPoint, 0, "body", "Bo"}, destination, "2024-05-01T10:00:00.000Z", {}, {}},
       with(triggerKeys, {{"context_text", kString},
                          {"recipient_name", kString},
                          {"destination", kObject},
                          {"screen_capture_indicator_shown_at", kString}}),
       {{"destination", destination.toJSONObject()}}},
      {"action_trigger with screenshot writes the visual context alone",
       OverlayEvent::ActionTrigger{{"r3", "com.apple.mail", 9, kPoint, 0, "body", "Bo"},
                                   destination,
                                   {},
                                   screenshot(),
                                   AXActiveWindowSemanticCapture{}},
       with(triggerKeys, {{"visual_context", kObject}}),
       {{"type", "action_trigger"}}},
      {"action_trigger whose capture yields no observation",
       OverlayEvent::ActionTrigger{
           {"r3", "com.apple.mail", 9, kPoint, 0, "", {}}, {}, {}, {}, AXActiveWindowSemanticCapture{}},
       triggerKeys,
       {}},
      {"flow_action",
       OverlayEvent::FlowAction{"r4", "save", ""},
       {{"type", kString}, {"request_id", kString}, {"action", kString}},
       {{"action", "save"}}},
      {"flow_action with edit",
       OverlayEvent::FlowAction{"r4", "edit", "new text"},
       {{"type", kString}, {"request_id", kString}, {"action", kString}, {"edit_text", kString}},
       {}},
      {"screen_task_action",
       OverlayEvent::ScreenTaskAction{"r5", "select", "cand-1", "Do it"},
       {{"type", kString},
        {"request_id", kString},
        {"action", kString},
        {"candidate_id", kString},
        {"objective_override", kString}},
       {}},
      {"screen_task_recaptured whose capture yields no observation",
       OverlayEvent::ScreenTaskRecaptured{"r6", "ch1", AXActiveWindowSemanticCapture{}, {}},
       {{"type", kString},
        {"request_id", kString},
        {"challenge_id", kString},
        {"status", kString},
        {"failure_code", kString}},
       {{"type", "screen_task_recaptured"}, {"status", "rejected"}, {"failure_code", "capture_failed"}}},
      {"screen_task_recaptured with its own failure code",
       OverlayEvent::ScreenTaskRecaptured{"r6", "ch1", {}, "observation_disabled"},
       {{"type", kString},
        {"request_id", kString},
        {"challenge_id", kString},
        {"status", kString},
        {"failure_code", kString}},
       {{"failure_code", "observation_disabled"}}},
      {"screen_task_recaptured with indicator and screenshot",
       OverlayEvent::ScreenTaskRecapturedWithIndicator{
           "r6", "ch1", "2024-05-01T10:00:00.000Z", AXActiveWindowSemanticCapture{}, screenshot(), {}},
       {{"type", kString},
        {"request_id", kString},
        {"challenge_id", kString},
        {"status", kString},
        {"screen_capture_indicator_shown_at", kString},
        {"visual_context", kObject}},
       {{"type", "screen_task_recaptured"}, {"status", "captured"}}},
      {"screen_task_recaptured with indicator and nothing captured",
       OverlayEvent::ScreenTaskRecapturedWithIndicator{"r6", "ch1", "2024-05-01T10:00:00.000Z", {}, {}, {}},
       {{"type", kString},
        {"request_id", kString},
        {"challenge_id", kString},
        {"status", kString},
        {"failure_code", kString}},
       {{"status", "rejected"}, {"failure_code", "capture_failed"}}},
      {"screen_task_local_ocr_captured without grant",
       OverlayEvent::ScreenTaskLocalOcrCaptured{"r7", {}, Json::object({{"blocks", Json::array()}}), {}},
       {{"type", kString},
        {"request_id", kString},
        {"grant_id", kNull},
        {"status", kString},
        {"workspace_observation", kObject}},
       {{"status", "captured"}, {"workspace_observation", Json::object({{"blocks", Json::array()}})}}},
      {"screen_task_local_ocr_captured with grant",
       OverlayEvent::ScreenTaskLocalOcrCaptured{"r7", "g1", Json::object(), "ignored_when_captured"},
       {{"type", kString},
        {"request_id", kString},
        {"grant_id", kString},
        {"status", kString},
        {"workspace_observation", kObject}},
       {{"grant_id", "g1"}}},
      {"screen_task_local_ocr rejected without grant",
       OverlayEvent::ScreenTaskLocalOcrCaptured{"r7", {}, {}, {}},
       {{"type", kString}, {"request_id", kString}, {"status", kString}, {"failure_code", kString}},
       {{"status", "rejected"}, {"failure_code", "capture_failed"}}},
      {"screen_task_local_ocr rejected with grant",
       OverlayEvent::ScreenTaskLocalOcrCaptured{"r7", "g1", {}, "secure_surface"},
       {{"type", kString},
        {"request_id", kString},
        {"grant_id", kString},
        {"status", kString},
        {"failure_code", kString}},
       {{"failure_code", "secure_surface"}}},
      {"dictation_trigger",
       OverlayEvent::DictationTrigger{"v1", "start", "messaging"},
       {{"type", kString}, {"request_id", kString}, {"action", kString}, {"application_category", kString}},
       {{"application_category", "messaging"}}},
      {"log",
       OverlayEvent::Log{LogLevel::warn, "something"},
       {{"type", kString}, {"level", kString}, {"msg", kString}},
       {{"level", "warn"}, {"msg", "something"}}},
  };
}

// Holds no state, so the tests depend on nothing but the builders above and can run in any order.
class OverlayEventTest : public testing::Test {};

// The time handed to toJSONObject, which passes it on to the observation builder. It is separate
// from the capture time stored in a screenshot.
constexpr const char* kCapturedAt = "2024-05-01T10:00:00.123Z";

// Observation objects are a separate matter (below); here every capture yields none.
std::optional<Json> noObservation(const AXActiveWindowSemanticCapture&, const std::string&, const std::string&) {
  // With no observation, an event that carries a capture must fall back: a recapture becomes
  // "rejected" with "capture_failed", and an action_trigger simply has no workspace_observation.
  return std::nullopt;
}

// The exactness comes from comparing whole maps; the selected values are then looked up one at a
// time.
TEST_F(OverlayEventTest, EveryCaseHasItsExactKeysAndKinds) {
  for (const EventCase& c : eventCases()) {
    // Adds the row's name to each failure inside the loop, which would otherwise not say which
    // event it came from.
    SCOPED_TRACE(c.name);
    const Json object = c.event.toJSONObject(noObservation, kCapturedAt);
    EXPECT_EQ(keyKindsOf(object), c.keys);
    // at() throws when the key is missing, which ends the test at that row. The key comparison
    // just above has reported the difference by then.
    for (const auto& [key, value] : c.values) EXPECT_EQ(object.at(key), value) << key;
  }
}

// JSON equality in this library compares an integer and a float by value, so a value check alone
// would accept the wrong kind. That is why the kinds are checked separately.
TEST_F(OverlayEventTest, PointsKeepFractionsAndIdsStayIntegers) {
  // Called without a builder or a time, which is allowed for events that carry no capture.
  const Json object =
      OverlayEvent(OverlayEvent::MouseEvent{{"r", "b", 2'147'483'647, {1.0, -0.5}, 3, {}, {}}, {}}).toJSONObject();
  // x is 1.0, a whole number, and must still be stored as a float.
  EXPECT_EQ(object.at("point").at("x").type(), kNumber);
  EXPECT_EQ(object.at("point").at("y"), -0.5);
  EXPECT_EQ(object.at("pid").type(), kInteger);
  // The largest signed 32-bit value, 2^31 - 1, passes through without being narrowed or turned
  // into a float.
  EXPECT_EQ(object.at("pid"), 2'147'483'647);
}

// Diagnostics have no optional keys: a filled object and a default one must produce the same
// thirteen, so a reader can rely on finding each of them.
TEST_F(OverlayEventTest, CaptureDiagnosticsWriteAllThirteenKeys) {
  const Json object = diagnostics().toJSONObject();
  // The JSON names do not follow from the field names: visitedNodeCount is written as
  // visited_nodes, and the accessibility fields get an ax_ prefix. A renamed C++ field must leave
  // these as they are.
  const KeyKinds expected = {{"elapsed_ms", kInteger},
                             {"timed_out", kBoolean},
                             {"visited_nodes", kInteger},
                             {"text_nodes", kInteger},
                             {"positioned_text_nodes", kInteger},
                             {"list_nodes", kInteger},
                             {"compose_frame_present", kBoolean},
                             {"ax_tree_activation_attempted", kBoolean},
                             {"ax_tree_activation_succeeded", kBoolean},
                             {"ax_manual_accessibility_result", kString},
                             {"ax_enhanced_user_interface_result", kString},
                             {"thread_anchor_source", kString},
                             {"capture_outcome", kString}};
  EXPECT_EQ(keyKindsOf(object), expected);
  EXPECT_EQ(object.at("visited_nodes"), 180);
  EXPECT_EQ(object.at("timed_out"), true);
  EXPECT_EQ(object.at("thread_anchor_source"), "focused_compose");
  // Empty texts and zero counters are still written.
  EXPECT_EQ(keyKindsOf(CursorCaptureDiagnostics{}.toJSONObject()), expected);
}

// Twelve of the keys come from fields of the screenshot. The other two, version and host_os, are
// supplied by the function itself, so no caller can set them.
TEST_F(OverlayEventTest, VisualContextHasFourteenKeysWithExactKinds) {
  const Json object = visualContextJSONObject(screenshot());
  const KeyKinds expected = {{"version", kString},      {"image_data_url", kString}, {"mime_type", kString},
                             {"byte_size", kInteger},   {"width", kInteger},         {"height", kInteger},
                             {"scale_factor", kNumber}, {"host_os", kString},        {"app_id", kString},
                             {"window_id", kString},    {"window_title", kString},   {"logical_bounds", kObject},
                             {"captured_at", kString},  {"fingerprint", kString}};
  EXPECT_EQ(keyKindsOf(object), expected);
  EXPECT_EQ(object.at("version"), "zorvat-visual-draft/v1");
  EXPECT_EQ(object.at("host_os"), "macos");
  EXPECT_EQ(object.at("byte_size"), 4'194'304);
  // The same literal went in, and nothing is computed on the way, so exact equality is the right
  // test for this fraction.
  EXPECT_EQ(object.at("scale_factor"), 0.8192);
  EXPECT_EQ(object.at("window_title"), "Inbox — Mail");
  EXPECT_EQ(object.at("logical_bounds"),
            Json::object({{"x", -1440.5}, {"y", 25.25}, {"width", 1440.0}, {"height", 900.75}}));
  // The comparison above would also pass with an integer 1440, because numbers compare by value.
  // This line pins the float kind.
  EXPECT_EQ(object.at("logical_bounds").at("width").type(), kNumber);
}

// A missing title must be written as null and not dropped, which keeps the key set at fourteen.
TEST_F(OverlayEventTest, VisualContextWritesNullForAMissingTitle) {
  const Json object = visualContextJSONObject(screenshot(std::nullopt));
  // Checked with ASSERT first, because at() on the next line throws if the key is absent.
  ASSERT_TRUE(object.contains("window_title"));
  EXPECT_TRUE(object.at("window_title").is_null());
  // An empty title is a title.
  EXPECT_EQ(visualContextJSONObject(screenshot("")).at("window_title"), "");
}

// Both events must embed exactly what visualContextJSONObject returns for the same screenshot, so
// the format has to be maintained in one place only.
TEST_F(OverlayEventTest, VisualContextEventsEmbedTheSameObject) {
  const MacActiveWindowScreenshot shot = screenshot();
  const Json visual = visualContextJSONObject(shot);
  // The inner braces are left out here: the first seven values fill the shared trigger part, and
  // the screenshot is the event's own member.
  EXPECT_EQ(OverlayEvent(OverlayEvent::VisualDraftTrigger{"r", "b", 1, kPoint, 0, {}, {}, shot})
                .toJSONObject()
                .at("visual_context"),
            visual);
  // After the seven trigger values come the destination, the indicator time, the screenshot and
  // the semantic capture. The empty braces leave the destination and the time unset, so their
  // positions matter.
  EXPECT_EQ(OverlayEvent(OverlayEvent::ActionTrigger{"r", "b", 1, kPoint, 0, {}, {}, {}, {}, shot, {}})
                .toJSONObject()
                .at("visual_context"),
            visual);
}

// These three events add nothing of their own. Their JSON equals that of the object they carry,
// without a wrapper or an extra key.
TEST_F(OverlayEventTest, DeliveryObjectsAreWrittenUnchanged) {
  const FinalPasteApprovalRequestedEvent approval;
  const FinalPasteResultEvent result;
  const DictationInsertResult insert;
  EXPECT_EQ(OverlayEvent(OverlayEvent::FinalPasteApprovalRequested{approval}).toJSONObject(), approval.toJSONObject());
  EXPECT_EQ(OverlayEvent(OverlayEvent::FinalPasteResult{result}).toJSONObject(), result.toJSONObject());
  EXPECT_EQ(OverlayEvent(OverlayEvent::DictationInsertResultEvent{insert}).toJSONObject(), insert.toJSONObject());
}

// A stand-in observation builder that records what it was asked for.
struct RecordingBuilder {
  // What each call gets back. A test resets it to make a capture yield no observation.
  std::optional<Json> answer = Json::object({{"version", "zorvat-workspace-observation/v1"}});
  std::vector<std::pair<std::string, std::string>> calls;  // (trigger id, captured at)

  // The returned function holds a pointer to this recorder, so the recorder must outlive it and
  // must not be moved while it is in use.
  OverlayEvent::ObservationBuilder builder() {
    return [this](const AXActiveWindowSemanticCapture&, const std::string& triggerId, const std::string& capturedAt) {
      // Recorded before answering, so a call that yields no observation is counted too.
      calls.emplace_back(triggerId, capturedAt);
      return answer;
    };
  }
};

// Follows the two strings into the builder: the trigger id is the event's request id, and the time
// is the one given to toJSONObject.
TEST_F(OverlayEventTest, ObservationIsStampedWithTheRequestAndTheGivenTime) {
  RecordingBuilder recorder;
  const Json object = OverlayEvent(OverlayEvent::ActionTrigger{
                                       "r9", "b", 1, kPoint, 0, "ctx", {}, {}, {}, {}, AXActiveWindowSemanticCapture{}})
                          .toJSONObject(recorder.builder(), kCapturedAt);
  // One call exactly; a second would build the observation twice. ASSERT also protects the two
  // index accesses below.
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].first, "r9");
  EXPECT_EQ(recorder.calls[0].second, "2024-05-01T10:00:00.123Z");
  EXPECT_EQ(object.at("workspace_observation"), *recorder.answer);
  // The context text stays beside an observation, whereas a screenshot displaces it.
  EXPECT_EQ(object.at("context_text"), "ctx");
}

// The capture is present, yet with no builder there is nothing to turn it into JSON. The key is
// left out and not written as null.
TEST_F(OverlayEventTest, WithoutABuilderTheObservationIsLeftOut) {
  const Json object = OverlayEvent(OverlayEvent::ActionTrigger{
                                       "r9", "b", 1, kPoint, 0, {}, {}, {}, {}, {}, AXActiveWindowSemanticCapture{}})
                          .toJSONObject();
  EXPECT_FALSE(object.contains("workspace_observation"));
}

// The order of preference for a recapture: a screenshot first, then an observation built from the
// capture, and otherwise a rejection with the event's own failure code or "capture_failed".
TEST_F(OverlayEventTest, RecaptureRulesFollowWhatWasCaptured) {
  const AXActiveWindowSemanticCapture capture;
  const std::string shownAt = "2024-05-01T10:00:00.000Z";
  struct Case {
    const char* name;
    OverlayEvent event;
    // Whether the recorder answers with an observation or with none for this row.
    bool builderAnswers;
    KeyKinds keys;
    std::map<std::string, Json> values;
  };
  // The four keys that appear whether the recapture succeeded or was rejected.
  const KeyKinds head = {{"type", kString}, {"request_id", kString}, {"challenge_id", kString}, {"status", kString}};
  // Copies head on each call, so rows cannot affect one another.
  const auto with = [&head](const KeyKinds& more) {
    KeyKinds keys = head;
    keys.insert(more.begin(), more.end());
    return keys;
  };
  // A success drops the failure code even when one is set, as the "unused" row shows. In the row
  // with no capture the builder would answer, yet the event is rejected, so a ready builder is not
  // enough. A rejection also drops the indicator time, although the event carries it.
  const std::vector<Case> cases = {
      {"capture observed",
       OverlayEvent::ScreenTaskRecaptured{"r", "c", capture, "unused"},
       true,
       with({{"workspace_observation", kObject}}),
       {{"status", "captured"}}},
      {"capture not observed",
       OverlayEvent::ScreenTaskRecaptured{"r", "c", capture, {}},
       false,
       with({{"failure_code", kString}}),
       {{"status", "rejected"}, {"failure_code", "capture_failed"}}},
      {"no capture, own code",
       OverlayEvent::ScreenTaskRecaptured{"r", "c", {}, "disabled"},
       true,
       with({{"failure_code", kString}}),
       {{"failure_code", "disabled"}}},
      {"indicator, screenshot wins over capture",
       OverlayEvent::ScreenTaskRecapturedWithIndicator{"r", "c", shownAt, capture, screenshot(), {}},
       true,
       with({{"screen_capture_indicator_shown_at", kString}, {"visual_context", kObject}}),
       {{"status", "captured"}, {"screen_capture_indicator_shown_at", shownAt}}},
      {"indicator, capture observed",
       OverlayEvent::ScreenTaskRecapturedWithIndicator{"r", "c", shownAt, capture, {}, {}},
       true,
       with({{"screen_capture_indicator_shown_at", kString}, {"workspace_observation", kObject}}),
       {{"status", "captured"}}},
      {"indicator, capture not observed",
       OverlayEvent::ScreenTaskRecapturedWithIndicator{"r", "c", shownAt, capture, {}, "blocked"},
       false,
       with({{"failure_code", kString}}),
       {{"status", "rejected"}, {"failure_code", "blocked"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each row, so an answer reset for one row does not carry over into the
    // next.
    RecordingBuilder recorder;
    if (!c.builderAnswers) recorder.answer.reset();
    const Json object = c.event.toJSONObject(recorder.builder(), kCapturedAt);
    EXPECT_EQ(keyKindsOf(object), c.keys);
    for (const auto& [key, value] : c.values) EXPECT_EQ(object.at(key), value) << key;
  }
}

}  // namespace
}  // namespace zorvat
