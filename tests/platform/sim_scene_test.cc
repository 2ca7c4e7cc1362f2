// Scene decoding: every shipped scene loads, a full scene builds the desktop it describes, and a
// scene with anything wrong is refused whole with one message that says where and what.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/scene_desktop.h"

namespace zorvat {
namespace {

// Opens the object with the accepted version, so a row's own mistake is the one reported. The
// argument is a run of members without a leading comma: "colour": 1 becomes {"scene":
// "zorvat-simulated-desktop/v1", "colour": 1}. An empty argument leaves the version alone, with no
// stray comma.
std::string withPrefix(const std::string& rest) {
  return R"({"scene": "zorvat-simulated-desktop/v1")" + (rest.empty() ? std::string() : ", " + rest) + "}";
}

// One refused scene with its exact message. Give a new row a single mistake: the message reports
// one problem, so a second mistake could hide the one the row is meant to show.
struct Refusal {
  // Becomes the last part of the test's name, so it must be unique within its table and made of
  // letters, digits or underscores, as GoogleTest requires.
  const char* name;
  // The whole input rather than a fragment, because some rows are not even valid JSON or UTF-8. It
  // owns its characters, since many rows are joined at run time.
  std::string text;
  // Compared in full. Where the mistake has a place in the scene, the text starts with its path,
  // such as screens[0].frame, with list positions counted from 0.
  const char* message;
};

// A valid application for rows whose mistake lies elsewhere: pid 7, window w and, inside it,
// button e. It must keep ending in }] because focusedWindowNotAWindow cuts off those two
// characters, adds a member to the application and closes both again.
const std::string kApp = R"("applications": [{"pid": 7, "name": "A", "windows": [{"id": "w", "number": 1,
  "bounds": [0, 0, 10, 10], "children": [{"id": "e", "role": "AXButton"}]}]}])";

// Holds no state. Two tables feed it, Table and PanelSteps, and their prefixes keep the test names
// apart even if both use the same row name.
class SceneRefusalTest : public ::testing::TestWithParam<Refusal> {};

// Decodes only; no desktop is built, so each message must come from reading the text.
TEST_P(SceneRefusalTest, RefusesWithOneMessage) {
  const Refusal& c = GetParam();
  // No list of host commands is passed, so a row may anchor a step on any command type without
  // being refused for it.
  Result<SimScene, std::string> decoded = decodeScene(c.text);
  // Ends the test for an accepted scene, which has no error to compare below.
  ASSERT_FALSE(decoded.ok());
  // Equality rather than a search for a part, so a changed path, a reworded cause or a second
  // complaint fails the row.
  EXPECT_EQ(decoded.error(), c.message);
}

// Rows run from unreadable text through top-level keys and applications to script steps. In
// invalidUtf8, 11 characters precede the bad byte, hence column 12. In missingComma, column 11 is
// the closing quote of "pointer", the text that came where a comma was due. In repeatTooMany, the
// window and two repeats make 1 + 100000 + 100000 = 200001 elements, one over the limit, so the
// second repeat is named. stepUntimed names a pid the scene lacks, yet expects the timing message:
// timing is checked first. stepWindowAndPanelActions shows that two actions are not named in the
// order they are written.
INSTANTIATE_TEST_SUITE_P(
    Table, SceneRefusalTest,
    ::testing::Values(
        Refusal{"notJson", "{", "not valid JSON: reading stopped at line 1, column 2"},
        // Columns count characters, not bytes; lines end at line feeds.
        Refusal{"missingComma", "{\"scene\": \"zorvat\",\n  \"système\": {}\n  \"pointer\": [1, 2]}",
                "not valid JSON: reading stopped at line 3, column 11"},
        Refusal{"trailingComma", "{\"scene\": 1,\n}", "not valid JSON: reading stopped at line 2, column 1"},
        Refusal{"invalidUtf8", "{\"scene\": \"\xff\"}", "not valid UTF-8: reading stopped at line 1, column 12"},
        Refusal{"byteOrderMark", "\xEF\xBB\xBF{}", "not valid JSON: reading stopped at line 1, column 1"},
        Refusal{"bareScalar", "3", "must be an object"},
        Refusal{"duplicateKey", R"({"scene": "a", "scene": "b"})", "not valid JSON: an object names one key twice"},
        Refusal{"array", "[]", "must be an object"}, Refusal{"noVersion", "{}", "missing key \"scene\""},
        Refusal{"otherVersion", R"({"scene": "zorvat-simulated-desktop/v2"})",
                "scene: must be \"zorvat-simulated-desktop/v1\""},
        Refusal{"unknownTopKey", withPrefix(R"("colour": 1)"), "unknown key \"colour\""},
        Refusal{"permissionKind", withPrefix(R"("permissions": {"accessibility": 1})"),
                "permissions.accessibility: must be true or false"},
        Refusal{"unknownPermission", withPrefix(R"("permissions": {"camera": true})"),
                "permissions: unknown key \"camera\""},
        Refusal{"screenFrame", withPrefix(R"("screens": [{"frame": [0, 0, 10]}])"),
                "screens[0].frame: must be [x, y, width, height]"},
        Refusal{"backingScale", withPrefix(R"("screens": [{"frame": [0, 0, 1, 1], "backing_scale": 0}])"),
                "screens[0].backing_scale: must be greater than 0"},
        Refusal{"pointer", withPrefix(R"("pointer": [1, "2"])"), "pointer: must be [x, y] of finite numbers"},
        Refusal{"tapCreate", withPrefix(R"("event_tap": {"create": "maybe"})"),
                "event_tap.create: must be \"ok\" or \"refuse\""},
        Refusal{"pidMissing", withPrefix(R"("applications": [{"name": "A"}])"), "applications[0]: missing key \"pid\""},
        Refusal{"pidRange", withPrefix(R"("applications": [{"pid": 0, "name": "A"}])"),
                "applications[0].pid: must be an integer from 1 to 2147483647"},
        Refusal{"pidFraction", withPrefix(R"("applications": [{"pid": 1.5, "name": "A"}])"),
                "applications[0].pid: must be an integer from 1 to 2147483647"},
        Refusal{"pidTwice", withPrefix(R"("applications": [{"pid": 1, "name": "A"}, {"pid": 1, "name": "B"}])"),
                "applications[1]: pid 1 is used twice"},
        Refusal{"elementKey", withPrefix(R"("applications": [{"pid": 1, "name": "A", "windows": [{"number": 1,
                  "bounds": [0, 0, 1, 1], "children": [{"role": "AXButton", "colour": "red"}]}]}])"),
                "applications[0].windows[0].children[0]: unknown key \"colour\""},
        Refusal{"valueKind", withPrefix(R"("applications": [{"pid": 1, "name": "A", "windows": [{"number": 1,
                  "bounds": [0, 0, 1, 1], "value": 3}]}])"),
                "applications[0].windows[0].value: must be a text"},
        Refusal{"windowNumber",
                withPrefix(R"("applications": [{"pid": 1, "name": "A", "windows": [{"bounds": [0, 0, 1, 1]}]}])"),
                "applications[0].windows[0]: missing key \"number\""},
        Refusal{"idTwice", withPrefix(R"("applications": [{"pid": 1, "name": "A", "windows": [{"id": "x", "number": 1,
                  "bounds": [0, 0, 1, 1], "children": [{"id": "x"}]}]}])"),
                "applications[0]: element id \"x\" is used twice"},
        Refusal{"danglingFocus", withPrefix(R"("applications": [{"pid": 1, "name": "A", "focused": "nope"}])"),
                "applications[0].focused: names no element: \"nope\""},
        Refusal{"focusedWindowNotAWindow", withPrefix(kApp.substr(0, kApp.size() - 2) + R"(, "focused_window": "e"}])"),
                "applications[0].focused_window: names no window: \"e\""},
        Refusal{"danglingRef", withPrefix(R"("applications": [{"pid": 1, "name": "A", "windows": [{"number": 1,
                  "bounds": [0, 0, 1, 1], "attrs": {"AXTitleUIElement": {"ref": "gone"}}}]}])"),
                "applications[0].attrs.AXTitleUIElement: names no element: \"gone\""},
        Refusal{"unknownValueKind",
                withPrefix(R"("applications": [{"pid": 1, "name": "A", "attrs": {"AXX": {"colour": 1}}}])"),
                "applications[0].attrs.AXX: unknown value kind \"colour\""},
        Refusal{"faultEmpty", withPrefix(R"("applications": [{"pid": 1, "name": "A", "faults": {"AXRole": {}}}])"),
                "applications[0].faults.AXRole: must say an error, a delay_ms or a hang"},
        Refusal{"faultSuccess",
                withPrefix(R"("applications": [{"pid": 1, "name": "A", "faults": {"*": {"error": 0}}}])"),
                "applications[0].faults.*.error: an error code must not be 0 (success)"},
        Refusal{"writeRule", withPrefix(R"("applications": [{"pid": 1, "name": "A", "windows": [{"number": 1,
                  "bounds": [0, 0, 1, 1], "on_value_write": "explode"}]}])"),
                "applications[0].windows[0].on_value_write: unknown write behaviour \"explode\""},
        Refusal{"writeTransform", withPrefix(R"("applications": [{"pid": 1, "name": "A", "windows": [{"number": 1,
                  "bounds": [0, 0, 1, 1], "on_value_write": {"transform": "prepend", "text": "x"}}]}])"),
                "applications[0].windows[0].on_value_write.transform: must be \"append\""},
        Refusal{"tapCreateKind", withPrefix(R"("event_tap": {"create": true})"),
                "event_tap.create: must be \"ok\" or \"refuse\""},
        Refusal{"repeatWithId", withPrefix(R"("applications": [{"pid": 1, "name": "A", "windows": [{"number": 1,
                  "bounds": [0, 0, 1, 1], "children": [{"repeat": 2, "id": "r"}]}]}])"),
                "applications[0].windows[0].children[0]: a repeat has neither an id nor children"},
        Refusal{"repeatTooMany", withPrefix(R"("applications": [{"pid": 1, "name": "A", "windows": [{"number": 1,
                  "bounds": [0, 0, 1, 1], "children": [{"repeat": 100000}, {"repeat": 100000}]}]}])"),
                "applications[0].windows[0].children[1]: a scene holds at most 200000 elements"},
        Refusal{"frontmostDangling", withPrefix(R"("frontmost": 3)"), "frontmost: names no application of the scene"},
        Refusal{"stepUntimed", withPrefix(R"("script": [{"activate": {"pid": 7}}])"),
                "script[0]: a step needs at_ms or after"},
        Refusal{"stepBothTimes", withPrefix(kApp + R"(, "script": [{"at_ms": 1, "after": {"host_command": "config"},
                  "activate": {"pid": 7}}])"),
                "script[0]: a step has either at_ms or after, not both"},
        Refusal{"stepDelayAlone",
                withPrefix(kApp + R"(, "script": [{"at_ms": 1, "delay_ms": 5, "activate": {"pid": 7}}])"),
                "script[0]: delay_ms goes with after"},
        Refusal{"stepNoAction", withPrefix(R"("script": [{"at_ms": 1}])"), "script[0]: a step needs an action"},
        Refusal{"stepTwoActions",
                withPrefix(kApp + R"(, "script": [{"at_ms": 1, "activate": {"pid": 7}, "tap_timeout": {}}])"),
                "script[0]: a step has one action, not \"activate\" and \"tap_timeout\""},
        Refusal{"stepOccurrence", withPrefix(R"("script": [{"after": {"host_command": "config", "occurrence": 0},
                  "tap_timeout": {}}])"),
                "script[0].after.occurrence: must be an integer from 1 to 2147483647"},
        Refusal{"stepPid", withPrefix(kApp + R"(, "script": [{"at_ms": 1, "activate": {"pid": 8}}])"),
                "script[0].activate.pid: names no application of the scene"},
        Refusal{"stepElement", withPrefix(kApp + R"(, "script": [{"at_ms": 1, "focus": {"pid": 7, "element": "z"}}])"),
                "script[0].focus.element: names no element of application 7: \"z\""},
        Refusal{
            "stepTypeTextElement",
            withPrefix(kApp + R"(, "script": [{"at_ms": 1, "type_text": {"pid": 7, "element": "w2", "text": "x"}}])"),
            "script[0].type_text.element: names no element of application 7: \"w2\""},
        Refusal{"stepSetAttributeElement", withPrefix(kApp + R"(, "script": [{"at_ms": 1,
                  "set_attribute": {"pid": 7, "element": "z", "attribute": "AXValue", "value": 1}}])"),
                "script[0].set_attribute.element: names no element of application 7: \"z\""},
        Refusal{"stepRemoveElement",
                withPrefix(kApp + R"(, "script": [{"at_ms": 1, "remove_element": {"pid": 7, "element": "z"}}])"),
                "script[0].remove_element.element: names no element of application 7: \"z\""},
        Refusal{"stepRemoveNothing", withPrefix(kApp + R"(, "script": [{"at_ms": 1, "remove_element": {"pid": 7}}])"),
                "script[0].remove_element: missing key \"element\""},
        Refusal{"stepWindow",
                withPrefix(kApp + R"(, "script": [{"at_ms": 1, "replace_window": {"pid": 7, "window": "z"}}])"),
                "script[0].replace_window.window: names no window of application 7: \"z\""},
        Refusal{"stepUnknownAction", withPrefix(R"("script": [{"at_ms": 1, "wait": {}}])"),
                "script[0]: unknown key \"wait\""},
        Refusal{"stepOwnAndWindowActions", withPrefix(kApp + R"(, "script": [{"at_ms": 1, "quit": {"pid": 7},
                  "replace_window": {"pid": 7, "window": "w"}}])"),
                "script[0]: a step has one action, not \"quit\" and \"replace_window\""},
        Refusal{"stepWindowAndPanelActions", withPrefix(kApp + R"(, "script": [{"at_ms": 1, "click": {"point": [1, 2]},
                  "replace_window": {"pid": 7, "window": "w"}}])"),
                "script[0]: a step has one action, not \"replace_window\" and \"click\""},
        Refusal{"stepKeyType", withPrefix(R"("script": [{"at_ms": 1, "key": {"type": "tap", "key_code": 1}}])"),
                "script[0].key.type: must be \"key_down\" or \"key_up\""},
        Refusal{"stepHotkey", withPrefix(R"("script": [{"at_ms": 1, "double_tap": {"hotkey": "hyper"}}])"),
                "script[0].double_tap.hotkey: unknown hotkey \"hyper\""},
        Refusal{"stepLate", withPrefix(R"("script": [{"at_ms": 86400001, "tap_timeout": {}}])"),
                "script[0].at_ms: must be an integer from 0 to 86400000"},
        Refusal{"stepPermission", withPrefix(R"("script": [{"at_ms": 1, "permission": {}}])"),
                "script[0].permission: names no permission"}),
    [](const ::testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

// A step anchored after a command type the caller does not list would wait for good.
TEST(SceneAnchorTest, RefusesAnAnchorThatNamesNoKnownHostCommand) {
  // The command types this caller accepts as anchors. The list is an optional second argument of
  // decodeScene.
  const SimHostCommandTypes known = {"config", "draft_done"};
  // The misspelt anchor sits in the second step, behind a valid one, so the expected path
  // script[1] shows that the index follows the faulty step.
  const std::string misspelt = withPrefix(
      R"("script": [{"at_ms": 1, "tap_timeout": {}}, {"after": {"host_command": "draft_dne"}, "tap_timeout": {}}])");
  Result<SimScene, std::string> refused = decodeScene(misspelt, known);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "script[1].after.host_command: names no host command: \"draft_dne\"");
  // The correctly spelt type passes with the same list, so the refusal above is due to the name
  // and not to the anchor itself.
  EXPECT_TRUE(
      decodeScene(withPrefix(R"("script": [{"after": {"host_command": "draft_done"}, "tap_timeout": {}}])"), known)
          .ok());
  // The very text refused above is accepted here, so the check depends on the list alone.
  EXPECT_TRUE(decodeScene(misspelt).ok()) << "a caller with no list to give takes any type";
}

// A scene whose script holds one step with the given action.
std::string step(const std::string& action) { return withPrefix(R"("script": [{"at_ms": 1, )" + action + "}]"); }

// Each row built with step has one step at 1 ms, so its path starts with script[0]. A click with
// neither panel nor point gets the same message as one with both. A target next to a point gets
// its own message, while a scroll target with neither panel nor point is told that the panel or
// point is at fault. For scroll steps, 1.5, -10001 and the text "3" share one message, because
// kind, fraction and range are a single rule: a whole number from -10000 to 10000.
INSTANTIATE_TEST_SUITE_P(
    PanelSteps, SceneRefusalTest,
    ::testing::Values(
        Refusal{"appearance", withPrefix(R"("system": {"appearance": "dim"})"),
                "system.appearance: must be \"light\" or \"dark\""},
        Refusal{"reduceTransparency", withPrefix(R"("system": {"reduce_transparency": "yes"})"),
                "system.reduce_transparency: must be true or false"},
        Refusal{"reduceMotion", withPrefix(R"("system": {"reduce_motion": 1})"),
                "system.reduce_motion: must be true or false"},
        Refusal{"increaseContrast", withPrefix(R"("system": {"increase_contrast": null})"),
                "system.increase_contrast: must be true or false"},
        Refusal{"sound", withPrefix(R"("sound": "quiet")"),
                "sound: must be \"ok\", \"load_fails\" or \"engine_fails\""},
        Refusal{"clickNeitherPanelNorPoint", step(R"("click": {})"),
                "script[0].click: names a panel or a point, not both"},
        Refusal{"clickBoth", step(R"("click": {"panel": "p", "point": [1, 2]})"),
                "script[0].click: names a panel or a point, not both"},
        Refusal{"clickTargetWithoutPanel", step(R"("click": {"point": [1, 2], "target": {"label": "x"}})"),
                "script[0].click: names a target or a point, not both"},
        Refusal{"clickTargetTwoKinds", step(R"("click": {"panel": "p", "target": {"label": "x", "text": "y"}})"),
                "script[0].click.target: names one of identifier, label, text, symbol and tooltip"},
        Refusal{"clickTargetUnknownKind", step(R"("click": {"panel": "p", "target": {"role": "AXButton"}})"),
                "script[0].click.target: unknown key \"role\""},
        Refusal{"clickTargetIndex", step(R"("click": {"panel": "p", "target": {"label": "x", "index": -1}})"),
                "script[0].click.target.index: must be an integer from 0 to 2147483647"},
        Refusal{"clickUnknownKey", step(R"("click": {"panel": "p", "button": "right"})"),
                "script[0].click: unknown key \"button\""},
        Refusal{"hoverPoint", step(R"("hover": {"point": [1]})"), "script[0].hover.point: must be [x, y]"},
        Refusal{"movePointerMissing", step(R"("move_pointer": {})"), "script[0].move_pointer: missing key \"point\""},
        Refusal{"scrollWithoutSteps", step(R"("scroll": {"panel": "p"})"), "script[0].scroll: missing key \"steps\""},
        Refusal{"scrollFractionOfAStep", step(R"("scroll": {"panel": "p", "steps": 1.5})"),
                "script[0].scroll.steps: must be an integer from -10000 to 10000"},
        Refusal{"scrollTooFar", step(R"("scroll": {"point": [1, 2], "steps": -10001})"),
                "script[0].scroll.steps: must be an integer from -10000 to 10000"},
        Refusal{"scrollStepsAsText", step(R"("scroll": {"panel": "p", "steps": "3"})"),
                "script[0].scroll.steps: must be an integer from -10000 to 10000"},
        Refusal{"scrollTargetWithoutPanel", step(R"("scroll": {"target": {"text": "x"}, "steps": 1})"),
                "script[0].scroll: names a panel or a point, not both"},
        Refusal{"scrollUnknownKey", step(R"("scroll": {"panel": "p", "steps": 1, "delta_y": 2})"),
                "script[0].scroll: unknown key \"delta_y\""},
        Refusal{"typeText", step(R"("type": {"text": 5})"), "script[0].type.text: must be a text"},
        Refusal{"dragWithoutPanel", step(R"("drag": {"point": [1, 2], "by": [1, 1]})"),
                "script[0].drag: missing key \"panel\""},
        Refusal{"dragWithoutOffset", step(R"("drag": {"panel": "p"})"), "script[0].drag: missing key \"by\""},
        Refusal{"setDisplayKey", step(R"("set_display": {"contrast": true})"),
                "script[0].set_display: unknown key \"contrast\""},
        Refusal{"setDisplayAppearance", step(R"("set_display": {"appearance": true})"),
                "script[0].set_display.appearance: must be \"light\" or \"dark\""},
        Refusal{"keyCharacters", step(R"("key": {"type": "key_down", "key_code": 0, "characters": 1})"),
                "script[0].key.characters: must be a text"},
        Refusal{"keyUpCharacters", step(R"("key": {"type": "key_up", "key_code": 0, "characters": "a"})"),
                "script[0].key: a key_up types no characters"}),
    [](const auto& row) { return std::string(row.param.name); });

// Builds one scene and reads it back mostly through the service ports, covering both stated values
// and the defaults for keys left out. Elements are addressed by node number: the window is 1 and
// its three repeated texts are 2, 3 and 4, so adding an element ahead of them would shift the
// numbers used below. The fault is planted last because it makes node 2's value unreadable.
TEST(SceneBuildTest, BuildsTheDesktopItDescribes) {
  SimDesktop desktop;
  // Several keys are left out on purpose and checked below: the screen capture permission, the
  // second screen's visible frame and scale, and the window's role.
  testsupport::buildSceneText(desktop, withPrefix(R"(
    "system": {"secure_input": true},
    "permissions": {"accessibility": true, "input_monitoring": true},
    "screens": [{"frame": [0, 0, 1440, 900], "visible_frame": [0, 0, 1440, 875], "backing_scale": 2},
                {"frame": [1440, 0, 1920, 1080]}],
    "pointer": [700, 450],
    "event_tap": {"create": "refuse"},
    "applications": [{"pid": 7, "bundle_id": "com.example.a", "name": "A", "default_messaging_timeout_ms": 100,
      "windows": [{"id": "w", "number": 1, "bounds": [0, 25, 800, 600], "layer": 3, "children": [
        {"repeat": 3, "role": "AXStaticText", "value": "Line %d of %d", "frame": [10, 40, 100, 20], "step": [0, 25]}]}]}],
    "frontmost": 7)"));
  EXPECT_TRUE(desktop.services.secureInput.isSecureEventInputEnabled());
  // The scene grants two permissions and does not mention this one; a permission left out counts
  // as not granted.
  EXPECT_FALSE(desktop.permissions.isScreenCapturePreflightGranted());
  const std::vector<Screen> screens = desktop.services.screens.screens();
  // The checks below index both screens, so a wrong count has to end the test here.
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0], (Screen{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 2.0}));
  // Without a visible_frame the whole frame is visible, and without a backing_scale the scale is
  // 1.
  EXPECT_EQ(screens[1], (Screen{{1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}, 1.0}));
  // The scene marks no screen as the main one; the first in the list takes that place.
  EXPECT_EQ(desktop.services.screens.mainScreen(), screens[0]);
  EXPECT_EQ(desktop.services.screens.pointerLocation(), (Point{700, 450}));
  // A refused tap is reported as id 0. The callback can be empty because no tap exists to call it.
  EXPECT_EQ(desktop.services.eventTap.createListenOnlyTap(kKeyboardEventMask, [](const TapEvent&) {}), 0u);
  // The scene's frontmost is only a pid; the answer carries the bundle id and name of the
  // application it points to.
  EXPECT_EQ(desktop.services.workspaceApps.frontmostApplication(), (RunningApplication{7, "com.example.a", "A"}));
  AccessibilityPort& ax = desktop.services.accessibility;
  // The scene gives this window no role, so AXWindow is the default for entries under windows.
  EXPECT_EQ(*ax.copyAttributeValue(AXElement{7, 1}, "AXRole"), AXValue("AXWindow"));
  // Comes from the first two numbers of bounds, [0, 25, 800, 600]; the scene sets no position
  // attribute.
  EXPECT_EQ(*ax.copyAttributeValue(AXElement{7, 1}, "AXPosition"), AXValue(Point{0, 25}));
  // Node 4 is the third copy. The first %d is the copy's number counted from 1, the second the
  // number of copies.
  EXPECT_EQ(*ax.copyAttributeValue(AXElement{7, 4}, "AXValue"), AXValue("Line 3 of 3"));
  // The step is added once for each copy after the first: y is 40 + 2 * 25 = 90, and x stays 10
  // because its step is 0. The window's own offset of 25 is not added to the frame.
  EXPECT_EQ(*ax.copyAttributeValue(AXElement{7, 4}, "AXPosition"), AXValue(Point{10, 90}));
  // Read just before the hang, so the difference below holds the cost of that one read.
  const std::int64_t before = desktop.loop.clock().uptimeMillis();
  desktop.world().withModel([](SimDesktopModel& model) {
    // Plants a hang on the first repeated text, for AXValue only: no error code, no delay, and the
    // hang flag set. It goes straight into the model because the scene text above declares no
    // faults.
    model.application(7)->elements.at(2).faults["AXValue"].answers = {SimFault{std::nullopt, 0, true}};
  });
  // A hanging read returns with an error once the messaging time-out has passed, so the test
  // itself does not block.
  EXPECT_EQ(ax.copyAttributeValue(AXElement{7, 2}, "AXValue").error(), AXError::kCannotComplete);
  // Exactly 100, the scene's default_messaging_timeout_ms, since the test sets no other time-out.
  // The time is read from the desktop loop's clock, so an exact match can be expected.
  EXPECT_EQ(desktop.loop.clock().uptimeMillis() - before, 100) << "the scene's default time-out";
}

// Decodes each file without building a desktop. No list of host commands is given, so the command
// names that steps are anchored on are not checked here.
TEST(SceneBuildTest, EveryShippedSceneLoads) {
  // The build names sources by absolute path: tests/platform/ is two folders below the root.
  const std::filesystem::path folder =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "tools" / "scenes";
  // Counts the scene files found, so that a folder without any cannot pass as a loop that had
  // nothing to check.
  int count = 0;
  // Looks at this folder only, not at folders inside it, and in no fixed order. A missing folder
  // throws and so fails the test.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".json") continue;
    // A file that cannot be opened leaves the text empty, which is not valid JSON, so it shows up
    // below as a refused scene.
    std::ifstream file(entry.path());
    std::stringstream text;
    text << file.rdbuf();
    Result<SimScene, std::string> scene = decodeScene(text.str());
    // Carries on after a refusal, so one run lists every broken scene with its path and message.
    EXPECT_TRUE(scene.ok()) << entry.path() << ": " << (scene.ok() ? "" : scene.error());
    // Counts refused scenes too; the check after the loop is about files found, not files
    // accepted.
    ++count;
  }
  // A lower bound, so adding a scene needs no change here, while dropping below four fails.
  EXPECT_GE(count, 4);
}

}  // namespace
}  // namespace zorvat
