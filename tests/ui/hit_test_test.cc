/*
 * Lays out small view trees in a 200 by 200 space and checks which view a point reaches, for
 * clicks and for hover. Table cases compare the key of the path's target with the expected one.
 * The hover tests then feed pointer positions to a HoverTracker, which calls the views' callbacks
 * and records hovered flags in a ViewStates. The last test applies such states to rebuilt trees
 * and checks that they follow a view's key. A path points into the placed tree, so that tree must
 * outlive it.
 */
#include "ui/hit_test.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/fixed_width_text_measurer.h"
#include "ui/hover_tracker.h"
#include "ui/layout.h"
#include "ui/view_states.h"

namespace zorvat {
namespace {

using testsupport::FixedWidthTextMeasurer;

// A 100 x 40 control named by its key.
View control(const std::string& name, InteractionInfo::Role role = InteractionInfo::Role::button) {
  View v = Rectangle().fill(Color::black()).frame(100, 40);
  // Set after frame(), so the role sits on the outer 100 x 40 node and not on the rectangle inside
  // it.
  v.interaction.role = role;
  return std::move(v).id(name);
}

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct HitCase {
  const char* name;
  // A function, so the tree is built inside the running test and not while the suite is being
  // registered.
  std::function<View()> build;
  Point point;
  std::string expected;  // the key of the view hit, "" for none
  bool disabled = false;
};

class HitTableTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(HitTableTest, FindsTheTopmostViewThatTakesTheClick) {
  const HitCase& c = GetParam();
  FixedWidthTextMeasurer measurer;
  const View root = c.build();
  const PlacedView placed = layoutView(root, {200, 200}, measurer);
  HitPath path;
  const bool hit = hitTest(placed, c.point, path);
  EXPECT_EQ(hit, !c.expected.empty());
  if (hit) {
    EXPECT_EQ(path.target().view->key.value_or(""), c.expected);
    EXPECT_EQ(path.disabled(), c.disabled);
    // Compared by address: the path starts at the very root node that was laid out, not at a copy.
    EXPECT_EQ(path.nodes.front(), &placed);
  } else {
    EXPECT_TRUE(path.empty());
  }
}

// Points are in the root's coordinates. In the case beside the controls, a is centred in 200 x 200
// and spans x 50 to 150 and y 80 to 120, so (5, 5) hits nothing.
INSTANTIATE_TEST_SUITE_P(
    Hits, HitTableTest,
    ::testing::Values(
        HitCase{"Inside",
                [] {
                  // Rows are 40 tall, so b covers y 40 to 80 and takes the point at y 50.
                  return VStack({}, 0, {control("a"), control("b")});
                },
                {50, 50},
                "b"},
        HitCase{"NothingBesideTheControls", [] { return VStack({}, 0, {control("a")}).frame(200, 200); }, {5, 5}, ""},
        HitCase{"ThePlainBackgroundLetsTheClickThrough",
                [] { return Text("hello").frame(200, 200).background(ColorView(Color::white())); },
                {100, 100},
                ""},
        HitCase{"OverlappingTheLastDrawnWins",
                [] {
                  // Both layers cover the same 100 x 40, so only the order of the children
                  // decides.
                  return ZStack({}, {control("under"), control("over")});
                },
                {50, 20},
                "over"},
        HitCase{"TheOverlayIsAboveItsContent",
                [] { return control("content").overlay(control("above").frame(50, 20)); },
                {50, 20},
                "above"},
        HitCase{"ABackgroundIsBelowItsContent",
                [] { return control("content").background(control("behind")); },
                {50, 20},
                "content"},
        HitCase{"ABackgroundTakesWhatItsContentDoesNot",
                [] { return Text("x").frame(100, 40).background(control("behind")); },
                {50, 20},
                "behind"},
        HitCase{"ASelectableTextTakesTheClickBeforeWhatIsBehindIt",
                [] { return Text("x").textSelection(true).id("text").frame(100, 40).background(control("behind")); },
                {50, 20},
                "text"},
        HitCase{"HitTestingOffPassesThrough",
                [] {
                  return ZStack({}, {control("under"), control("over").allowsHitTesting(false)});
                },
                {50, 20},
                "under"},
        HitCase{"HiddenAtOpacityZeroPassesThrough",
                [] {
                  return ZStack({}, {control("under"), control("over").opacity(0)});
                },
                {50, 20},
                "under"},
        HitCase{"ADisabledControlSwallowsTheClick",
                [] {
                  // Unlike a view with hit testing off, a disabled one stays the target and keeps
                  // the click from the layer below.
                  return ZStack({}, {control("under"), control("over").disabled()});
                },
                {50, 20},
                "over",
                true},
        HitCase{"DisabledAroundTheControlCounts",
                [] {
                  // Only the stack is disabled, yet the target is the control, so disabled() has
                  // to take the ancestors into account.
                  return ZStack({}, {control("under"), VStack({}, 0, {control("inner")}).disabled()});
                },
                {50, 20},
                "inner",
                true},
        HitCase{"AClipCutsWhatLiesOutsideIt",
                [] {
                  // With the layers centred, the clip spans x 90 to 110 while the control inside
                  // it spans 50 to 150. The point at x 60 is in that control but outside the clip,
                  // so it falls to the layer below.
                  return ZStack({}, {control("under").frame(200, 200),
                                     control("wide").frame(200, 40).frame(20, 40).clipShape(Shape::rectangle())});
                },
                {60, 100},
                "under"}),
    [](const ::testing::TestParamInfo<HitCase>& param) { return std::string(param.param.name); });

TEST(HoverTest, HoverPassesThroughAsClicksDoAndAlsoFindsViewsThatOnlyWatch) {
  // No role is set, only a hover callback: enough for hover, not for clicks.
  const auto watcher = [](const std::string& name) { return Rectangle().frame(100, 40).onHover([](bool) {}).id(name); };
  struct Case {
    const char* name;
    View root;
    std::string click;  // the key hit by a click, "" for none
    std::string hover;  // the key hovered topmost
  };
  std::vector<Case> cases;
  cases.push_back(
      {"AWatcherTakesHoverButNotClicks", ZStack({}, {control("under"), watcher("watch")}), "under", "watch"});
  // The control below has no hover callback and is still found by hover.
  cases.push_back(
      {"AHiddenWatcherPassesThrough", ZStack({}, {control("under"), watcher("watch").opacity(0)}), "under", "under"});
  // Both layers are watchers, so a click finds neither.
  cases.push_back({"HitTestingOffPassesThrough",
                   ZStack({}, {watcher("under"), watcher("watch").allowsHitTesting(false)}), "", "under"});
  cases.push_back(
      {"ADisabledControlIsStillHovered", ZStack({}, {watcher("under"), control("off").disabled()}), "off", "off"});
  FixedWidthTextMeasurer measurer;
  for (const Case& c : cases) {
    const PlacedView placed = layoutView(c.root, {200, 200}, measurer);
    HitPath path;
    // "?" marks a hit on a view without a key, which would otherwise look like a miss.
    EXPECT_EQ(hitTest(placed, {50, 20}, path) ? path.target().view->key.value_or("?") : "", c.click) << c.name;
    // The path may still hold the click's result and must end up with the hover's. A miss stops
    // the test, as target() is read next.
    ASSERT_TRUE(hitTest(placed, {50, 20}, path, HitKind::hover)) << c.name;
    EXPECT_EQ(path.target().view->key.value_or("?"), c.hover) << c.name;
  }
}

TEST(HoverTest, EachViewHearsEnterAndLeaveOnce) {
  std::vector<std::string> heard;
  // The callback outlives this call, so name is copied. "a+" stands for entering a, "a-" for
  // leaving it.
  const auto listener = [&](std::string name) {
    return [&heard, name](bool inside) { heard.push_back(name + (inside ? "+" : "-")); };
  };
  // From the top: a covers y 0 to 40, the card 40 to 80, and inner 50 to 70 within the card's
  // padding of 10.
  const View root = VStack(
      {}, 0,
      {
          control("a").onHover(listener("a")),
          VStack({}, 0, {Rectangle().frame(100, 20).onHover(listener("inner"))}).padding(10).onHover(listener("card")),
      });
  FixedWidthTextMeasurer measurer;
  const PlacedView placed = layoutView(root, {200, 200}, measurer);
  ViewStates states;
  HoverTracker tracker;
  struct Step {
    std::optional<Point> at;
    std::vector<std::string> heard;
  };
  // Leaves are heard before enters, and an outer view enters before the one inside it. A step
  // without a point ends the hover that is left.
  const std::vector<Step> steps = {
      {Point{50, 20}, {"a+"}},     {Point{60, 20}, {}},       {Point{50, 45}, {"a-", "card+"}},  // the card's padding
      {Point{50, 55}, {"inner+"}},  // into the row: the card stays hovered
      {Point{50, 75}, {"inner-"}}, {std::nullopt, {"card-"}}, {Point{50, 55}, {"card+", "inner+"}},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    heard.clear();
    tracker.moved(placed, steps[i].at, states);
    EXPECT_EQ(heard, steps[i].heard) << "step " << i;
  }
  // A view without a key is named by its child indices: inner is the first child of the stack
  // inside the card's padding, hence "/1/0/0". A keyed view has "#" and its key in place of the
  // index.
  EXPECT_EQ(tracker.hovered(), (std::vector<std::string>{"/1", "/1/0/0"}));
  EXPECT_TRUE(states.at("/1").hovered);
  EXPECT_FALSE(states.at("/#a").hovered);
}

TEST(ViewStatesTest, StateFollowsTheViewsKeyAcrossRebuilds) {
  const auto build = [](std::vector<std::string> rows) {
    std::vector<View> children;
    for (const std::string& row : rows) {
      View v = Rectangle().id(row);
      // Copies the state into the accessibility value, where the test can read it back from the
      // tree.
      v.interaction.applyState = [](View& self, const NodeState& s) {
        self = std::move(self).accessibilityValue(s.hovered ? "hovered" : "plain");
      };
      children.push_back(std::move(v));
    }
    return VStack({}, 0, std::move(children));
  };
  ViewStates states;
  // The entry is written before any tree has been applied, so at() has to supply one for a path it
  // has not met.
  states.at("/#b").hovered = true;
  View first = build({"a", "b"});
  states.applyTo(first);
  EXPECT_EQ(first.children[1].accessibility.value, "hovered");
  // c now stands where b stood, and must not inherit b's state.
  View second = build({"b", "c"});  // b moved to the first place
  states.applyTo(second);
  EXPECT_EQ(second.children[0].accessibility.value, "hovered");
  EXPECT_EQ(second.children[1].accessibility.value, "plain");
  // applyTo() also drops entries whose view is no longer in the tree. find() is used to check, as
  // it reports a lacking entry as null.
  View third = build({"c"});  // b is gone, and forgotten
  states.applyTo(third);
  EXPECT_EQ(states.find("/#b"), nullptr);
}

}  // namespace
}  // namespace zorvat
