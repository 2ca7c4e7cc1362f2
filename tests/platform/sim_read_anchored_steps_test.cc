// Script steps anchored on the helper's reads: an application that changes its own tree between
// two reads (an attribute, a removed element, quitting), exactly after the N-th read, and scenes
// that name such steps wrongly are refused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_scene.h"
#include "support/scene_desktop.h"

namespace zorvat {
namespace {

using testsupport::buildSceneText;
using testsupport::traceOf;

// A run of object members with no outer braces, so sceneWith can set more keys before and after
// it. The nesting main > line > inner matters: removing line has to take inner along.
constexpr const char* kApps = R"("applications": [
    {"pid": 7, "bundle_id": "com.example.chat", "name": "Chat",
     "windows": [{"id": "main", "number": 70, "bounds": [0, 0, 400, 300], "title": "Ann",
                  "children": [{"id": "line", "role": "AXStaticText", "value": "hello",
                                "children": [{"id": "inner", "role": "AXStaticText", "value": "deep"}]}]}]}],
  "frontmost": 7)";

// Pastes the script in as raw JSON, so a caller passes a whole array, brackets included.
std::string sceneWith(const std::string& script) {
  return std::string(R"({"scene": "zorvat-simulated-desktop/v1", "permissions": {"accessibility": true}, )") + kApps +
         R"(, "script": )" + script + "}";
}

class ReadAnchoredStepTest : public ::testing::Test {
 protected:
  void load(const std::string& script) { buildSceneText(desktop, sceneWith(script)); }
  // Turns a scene id of application 7 into the identity reads need. It searches the model
  // directly, so a lookup uses up no counted read. An unknown id gives node 0.
  AXElement element(const char* id) {
    // Looked up among all applications, running or not: a quit one keeps its identities.
    return desktop.world().withModel([&](SimDesktopModel& model) {
      for (const SimApplication& app : model.applications) {
        for (const auto& [node, e] : app.elements) {
          if (app.pid == 7 && e.sceneId == id) return AXElement{7, node};
        }
      }
      return AXElement{7, 0};
    });
  }
  // Makes exactly one read through the port, which moves the count that after_reads waits for.
  Result<AXValue, AXError> read(const char* id, const char* attribute) {
    return desktop.services.accessibility.copyAttributeValue(element(id), attribute);
  }
  // Costs one read per call, so the number of calls in a test is part of its script. Failures come
  // back as texts and show up in the comparison.
  std::string title() {
    Result<AXValue, AXError> value = read("main", "AXTitle");
    if (!value) return "(error)";
    const std::string* text = value->get<std::string>();
    return text == nullptr ? "(not a text)" : *text;
  }
  SimDesktop desktop{SimTraceLines::kKeep};
};

TEST_F(ReadAnchoredStepTest, AnAttributeChangesRightAfterTheNthRead) {
  load(
      R"([{"after_reads": {"pid": 7, "reads": 2}, "set_attribute": {"pid": 7, "element": "main", "attribute": "AXTitle", "value": "Bob"}}])");
  // Stops here if the lookup fell back to node 0.
  ASSERT_NE(element("main").node, 0u);
  EXPECT_EQ(title(), "Ann");
  // This read reaches the count of 2, but its answer is taken before the step runs, so the change
  // first shows in read 3.
  EXPECT_EQ(title(), "Ann") << "the second read still sees the old title";
  EXPECT_EQ(title(), "Bob");
  EXPECT_EQ(traceOf(desktop, SimTraceEvent::kStepRun), (std::vector<Json>{{{"step", 0},
                                                                           {"action", "set_attribute"},
                                                                           {"pid", 7},
                                                                           {"element", "main"},
                                                                           {"attribute", "AXTitle"},
                                                                           {"value", "Bob"}}}));
  // A count is passed once: the step never runs again.
  EXPECT_EQ(title(), "Bob");
  EXPECT_EQ(traceOf(desktop, SimTraceEvent::kStepRun).size(), 1u);
}

TEST_F(ReadAnchoredStepTest, ARemovedElementTakesItsSubtreeAndAQuitTakesTheApplication) {
  load(R"([{"after_reads": {"pid": 7, "reads": 1}, "remove_element": {"pid": 7, "element": "line"}},
          {"after_reads": {"pid": 7, "reads": 3}, "quit": {"pid": 7}}])");
  // Taken while the element is still in the tree, so the later read uses an identity that was once
  // valid.
  const AXElement inner = element("inner");
  EXPECT_TRUE(read("main", "AXTitle").ok());
  // The step named only line; inner goes with its parent. This failed read still counts as the
  // second one, which makes the next read the third.
  EXPECT_EQ(desktop.services.accessibility.copyAttributeValue(inner, "AXValue").error(), AXError::kInvalidUIElement);
  EXPECT_TRUE(read("main", "AXTitle").ok());  // the third read; the application quits after it
  EXPECT_EQ(read("main", "AXTitle").error(), AXError::kInvalidUIElement);
  EXPECT_FALSE(desktop.services.workspaceApps.frontmostApplication());
  EXPECT_FALSE(desktop.services.workspaceApps.runningApplication(7));
}

TEST_F(ReadAnchoredStepTest, WritesDoNotCount) {
  load(R"([{"after_reads": {"pid": 7, "reads": 1}, "quit": {"pid": 7}}])");
  // With reads at 1, the application would quit here if a write counted.
  desktop.services.accessibility.setAttributeValue(element("main"), "AXTitle", AXValue(std::string("x")));
  EXPECT_TRUE(desktop.services.workspaceApps.runningApplication(7));
  EXPECT_TRUE(read("main", "AXTitle").ok());
  EXPECT_FALSE(desktop.services.workspaceApps.runningApplication(7));
}

TEST(ReadAnchoredStepSceneTest, BadStepsAreRefused) {
  // The last script names an existing element, so what is refused is a reference as the new value.
  // The accepted scene below has the same shape with a rectangle instead.
  const std::vector<std::string> scripts = {
      R"([{"after_reads": {"pid": 7, "reads": 0}, "quit": {"pid": 7}}])",
      R"([{"after_reads": {"pid": 8, "reads": 1}, "quit": {"pid": 7}}])",
      R"([{"after_reads": {"pid": 7, "reads": 1}, "at_ms": 5, "quit": {"pid": 7}}])",
      R"([{"after_reads": {"pid": 7, "reads": 1}, "delay_ms": 5, "quit": {"pid": 7}}])",
      R"([{"after_reads": {"pid": 7, "reads": 1, "extra": 1}, "quit": {"pid": 7}}])",
      R"([{"at_ms": 1, "remove_element": {"pid": 7, "element": "nowhere"}}])",
      R"([{"at_ms": 1, "remove_element": {"pid": 7}}])",
      R"([{"at_ms": 1, "set_attribute": {"pid": 7, "element": "line", "attribute": "AXValue"}}])",
      R"([{"at_ms": 1, "set_attribute": {"pid": 7, "attribute": "AXParent", "value": {"ref": "line"}}}])",
  };
  for (const std::string& script : scripts) {
    EXPECT_FALSE(decodeScene(sceneWith(script)).ok()) << script;
  }
  // Also shows that set_attribute may leave out the element.
  EXPECT_TRUE(
      decodeScene(
          sceneWith(
              R"([{"at_ms": 1, "set_attribute": {"pid": 7, "attribute": "AXTitle", "value": {"rect": [1, 2, 3, 4]}}}])"))
          .ok());
}

}  // namespace
}  // namespace zorvat
