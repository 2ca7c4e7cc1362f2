// Budgeted accessibility reads on the simulated desktop: no call with less than a millisecond
// left, the messaging time-out set to the time left, late and mistyped values dropped, complete
// and incomplete child lists told apart, text asked for by range and cut.

#include "observation/ax_read_budget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/recording_accessibility.h"
#include "support/scene_desktop.h"

namespace zorvat {
namespace {

using namespace AXWorkspaceObservationReader;
using testsupport::RecordingAccessibility;

// Must equal the "pid" in the scene, since element() searches that application and budget()
// addresses it.
constexpr Pid kNotes = 900;
// Nanoseconds in a millisecond. Clock readings, budgets and deadlines here are in nanoseconds,
// while the port's time-outs are float seconds: 200 * kMs shows up there as 0.2.
constexpr std::int64_t kMs = 1'000'000;

// Put together at run time because two values are 9000 letters long, more than the 8000 the text
// test allows. The other sizes are chosen as well: "many" has 500 children to exceed the limit of
// 479, and "exact" has just 479 to meet it.
std::string sceneText() {
  const std::string long9000(9000, 'w');
  return R"({
  "scene": "zorvat-simulated-desktop/v1",
  "permissions": {"accessibility": true},
  "applications": [{
    "pid": 900, "bundle_id": "com.example.notes", "name": "Notes", "clamps_text_ranges": true,
    "focused_window": "main",
    "windows": [{
      "id": "main", "number": 1, "bounds": [0, 0, 1000, 800], "title": "Notes",
      "children": [
        {"id": "numeric_flag", "role": "AXCheckBox", "attrs": {"AXSelected": 1}},
        {"id": "zero_width", "role": "AXGroup", "frame": [10, 20, 0, 50]},
        {"id": "many", "role": "AXGroup", "children": [{"repeat": 500, "role": "AXStaticText", "value": "m%d"}]},
        {"id": "exact", "role": "AXGroup", "children": [{"repeat": 479, "role": "AXStaticText", "value": "e%d"}]},
        {"id": "empty", "role": "AXGroup"},
        {"id": "unsupported", "role": "AXGroup", "faults": {"count": {"error": -25205}}},
        {"id": "no_value", "role": "AXGroup", "faults": {"count": {"error": -25212}}},
        {"id": "cannot_complete", "role": "AXGroup", "faults": {"count": {"error": -25204}}},
        {"id": "invalid", "role": "AXGroup", "faults": {"count": {"error": -25202}}},
        {"id": "area_wide", "role": "AXTextArea", "value": ")" +
         long9000 + R"(", "visible_range": [100, 20000]},
        {"id": "area_small", "role": "AXTextArea", "value": "hello world!", "visible_range": [0, 12]},
        {"id": "area_unseen", "role": "AXTextArea", "value": "hidden words", "attrs": {"AXVisibleCharacterRange": {"error": -25205}}},
        {"id": "button", "role": "AXButton", "value": "  abc \n"},
        {"id": "blank", "role": "AXStaticText", "value": "  \n "},
        {"id": "long", "role": "AXStaticText", "value": ")" +
         long9000 + R"("},
        {"id": "disabled_area", "role": "AXTextArea", "value": "x", "enabled": false, "settable": ["AXValue"]},
        {"id": "plain_field", "role": "AXTextField", "value": "x", "settable": ["AXValue"]},
        {"id": "fixed_field", "role": "AXTextField", "value": "x"},
        {"id": "settable_group", "role": "AXGroup", "settable": ["AXValue"]},
        {"id": "slow", "role": "AXStaticText", "title": "late", "faults": {"AXTitle": {"delay_ms": 300}}}
      ]
    }]
  }],
  "frontmost": 900
})";
}

class AXReadBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::buildSceneText(desktop, sceneText()); }

  // Searches the model directly instead of asking the port, so looking an element up adds nothing
  // to the calls that ax records. An unknown id marks the test as failed but does not stop it: the
  // test goes on with a default element.
  AXElement element(std::string_view id) {
    return desktop.world().withModel([&](SimDesktopModel& model) {
      for (const auto& [node, candidate] : model.application(kNotes)->elements) {
        if (candidate.sceneId == id) return AXElement{kNotes, node};
      }
      ADD_FAILURE() << "no element " << id;
      return AXElement{};
    });
  }
  std::int64_t now() const { return desktop.loop.clock().uptimeNanos(); }
  // The deadline is fixed as an absolute time when the budget is made, so any later advance of the
  // clock shortens what is left.
  AXReadBudget budget(std::int64_t leftNanos) {
    return AXReadBudget(ax, desktop.loop.clock(), AXElement{kNotes, 0}, now() + leftNanos);
  }

  SimDesktop desktop;
  // Wraps a service owned by desktop and so must be declared after it: members are built in this
  // order and destroyed in reverse.
  RecordingAccessibility ax{desktop.services.accessibility};
};

TEST_F(AXReadBudgetTest, LessThanAMillisecondLeftMakesNoCall) {
  const AXElement button = element("button");
  const AXElement many = element("many");
  struct Case {
    const char* reader;
    // Gives true when the reader came back without an answer, which lets readers of different
    // result types share one loop.
    std::function<bool(AXReadBudget&)> answeredNothing;
  };
  const Case cases[] = {
      {"element", [&](AXReadBudget& b) { return !elementAttribute(button, "AXParent", b); }},
      {"bool", [&](AXReadBudget& b) { return !boolAttribute(button, "AXFocused", b); }},
      {"point", [&](AXReadBudget& b) { return !pointAttribute(button, "AXPosition", b); }},
      {"size", [&](AXReadBudget& b) { return !sizeAttribute(button, "AXSize", b); }},
      {"range", [&](AXReadBudget& b) { return !rangeAttribute(button, "AXVisibleCharacterRange", b); }},
      {"text", [&](AXReadBudget& b) { return !rawStringAttribute(button, "AXRole", b); }},
      {"frame", [&](AXReadBudget& b) { return !frameAttribute(button, b); }},
      {"list",
       [&](AXReadBudget& b) {
         // With no time to ask, the list is empty and also marked truncated, so the caller does
         // not mistake it for an element without children.
         const BoundedElements list = boundedElementArrayAttribute(many, "AXChildren", 10, b);
         return list.elements.empty() && list.truncated;
       }},
      {"value", [&](AXReadBudget& b) { return !boundedValueAttribute(button, "AXButton", 8000, b); }},
      {"editable", [&](AXReadBudget& b) { return !isEditable(element("plain_field"), "AXTextField", b); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reader);
    ax.calls.clear();
    // 900,000 ns is 0.9 ms: the deadline has not passed, yet too little is left for a call.
    // Counting the reads matters as much as the empty result, which a failed call would give too.
    AXReadBudget almostSpent = budget(900'000);
    EXPECT_TRUE(c.answeredNothing(almostSpent));
    EXPECT_EQ(ax.reads(), 0u);
    // With the deadline passed nothing is asked either.
    AXReadBudget spent = budget(0);
    EXPECT_TRUE(c.answeredNothing(spent));
    EXPECT_EQ(ax.reads(), 0u);
  }
}

TEST_F(AXReadBudgetTest, TheTimeOutGoesWithTheBudget) {
  { AXReadBudget unused = budget(200 * kMs); }
  EXPECT_TRUE(ax.timeouts.empty()) << "a budget that asked nothing set nothing";
  {
    // The inner block ends the budget's life before the check below, because the return to 0
    // happens when the budget is destroyed. The list is then 0.2 s, set for the read, followed by
    // 0.
    AXReadBudget b = budget(200 * kMs);
    EXPECT_TRUE(rawStringAttribute(element("button"), "AXRole", b));
  }
  // The application's default (0) again, for readers that set no time-out of their own.
  EXPECT_EQ(ax.timeouts, (std::vector<float>{0.2f, 0.0f}));
}

TEST_F(AXReadBudgetTest, EachCallWaitsAtMostTheTimeLeft) {
  AXReadBudget b = budget(200 * kMs);
  // Time passes after the budget is made and before it is used: 200 ms less 50 ms leaves 150 ms,
  // so the time-out has to be worked out at the call and not at construction.
  desktop.loop.manualClock().advanceNanos(50 * kMs);
  // The application would take 300 ms: the call gives up when the time left is spent.
  EXPECT_FALSE(rawStringAttribute(element("slow"), "AXTitle", b));
  // Just one entry, as the budget is still alive and has not yet put the default back.
  ASSERT_EQ(ax.timeouts.size(), 1u);
  EXPECT_NEAR(ax.timeouts[0], 0.150f, 1e-6);
  // The slow answer used up the remaining 150 ms of its 300 ms, so the simulated clock stands
  // exactly on the deadline.
  EXPECT_EQ(now(), b.deadline());
  // Nothing more is asked once the deadline has come.
  EXPECT_FALSE(rawStringAttribute(element("button"), "AXRole", b));
  EXPECT_EQ(ax.reads(), 1u);
}

TEST_F(AXReadBudgetTest, ValuesOfAnotherKindOrShapeAreAbsent) {
  AXReadBudget b = budget(250 * kMs);
  // The scene holds the number 1 here, and it is not read as true.
  EXPECT_EQ(boolAttribute(element("numeric_flag"), "AXSelected", b), std::nullopt);
  EXPECT_EQ(frameAttribute(element("zero_width"), b), std::nullopt);
  EXPECT_EQ(rawStringAttribute(element("blank"), "AXValue", b), std::nullopt);
  // Looked up first because element() enters withModel itself, which keeps the two calls from
  // nesting.
  const std::uint64_t zeroWidth = element("zero_width").node;
  desktop.world().withModel([&](SimDesktopModel& model) {
    // Set in the model since JSON has no way to write infinity. One infinite coordinate is enough
    // to discard the frame, even with a good size.
    model.application(kNotes)->elements.at(zeroWidth).attributes["AXFrame"] =
        Rect{std::numeric_limits<double>::infinity(), 20, 10, 10};
  });
  EXPECT_EQ(frameAttribute(element("zero_width"), b), std::nullopt);
  // The same budget still reads a sound frame, so the missing ones above are not due to time
  // running out.
  EXPECT_EQ(frameAttribute(element("main"), b), (Rect{0, 0, 1000, 800}));
}

TEST_F(AXReadBudgetTest, ChildListsAreCutAndToldCompleteOrNot) {
  struct Case {
    const char* id;
    std::int64_t maxCount;
    std::size_t elements;
    bool truncated;
  };
  // Truncated means that children may be missing. "exact" fills its limit of 479 and is still
  // complete, so a full list alone does not set the flag. Among failed counts, -25205 and -25212
  // are taken as having no children, while -25204 and -25202 leave the question open and set it.
  // With a limit of 0, "many" yields nothing but is known to have more.
  const Case cases[] = {
      {"many", 479, 479, true},         {"exact", 479, 479, false},    {"exact", 480, 479, false},
      {"empty", 10, 0, false},          {"unsupported", 10, 0, false}, {"no_value", 10, 0, false},
      {"cannot_complete", 10, 0, true}, {"invalid", 10, 0, true},      {"many", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " max " + std::to_string(c.maxCount));
    ax.calls.clear();
    AXReadBudget b = budget(250 * kMs);
    const BoundedElements list = boundedElementArrayAttribute(element(c.id), "AXChildren", c.maxCount, b);
    EXPECT_EQ(list.elements.size(), c.elements);
    EXPECT_EQ(list.truncated, c.truncated);
    // At most one count and one copy of no more than asked for, from the start.
    std::size_t copies = 0;
    for (const auto& call : ax.calls) {
      // Only calls that copy values carry a window to check; the other recorded calls are passed
      // over.
      if (call.kind != "values") continue;
      ++copies;
      const AXTextRange* window = call.parameter.get<AXTextRange>();
      // Fatal because the window is dereferenced next; get gives null when the parameter is not a
      // text range.
      ASSERT_NE(window, nullptr);
      EXPECT_EQ(window->location, 0);
      EXPECT_LE(window->length, c.maxCount);
    }
    EXPECT_LE(copies, 1u);
  }
  AXReadBudget b = budget(250 * kMs);
  const BoundedElements first = boundedElementArrayAttribute(element("many"), "AXChildren", 3, b);
  ASSERT_EQ(first.elements.size(), 3u);
  // The third of the three is "m3", which shows that the cut keeps the front of the list in order.
  EXPECT_EQ(rawStringAttribute(first.elements[2], "AXValue", b), "m3");
}

TEST_F(AXReadBudgetTest, TextIsAskedForByRangeAndCut) {
  struct Case {
    const char* id;
    const char* role;
    std::int64_t max;
    std::optional<AXTextRange> asked;
    std::optional<std::size_t> length;
    std::optional<std::string> text;
  };
  // The range asked for is at most one character longer than the limit. "area_wide" shows 20000
  // characters from position 100, cut to 8001, and its text is then cut to 8000; "area_small" asks
  // just for its 12 visible ones. A text area without a visible range is not read from the start
  // instead: nothing is asked. A limit of 0 asks nothing either.
  const Case cases[] = {
      {"area_wide", "AXTextArea", 8000, AXTextRange{100, 8001}, 8000, std::nullopt},
      {"area_small", "AXTextArea", 8000, AXTextRange{0, 12}, 12, "hello world!"},
      {"area_unseen", "AXTextArea", 8000, std::nullopt, std::nullopt, std::nullopt},
      {"button", "AXButton", 8000, AXTextRange{0, 8001}, 3, "abc"},
      {"blank", "AXStaticText", 8000, AXTextRange{0, 8001}, std::nullopt, std::nullopt},
      {"long", "AXStaticText", 8000, AXTextRange{0, 8001}, 8000, std::nullopt},
      // The range counts the blanks before the words: "  a" leaves one letter.
      {"button", "AXButton", 2, AXTextRange{0, 3}, 1, "a"},
      {"button", "AXButton", 0, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " max " + std::to_string(c.max));
    ax.calls.clear();
    AXReadBudget b = budget(250 * kMs);
    const std::optional<std::string> text = boundedValueAttribute(element(c.id), c.role, c.max, b);
    const std::vector<AXTextRange> asked = ax.rangesAsked();
    // An empty expectation means no ranged read at all, not a read with an empty range.
    if (c.asked) {
      EXPECT_EQ(asked, std::vector<AXTextRange>{*c.asked});
    } else {
      EXPECT_TRUE(asked.empty());
    }
    EXPECT_EQ(text.has_value(), c.length.has_value());
    if (text && c.length) {
      EXPECT_EQ(text->size(), *c.length);
    }
    // The 9000-letter cases leave the text out and are checked by length alone.
    if (c.text) {
      EXPECT_EQ(text, c.text);
    }
    // The whole value is never read.
    for (const auto& call : ax.calls) EXPECT_NE(call.attribute, "AXValue");
  }
  // Called directly, as no element in the scene has such a range: a negative start or a length of
  // zero gives no range to read.
  EXPECT_EQ(boundedTextReadRange("AXTextArea", AXTextRange{-1, 5}, 10), std::nullopt);
  EXPECT_EQ(boundedTextReadRange("AXTextArea", AXTextRange{3, 0}, 10), std::nullopt);
}

TEST_F(AXReadBudgetTest, EditableNeedsAnEditableRoleNotDisabledWithASettableValue) {
  struct Case {
    const char* id;
    const char* role;
    bool editable;
  };
  // Each refused case fails on one condition only. "disabled_area" has a settable value and a
  // fitting role but is disabled, "fixed_field" lacks the settable value, and "settable_group" has
  // the wrong role. "plain_field" says nothing in the scene about being enabled and still passes.
  const Case cases[] = {
      {"disabled_area", "AXTextArea", false},
      {"plain_field", "AXTextField", true},
      {"fixed_field", "AXTextField", false},
      {"settable_group", "AXGroup", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    AXReadBudget b = budget(250 * kMs);
    EXPECT_EQ(isEditable(element(c.id), c.role, b), c.editable);
  }
}

}  // namespace
}  // namespace zorvat
