// The simulated desktop's accessibility interface: derived attributes, scripted errors and
// latency in virtual time, UTF-16 ranges, write behaviours and their trace, trees shown only
// after activation, observers on the main loop.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "support/scene_desktop.h"
#include "support/scene_element.h"

namespace zorvat {
namespace {

using testsupport::buildSceneText;
using testsupport::traceOf;

// Must equal the pid written in kScene, because elements are looked up and focus is moved by it.
constexpr Pid kChat = 812;

// Each element carries a behaviour that some test measures: slow answers after 40 ms, stuck never
// answers, broken fails its first title read, and compose holds a surrogate pair under its
// selection. The tests count on these delays, on the order of the children and on the text
// lengths, so a change here shifts numbers expected below.
constexpr const char* kScene = R"({
  "scene": "zorvat-simulated-desktop/v1",
  "permissions": {"accessibility": true},
  "applications": [{
    "pid": 812, "bundle_id": "com.example.chat", "name": "Chat",
    "focused_window": "main", "focused": "compose",
    "settable": ["AXEnhancedUserInterface"],
    "windows": [{
      "id": "main", "number": 4711, "bounds": [0, 25, 1440, 875], "title": "Chat",
      "children": [
        {"id": "thread", "role": "AXList", "frame": [320, 65, 1100, 760], "children": [
          {"id": "first", "role": "AXStaticText", "value": "hello"},
          {"id": "slow", "role": "AXStaticText", "value": "late", "faults": {"AXValue": {"delay_ms": 40}}},
          {"id": "stuck", "role": "AXStaticText", "value": "never", "faults": {"AXValue": {"hang": true}}},
          {"id": "broken", "role": "AXStaticText", "title": "t",
           "faults": {"AXTitle": {"sequence": [{"error": -25204}, {"delay_ms": 5}]}, "batch": {"error": -25200}}}
        ]},
        {"id": "compose", "role": "AXTextArea", "value": "a\ud83d\ude00b", "selection": [1, 2],
         "settable": ["AXValue", "AXSelectedText", "AXSelectedTextRange"],
         "on_selected_text_write": {"transform": "append", "text": "!"}},
        {"id": "password", "role": "AXTextField", "subrole": "AXSecureTextField", "value": "hunter2"},
        {"id": "labelled", "role": "AXGroup", "attrs": {"AXTitleUIElement": {"ref": "thread"},
                                                        "AXLinkedUIElements": {"refs": ["first", "compose"]},
                                                        "AXRowCount": 3, "AXBroken": {"error": -25212}}}
      ]
    }]
  }],
  "frontmost": 812
})";

class SimAccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override { buildSceneText(desktop, kScene); }

  AXElement element(std::string_view id) { return testsupport::sceneElement(desktop, kChat, id); }
  AccessibilityPort& ax() { return desktop.services.accessibility; }
  // Calls with scripted latency move this clock themselves, so the difference of two readings is
  // the time the calls between them took.
  std::int64_t nowMs() { return desktop.loop.clock().uptimeMillis(); }

  SimDesktop desktop{SimTraceLines::kKeep};
};

// The scene spells out few of these attributes: parent, windows, focus and child count are worked
// out from the nesting and from the ids named as focused.
TEST_F(SimAccessibilityTest, DerivedAttributesFollowTheTree) {
  const AXElement app = ax().applicationElement(kChat);
  EXPECT_EQ(*ax().copyAttributeValue(app, "AXFocusedUIElement"), AXValue(element("compose")));
  EXPECT_EQ(*ax().copyAttributeValue(app, "AXWindows"), AXValue(AXValue::List{element("main")}));
  EXPECT_EQ(*ax().copyAttributeValue(element("first"), "AXParent"), AXValue(element("thread")));
  // The scene's frame [320, 65, 1100, 760] is answered as two attributes, the first pair as
  // position and the second as size.
  EXPECT_EQ(*ax().copyAttributeValue(element("thread"), "AXPosition"), AXValue(Point{320, 65}));
  EXPECT_EQ(*ax().copyAttributeValue(element("thread"), "AXSize"), AXValue(AXSize{1100, 760}));
  EXPECT_EQ(*ax().copyAttributeValue(element("compose"), "AXFocused"), AXValue(true));
  EXPECT_EQ(*ax().attributeValueCount(element("thread"), "AXChildren"), 4);
  EXPECT_EQ(*ax().copyAttributeValue(element("labelled"), "AXTitleUIElement"), AXValue(element("thread")));
  EXPECT_EQ(*ax().copyAttributeValue(element("labelled"), "AXLinkedUIElements"),
            AXValue(AXValue::List{element("first"), element("compose")}));
  EXPECT_EQ(*ax().copyAttributeValue(element("labelled"), "AXRowCount"), AXValue(std::int64_t{3}));
  // Three failures are kept apart: the scripted -25212 reads as no value, a name the element does
  // not have as unsupported, and a node number outside the tree as an invalid element.
  EXPECT_EQ(ax().copyAttributeValue(element("labelled"), "AXBroken").error(), AXError::kNoValue);
  EXPECT_EQ(ax().copyAttributeValue(element("first"), "AXNothing").error(), AXError::kAttributeUnsupported);
  EXPECT_EQ(ax().copyAttributeValue(AXElement{kChat, 999}, "AXRole").error(), AXError::kInvalidUIElement);
  EXPECT_EQ(*ax().copyAttributeValue(ax().systemWideElement(), "AXFocusedApplication"), AXValue(app));
}

TEST_F(SimAccessibilityTest, TextRangesCountUtf16Units) {
  // "a", U+1F600 (two units), "b": the selection [1, 2] is the emoji.
  EXPECT_EQ(*ax().copyAttributeValue(element("compose"), "AXNumberOfCharacters"), AXValue(std::int64_t{4}));
  EXPECT_EQ(*ax().copyAttributeValue(element("compose"), "AXSelectedText"), AXValue("\U0001F600"));
  // The units are 0 for "a", 1 and 2 for the two halves of the emoji, and 3 for "b", so start 3
  // with length 1 is the last letter.
  EXPECT_EQ(*ax().copyParameterizedAttributeValue(element("compose"), "AXStringForRange", AXTextRange{3, 1}),
            AXValue("b"));
  // A range that splits the pair keeps its half as U+FFFD; one past the end is refused.
  EXPECT_EQ(*ax().copyParameterizedAttributeValue(element("compose"), "AXStringForRange", AXTextRange{0, 2}),
            AXValue("a\uFFFD"));
  // Start 2 plus length 3 ends at 5, past the 4 units of the text; the call fails instead of
  // returning a shortened string.
  EXPECT_EQ(ax().copyParameterizedAttributeValue(element("compose"), "AXStringForRange", AXTextRange{2, 3}).error(),
            AXError::kIllegalArgument);
  EXPECT_EQ(ax().copyParameterizedAttributeValue(element("compose"), "AXStringForRange", AXValue("x")).error(),
            AXError::kIllegalArgument);
}

// Tries three ways to the text, a plain read, a range read and a batch, since closing one would
// not close the others.
TEST_F(SimAccessibilityTest, SecureFieldsNeverGiveTheirText) {
  EXPECT_EQ(ax().copyAttributeValue(element("password"), "AXValue").error(), AXError::kAttributeUnsupported);
  EXPECT_EQ(ax().copyParameterizedAttributeValue(element("password"), "AXStringForRange", AXTextRange{0, 2}).error(),
            AXError::kAttributeUnsupported);
  const auto batch = ax().copyMultipleAttributeValues(element("password"), {"AXRole", "AXValue"});
  ASSERT_TRUE(batch.ok());
  // The batch itself succeeds; the refusal sits in the slot of the attribute asked for second, as
  // a value that holds an error.
  EXPECT_EQ((*batch)[1], AXValue(AXError::kAttributeUnsupported));
}

TEST_F(SimAccessibilityTest, LatencyPassesInVirtualTimeAndAHangWaitsOutTheTimeout) {
  const std::int64_t start = nowMs();
  EXPECT_EQ(*ax().copyAttributeValue(element("slow"), "AXValue"), AXValue("late"));
  // An exact comparison works because the time is simulated: the read adds its scripted 40 ms and
  // nothing else moves the clock.
  EXPECT_EQ(nowMs() - start, 40);

  // Set on the application element, the limit also governs reads of the elements inside it, such
  // as stuck.
  ASSERT_EQ(ax().setMessagingTimeout(ax().applicationElement(kChat), 0.25f), AXError::kSuccess);
  EXPECT_EQ(ax().copyAttributeValue(element("stuck"), "AXValue").error(), AXError::kCannotComplete);
  // The hang costs the full 250 ms limit, so 290 ms have passed since the start.
  EXPECT_EQ(nowMs() - start, 40 + 250);
  // A latency beyond the time-out fails the same way.
  ASSERT_EQ(ax().setMessagingTimeout(ax().applicationElement(kChat), 0.01f), AXError::kSuccess);
  EXPECT_EQ(ax().copyAttributeValue(element("slow"), "AXValue").error(), AXError::kCannotComplete);
  // The caller waits only until the 10 ms limit, not for the whole 40 ms delay, which brings the
  // total to 300 ms.
  EXPECT_EQ(nowMs() - start, 40 + 250 + 10);
  // Zero restores the application's default (6 s), which the delay fits in again.
  ASSERT_EQ(ax().setMessagingTimeout(ax().applicationElement(kChat), 0), AXError::kSuccess);
  EXPECT_TRUE(ax().copyAttributeValue(element("slow"), "AXValue").ok());
}

TEST_F(SimAccessibilityTest, FaultSequencesAnswerInTurnThenRepeatTheLast) {
  // The sequence has two answers: the error -25204 for the first read, then a 5 ms delay without
  // an error. The second read gets the title late, and the third repeats that last answer.
  EXPECT_EQ(ax().copyAttributeValue(element("broken"), "AXTitle").error(), AXError::kCannotComplete);
  EXPECT_EQ(*ax().copyAttributeValue(element("broken"), "AXTitle"), AXValue("t"));
  EXPECT_EQ(*ax().copyAttributeValue(element("broken"), "AXTitle"), AXValue("t"));
  // The batch has a fault of its own, which fails the whole call although AXRole has none.
  EXPECT_EQ(ax().copyMultipleAttributeValues(element("broken"), {"AXRole"}).error(), AXError::kFailure);
}

TEST_F(SimAccessibilityTest, BatchedReadsCarryEachSlotsError) {
  // The unknown name in the middle must neither fail the batch nor shift the slots after it:
  // answers stay in the order of the names.
  const auto batch = ax().copyMultipleAttributeValues(element("first"), {"AXRole", "AXNothing", "AXValue"});
  ASSERT_TRUE(batch.ok());
  EXPECT_EQ(*batch,
            (std::vector<AXValue>{AXValue("AXStaticText"), AXValue(AXError::kAttributeUnsupported), AXValue("hello")}));
  // Start index 1 and count 2 skip first and take the next two children. Only references are
  // returned, so the faults on their AXValue play no part.
  const auto slice = ax().copyAttributeValues(element("thread"), "AXChildren", 1, 2);
  ASSERT_TRUE(slice.ok());
  EXPECT_EQ(*slice, (std::vector<AXValue>{AXValue(element("slow")), AXValue(element("stuck"))}));
}

TEST_F(SimAccessibilityTest, WithoutTrustEveryCallIsRefused) {
  // SetUp built the scene with trust granted, so it is withdrawn here; the same elements answer in
  // the other tests.
  desktop.permissions.setAccessibilityTrusted(false);
  EXPECT_EQ(ax().copyAttributeValue(element("first"), "AXRole").error(), AXError::kAPIDisabled);
  EXPECT_EQ(ax().setAttributeValue(element("compose"), "AXValue", AXValue("x")), AXError::kAPIDisabled);
  EXPECT_EQ(ax().createObserver(kChat, [](const AXElement&, const std::string&) {}).error(), AXError::kAPIDisabled);
}

// A write rule with the answer the writer gets and the text read back twice. The second reading is
// what tells a delayed write from an ignored one, since both answer success and still show the old
// text at first.
struct WriteCase {
  const char* name;
  // A JSON fragment pasted into the scene unchanged, so a rule given by name needs its own
  // quotation marks inside the raw string.
  const char* rule;  // on_value_write
  AXError answer;
  const char* valueAfter;
  const char* valueLater;  // after 100 ms on the main loop
};

class SimAccessibilityWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(SimAccessibilityWriteTest, ValueWritesFollowTheirRuleAndAreTraced) {
  const WriteCase& c = GetParam();
  SimDesktop desktop{SimTraceLines::kKeep};
  const std::string scene =
      std::string(R"({"scene": "zorvat-simulated-desktop/v1", "permissions": {"accessibility": true},
    "applications": [{"pid": 5, "name": "Notes", "windows": [{"number": 1, "bounds": [0, 0, 10, 10], "children": [
      {"id": "field", "role": "AXTextField", "value": "old", "settable": ["AXValue"], "on_value_write": )") +
      c.rule + "}]}]}]}";
  buildSceneText(desktop, scene);
  AccessibilityPort& ax = desktop.services.accessibility;
  // Nodes are numbered from the application at 0; the window is 1 and its only child, the field,
  // is 2.
  const AXElement field{5, 2};
  EXPECT_EQ(ax.setAttributeValue(field, "AXValue", AXValue("new")), c.answer);
  EXPECT_EQ(*ax.copyAttributeValue(field, "AXValue"), AXValue(c.valueAfter));
  // Passes the 50 ms at which the delayed write takes effect; for the other rules the text must
  // stay as it was.
  desktop.loop.advance(100);
  EXPECT_EQ(*ax.copyAttributeValue(field, "AXValue"), AXValue(c.valueLater));
  // The trace holds the text that was asked for, not the text that was stored: the append case
  // stores "new?" but is traced as "new". Rejected and ignored writes leave a line as well.
  EXPECT_EQ(traceOf(desktop, SimTraceEvent::kAccessibilityWrite),
            (std::vector<Json>{{{"pid", 5},
                                {"node", 2},
                                {"id", "field"},
                                {"attribute", "AXValue"},
                                {"value", "new"},
                                {"result", axErrorCode(c.answer)}}}));
}

// The negative numbers are accessibility error codes: -25204 is kCannotComplete and -25205 is
// kAttributeUnsupported. In the last case the write answers an error and the text has changed all
// the same, so a failed answer does not prove that nothing was written. The names become part of
// the test names and must be unique, made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, SimAccessibilityWriteTest,
    ::testing::Values(
        WriteCase{"apply", R"("apply")", AXError::kSuccess, "new", "new"},
        WriteCase{"reject", R"("reject")", AXError::kCannotComplete, "old", "old"},
        WriteCase{"rejectWithCode", R"({"reject": -25205})", AXError::kAttributeUnsupported, "old", "old"},
        WriteCase{"ignore", R"("ignore")", AXError::kSuccess, "old", "old"},
        WriteCase{"delay", R"({"delay_ms": 50})", AXError::kSuccess, "old", "new"},
        WriteCase{"append", R"({"transform": "append", "text": "?"})", AXError::kSuccess, "new?", "new?"},
        WriteCase{"applyThenError", R"({"apply_then_error": -25204})", AXError::kCannotComplete, "new", "new"}),
    [](const ::testing::TestParamInfo<WriteCase>& param) { return std::string(param.param.name); });

TEST_F(SimAccessibilityTest, SelectedTextWritesReplaceTheSelection) {
  // The rule appends "!" to what is written; the caret lands after the insertion.
  ASSERT_EQ(ax().setAttributeValue(element("compose"), "AXSelectedText", AXValue("é")), AXError::kSuccess);
  // The selection [1, 2] covers the emoji, which gives way to "é" and the appended "!".
  EXPECT_EQ(*ax().copyAttributeValue(element("compose"), "AXValue"), AXValue("aé!b"));
  // The insertion starts at 1 and is two units long, so the caret stands at 3 with nothing
  // selected.
  EXPECT_EQ(*ax().copyAttributeValue(element("compose"), "AXSelectedTextRange"), AXValue(AXTextRange{3, 0}));
  // The text is four units long again, and a range from 4 to 6 runs past its end.
  EXPECT_EQ(ax().setAttributeValue(element("compose"), "AXSelectedTextRange", AXValue(AXTextRange{4, 2})),
            AXError::kIllegalArgument);
  // Unlike compose, this element lists nothing as settable in the scene, so the write is refused
  // and isAttributeSettable answers false below.
  EXPECT_EQ(ax().setAttributeValue(element("first"), "AXValue", AXValue("x")), AXError::kAttributeUnsupported);
  EXPECT_EQ(*ax().isAttributeSettable(element("compose"), "AXValue"), true);
  EXPECT_EQ(*ax().isAttributeSettable(element("first"), "AXValue"), false);
}

TEST(SimAccessibilityActivationTest, TheTreeShowsOnlyAfterActivation) {
  SimDesktop desktop{SimTraceLines::kKeep};
  buildSceneText(desktop, R"({"scene": "zorvat-simulated-desktop/v1", "permissions": {"accessibility": true},
    "applications": [{"pid": 9, "bundle_id": "com.google.Chrome", "name": "Chrome", "activation": true,
      "settable": ["AXManualAccessibility"], "focused": "page",
      "windows": [{"number": 1, "bounds": [0, 0, 10, 10], "children": [{"id": "page", "role": "AXWebArea"}]}]}]})");
  AccessibilityPort& ax = desktop.services.accessibility;
  const AXElement app = ax.applicationElement(9);
  // Before activation the window list is a successful, empty answer, not an error, so a caller
  // cannot take success as a sign that the tree is there.
  EXPECT_EQ(*ax.copyAttributeValue(app, "AXWindows"), AXValue(AXValue::List{}));
  EXPECT_EQ(ax.copyAttributeValue(app, "AXFocusedUIElement").error(), AXError::kNoValue);
  EXPECT_EQ(ax.copyAttributeValue(AXElement{9, 2}, "AXRole").error(), AXError::kInvalidUIElement);
  // The scene lists only AXManualAccessibility as settable, so this attempt fails with -25205; it
  // is still traced below.
  EXPECT_EQ(ax.setAttributeValue(app, "AXEnhancedUserInterface", AXValue(true)), AXError::kAttributeUnsupported);
  EXPECT_EQ(ax.setAttributeValue(app, "AXManualAccessibility", AXValue(true)), AXError::kSuccess);
  // Node 2 was an invalid element before the activation and is now the focused one, under the same
  // number.
  EXPECT_EQ(*ax.copyAttributeValue(app, "AXFocusedUIElement"), AXValue(AXElement{9, 2}));
  EXPECT_EQ(
      traceOf(desktop, SimTraceEvent::kTreeActivation),
      (std::vector<Json>{
          {{"pid", 9}, {"node", 0}, {"attribute", "AXEnhancedUserInterface"}, {"value", true}, {"result", -25205}},
          {{"pid", 9}, {"node", 0}, {"attribute", "AXManualAccessibility"}, {"value", true}, {"result", 0}}}));
}

TEST_F(SimAccessibilityTest, FocusChangesReachScheduledObserversOnTheMainLoop) {
  std::vector<std::pair<AXElement, std::string>> heard;
  auto observer =
      ax().createObserver(kChat, [&](const AXElement& e, const std::string& n) { heard.emplace_back(e, n); });
  ASSERT_TRUE(observer.ok());
  ASSERT_EQ(ax().addNotification(*observer, ax().applicationElement(kChat), "AXFocusedUIElementChanged"),
            AXError::kSuccess);
  // A second registration of the same notification is reported as an error and must not double the
  // deliveries: the change to compose is heard once below.
  EXPECT_EQ(ax().addNotification(*observer, ax().applicationElement(kChat), "AXFocusedUIElementChanged"),
            AXError::kNotificationAlreadyRegistered);
  // Not scheduled yet: nothing is delivered.
  desktop.world().focus(kChat, element("thread").node);
  desktop.loop.runUntilIdle();
  EXPECT_TRUE(heard.empty());

  // Scheduling does not bring back the change made before it; only the later move to compose is
  // heard.
  ax().scheduleObserver(*observer);
  desktop.world().focus(kChat, element("compose").node);
  EXPECT_TRUE(heard.empty()) << "delivered on the main loop, not inside focus()";
  desktop.loop.runUntilIdle();
  EXPECT_EQ(heard, (std::vector<std::pair<AXElement, std::string>>{{element("compose"), "AXFocusedUIElementChanged"}}));

  // Released between the change and its delivery: nothing arrives.
  desktop.world().focus(kChat, element("thread").node);
  ax().releaseObserver(*observer);
  desktop.loop.runUntilIdle();
  // Still the single entry from compose: the pending move to thread was dropped with its observer.
  EXPECT_EQ(heard.size(), 1u);
}

TEST_F(SimAccessibilityTest, ObserverCallsFailAsScripted) {
  desktop.world().withModel([](SimDesktopModel& model) {
    SimElement& root = model.application(kChat)->elements.at(0);
    // The application's own node carries these faults. Creation fails once, and the second answer,
    // a default SimFault, lets the next creation through, which the notification check needs.
    root.faults[std::string(SimFaultKey::kObserverCreate)].answers = {SimFault{AXError::kFailure, 0, false},
                                                                      SimFault{}};
    root.faults[std::string(SimFaultKey::kAddNotification)].answers = {
        SimFault{AXError::kNotificationUnsupported, 0, false}};
  });
  // The missing callback does not matter, because this creation uses up the scripted failure.
  EXPECT_EQ(ax().createObserver(kChat, nullptr).error(), AXError::kFailure);
  auto observer = ax().createObserver(kChat, [](const AXElement&, const std::string&) {});
  ASSERT_TRUE(observer.ok());
  EXPECT_EQ(ax().addNotification(*observer, ax().applicationElement(kChat), "AXFocusedUIElementChanged"),
            AXError::kNotificationUnsupported);
  // One line for two creations: only the refused one is traced here, with -25200 for kFailure.
  EXPECT_EQ(traceOf(desktop, SimTraceEvent::kObserverRefused),
            (std::vector<Json>{{{"pid", kChat}, {"result", -25200}}}));
  EXPECT_EQ(traceOf(desktop, SimTraceEvent::kNotificationRefused),
            (std::vector<Json>{{{"pid", kChat},
                                {"node", 0},
                                {"observer", *observer},
                                {"notification", "AXFocusedUIElementChanged"},
                                {"result", -25207}}}));
}

// However the two threads interleave, each read answers a focus that was set, whole: the scene's
// own or one the main thread moved it to, never an error or an element nobody focused.
TEST(SimAccessibilityThreadTest, ReadsFromAWorkerWhileTheMainThreadChangesFocus) {
  SimDesktop desktop;
  buildSceneText(desktop, kScene);
  const AXElement initial = testsupport::sceneElement(desktop, kChat, "compose");
  // The targets are looked up before the worker starts, and the scene's own focus, compose, is
  // left out so that it can only be read before the first move.
  const std::vector<AXElement> moves = {testsupport::sceneElement(desktop, kChat, "thread"),
                                        testsupport::sceneElement(desktop, kChat, "first"),
                                        testsupport::sceneElement(desktop, kChat, "password")};
  // Filled by the worker alone and looked at only after join(), so it needs no lock.
  std::vector<Result<AXValue, AXError>> reads;
  desktop.workers.submit([&] {
    for (int i = 0; i < 200; ++i) {
      reads.push_back(desktop.services.accessibility.copyAttributeValue(AXElement{kChat, 0}, "AXFocusedUIElement"));
    }
  });
  // The submitted job runs on the thread that calls runPending, which makes this a real second
  // thread beside the main one.
  std::thread worker([&] { desktop.workers.runPending(); });
  for (int i = 0; i < 200; ++i) desktop.world().focus(kChat, moves[static_cast<std::size_t>(i) % moves.size()].node);
  worker.join();
  desktop.loop.runUntilIdle();

  ASSERT_EQ(reads.size(), 200u);
  for (const Result<AXValue, AXError>& read : reads) {
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a successful read.
    ASSERT_TRUE(read.ok()) << static_cast<int>(read.error());
    const AXElement* focused = read->get<AXElement>();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(*focused == initial || std::find(moves.begin(), moves.end(), *focused) != moves.end())
        << "node " << focused->node;
  }
  const auto last = desktop.services.accessibility.copyAttributeValue(AXElement{kChat, 0}, "AXFocusedUIElement");
  ASSERT_TRUE(last.ok());
  // The last move has index 199, and 199 % 3 is 1, so the focus ends on first. If the answer held
  // no element, the empty one would fail the comparison instead of a null pointer being followed.
  EXPECT_EQ(last->get<AXElement>() ? *last->get<AXElement>() : AXElement{}, moves[199 % moves.size()]);
}

}  // namespace
}  // namespace zorvat
