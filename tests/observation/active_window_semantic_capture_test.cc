// The semantic capture of the active window on the simulated desktop: what is kept and withheld,
// stable identities, refusals, the window changing under the capture, the time budget in virtual
// time, and every limit that cuts a capture.

#include "observation/active_window_semantic_capture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/json_writer.h"
#include "observation/ax_workspace_observation_reader.h"
#include "platform/sim/sim_window_changes.h"
#include "support/recording_accessibility.h"
#include "support/scene_desktop.h"

namespace zorvat {
namespace {

using namespace AXWorkspaceObservationReader;
using testsupport::RecordingAccessibility;

// The pid and bundle are repeated as literals in editorScene, so they must be changed in both
// places.
constexpr Pid kEditor = 700;
constexpr const char* kBundle = "com.example.editor";
constexpr std::int64_t kMs = 1'000'000;

// The window's elements go between the braces of "children".
std::string editorScene(const std::string& children, const std::string& appExtra = "",
                        const std::string& windowExtra = "") {
  // The frontmost application 700 has one focused window, and a second application 701 stands
  // ready for the tests that need another one. appExtra and windowExtra follow a finished member
  // and must begin with a comma; children is a list of objects joined by commas, without one at
  // the end.
  return R"({
  "scene": "zorvat-simulated-desktop/v1",
  "permissions": {"accessibility": true},
  "applications": [{
    "pid": 700, "bundle_id": "com.example.editor", "name": "Editor", "clamps_text_ranges": true,
    "focused_window": "main")" +
         appExtra + R"(,
    "windows": [{
      "id": "main", "number": 31, "bounds": [100, 100, 800, 600], "title": "Report draft",
      "subrole": "AXStandardWindow", "identifier": "editor-main")" +
         windowExtra + R"(,
      "children": [)" +
         children + R"(]
    }]
  }, {"pid": 701, "bundle_id": "com.example.other", "name": "Other",
      "windows": [{"id": "w", "number": 32, "bounds": [0, 0, 300, 300]}]}],
  "frontmost": 700
})";
}

// The window spans x 100 to 900 and y 100 to 700. Thus "far" at 2000 lies outside, and so does
// "plain" at 3000, but its child "save" ends at 860 and 670 and lies inside. "pin" is marked as a
// password only by capitals in its subrole, "vault" only by its protected flag. "drawer" holds 100
// buttons, more than the default element limit of 96, so counting them would cut the capture.
constexpr const char* kForm = R"(
  {"id": "heading", "role": "AXStaticText", "value": "Quarterly report", "frame": [120, 120, 300, 20]},
  {"id": "name_label", "role": "AXStaticText", "value": "Name", "frame": [120, 160, 60, 20],
   "attrs": {"AXServesAsTitleForUIElements": {"refs": ["name_field"]}}},
  {"id": "name_field", "role": "AXTextField", "value": "Alice", "frame": [190, 160, 200, 20],
   "settable": ["AXValue"], "attrs": {"AXTitleUIElement": {"ref": "name_label"}}},
  {"id": "password", "role": "AXTextField", "subrole": "AXSecureTextField", "value": "hunter2-secret",
   "title": "Password", "frame": [190, 200, 200, 20]},
  {"id": "pin", "role": "AXTextField", "subrole": "CustomPASSWORDField", "value": "pin-9876-secret",
   "description": "PIN", "frame": [190, 240, 200, 20]},
  {"id": "vault", "role": "AXGroup", "protected": true, "frame": [120, 280, 400, 100], "children": [
    {"role": "AXStaticText", "value": "vault-content-secret", "frame": [130, 290, 200, 20]}]},
  {"id": "drawer", "role": "AXGroup", "hidden": true, "children": [
    {"repeat": 100, "role": "AXButton", "title": "Hidden %d", "frame": [120, 400, 50, 20]}]},
  {"id": "far", "role": "AXButton", "title": "Far away", "frame": [2000, 2000, 50, 20]},
  {"id": "plain", "role": "AXGroup", "frame": [3000, 3000, 50, 20], "children": [
    {"id": "save", "role": "AXButton", "title": "Save", "frame": [800, 650, 60, 20]}]}
)";

// One simulated desktop whose accessibility calls are recorded.
struct Rig {
  // Fills the desktop that the recorder already refers to; no accessibility call has been made yet
  // when a test starts.
  explicit Rig(const std::string& scene) { testsupport::buildSceneText(desktop, scene); }

  // Puts the recorder in place of the desktop's own accessibility service, so each call the
  // capture makes through this port is logged before the test looks at it.
  SemanticCapturePorts ports() {
    return {
        .permissions = desktop.permissions,
        .workspaceApps = desktop.services.workspaceApps,
        .accessibility = ax,
        .clock = desktop.loop.clock(),
    };
  }
  // The defaults are 96 elements, 12,000 units of text and 250 milliseconds, so a test passes only
  // the limits it is about.
  std::optional<AXActiveWindowSemanticCapture> capture(Pid pid = kEditor, const std::string& bundle = kBundle,
                                                       std::int64_t elements = 96, std::int64_t text = 12000,
                                                       std::int64_t ms = 250) {
    return captureActiveWindow(ports(), pid, bundle, elements, text, ms);
  }
  // Translates an id from the scene text into the current node number. Removed elements are
  // skipped, so after a replacement the id does not lead to the old node. An unknown id fails the
  // test and yields 0.
  std::uint64_t node(std::string_view id, Pid pid = kEditor) {
    return desktop.world().withModel([&](SimDesktopModel& model) {
      for (const auto& [number, element] : model.application(pid)->elements) {
        if (element.sceneId == id && !element.removed) return number;
      }
      ADD_FAILURE() << "no element " << id;
      // The return type of the lambda is deduced, so this zero must have the same type as the node
      // number returned above.
      return std::uint64_t{0};
    });
  }
  // Applies one change to the main window, whose node is looked up anew each time because an
  // earlier change may have replaced it. An empty answer means the change was applied.
  std::optional<std::string> change(decltype(SimWindowChange::change) change) {
    return applyWindowChange(desktop.world(), SimWindowChange{kEditor, node("main"), "main", std::move(change)});
  }
  std::int64_t now() const { return desktop.loop.clock().uptimeNanos(); }

  // Must stay declared before ax: members are built in this order, and the recorder takes a
  // service of the desktop when it is built.
  SimDesktop desktop;
  RecordingAccessibility ax{desktop.services.accessibility};
};

// Every byte the capture gives the host: the record's texts and its observation object.
std::string everyOutputByte(const AXActiveWindowSemanticCapture& capture) {
  // Joins the texts so that a single search can show a secret is in none of them. The JSON form is
  // added as well, because it is a second way out for the same words.
  std::string bytes = capture.title.value_or("") + capture.windowRef + capture.fingerprint;
  for (const auto& element : capture.elements) {
    bytes += element.elementRef + element.role + element.name.value_or("") + element.text.value_or("");
  }
  std::optional<Json> observation = workspaceObservationJSONObject(capture, "trigger-1", "2024-01-01T00:00:00.000Z");
  if (observation) bytes += *writeJson(*observation);
  return bytes;
}

TEST(SemanticCaptureTest, KeepsMeaningfulElementsAndWithholdsProtectedOnes) {
  Rig rig(editorScene(kForm, R"(, "focused": "name_field")"));
  const auto captured = rig.capture();
  ASSERT_TRUE(captured);
  EXPECT_EQ(captured->bundleId, kBundle);
  EXPECT_EQ(captured->pid, kEditor);
  EXPECT_EQ(captured->title, "Report draft");
  EXPECT_EQ(captured->windowBounds, (Rect{100, 100, 800, 600}));
  EXPECT_FALSE(captured->truncated);  // the hidden drawer's 100 buttons cost nothing
  EXPECT_EQ(captured->privateModeDetected, std::nullopt);
  for (const auto& call : rig.ax.calls) {
    // Asking whether AXValue can be set is allowed. Any other recorded call naming it fails, for
    // ordinary elements too, although their texts still have to appear below.
    if (call.kind != "settable") {
      EXPECT_NE(call.attribute, "AXValue");
    }
  }

  std::vector<std::string> roles;
  for (const auto& element : captured->elements) roles.push_back(element.role);
  // Pre-order: the titled window, heading, label, field, password, pin, vault, far button, save
  // (the plain group outside the window is not kept but its child is).
  ASSERT_EQ(roles, (std::vector<std::string>{"AXWindow", "AXStaticText", "AXStaticText", "AXTextField", "AXTextField",
                                             "AXTextField", "AXGroup", "AXButton", "AXButton"}));
  // The fatal check on the roles has fixed nine elements in this order, so the indexes below are
  // valid: 1 heading, 2 label, 3 field, 4 password, 5 pin, 6 vault, 7 far, 8 save.
  const auto& elements = captured->elements;
  EXPECT_EQ(elements[1].text, "Quarterly report");
  EXPECT_TRUE(elements[3].editable);
  EXPECT_TRUE(elements[3].focused);
  EXPECT_EQ(elements[3].text, "Alice");

  // Secure fields, password subroles in any case and protected content: kept, counted, wordless.
  EXPECT_EQ(captured->secureFieldsRemoved, 3);
  for (std::size_t i : {4u, 5u, 6u}) {
    EXPECT_EQ(elements[i].name, std::nullopt);
    EXPECT_EQ(elements[i].text, std::nullopt);
    EXPECT_TRUE(elements[i].bounds.has_value());
  }
  const std::string bytes = everyOutputByte(*captured);
  // The last two entries are the title and the description of the protected fields, so their
  // labels are withheld along with their values.
  for (const char* secret : {"hunter2", "pin-9876", "vault-content", "Password", "PIN"}) {
    EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  }
  // Off-screen: kept for its role, without words.
  EXPECT_TRUE(elements[7].offscreen);
  EXPECT_EQ(elements[7].name, std::nullopt);
  EXPECT_EQ(elements[8].name, "Save");

  // Label links both ways, by reference.
  EXPECT_EQ(elements[2].associationRefs, std::vector<std::string>{elements[3].elementRef});
  EXPECT_EQ(elements[3].associationRefs, std::vector<std::string>{elements[2].elementRef});
}

TEST(SemanticCaptureTest, IdentitiesHoldForAnUnchangedWindowAndMoveWithIt) {
  Rig rig(editorScene(kForm));
  const auto first = rig.capture();
  const auto second = rig.capture();
  ASSERT_TRUE(first && second);
  // Compares the whole records, so references and fingerprint may not depend on a counter or on
  // the time of the capture.
  EXPECT_EQ(*first, *second);

  // One point is enough: the position of the window goes into its reference, and the reference of
  // every element changes with it.
  ASSERT_EQ(rig.change(SimWindowChange::Move{{101, 100}}), std::nullopt);
  const auto moved = rig.capture();
  ASSERT_TRUE(moved);
  EXPECT_NE(moved->windowRef, first->windowRef);
  EXPECT_NE(moved->fingerprint, first->fingerprint);
  ASSERT_EQ(moved->elements.size(), first->elements.size());
  for (std::size_t i = 0; i < moved->elements.size(); ++i) {
    EXPECT_NE(moved->elements[i].elementRef, first->elements[i].elementRef);
  }

  // A changed text changes the fingerprint but no reference.
  ASSERT_EQ(rig.change(SimWindowChange::Move{{100, 100}}), std::nullopt);
  const std::uint64_t heading = rig.node("heading");
  rig.desktop.world().withModel([&](SimDesktopModel& model) {
    model.application(kEditor)->elements.at(heading).attributes["AXValue"] = std::string("Annual report");
  });
  const auto edited = rig.capture();
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->windowRef, first->windowRef);
  EXPECT_EQ(edited->elements[0].elementRef, first->elements[0].elementRef);
  EXPECT_NE(edited->fingerprint, first->fingerprint);

  // A replaced window is another window.
  ASSERT_EQ(rig.change(SimWindowChange::Replace{}), std::nullopt);
  const auto replaced = rig.capture();
  ASSERT_TRUE(replaced);
  EXPECT_NE(replaced->windowRef, first->windowRef);
}

TEST(SemanticCaptureTest, RefusalsReadNothing) {
  struct Case {
    const char* name;
    bool trusted;
    Pid pid;
    std::string bundle;
    std::int64_t elements, text, ms;
  };
  // Each row departs from a valid call in one respect. "another bundle" pairs the editor's pid
  // with a bundle that belongs to 701, while "not frontmost" uses 701 with its own bundle, so that
  // only its place behind the editor is left as the reason.
  const Case cases[] = {
      {"no trust", false, kEditor, kBundle, 96, 12000, 250},
      {"pid 0", true, 0, kBundle, 96, 12000, 250},
      {"empty bundle", true, kEditor, "", 96, 12000, 250},
      {"no elements", true, kEditor, kBundle, 0, 12000, 250},
      {"no text", true, kEditor, kBundle, 96, 0, 250},
      {"no time", true, kEditor, kBundle, 96, 12000, 0},
      {"another bundle", true, kEditor, "com.example.other", 96, 12000, 250},
      {"not frontmost", true, 701, "com.example.other", 96, 12000, 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(editorScene(kForm));
    // Overrides the permission that the scene text grants.
    rig.desktop.permissions.setAccessibilityTrusted(c.trusted);
    EXPECT_FALSE(rig.capture(c.pid, c.bundle, c.elements, c.text, c.ms));
    // The absence of a result is not enough: each of these checks has to come before the first
    // accessibility read, so that a refused call learns nothing from the application.
    EXPECT_EQ(rig.ax.reads(), 0u);
  }
}

TEST(SemanticCaptureTest, BrowsersAndProtectedWindowsGiveNone) {
  Rig chrome(R"({
    "scene": "zorvat-simulated-desktop/v1", "permissions": {"accessibility": true},
    "applications": [{"pid": 702, "bundle_id": "com.google.Chrome", "name": "Chrome",
      "windows": [{"id": "w", "number": 5, "bounds": [0, 0, 500, 500], "title": "Bank"}]}],
    "frontmost": 702})");
  EXPECT_FALSE(chrome.capture(702, "com.google.Chrome"));
  // The application is in front and the permission is granted, so the refusal rests on the
  // application itself and falls before its window is looked at.
  EXPECT_EQ(chrome.ax.reads(), 0u);

  // Here some reads are expected, since the protection is a property of the window and has to be
  // asked for. What must not follow is the request for its children.
  Rig guarded(editorScene(kForm, "", R"(, "protected": true)"));
  EXPECT_FALSE(guarded.capture());
  // Nothing of the window's content was read.
  for (const auto& call : guarded.ax.calls) EXPECT_NE(call.attribute, "AXChildren");
}

TEST(SemanticCaptureTest, AWindowThatChangesWhileReadGivesNone) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> change;
  };
  // The move and the resize differ by a single point, so the check on the window has no tolerance.
  // Between them the rows touch bounds, title, identity, protection and the frontmost application.
  const Case cases[] = {
      {"moved one point",
       [](Rig& rig) {
         (void)rig.change(SimWindowChange::Move{{100, 101}});
       }},
      {"resized",
       [](Rig& rig) {
         (void)rig.change(SimWindowChange::Resize{801, 600});
       }},
      {"retitled", [](Rig& rig) { (void)rig.change(SimWindowChange::Retitle{"Report final"}); }},
      {"title removed", [](Rig& rig) { (void)rig.change(SimWindowChange::Retitle{std::nullopt}); }},
      {"replaced", [](Rig& rig) { (void)rig.change(SimWindowChange::Replace{}); }},
      {"now protected",
       [](Rig& rig) {
         // The node is looked up before the model is entered, because node enters it as well.
         const std::uint64_t window = rig.node("main");
         rig.desktop.world().withModel([&](SimDesktopModel& model) {
           model.application(kEditor)->elements.at(window).attributes["AXProtectedContent"] = true;
         });
       }},
      {"another application in front", [](Rig& rig) { rig.desktop.world().activate(701); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(editorScene(kForm));
    // The same capture without a change succeeds; count its reads to change the window in the
    // middle of the traversal.
    ASSERT_TRUE(rig.capture());
    // Halving the count places the change inside the capture: with 80 reads it would come after
    // 40, when part of the window has been read and part has not.
    const auto reads = static_cast<std::int64_t>(rig.ax.reads());
    rig.ax.calls.clear();
    rig.ax.changeAfterReads = reads / 2;
    // Holding references is sound here because rig and c both live until the end of this loop
    // pass, after the capture has run.
    rig.ax.change = [&rig, &c] { c.change(rig); };
    EXPECT_FALSE(rig.capture());
    // The recorder empties the function once it has run. If it were still set, the missing result
    // above would have some other cause than the change.
    EXPECT_FALSE(rig.ax.change) << "the change never ran";
  }
}

TEST(SemanticCaptureTest, ASlowApplicationGivesNoneWithinTheBudget) {
  struct Case {
    const char* name;
    const char* faults;
  };
  // The fault lists are passed as appExtra. At 40 ms a call, six calls take 240 ms and the seventh
  // has only 10 of the 250 ms left, so the budget runs out during a call and not between two.
  const Case cases[] = {
      {"every call slow", R"(, "faults": {"*": {"delay_ms": 40}})"},
      {"hangs", R"(, "faults": {"*": {"hang": true}})"},
      {"child lists hang", R"(, "faults": {"AXChildren": {"hang": true}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(editorScene(kForm, c.faults));
    const std::int64_t start = rig.now();
    EXPECT_FALSE(rig.capture());
    // The clock moved only by the calls, each cut at the time left: never past the deadline.
    EXPECT_LE(rig.now() - start, 250 * kMs);
    // Each read waits at most the time left; once the capture is over the application's default
    // time-out is back (0), for readers that set none.
    const auto restored = std::find(rig.ax.timeouts.begin(), rig.ax.timeouts.end(), 0.0f);
    // The first zero may not be the first entry: at least one limit must have been set before the
    // default was restored.
    EXPECT_NE(restored, rig.ax.timeouts.begin());
    EXPECT_NE(restored, rig.ax.timeouts.end());
    // Walks over the limits set during the capture, in seconds. None may exceed the whole budget,
    // and none may fall below one millisecond, because a value of 0 would mean the application's
    // default instead of a short wait.
    for (auto timeout = rig.ax.timeouts.begin(); timeout != restored; ++timeout) {
      EXPECT_LE(*timeout, 0.250f);
      EXPECT_GE(*timeout, 0.001f);
    }
    // Once the default is back, no later call may set a limit again.
    EXPECT_TRUE(std::all_of(restored, rig.ax.timeouts.end(), [](float timeout) { return timeout == 0.0f; }));
  }
}

// One repeated entry gives count buttons, numbered from 1 through the %d in the title. They share
// a frame inside the window, so none is lost for being off-screen.
std::string leaves(int count) {
  return R"({"repeat": )" + std::to_string(count) +
         R"(, "role": "AXButton", "title": "Item %d", "frame": [110, 110, 40, 10]})";
}

TEST(SemanticCaptureTest, LimitsCutTheCaptureAndMarkIt) {
  {
    SCOPED_TRACE("600 leaves");
    Rig rig(editorScene(leaves(600)));
    const auto captured = rig.capture();
    ASSERT_TRUE(captured);
    EXPECT_TRUE(captured->truncated);
    // The window takes the first of the 96 places, which leaves 95 for the buttons; hence the last
    // name is "Item 95".
    EXPECT_EQ(captured->elements.size(), 96u);
    // The titled window is the first kept element.
    EXPECT_EQ(captured->elements.back().name, "Item 95");
    bool askedFor479 = false;
    for (const auto& call : rig.ax.calls) {
      if (call.kind == "values" && call.attribute == "AXChildren" && call.element.node == rig.node("main")) {
        // The children of the window are asked for as a range from the start, 479 long, so the
        // application is not made to hand over all 600. The flag is assigned, not accumulated, so
        // the last such call decides.
        askedFor479 = call.parameter == AXValue(AXTextRange{0, 479});
      }
    }
    EXPECT_TRUE(askedFor479);
    const auto observation = workspaceObservationJSONObject(*captured, "t", "2024-01-01T00:00:00.000Z");
    ASSERT_TRUE(observation);
    // The cut has to reach the host as well, and as the only warning in the list.
    EXPECT_EQ((*observation)["security"]["policyWarnings"], Json::array({"capture_truncated"}));
  }
  {
    SCOPED_TRACE("larger limits are lowered to the fixed ones");
    Rig rig(editorScene(leaves(200)));
    // All three limits lie above the defaults. The window and 200 buttons make 201 elements, which
    // would fit into the 500 asked for, so a result of 96 can only come from the lower fixed
    // limit.
    const auto captured = rig.capture(kEditor, kBundle, 500, 20000, 1000);
    ASSERT_TRUE(captured);
    EXPECT_TRUE(captured->truncated);
    EXPECT_EQ(captured->elements.size(), 96u);
  }
  {
    SCOPED_TRACE("a few leaves");
    Rig rig(editorScene(leaves(5)));
    const auto captured = rig.capture();
    ASSERT_TRUE(captured);
    EXPECT_FALSE(captured->truncated);
    // Five buttons and the window: below the limits nothing is dropped and the mark stays off.
    EXPECT_EQ(captured->elements.size(), 6u);
  }
}

TEST(SemanticCaptureTest, DepthStopsAtEighteenLevels) {
  // 25 nested groups, each holding a button beside the next group.
  std::string nested;
  for (int depth = 1; depth <= 25; ++depth) {
    // Each round opens a group and leaves its list of children open for the next one. The group at
    // depth 1 holds the button "Level 2", and so on to "Level 26"; the last round adds no comma
    // because no group follows.
    nested += R"({"role": "AXGroup", "children": [{"role": "AXButton", "title": "Level )" + std::to_string(depth + 1) +
              R"(", "frame": [110, 110, 40, 10]})" + (depth < 25 ? ", " : "");
  }
  // Closes the 25 lists and groups left open above, so the count must match the first loop.
  for (int depth = 1; depth <= 25; ++depth) nested += "]}";
  Rig rig(editorScene(nested));
  const auto captured = rig.capture();
  ASSERT_TRUE(captured);
  EXPECT_TRUE(captured->truncated);
  ASSERT_FALSE(captured->elements.empty());
  // The group at depth n holds a button at depth n + 1: the deepest visited is at depth 18.
  EXPECT_EQ(captured->elements.back().name, "Level 18");
  // The groups have neither title nor frame and are not kept, so the total is the window and 17
  // buttons. That is far below 96, which leaves the depth as the reason for the truncation mark.
  EXPECT_EQ(captured->elements.size(), 18u);  // the window and the buttons at depths 2 to 18
}

TEST(SemanticCaptureTest, TheFocusedWindowIsFoundWithoutAFocusedElement) {
  Rig rig(editorScene(kForm));  // no focused element: the application's focused window answers
  const auto captured = rig.capture();
  ASSERT_TRUE(captured);
  // The title belongs to the window that editorScene names as focused_window, so this shows which
  // window was found, not just that there was one.
  EXPECT_EQ(captured->title, "Report draft");
}

}  // namespace
}  // namespace zorvat
