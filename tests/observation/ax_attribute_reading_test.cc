// The small readers of other applications: typed reads that count failures, wrong kinds and blanks
// as absent, the text rule, the batched node read with its child choice and its single-read
// counterpart, tree activation and the names of error codes.

#include "observation/ax_attribute_reading.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/port_wrappers.h"
#include "support/scene_desktop.h"
#include "support/scene_element.h"

namespace zorvat::AXContextReader {
namespace {

using testsupport::buildSceneText;
using testsupport::sceneElement;
using testsupport::traceOf;

// Must equal the "pid" in kScene: element() looks scene ids up under this pid, and the activation
// tests build the application element from it.
constexpr Pid kChat = 812;

// Each child of the window is shaped for one or more cases below, and the expected values are
// copied from here by hand. "rich" pairs readable slots with unreadable ones and shows two of its
// four children as visible; "refusing" fails only its batched read; "slotted" fails two single
// attributes. Changing a frame, a text or the order of children changes the results that the tests
// expect.
constexpr const char* kScene = R"({
  "scene": "zorvat-simulated-desktop/v1",
  "permissions": {"accessibility": true},
  "applications": [{
    "pid": 812, "bundle_id": "com.example.chat", "name": "Chat",
    "settable": ["AXEnhancedUserInterface"],
    "windows": [{
      "id": "main", "number": 1, "bounds": [0, 25, 1000, 800], "title": "Chat",
      "children": [
        {"id": "rich", "role": "  AXGroup \n", "frame": [10, 20, 300, 40],
         "title": "  Alice \n", "description": " SEND ", "placeholder": "ok",
         "attrs": {"AXValue": 42, "AXVisibleChildren": {"refs": ["a", "b"]}},
         "children": [
           {"id": "a", "role": "AXStaticText", "value": "first"},
           {"id": "b", "role": "AXStaticText", "value": "second"},
           {"id": "c", "role": "AXStaticText"},
           {"id": "d", "role": "AXStaticText"}]},
        {"id": "zero", "role": "AXGroup", "frame": [5, 5, 0, 10], "value": "   "},
        {"id": "nosize", "role": "AXGroup", "frame": [5, 5, 10, 10], "faults": {"AXSize": {"error": -25205}},
         "attrs": {"AXValue": {"attributed": "formatted text"}}},
        {"id": "rowsonly", "attrs": {"AXRows": {"refs": ["a"]}, "AXVisibleChildren": {"list": []}}},
        {"id": "mixed", "attrs": {"AXVisibleRows": {"list": [7, "x"]}}},
        {"id": "refusing", "role": "AXList", "title": "Thread", "frame": [1, 2, 3, 4],
         "faults": {"batch": {"error": -25204}}, "attrs": {"AXVisibleChildren": {"refs": ["c"]}},
         "children": [{"id": "inner", "value": "hi"}]},
        {"id": "slotted", "role": "AXGroup", "title": "Visible", "description": "Hidden",
         "faults": {"AXDescription": {"error": -25212}, "AXRole": {"error": -25204}}}
      ]
    }]
  }],
  "frontmost": 812
})";

// Records the attributes read one by one and can shorten the batch's answer.
class RecordingAccessibility : public AccessibilityPortWrapper {
 public:
  using AccessibilityPortWrapper::AccessibilityPortWrapper;
  // The name is noted before the call is forwarded, so reads that fail or find nothing are listed
  // too, in the order they were made.
  Result<AXValue, AXError> copyAttributeValue(const AXElement& element, std::string_view attribute) override {
    singleReads.emplace_back(attribute);
    return AccessibilityPortWrapper::copyAttributeValue(element, attribute);
  }
  Result<std::vector<AXValue>, AXError> copyMultipleAttributeValues(
      const AXElement& element, const std::vector<std::string>& attributes) override {
    // Assigned rather than appended: after several batches only the last list of names is left.
    batchedAttributes = attributes;
    auto values = AccessibilityPortWrapper::copyMultipleAttributeValues(element, attributes);
    // A failed or empty answer passes through untouched. With the flag set, a successful one loses
    // its last entry, so the reader gets one value fewer than it asked for.
    if (values && dropLastBatchEntry && !values->empty()) values->pop_back();
    return values;
  }
  std::vector<std::string> singleReads;
  std::vector<std::string> batchedAttributes;
  // Off by default, so that a test which only wants the list of single reads gets the wrapped
  // port's answers unchanged.
  bool dropLastBatchEntry = false;
};

// GoogleTest builds a new fixture for each test and SetUp loads the scene into it again, so a
// write or a trace line from one test cannot reach the next.
class AttributeReadingTest : public ::testing::Test {
 protected:
  void SetUp() override { buildSceneText(desktop, kScene); }
  // Lets the tests name elements by scene id; the node numbers behind them do not matter to the
  // expectations, which compare whole AXElement values.
  AXElement element(std::string_view id) { return sceneElement(desktop, kChat, id); }
  AccessibilityPort& ax() { return desktop.services.accessibility; }

  // Trace lines have to be kept because the last activation test counts them through traceOf.
  SimDesktop desktop{SimTraceLines::kKeep};
};

// Each text goes through both the plain string function and the one taking an AXValue, so the two
// entry points cannot drift apart.
TEST(TextRuleTest, KeepsTrimmedTextsOfTwoCharactersThatAreNotFurniture) {
  struct Case {
    const char* text;
    std::optional<std::string> expected;
  };
  // Length is counted in characters as a reader sees them, after trimming. The thumb with a skin
  // tone is two code points and eight bytes of UTF-8 but one character, so it is dropped, while
  // two plain thumbs are kept. Furniture words are compared after trimming and without regard to
  // case, which is why "  AUDIO MESSAGE " goes, and against the whole text, which is why "Send it"
  // stays.
  const Case cases[] = {
      {"  Alice \n", "Alice"},
      {"   ", std::nullopt},
      {"\u00a0\u3000hi\u2029", "hi"},  // blanks beyond ASCII are trimmed too
      {"ok", "ok"},
      {"k", std::nullopt},
      {"\U0001F44D\U0001F3FD", std::nullopt},  // one character of two code points
      {"\U0001F44D\U0001F44D", "\U0001F44D\U0001F44D"},
      {"Send", std::nullopt},
      {"  AUDIO MESSAGE ", std::nullopt},
      {"iMessage", std::nullopt},
      {"Messages", "Messages"},  // only the exact furniture words are dropped
      {"Send it", "Send it"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(conversationText(c.text), c.expected) << c.text;
    EXPECT_EQ(conversationTextValue(AXValue(std::string(c.text))), c.expected) << c.text;
  }
  // The kind decides here, not the length: written out, 42 would have two characters and
  // "formatted" nine, and both would pass the text rule. Neither is turned into a string.
  EXPECT_EQ(conversationTextValue(AXValue(std::int64_t{42})), std::nullopt);
  EXPECT_EQ(conversationTextValue(AXValue(AXAttributedText{"formatted"})), std::nullopt);
  EXPECT_EQ(conversationTextValue(AXValue(AXError::kNoValue)), std::nullopt);
}

// Converters work on a value already in hand and need no port, so this suite runs without the
// fixture and its scene.
TEST(ValueConverterTest, OnlyTheExpectedKindConverts) {
  EXPECT_EQ(pointValue(AXValue(Point{1, 2})), (Point{1, 2}));
  // The same two numbers as the point above, held as a size: a converter goes by the stored kind
  // and does not reinterpret the pair.
  EXPECT_EQ(pointValue(AXValue(AXSize{1, 2})), std::nullopt);
  EXPECT_EQ(sizeValue(AXValue(AXSize{3, 4})), (AXSize{3, 4}));
  EXPECT_EQ(sizeValue(AXValue(Rect{0, 0, 3, 4})), std::nullopt);
  // Raw strings are trimmed but not held to the two-character minimum: " x " gives "x" here, where
  // the conversation text rule would give nothing.
  EXPECT_EQ(rawStringValue(AXValue(" x ")), "x");
  EXPECT_EQ(rawStringValue(AXValue(AXError::kCannotComplete)), std::nullopt);
  const AXElement a{812, 3};
  const AXElement b{812, 4};
  // Members that are not elements are skipped without spoiling the list, and the elements keep
  // their order.
  EXPECT_EQ(elementArrayValue(AXValue(AXValue::List{a, std::int64_t{1}, "x", b})), (std::vector<AXElement>{a, b}));
  // A lone element is not wrapped into a list of one; like an error, it gives an empty vector.
  EXPECT_TRUE(elementArrayValue(AXValue(a)).empty());
  EXPECT_TRUE(elementArrayValue(AXValue(AXError::kAttributeUnsupported)).empty());
}

TEST_F(AttributeReadingTest, SingleReadsGiveTypedValuesOrNothing) {
  // The scene holds this title with blanks and a line break around it, so the read trims as the
  // converter does.
  EXPECT_EQ(rawStringAttribute(ax(), element("rich"), "AXTitle"), "Alice");
  EXPECT_EQ(rawStringAttribute(ax(), element("zero"), "AXValue"), std::nullopt);    // blank
  EXPECT_EQ(rawStringAttribute(ax(), element("rich"), "AXValue"), std::nullopt);    // a number
  EXPECT_EQ(rawStringAttribute(ax(), element("nosize"), "AXValue"), std::nullopt);  // attributed
  EXPECT_EQ(rawStringAttribute(ax(), element("slotted"), "AXRole"), std::nullopt);  // error
  EXPECT_EQ(pointAttribute(ax(), element("rich"), "AXPosition"), (Point{10, 20}));
  // AXSize does exist on this element. Asking for it as a point fails on the kind, not on a
  // missing attribute.
  EXPECT_EQ(pointAttribute(ax(), element("rich"), "AXSize"), std::nullopt);
  EXPECT_EQ(sizeAttribute(ax(), element("rich"), "AXSize"), (AXSize{300, 40}));
  EXPECT_EQ(sizeAttribute(ax(), element("nosize"), "AXSize"), std::nullopt);
  // Nothing in the scene names a parent; the link comes from "a" being nested in the children of
  // "rich".
  EXPECT_EQ(elementAttribute(ax(), element("a"), "AXParent"), element("rich"));
  EXPECT_EQ(elementAttribute(ax(), element("a"), "AXValue"), std::nullopt);
  // A list without elements, a string and a missing attribute all end as the same empty vector, so
  // a caller of arrayAttribute cannot tell them apart.
  EXPECT_TRUE(arrayAttribute(ax(), element("mixed"), "AXVisibleRows").empty());  // no member is an element
  EXPECT_TRUE(arrayAttribute(ax(), element("rich"), "AXTitle").empty());
  EXPECT_TRUE(arrayAttribute(ax(), element("rich"), "AXMissing").empty());
}

TEST_F(AttributeReadingTest, BatchedReadTakesEverySlotByTheRules) {
  // With the preference set, the two visible references win over the four real children. The call
  // below without it gets all four, though the visible list is still there.
  auto preferred = collectedNodeSnapshot(ax(), element("rich"), true);
  ASSERT_TRUE(preferred);
  EXPECT_EQ(preferred->role, "AXGroup");
  EXPECT_EQ(preferred->frame, (Rect{10, 20, 300, 40}));
  // The number in AXValue and the furniture word in AXDescription are not texts.
  EXPECT_EQ(preferred->texts, (std::vector<std::string>{"Alice", "ok"}));
  EXPECT_EQ(preferred->children, (std::vector<AXElement>{element("a"), element("b")}));

  auto all = collectedNodeSnapshot(ax(), element("rich"), false);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->children, (std::vector<AXElement>{element("a"), element("b"), element("c"), element("d")}));
}

TEST_F(AttributeReadingTest, BatchedReadGivesNoFrameWithoutAPositiveSize) {
  // The two reach the same result by different ways: "zero" has a size whose width is 0, while
  // "nosize" has a usable frame in the scene but its AXSize slot answers with an error. Their
  // texts are empty for different reasons too, a blank value and an attributed one.
  for (const char* id : {"zero", "nosize"}) {
    auto snapshot = collectedNodeSnapshot(ax(), element(id), false);
    ASSERT_TRUE(snapshot) << id;
    EXPECT_EQ(snapshot->frame, std::nullopt) << id;
    EXPECT_TRUE(snapshot->texts.empty()) << id;
  }
}

// An error inside one slot costs only that slot. "Hidden" would pass the text rule, so its absence
// comes from the fault on AXDescription alone, and the title is still taken.
TEST_F(AttributeReadingTest, ErrorsInSlotsCountAsAbsentAndTheRestIsRead) {
  auto snapshot = collectedNodeSnapshot(ax(), element("slotted"), false);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->role, std::nullopt);
  EXPECT_EQ(snapshot->texts, (std::vector<std::string>{"Visible"}));
}

TEST_F(AttributeReadingTest, ChildChoiceFallsBackToRows) {
  // "rowsonly" has an empty visible list, which is passed over instead of being taken as the
  // answer, so AXRows supplies "a" under either preference. The batched and the single-read choice
  // must agree. "a" itself has no list at all and comes out as a leaf.
  for (bool prefer : {true, false}) {
    auto rows = collectedNodeSnapshot(ax(), element("rowsonly"), prefer);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->children, (std::vector<AXElement>{element("a")}));
    EXPECT_EQ(traversalChildren(ax(), element("rowsonly"), prefer), (std::vector<AXElement>{element("a")}));

    EXPECT_TRUE(collectedNodeSnapshot(ax(), element("a"), prefer)->children.empty());
    EXPECT_TRUE(traversalChildren(ax(), element("a"), prefer).empty());
  }
}

TEST_F(AttributeReadingTest, RefusedOrShortBatchIsAbsentAndSingleReadsStillFindTheChildren) {
  // The result is no snapshot rather than an empty one, so a refused batch can be told from an
  // element without content.
  EXPECT_EQ(collectedNodeSnapshot(ax(), element("refusing"), false), std::nullopt);
  // traversalChildren reads attributes one by one, so the batch fault does not touch it. The
  // preference picks between the real child "inner" and the visible reference "c".
  EXPECT_EQ(traversalChildren(ax(), element("refusing"), false), (std::vector<AXElement>{element("inner")}));
  EXPECT_EQ(traversalChildren(ax(), element("refusing"), true), (std::vector<AXElement>{element("c")}));

  RecordingAccessibility recording(ax());
  // One entry short of the thirteen requested is enough to drop the whole snapshot, even though
  // the role, frame and texts of "rich" were all answered.
  recording.dropLastBatchEntry = true;
  EXPECT_EQ(collectedNodeSnapshot(recording, element("rich"), false), std::nullopt);
  // An exact comparison of names and order: adding, removing or moving an attribute in the batch
  // has to be matched here.
  EXPECT_EQ(recording.batchedAttributes,
            (std::vector<std::string>{"AXRole", "AXPosition", "AXSize", "AXValue", "AXTitle", "AXDescription",
                                      "AXPlaceholderValue", "AXChildren", "AXVisibleChildren", "AXVisibleRows",
                                      "AXRows", "AXSubrole", "AXProtectedContent"}));
}

TEST_F(AttributeReadingTest, SingleReadChildChoiceStopsAtTheFirstListTaken) {
  struct Case {
    const char* id;
    bool prefer;
    std::vector<std::string> reads;
  };
  // A non-empty list ends the search even if it holds no elements: "mixed" stops at AXVisibleRows
  // with its 7 and "x" and does not go on to AXRows. With the preference set the visible lists
  // come first and then the normal order runs from its start, so the childless "a" costs six
  // reads, two of them repeated, against four without it.
  const Case cases[] = {
      {"rich", true, {"AXVisibleChildren"}},
      {"rich", false, {"AXChildren"}},
      {"mixed", false, {"AXChildren", "AXVisibleChildren", "AXVisibleRows"}},
      {"a", true, {"AXVisibleChildren", "AXVisibleRows", "AXChildren", "AXVisibleChildren", "AXVisibleRows", "AXRows"}},
      {"a", false, {"AXChildren", "AXVisibleChildren", "AXVisibleRows", "AXRows"}},
  };
  for (const Case& c : cases) {
    // A new recorder for each case, since singleReads only grows and would carry over the reads of
    // the case before.
    RecordingAccessibility recording(ax());
    traversalChildren(recording, element(c.id), c.prefer);
    EXPECT_EQ(recording.singleReads, c.reads) << c.id << " prefer " << c.prefer;
  }
}

// Answers scripted codes for the two activation writes.
class ActivationAnswers : public AccessibilityPortWrapper {
 public:
  ActivationAnswers(AccessibilityPort& target, std::map<std::string, AXError> answers)
      : AccessibilityPortWrapper(target), answers_(std::move(answers)) {}
  // The write is recorded but not forwarded, so the simulated desktop stays as it was and the
  // outcome depends on the script alone.
  AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) override {
    writes.push_back({element, std::string(attribute), value});
    // at() throws for an attribute missing from the script, so an unexpected third kind of write
    // fails the test instead of getting a made-up answer.
    return answers_.at(std::string(attribute));
  }
  struct Write {
    AXElement element;
    std::string attribute;
    AXValue value;
  };
  std::vector<Write> writes;

 private:
  std::map<std::string, AXError> answers_;
};

TEST_F(AttributeReadingTest, TreeActivationSucceedsWhenEitherWriteDoes) {
  struct Case {
    AXError manual;
    AXError enhanced;
    bool succeeded;
    const char* manualName;
    const char* enhancedName;
  };
  // The first case shows that a failed first write does not prevent the second, and the next that
  // a failed second one does not undo the success. A code without a name of its own, such as
  // kFailure, is reported by number.
  const Case cases[] = {
      {AXError::kAttributeUnsupported, AXError::kSuccess, true, "attribute_unsupported", "success"},
      {AXError::kSuccess, AXError::kCannotComplete, true, "success", "cannot_complete"},
      {AXError::kAPIDisabled, AXError::kFailure, false, "api_disabled", "ax_error_-25200"},
  };
  for (const Case& c : cases) {
    ActivationAnswers answers(ax(), {{"AXManualAccessibility", c.manual}, {"AXEnhancedUserInterface", c.enhanced}});
    const AccessibilityTreeActivationResult result = requestAccessibilityTreeActivation(answers, kChat);
    EXPECT_TRUE(result.attempted);
    EXPECT_EQ(result.succeeded, c.succeeded);
    EXPECT_EQ(result.manualAccessibilityResult, c.manualName);
    EXPECT_EQ(result.enhancedUserInterfaceResult, c.enhancedName);
    // Fatal on a wrong count, because the next lines index both entries. Two writes are expected
    // in each case, also when the first has already succeeded.
    ASSERT_EQ(answers.writes.size(), 2u);
    EXPECT_EQ(answers.writes[0].attribute, "AXManualAccessibility");
    EXPECT_EQ(answers.writes[1].attribute, "AXEnhancedUserInterface");
    for (const auto& write : answers.writes) {
      EXPECT_EQ(write.element, ax().applicationElement(kChat));
      EXPECT_EQ(write.value, AXValue(true));
    }
  }
}

TEST_F(AttributeReadingTest, TreeActivationOnTheDesktopWritesTheApplicationElement) {
  // The scene lets only the second attribute be written.
  const AccessibilityTreeActivationResult result = requestAccessibilityTreeActivation(ax(), kChat);
  // Attempted, succeeded, then the results of the two writes in the order they are made.
  EXPECT_EQ(result, (AccessibilityTreeActivationResult{true, true, "attribute_unsupported", "success"}));
  // Two lines are expected although only one of the writes succeeded.
  EXPECT_EQ(traceOf(desktop, "ax_tree_activated").size(), 2u);
}

TEST(AccessibilityErrorNameTest, NamesKnownCodesAndNumbersTheRest) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "success"},
      {-25211, "api_disabled"},
      {-25208, "not_implemented"},
      {-25205, "attribute_unsupported"},
      {-25204, "cannot_complete"},
      {-25202, "invalid_ui_element"},
      {-25201, "illegal_argument"},
      {-25200, "ax_error_-25200"},
      {-25212, "ax_error_-25212"},
      {7, "ax_error_7"},
  };
  // Both overloads, the raw number and the enum, must give the same name. Codes without one keep
  // their sign in the text, as in "ax_error_-25212", and a positive number such as 7 is treated
  // alike.
  for (const auto& [code, name] : cases) {
    EXPECT_EQ(accessibilityErrorName(code), name) << code;
    EXPECT_EQ(accessibilityErrorName(static_cast<AXError>(code)), name) << code;
  }
}

}  // namespace
}  // namespace zorvat::AXContextReader
