// Window changes on the simulated desktop, from a scene's script: moves, resizes and retitles keep
// the window list and the element in step; a replaced window is a new identity holding the old
// content; malformed steps refuse the scene with the place named.

#include "platform/sim/sim_window_changes.h"

#include <gtest/gtest.h>

#include "support/scene_desktop.h"

namespace zorvat {
namespace {

constexpr Pid kEditor = 700;

std::string sceneWith(const std::string& steps) {
  return R"({"scene": "zorvat-simulated-desktop/v1", "permissions": {"accessibility": true},
    "applications": [{"pid": 700, "bundle_id": "com.example.editor", "name": "Editor", "focused_window": "main",
      "windows": [{"id": "main", "number": 31, "bounds": [100, 100, 800, 600], "title": "Report",
        "children": [{"id": "save", "role": "AXButton", "title": "Save"}]}]}],
    "frontmost": 700, "script": [)" +
         steps + "]}";
}

TEST(SimWindowChangesTest, ScriptStepsChangeTheWindowBetweenReads) {
  SimDesktop desktop{SimTraceLines::kKeep};
  testsupport::buildSceneText(desktop, sceneWith(R"(
    {"at_ms": 10, "move_window": {"pid": 700, "window": "main", "origin": [101, 90]}},
    {"at_ms": 20, "resize_window": {"pid": 700, "window": "main", "size": [640, 480]}},
    {"at_ms": 30, "retitle_window": {"pid": 700, "window": "main", "title": null}},
    {"at_ms": 40, "replace_window": {"pid": 700, "window": "main"}},
    {"at_ms": 50, "move_window": {"pid": 700, "window": "main", "origin": [0, 0]}})"));
  AccessibilityPort& ax = desktop.services.accessibility;
  const AXElement app{kEditor, 0};
  // A typed value read, or the type's empty value when the read fails or gives another kind.
  auto read = [&]<class T>(const AXElement& element, const char* attribute, T fallback) {
    Result<AXValue, AXError> value = ax.copyAttributeValue(element, attribute);
    const T* typed = value ? value->get<T>() : nullptr;
    return typed != nullptr ? *typed : fallback;
  };
  const AXElement first = read(app, "AXFocusedWindow", AXElement{});
  auto frameOf = [&](const AXElement& window) {
    const Point origin = read(window, "AXPosition", Point{});
    const AXSize size = read(window, "AXSize", AXSize{});
    return Rect{origin.x, origin.y, size.width, size.height};
  };
  auto listed = [&] {
    return desktop.world().withModel([](SimDesktopModel& m) { return m.application(kEditor)->windows[0]; });
  };

  desktop.loop.advance(10);
  EXPECT_EQ(frameOf(first), (Rect{101, 90, 800, 600}));
  EXPECT_EQ(listed().bounds, (Rect{101, 90, 800, 600}));
  desktop.loop.advance(10);
  EXPECT_EQ(frameOf(first), (Rect{101, 90, 640, 480}));
  desktop.loop.advance(10);
  EXPECT_EQ(ax.copyAttributeValue(first, "AXTitle").error(), AXError::kAttributeUnsupported);
  desktop.loop.advance(10);
  // The old identity is gone; the new window holds the same children and the focus.
  EXPECT_EQ(ax.copyAttributeValue(first, "AXRole").error(), AXError::kInvalidUIElement);
  const AXElement second = read(app, "AXFocusedWindow", AXElement{});
  EXPECT_NE(second, first);
  EXPECT_EQ(listed().node, second.node);
  EXPECT_EQ(frameOf(second), (Rect{101, 90, 640, 480}));
  const AXValue::List list = read(second, "AXChildren", AXValue::List{});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(read(list[0].get<AXElement>() ? *list[0].get<AXElement>() : AXElement{}, "AXParent", AXElement{}), second);
  const auto windows = ax.copyAttributeValue(app, "AXWindows");
  EXPECT_EQ(*windows, AXValue(AXValue::List{second}));
  // Steps that name the window by its scene id reach the new one.
  desktop.loop.advance(10);
  EXPECT_EQ(frameOf(second), (Rect{0, 0, 640, 480}));
  for (const Json& line : testsupport::traceOf(desktop, "step_run")) EXPECT_EQ(line["window"], "main");
}

TEST(SimWindowChangesTest, MalformedStepsRefuseTheScene) {
  struct Case {
    const char* step;
    const char* message;
  };
  const Case cases[] = {
      {R"({"at_ms": 1, "move_window": {"pid": 700, "window": "main"}})", "origin must be [x, y]"},
      {R"({"at_ms": 1, "resize_window": {"pid": 700, "window": "main", "size": [0, 10]}})", "both above 0"},
      {R"({"at_ms": 1, "retitle_window": {"pid": 700, "window": "main", "title": 3}})", "a text or null"},
      {R"({"at_ms": 1, "replace_window": {"pid": 700, "window": "nowhere"}})", "names no window"},
      {R"({"at_ms": 1, "replace_window": {"pid": 701, "window": "main"}})", "names no application"},
      {R"({"at_ms": 1, "replace_window": {"pid": 700, "window": "main", "origin": [1, 1]}})", "unknown key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    Result<SimScene, std::string> decoded = decodeScene(sceneWith(c.step));
    ASSERT_FALSE(decoded.ok());
    EXPECT_NE(decoded.error().find("script[0]"), std::string::npos) << decoded.error();
    EXPECT_NE(decoded.error().find(c.message), std::string::npos) << decoded.error();
  }
}

}  // namespace
}  // namespace zorvat
