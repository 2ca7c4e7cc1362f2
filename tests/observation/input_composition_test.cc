// Input composition: marked text of an input method, or a selection in a text control, makes the
// application busy composing; anything else, or nothing readable in time, does not.

#include "observation/input_composition.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/scene_desktop.h"

namespace zorvat::AXContextReader {
namespace {

using testsupport::buildSceneText;

constexpr Pid kEditor = 640;

// One focused element with the given role and attributes.
std::string sceneWith(const Json& focused, bool trusted = true) {
  Json element = focused;
  // Must equal the application's "focused" value below, since that is how the scene ties the focus
  // to this element.
  element["id"] = "field";
  return Json{{"scene", "zorvat-simulated-desktop/v1"},
              {"permissions", {{"accessibility", trusted}}},
              {"applications",
               {{{"pid", kEditor},
                 {"bundle_id", "com.example.editor"},
                 {"name", "Editor"},
                 {"focused", "field"},
                 {"windows", {{{"id", "w"}, {"number", 1}, {"bounds", {0, 0, 500, 400}}, {"children", {element}}}}}}}}}
      .dump();
}

TEST(InputCompositionTest, MarkedTextOrASelectionInATextControl) {
  // Ranges are given as start and length: `marked2` covers two characters from 4, and `marked0`
  // has the same start but length 0. `markedWrongKind` puts a plain number where a range belongs.
  const Json marked2 = {{"AXSelectedTextMarkedRange", {{"range", {4, 2}}}}};
  const Json marked0 = {{"AXSelectedTextMarkedRange", {{"range", {4, 0}}}}};
  const Json markedWrongKind = {{"AXSelectedTextMarkedRange", 2}};
  struct Case {
    const char* name;
    Json focused;
    bool expected;
  };
  // Each row isolates one condition. An empty mark does not settle the matter, so the text area's
  // selection of length 3 still counts. The caret row {3, 0} has a position but no length and
  // gives false. Marked text counts even in a button, while a selection needs a text control's
  // role.
  const Case cases[] = {
      {"marked text in a button", {{"role", "AXButton"}, {"attrs", marked2}}, true},
      {"empty mark falls through to the selection",
       {{"role", "AXTextArea"}, {"selection", {1, 3}}, {"attrs", marked0}},
       true},
      {"selection in a combo box", {{"role", "AXComboBox"}, {"value", "abcdef"}, {"selection", {0, 3}}}, true},
      {"caret only", {{"role", "AXTextField"}, {"value", "abc"}, {"selection", {3, 0}}}, false},
      {"selection outside a text control", {{"role", "AXWebArea"}, {"selection", {1, 3}}}, false},
      {"mark of another kind", {{"role", "AXStaticText"}, {"attrs", markedWrongKind}}, false},
      {"no role", {{"selection", {1, 3}}}, false},
      {"nothing selected", {{"role", "AXTextArea"}}, false},
  };
  for (const Case& c : cases) {
    // A new desktop for each row, so no focus or attributes carry over from the previous one.
    SimDesktop desktop;
    buildSceneText(desktop, sceneWith(c.focused));
    EXPECT_EQ(hasActiveInputComposition(ReaderPorts::of(desktop.ports()), kEditor), c.expected) << c.name;
  }
}

TEST(InputCompositionTest, NothingWithoutTrustOrFocus) {
  // This element counts as composing, as the trusted desktop below confirms, so the false results
  // come from the missing trust or the unknown process.
  const Json composing = {{"role", "AXTextArea"}, {"selection", {1, 3}}};
  SimDesktop untrusted;
  buildSceneText(untrusted, sceneWith(composing, false));
  EXPECT_FALSE(hasActiveInputComposition(ReaderPorts::of(untrusted.ports()), kEditor));

  SimDesktop desktop;
  buildSceneText(desktop, sceneWith(composing));
  EXPECT_TRUE(hasActiveInputComposition(ReaderPorts::of(desktop.ports()), kEditor));
  EXPECT_FALSE(hasActiveInputComposition(ReaderPorts::of(desktop.ports()), 9999));  // not running
}

TEST(InputCompositionTest, AnApplicationThatDoesNotAnswerInTimeIsNotComposing) {
  // Composing, but the role takes 300 ms to come: the selection is never asked for.
  const Json slowRole = {{"role", "AXTextArea"}, {"selection", {1, 3}}, {"faults", {{"AXRole", {{"delay_ms", 300}}}}}};
  SimDesktop desktop;
  buildSceneText(desktop, sceneWith(slowRole));
  const std::int64_t start = desktop.loop.clock().uptimeMillis();
  EXPECT_FALSE(hasActiveInputComposition(ReaderPorts::of(desktop.ports()), kEditor));
  // Virtual time stops at 250, not at the 300 the role would need: the reading gives up when its
  // time is spent instead of waiting for the slow answer.
  EXPECT_EQ(desktop.loop.clock().uptimeMillis() - start, 250);
}

}  // namespace
}  // namespace zorvat::AXContextReader
