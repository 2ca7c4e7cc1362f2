// The dictation insert on the simulated desktop, end to end through the process's coordinator:
// the field captured at the voice stop, the refusals before any write (secrets, protected
// containers, long or changed fields), the two write routes, and the watch after the write at
// 0, 25, 125 and 375 ms in virtual time that decides between "inserted" and "uncertain".

#include "delivery/dictation_inserter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/digest.h"
#include "base/json.h"
#include "base/timestamp.h"
#include "delivery/dictation_insertion_coordinator.h"
#include "support/scene_desktop.h"

namespace zorvat {
namespace {

using testsupport::buildSceneText;

// Builds a one-field desktop as JSON, runs the real coordinator on it in virtual time, and
// compares the reported outcome with what the field ends up holding. A scene goes through
// sceneWith into load, which gives the new desktop's ports to a new coordinator; captureStopTarget
// then reads the field, perform writes to it, and advancing the loop runs the checks that follow.
// Answers gather in results, so the tests can count them as well as read them. A scene must be
// loaded before the desktop is touched, and the stop must come before the perform, or no field is
// held to write into.
constexpr Pid kNotes = 512;
constexpr const char* kTranscript = "ok";

// A scene whose frontmost application focuses "field", the element given, inside a group.
std::string sceneWith(Json field, Json group = Json::object()) {
  field["id"] = "field";
  // The role is a default and not an override, so a case can bring its own, as secure_role does.
  // The id is set regardless, because the scene's focused entry and field() both find the element
  // by it.
  if (!field.contains("role")) field["role"] = "AXTextArea";
  group["id"] = "group";
  if (!group.contains("role")) group["role"] = "AXGroup";
  group["children"] = Json::array({field});
  const Json scene = {
      {"scene", "zorvat-simulated-desktop/v1"},
      {"permissions", {{"accessibility", true}}},
      {"applications", Json::array({{{"pid", kNotes},
                                     {"bundle_id", "com.example.notes"},
                                     {"name", "Notes"},
                                     {"focused_window", "main"},
                                     {"focused", "field"},
                                     {"windows", Json::array({{{"id", "main"},
                                                               {"number", 7},
                                                               {"bounds", {0, 25, 800, 600}},
                                                               {"children", Json::array({group})}}})}}})},
      {"frontmost", kNotes},
  };
  return scene.dump();
}

// A field with a bare caret and both ways of writing open. With both settable the expected codes
// are the value_fallback ones, so the write goes through AXValue; a case that wants the other
// route narrows settable to AXSelectedText.
Json editable(const std::string& value, std::int64_t caret) {
  return {{"value", value}, {"selection", {caret, 0}}, {"settable", {"AXValue", "AXSelectedText"}}};
}

class DictationInserterTest : public ::testing::Test {
 protected:
  // A fresh desktop with the scene, and a fresh coordinator on it.
  void load(const std::string& scene) {
    // The old coordinator goes first because it was built on the ports of the desktop that the
    // assignment to owned destroys. Clearing results lets a test that loads several scenes in a
    // loop expect one answer for each.
    coordinator.reset();
    results.clear();
    owned = std::make_unique<SimDesktop>(SimTraceLines::kKeep);
    buildSceneText(*owned, scene);
    const PlatformPorts ports = owned->ports();
    coordinator.emplace(DictationInsertionCoordinator::Ports{.accessibility = ports.accessibility,
                                                             .permissions = ports.permissions,
                                                             .secureInput = ports.secureInput,
                                                             .workspaceApps = ports.workspaceApps,
                                                             .clock = ports.clock,
                                                             .loop = ports.loop});
  }

  AXElement field() {
    return desktop().world().withModel([](SimDesktopModel& model) {
      for (const auto& [node, element] : model.application(kNotes)->elements) {
        if (element.sceneId == "field") return AXElement{kNotes, node};
      }
      return AXElement{};
    });
  }
  std::string fieldValue() {
    Result<AXValue, AXError> read = desktop().services.accessibility.copyAttributeValue(field(), "AXValue");
    return read && read->get<std::string>() ? *read->get<std::string>() : "<unreadable>";
  }
  // The user edits the field directly, as typing would.
  void userSets(const std::string& value) {
    // Looked up before withModel is entered, because field() enters withModel itself.
    const std::uint64_t node = field().node;
    desktop().world().withModel([&](SimDesktopModel& model) {
      SimElement& element = model.application(kNotes)->elements.at(node);
      element.attributes["AXValue"] = value;
      // The caret goes to the end of the new text. value.size() counts bytes, which equal UTF-16
      // units for ASCII text such as "hello!", where the caret lands at 6.
      element.attributes["AXSelectedTextRange"] = AXTextRange{static_cast<std::int64_t>(value.size()), 0};
    });
  }

  void perform(const std::string& requestId = "R1") {
    const std::int64_t now = desktop().loop.clock().wallMillis();
    // The deadline lies 5 seconds ahead, far beyond the last check at 375 ms, so the time limit
    // doesn't decide an outcome here. Text and digest both come from kTranscript and so agree.
    const PerformDictationInsertCommand command{"zorvat-dictation-insert/v1",
                                                requestId,
                                                kTranscript,
                                                sha256Hex(kTranscript),
                                                2,
                                                formatTimestamp(now - 1000),
                                                now + 5000,
                                                formatTimestamp(now + 5000)};
    coordinator->perform(command, now, [this](DictationInsertResult result) { results.push_back(result); });
  }
  // Stop, then perform a little later, then let the watch run out.
  std::pair<std::string, std::string> stopAndPerform() {
    coordinator->captureStopTarget("R1");
    desktop().loop.advance(300);
    perform();
    // One second covers the last check at 375 ms and also the slowest delayed write in the table,
    // 400 ms, so a text that arrives after the verdict is in the field when the test reads it.
    desktop().loop.advance(1000);
    // ASSERT macros need a function that returns void, so a wrong count is recorded with
    // ADD_FAILURE and an empty pair returned. No case expects an empty outcome name, so the
    // caller's comparison fails too.
    if (results.size() != 1) {
      ADD_FAILURE() << results.size() << " results";
      return {};
    }
    return {std::string(DictationInsertProtocol::outcomeWireName(results[0].outcome)),
            results[0].failureCode.value_or("")};
  }

  SimDesktop& desktop() { return *owned; }

  // Declared before coordinator and so destroyed after it: members go in reverse order, and the
  // coordinator was built on this desktop's ports. It is null until load has run, so desktop() may
  // not be called earlier.
  std::unique_ptr<SimDesktop> owned;
  std::optional<DictationInsertionCoordinator> coordinator;
  std::vector<DictationInsertResult> results;
};

using Outcome = std::pair<std::string, std::string>;

struct WriteCase {
  const char* name;
  Json field;
  Outcome expected;
  std::string valueAfter;
};

class DictationWriteTest : public DictationInserterTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(DictationWriteTest, TheWatchAfterTheWriteDecidesTheOutcome) {
  const WriteCase& c = GetParam();
  load(sceneWith(c.field));
  EXPECT_EQ(stopAndPerform(), c.expected);
  EXPECT_EQ(fieldValue(), c.valueAfter);
  EXPECT_EQ(desktop().loop.activeTimerCount(), 0u) << "the watch ends with its fourth check";
}

// Keys in extra replace those in base whole instead of merging into them. Updating the selection
// [0, 0] with [6, 5] leaves just [6, 5], and naming one settable attribute removes the other.
Json with(Json base, const Json& extra) {
  base.update(extra);
  return base;
}

const Json kSelectedOnly = {{"settable", {"AXSelectedText"}}};

// In value_applied the caret at 5 splits "hello world", giving "hello" + "ok" + " world"; in
// selection_replaced the 5 units from 6, "world", give way to "ok". An ignored write is a mismatch
// on the AXValue route but unverified on the AXSelectedText route. A write that returns an error
// is uncertain whether or not the text arrived: the field holds "hello" after value_write_rejected
// and "hellook" after value_applied_then_error. A delay of 200 ms misses the check at 125 and
// meets the one at 375; 400 misses both.
INSTANTIATE_TEST_SUITE_P(
    Routes, DictationWriteTest,
    ::testing::Values(
        WriteCase{"value_applied", editable("hello world", 5), {"inserted", ""}, "hellook world"},
        WriteCase{"empty_field", editable("", 0), {"inserted", ""}, "ok"},
        WriteCase{"selection_replaced",
                  with(editable("hello world", 0), {{"selection", {6, 5}}}),
                  {"inserted", ""},
                  "hello ok"},
        WriteCase{"selected_text_applied", with(editable("hello", 5), kSelectedOnly), {"inserted", ""}, "hellook"},
        // Seen only by the check at about 375 ms.
        WriteCase{"value_applied_after_200_ms",
                  with(editable("hello", 5), {{"on_value_write", {{"delay_ms", 200}}}}),
                  {"inserted", ""},
                  "hellook"},
        WriteCase{"selected_text_applied_after_200_ms",
                  with(editable("hello", 5),
                       {{"settable", {"AXSelectedText"}}, {"on_selected_text_write", {{"delay_ms", 200}}}}),
                  {"inserted", ""},
                  "hellook"},
        WriteCase{"value_applied_after_400_ms",
                  with(editable("hello", 5), {{"on_value_write", {{"delay_ms", 400}}}}),
                  {"uncertain", "value_fallback_postcondition_mismatch"},
                  "hellook"},
        WriteCase{"value_ignored",
                  with(editable("hello", 5), {{"on_value_write", "ignore"}}),
                  {"uncertain", "value_fallback_postcondition_mismatch"},
                  "hello"},
        WriteCase{"selected_text_ignored",
                  with(editable("hello", 5), {{"settable", {"AXSelectedText"}}, {"on_selected_text_write", "ignore"}}),
                  {"uncertain", "selected_text_postcondition_unverified"},
                  "hello"},
        WriteCase{"value_autocorrected",
                  with(editable("hello", 5), {{"on_value_write", {{"transform", "append"}, {"text", "!"}}}}),
                  {"uncertain", "value_fallback_postcondition_mismatch"},
                  "hellook!"},
        WriteCase{"selected_text_autocorrected",
                  with(editable("hello", 5), {{"settable", {"AXSelectedText"}},
                                              {"on_selected_text_write", {{"transform", "append"}, {"text", "!"}}}}),
                  {"uncertain", "selected_text_postcondition_mismatch"},
                  "hellook!"},
        WriteCase{"value_write_rejected",
                  with(editable("hello", 5), {{"on_value_write", "reject"}}),
                  {"uncertain", "value_fallback_write_unverified"},
                  "hello"},
        WriteCase{"value_applied_then_error",
                  with(editable("hello", 5), {{"on_value_write", {{"apply_then_error", -25204}}}}),
                  {"uncertain", "value_fallback_write_unverified"},
                  "hellook"},
        WriteCase{"selected_text_rejected",
                  with(editable("hello", 5), {{"settable", {"AXSelectedText"}}, {"on_selected_text_write", "reject"}}),
                  {"uncertain", "selected_text_write_unverified"},
                  "hello"}),
    [](const ::testing::TestParamInfo<WriteCase>& param) { return std::string(param.param.name); });

struct RefusalCase {
  const char* name;
  Json field;
  Json group;
};

class DictationRefusalTest : public DictationInserterTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(DictationRefusalTest, NoTargetIsCapturedAndNothingIsWritten) {
  const RefusalCase& c = GetParam();
  load(sceneWith(c.field, c.group));
  const std::string before = fieldValue();
  EXPECT_EQ(stopAndPerform(), Outcome("no_destination", ""));
  EXPECT_EQ(fieldValue(), before);
  // The text alone doesn't prove that nothing was tried, since a write that the application
  // ignored, or one of the same text, would leave it as it was. The trace does.
  EXPECT_TRUE(testsupport::traceOf(desktop(), "ax_write").empty());
}

// The mark of a secret sits on the field's role, subrole or attribute, or on the group around it,
// and one such place is enough. A failed read also refuses, as with the container's role and the
// character count on otherwise ordinary fields. In selection_splits_a_pair the emoji fills units 1
// and 2, so the selection [1, 1] starts on a boundary but ends at 2, between its halves. In
// no_selection the value is settable, yet there is no known place to insert.
INSTANTIATE_TEST_SUITE_P(
    Fields, DictationRefusalTest,
    ::testing::Values(
        RefusalCase{"secure_field", with(editable("hunter2", 7), {{"subrole", "AXSecureTextField"}}), {}},
        RefusalCase{"secure_role", with(editable("hunter2", 7), {{"role", "AXSecureTextField"}}), {}},
        RefusalCase{"password_subrole", with(editable("hunter2", 7), {{"subrole", "AppPasswordInput"}}), {}},
        RefusalCase{"protected_content", with(editable("hunter2", 7), {{"attrs", {{"AXProtectedContent", true}}}}), {}},
        RefusalCase{"inside_protected_container", editable("hunter2", 7), {{"attrs", {{"AXProtectedContent", true}}}}},
        RefusalCase{"inside_secure_container", editable("hunter2", 7), {{"subrole", "SecureGroup"}}},
        RefusalCase{"container_role_unreadable", editable("hello", 5), {{"faults", {{"AXRole", {{"error", -25204}}}}}}},
        RefusalCase{"count_unreadable",
                    with(editable("hello", 5), {{"faults", {{"AXNumberOfCharacters", {{"error", -25212}}}}}}),
                    {}},
        RefusalCase{"not_editable", with(editable("hello", 5), {{"attrs", {{"AXEditable", false}}}}), {}},
        RefusalCase{"disabled", with(editable("hello", 5), {{"enabled", false}}), {}},
        // Either end of the selection inside a surrogate pair.
        RefusalCase{"selection_splits_a_pair",
                    with(editable("a\xF0\x9F\x98\x80"
                                  "b",
                                  0),
                         {{"selection", {1, 1}}}),
                    {}},
        RefusalCase{"no_selection", {{"value", "hello"}, {"settable", {"AXValue"}}}, {}}),
    [](const ::testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.name); });

// The transcript adds 2 units. From 19,998 the result is 20,000 units and can still be read back;
// from 20,000 it is 20,002, so the write happens but can't be confirmed; 20,001 is already over
// the limit at the stop and no target is captured.
TEST_F(DictationInserterTest, AFieldIsReadWholeUpToTwentyThousandUnits) {
  // The watch reads the whole text too, so only a result that stays within the limit is seen.
  struct Case {
    std::size_t units;
    Outcome expected;
  };
  for (const Case& c :
       {Case{19'998, {"inserted", ""}}, Case{20'000, {"uncertain", "value_fallback_postcondition_mismatch"}},
        Case{20'001, {"no_destination", ""}}}) {
    SCOPED_TRACE(c.units);
    load(sceneWith(editable(std::string(c.units, 'x'), static_cast<std::int64_t>(c.units))));
    EXPECT_EQ(stopAndPerform(), c.expected);
  }
}

TEST_F(DictationInserterTest, TheUserTypingBetweenStopAndPerformLeavesNoDestination) {
  load(sceneWith(editable("hello", 5)));
  coordinator->captureStopTarget("R1");
  userSets("hello!");
  perform();
  desktop().loop.advance(1000);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, DictationInsertOutcome::noDestination);
  EXPECT_EQ(fieldValue(), "hello!");
  EXPECT_FALSE(coordinator->holdsTarget("R1")) << "the held target is gone";
}

TEST_F(DictationInserterTest, FocusMovedAwayBetweenStopAndPerformLeavesNoDestination) {
  load(sceneWith(editable("hello", 5)));
  coordinator->captureStopTarget("R1");
  // The focus leaves the field while its text stays "hello", so the refusal rests on the focus and
  // not on a changed value.
  desktop().world().focus(kNotes, 0);
  perform();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, DictationInsertOutcome::noDestination);
}

TEST_F(DictationInserterTest, SecureInputAtTheStopCapturesNothing) {
  load(sceneWith(editable("hello", 5)));
  desktop().world().setSecureInput(true);
  coordinator->captureStopTarget("R1");
  // Turned off again before the perform, so nothing stands in the way at that moment. The refusal
  // comes from the stop, which left no target for the perform to use.
  desktop().world().setSecureInput(false);
  perform();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, DictationInsertOutcome::noDestination);
}

TEST_F(DictationInserterTest, ADiscardDuringTheWatchReportsTheRouteUnverified) {
  struct Case {
    Json field;
    const char* code;
  };
  // The 200 ms delay keeps the text out of the field when the discard arrives at 50 ms, so neither
  // earlier check could confirm it. The write has already been sent, hence uncertain and not
  // no_destination, with a code that names the route.
  const Case cases[] = {
      {with(editable("hello", 5), {{"on_value_write", {{"delay_ms", 200}}}}),
       "value_fallback_postcondition_unverified"},
      {with(editable("hello", 5), {{"settable", {"AXSelectedText"}}, {"on_selected_text_write", {{"delay_ms", 200}}}}),
       "selected_text_postcondition_unverified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    load(sceneWith(c.field));
    coordinator->captureStopTarget("R1");
    perform();
    desktop().loop.advance(50);  // past the checks at 0 and 25 ms
    EXPECT_TRUE(results.empty());
    coordinator->discard("R1");
    desktop().loop.advance(1000);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, DictationInsertOutcome::uncertain);
    EXPECT_EQ(results[0].failureCode, c.code);
  }
}

TEST_F(DictationInserterTest, ACoordinatorGoneDuringTheWatchReportsNothing) {
  load(sceneWith(with(editable("hello", 5), {{"on_value_write", {{"delay_ms", 200}}}})));
  coordinator->captureStopTarget("R1");
  perform();
  desktop().loop.advance(50);  // past the checks at 0 and 25 ms
  // The callback given to perform holds the fixture, which is still alive, so an empty results
  // shows that it wasn't called.
  coordinator.reset();
  desktop().loop.advance(1000);
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(desktop().loop.activeTimerCount(), 0u);
}

TEST_F(DictationInserterTest, TheChecksFallAt0_25_125And375Milliseconds) {
  // An application that applies the value d ms after the write is seen by the first check at or
  // after d; one slower than the last check is never seen.
  struct Case {
    std::int64_t applyAfterMs;
    std::optional<std::int64_t> insertedAtMs;
  };
  // The delays lie 1 ms either side of a check and not on it, so no case depends on which of two
  // timers due at the same moment runs first. A delay of 26 misses the check at 25 and is seen at
  // 125; 376 misses the last one at 375.
  for (const Case& c : {Case{1, 25}, Case{24, 25}, Case{26, 125}, Case{124, 125}, Case{126, 375}, Case{374, 375},
                        Case{376, std::nullopt}}) {
    SCOPED_TRACE(c.applyAfterMs);
    load(sceneWith(with(editable("hello", 5), {{"on_value_write", {{"delay_ms", c.applyAfterMs}}}})));
    coordinator->captureStopTarget("R1");
    const std::int64_t now = desktop().loop.clock().wallMillis();
    perform();
    desktop().loop.advance(1000);
    ASSERT_EQ(results.size(), 1u);
    if (c.insertedAtMs) {
      EXPECT_EQ(results[0].outcome, DictationInsertOutcome::inserted);
      EXPECT_EQ(results[0].observedAt, formatTimestamp(now + *c.insertedAtMs));
    } else {
      EXPECT_EQ(results[0].failureCode, "value_fallback_postcondition_mismatch");
      EXPECT_EQ(results[0].observedAt, formatTimestamp(now + 375));
    }
  }
}

}  // namespace
}  // namespace zorvat
