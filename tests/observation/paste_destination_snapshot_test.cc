// The paste-destination snapshot on the simulated desktop: its fields, identities that are stable
// and that a test recomputes from their documented objects, the windows and controls that get no
// identity, the tree path's depth limit, WeChat's tree activation with its pause, the time budget
// of a look, and the conversation fingerprint's normalisation.

#include "observation/paste_destination_snapshot.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/digest.h"
#include "base/json.h"
#include "base/unicode.h"
#include "observation/ax_attribute_reading.h"
#include "observation/budgeted_accessibility.h"
#include "observation/conversation_capture.h"
#include "observation/paste_destination_identity.h"
#include "platform/port_wrappers.h"
#include "support/scene_desktop.h"
#include "support/scene_element.h"

namespace zorvat::AXContextReader {
namespace {

using testsupport::buildSceneText;
using testsupport::sceneElement;
using testsupport::traceOf;

// Must agree with the pid and frontmost value in kChatScene and with the 812 spelled out in the
// expected window digest. If they differ, element lookups and looks address an application the
// scene does not have.
constexpr Pid kChat = 812;

// A chat window with a second window beside it; the compose field is focused.
constexpr const char* kChatScene = R"({
  "scene": "zorvat-simulated-desktop/v1",
  "permissions": {"accessibility": true},
  "applications": [{
    "pid": 812, "bundle_id": "com.example.Chat", "name": "Chat",
    "focused_window": "main", "focused": "compose",
    "windows": [
      {"id": "main", "number": 1, "bounds": [0, 25, 1000, 800], "title": "  Alice \u2014 Chat \n",
       "identifier": "chat-main",
       "children": [
         {"id": "header", "role": "AXStaticText", "value": "Alice Smith", "frame": [300, 40, 200, 24]},
         {"id": "thread", "role": "AXList", "frame": [300, 80, 680, 600], "children": [
           {"id": "m1", "role": "AXStaticText", "value": "Are we still on for lunch?", "frame": [310, 100, 300, 20]},
           {"id": "m2", "role": "AXStaticText", "value": "Yes, see you at noon", "frame": [670, 140, 300, 20]}]},
         {"id": "compose", "role": "AXTextArea", "frame": [300, 700, 680, 60.5], "identifier": "composer",
          "settable": ["AXValue"]}]},
      {"id": "other", "number": 2, "bounds": [50, 50, 400, 300], "title": "Settings"}]
  }],
  "frontmost": 812
})";

// Parses the text anew on each call, so a test can edit its scene without touching another test's.
Json chatScene() { return *readJson(kChatScene); }
// Finds the window by position, so "main" has to stay the first entry. The reference points into
// the given scene: edits made through it count only if they come before the scene is dumped and
// built.
Json& mainWindow(Json& scene) { return scene["applications"][0]["windows"][0]; }
// The compose field is the third child of the main window, which is why its tree path is [2].
// Moving it in the scene changes both this helper and that expected path.
Json& compose(Json& scene) { return mainWindow(scene)["children"][2]; }

// Holds one desktop for the tests that need a single scene: build() first, then snapshot() or
// element(). Tests that run through a table of scenes make a fresh SimDesktop per case instead, so
// that clock, pauses and faults of one case do not reach the next.
class SnapshotTest : public ::testing::Test {
 protected:
  void build(const Json& scene) { buildSceneText(desktop, scene.dump()); }
  AXElement element(std::string_view id) { return sceneElement(desktop, kChat, id); }
  // Passes no deadline, so each call is a look with a time budget of its own. A test about a
  // shared deadline calls finalPasteSnapshotForApp directly.
  FinalPasteSnapshot snapshot(std::string_view bundleId = "com.example.Chat", std::int64_t maxChars = 4000) {
    return finalPasteSnapshotForApp(ReaderPorts::of(desktop.ports()), kChat, bundleId, maxChars);
  }

  // Trace lines are kept because traceOf reads them back. Without them, the check that other
  // applications are not activated would have no record to look in.
  SimDesktop desktop{SimTraceLines::kKeep};
};

TEST_F(SnapshotTest, ReadsTheFocusedWindowAndControl) {
  build(chatScene());
  const FinalPasteSnapshot first = snapshot();
  ASSERT_TRUE(first.contextText);
  EXPECT_NE(first.contextText->find("Yes, see you at noon"), std::string::npos);
  // The scene's title has two spaces before it and a space and a newline after it; the snapshot
  // carries it trimmed.
  EXPECT_EQ(first.windowTitle, "Alice \u2014 Chat");
  EXPECT_EQ(first.controlRole, "AXTextArea");
  EXPECT_EQ(first.focusedElement, element("compose"));

  // The same conversation the conversation capture reads from the same window.
  const ContextCapture capture = contextCaptureForApp(ReaderPorts::of(desktop.ports()), kChat, 4000);
  // Both readers get the same limit of 4000 characters, so a difference in the text cannot come
  // from cutting it at different lengths.
  EXPECT_EQ(first.contextText, capture.contextText);
  EXPECT_EQ(first.headerName, capture.headerName);

  // Identities depend on nothing that changes between two looks.
  EXPECT_EQ(snapshot(), first);
}

TEST_F(SnapshotTest, IdentitiesAreDigestsOfTheirDocumentedObjects) {
  build(chatScene());
  const FinalPasteSnapshot taken = snapshot();
  // The title is trimmed; "/" stays unescaped; integral numbers carry no fraction.
  EXPECT_EQ(taken.windowIdentity,
            sha256Hex("{\"bundle_id\":\"com.example.Chat\",\"frame\":[0,25,1000,800],\"identifier\":\"chat-main\","
                      "\"kind\":\"window\",\"pid\":812,\"role\":\"AXWindow\",\"subrole\":\"\","
                      "\"title\":\"Alice \u2014 Chat\",\"v\":1}"));
  // A control with an identifier is described without a tree path, and its object holds no pid,
  // bundle id or title. The half point in the height, 60.5, is kept while the whole numbers are
  // written without a fraction.
  EXPECT_EQ(taken.controlFingerprint,
            sha256Hex("{\"frame\":[300,700,680,60.5],\"identifier\":\"composer\",\"kind\":\"control\","
                      "\"role\":\"AXTextArea\",\"subrole\":\"\",\"v\":1}"));
}

TEST_F(SnapshotTest, ControlWithoutIdentifierIsKnownByItsTreePath) {
  Json scene = chatScene();
  compose(scene)["identifier"] = "   ";  // blank counts as none
  build(scene);
  // The identifier key is left out altogether and tree_path takes over. The indexes count from
  // zero, so the third child of the window gives [2].
  EXPECT_EQ(snapshot().controlFingerprint,
            sha256Hex("{\"frame\":[300,700,680,60.5],\"kind\":\"control\",\"role\":\"AXTextArea\",\"subrole\":\"\","
                      "\"tree_path\":[2],\"v\":1}"));
}

// The two expectations of a case are independent: a window that cannot be told apart does not cost
// the control its fingerprint, nor the other way round. A control qualifies when its role is a
// text one and its value can be set. The enabled flag rules it out when it is false; the scene as
// shipped leaves the flag out and still gets a fingerprint.
TEST_F(SnapshotTest, WindowsAndControlsThatCannotBeBoundGetNoIdentity) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    bool window;
    bool control;
  };
  const Case cases[] = {
      {"as shipped", [](Json&) {}, true, true},
      {"twin window without identifier",
       [](Json& s) {
         // Once the identifier is gone, this window and the twin agree in title and frame, so both
         // give the same identity. An identity found twice in the list of windows names neither of
         // them.
         mainWindow(s).erase("identifier");
         s["applications"][0]["windows"].push_back(
             {{"id", "twin"}, {"number", 3}, {"bounds", {0, 25, 1000, 800}}, {"title", "Alice \u2014 Chat"}});
       },
       false, true},
      {"twin window told apart by identifier",
       [](Json& s) {
         // Here the main window keeps "chat-main" and the twin has "chat-twin". Title and frame
         // still agree, but the digests differ, so the main window's identity occurs once.
         s["applications"][0]["windows"].push_back({{"id", "twin"},
                                                    {"number", 3},
                                                    {"bounds", {0, 25, 1000, 800}},
                                                    {"title", "Alice \u2014 Chat"},
                                                    {"identifier", "chat-twin"}});
       },
       true, true},
      {"window not among the application's windows",
       [](Json& s) {
         Json& thread = mainWindow(s)["children"][1];
         // The title gives the list a name to be identified by. Its identity is then refused
         // because it does not occur among the application's windows, not because it lacks a name.
         thread["title"] = "Thread";
         // Makes the compose field name the message list as its window. The field keeps its own
         // fingerprint through its identifier.
         compose(s)["attrs"] = {{"AXWindow", {{"ref", "thread"}}}};
       },
       false, true},
      {"windows cannot be listed",
       [](Json& s) {
         // Without the list there is no way to show that the identity occurs once, so a failed
         // read counts against the window.
         s["applications"][0]["faults"] = {{"AXWindows", {{"error", -25204}}}};
       },
       false, true},
      {"zero-width window",
       [](Json& s) {
         // A frame without area does not identify a window, even though title and identifier are
         // still there.
         mainWindow(s)["frame"] = {0, 25, 0, 800};
       },
       false, true},
      {"window without identifier, title or document",
       [](Json& s) {
         mainWindow(s).erase("identifier");
         mainWindow(s).erase("title");
       },
       false, true},
      {"window known by its document alone",
       [](Json& s) {
         mainWindow(s).erase("identifier");
         mainWindow(s).erase("title");
         // One of identifier, title and document is enough; this case leaves only the document.
         mainWindow(s)["document"] = "file:///notes.txt";
       },
       true, true},
      {"disabled control", [](Json& s) { compose(s)["enabled"] = false; }, true, false},
      {"enabled control", [](Json& s) { compose(s)["enabled"] = true; }, true, true},
      {"value not settable", [](Json& s) { compose(s)["settable"] = Json::array(); }, true, false},
      {"settable cannot be asked",
       [](Json& s) {
         // An error when asking whether the value can be set is treated like the answer no.
         compose(s)["faults"] = {{"settable", {{"error", -25204}}}};
       },
       true, false},
      {"focused button", [](Json& s) { compose(s)["role"] = "AXButton"; }, true, false},
      {"focused text field", [](Json& s) { compose(s)["role"] = "AXTextField"; }, true, true},
      {"nothing focused", [](Json& s) { s["applications"][0].erase("focused"); }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimDesktop fresh;
    Json scene = chatScene();
    c.change(scene);
    buildSceneText(fresh, scene.dump());
    const FinalPasteSnapshot taken =
        finalPasteSnapshotForApp(ReaderPorts::of(fresh.ports()), kChat, "com.example.Chat", 4000);
    EXPECT_EQ(taken.windowIdentity.has_value(), c.window);
    EXPECT_EQ(taken.controlFingerprint.has_value(), c.control);
    // Role and fingerprint come and go together: a role is not reported for a control that could
    // not be bound.
    EXPECT_EQ(taken.controlRole.has_value(), c.control);
    if (taken.windowIdentity) {
      // A SHA-256 digest has 32 bytes, written as 64 hexadecimal digits.
      EXPECT_EQ(taken.windowIdentity->size(), 64u);
    }
  }
}

TEST_F(SnapshotTest, WithoutTrustOrContextBudgetNothingIsRead) {
  build(chatScene());
  // A limit of zero or below gives a wholly empty snapshot. Even the focused element is left out,
  // although it would need no text.
  EXPECT_EQ(snapshot("com.example.Chat", 0), FinalPasteSnapshot{});
  EXPECT_EQ(snapshot("com.example.Chat", -1), FinalPasteSnapshot{});
  // The same scene stays in place, so the lost permission is the only reason for the empty result.
  desktop.permissions.setAccessibilityTrusted(false);
  EXPECT_EQ(snapshot(), FinalPasteSnapshot{});
}

TEST_F(SnapshotTest, WithoutAWindowTheWalkStartsAtTheFocusOrTheApplication) {
  Json scene = chatScene();
  // Without a window the walk covers only the focused field. The shipped field has no value, so it
  // is given one to make sure there is text to find.
  compose(scene)["value"] = "Draft of a reply";
  Json& faults = scene["applications"][0]["faults"];
  // Both ways to a window have to fail: the one from the focused element and the one from the
  // application. With only one of them broken, a window could still be found through the other.
  faults["AXWindow"] = {{"error", -25205}};
  faults["AXFocusedWindow"] = {{"error", -25212}};
  build(scene);
  const FinalPasteSnapshot focusedOnly = snapshot();
  ASSERT_TRUE(focusedOnly.contextText);
  EXPECT_NE(focusedOnly.contextText->find("Draft of a reply"), std::string::npos);
  EXPECT_EQ(focusedOnly.contextText->find("see you at noon"), std::string::npos);  // only the focused subtree
  EXPECT_EQ(focusedOnly.windowTitle, std::nullopt);
  EXPECT_EQ(focusedOnly.windowIdentity, std::nullopt);
  // The field has an identifier and is editable, yet it gets no fingerprint, because a control is
  // bound only together with a window.
  EXPECT_EQ(focusedOnly.controlFingerprint, std::nullopt);
  EXPECT_EQ(focusedOnly.controlRole, std::nullopt);
  EXPECT_EQ(focusedOnly.focusedElement, element("compose"));

  SimDesktop nothingFocused;
  // faults still refers into scene, so this third fault joins the two set earlier. The desktop
  // built above is not affected, since it was built from a dumped copy.
  faults["AXFocusedUIElement"] = {{"error", -25212}};
  buildSceneText(nothingFocused, scene.dump());
  const FinalPasteSnapshot fromApplication =
      finalPasteSnapshotForApp(ReaderPorts::of(nothingFocused.ports()), kChat, "com.example.Chat", 4000);
  ASSERT_TRUE(fromApplication.contextText);
  // This message lies outside the compose field, so finding it shows that the walk now starts at
  // the application.
  EXPECT_NE(fromApplication.contextText->find("see you at noon"), std::string::npos);
  EXPECT_EQ(fromApplication.windowTitle, std::nullopt);
  EXPECT_EQ(fromApplication.windowIdentity, std::nullopt);
  EXPECT_EQ(fromApplication.controlFingerprint, std::nullopt);
  EXPECT_EQ(fromApplication.focusedElement, std::nullopt);
}

// A compose field nested depth parent links below its window, second child of its parent.
Json nestedScene(int depth) {
  // The field has neither identifier nor frame, so its tree path is all that tells it from another
  // text field.
  Json field = {{"id", "compose"}, {"role", "AXTextField"}, {"settable", {"AXValue"}}};
  // The static text comes first, which gives the field index 1. An index of 0 throughout would not
  // show whether the position is really counted.
  Json level = {{"id", "g1"}, {"role", "AXGroup"}, {"children", {{{"role", "AXStaticText"}}, field}}};
  // Each turn adds one group and so one link. Depth 2 adds none: window, g1, field. Depth 31 ends
  // with g30 outermost, which makes 30 groups and 31 links from the field to the window.
  for (int at = 2; at < depth; ++at) {
    level = {{"id", "g" + std::to_string(at)}, {"role", "AXGroup"}, {"children", {level}}};
  }
  Json scene = chatScene();
  // At depth 1 there is no group at all: the text and the field sit directly in the window and the
  // path is [1].
  mainWindow(scene)["children"] = depth == 1 ? Json{{{"role", "AXStaticText"}}, field} : Json{level};
  return scene;
}

TEST_F(SnapshotTest, TreePathReachesTheWindowWithinThirtyOneLinks) {
  // The values 31 and 32 stand on either side of the limit; 1 and 2 cover a field directly in the
  // window and one inside a single group.
  for (int depth : {1, 2, 31, 32, 40}) {
    SCOPED_TRACE(depth);
    SimDesktop fresh;
    buildSceneText(fresh, nestedScene(depth).dump());
    const AXElement field = sceneElement(fresh, kChat, "compose");
    const AXElement window = sceneElement(fresh, kChat, "main");
    const auto path = accessibilityTreePath(fresh.services.accessibility, field, window);
    const auto control = finalPasteControlIdentity(fresh.services.accessibility, field, window);
    if (depth > 31) {
      EXPECT_EQ(path, std::nullopt);
      // With no identifier to fall back on, a path that is too long also means no fingerprint.
      EXPECT_EQ(control, std::nullopt);
      continue;
    }
    // Every group is the only child of its parent, so all steps are 0 except the last, which is
    // the field's place after the static text. Depth 2 gives [0,1], and depth 31 gives thirty
    // zeros and a 1.
    std::vector<std::int64_t> expected(static_cast<std::size_t>(depth), 0);
    expected.back() = 1;
    EXPECT_EQ(path, expected);
    ASSERT_TRUE(control);
    std::string pathText;
    for (std::size_t i = 0; i < expected.size(); ++i) pathText += (i ? "," : "") + std::to_string(expected[i]);
    // The field has no frame, and the key is simply missing from the object. Unlike a window, a
    // control can be identified without one.
    EXPECT_EQ(control->fingerprint, sha256Hex("{\"kind\":\"control\",\"role\":\"AXTextField\",\"subrole\":\"\","
                                              "\"tree_path\":[" +
                                              pathText + "],\"v\":1}"));
  }
}

// Hides every element's children, so no element can be found among its parent's.
class ChildlessAccessibility : public AccessibilityPortWrapper {
 public:
  using AccessibilityPortWrapper::AccessibilityPortWrapper;
  // Answers with an empty list rather than an error, and only for AXChildren. Other attributes,
  // the link to the parent among them, still come from the real port, so the climb works and just
  // the search for the index fails.
  Result<AXValue, AXError> copyAttributeValue(const AXElement& element, std::string_view attribute) override {
    if (attribute == "AXChildren") return AXValue(AXValue::List{});
    return AccessibilityPortWrapper::copyAttributeValue(element, attribute);
  }
};

TEST_F(SnapshotTest, TreePathNeedsTheElementAmongItsParentsChildren) {
  Json scene = chatScene();
  // With its identifier the field would not need the path, and the second expectation below would
  // not test it.
  compose(scene).erase("identifier");
  build(scene);
  ChildlessAccessibility childless(desktop.services.accessibility);
  EXPECT_EQ(accessibilityTreePath(childless, element("compose"), element("main")), std::nullopt);
  EXPECT_EQ(finalPasteControlIdentity(childless, element("compose"), element("main")), std::nullopt);
  // The window itself is zero links away, so no list of children is needed. The empty path is a
  // valid result and differs from nullopt, which means that no path was found.
  EXPECT_EQ(accessibilityTreePath(childless, element("main"), element("main")), std::vector<std::int64_t>{});
}

TEST_F(SnapshotTest, FocusedEditableWindowHasTheEmptyPath) {
  Json scene = chatScene();
  // The window has to pass for an editable control too, so it gets a text role and a value that
  // can be set.
  mainWindow(scene)["role"] = "AXTextArea";
  mainWindow(scene)["settable"] = {"AXValue"};
  // Without an identifier the control's object must carry the path, which makes the empty list
  // visible in the digest.
  mainWindow(scene).erase("identifier");
  scene["applications"][0]["focused"] = "main";
  build(scene);
  const FinalPasteSnapshot taken = snapshot();
  EXPECT_EQ(taken.controlRole, "AXTextArea");
  EXPECT_EQ(taken.controlFingerprint,
            sha256Hex("{\"frame\":[0,25,1000,800],\"kind\":\"control\",\"role\":\"AXTextArea\",\"subrole\":\"\","
                      "\"tree_path\":[],\"v\":1}"));
}

TEST_F(SnapshotTest, WeChatTreeIsSwitchedOnAndGivenItsPauseBeforeTheWalk) {
  // The second id is in capitals, so the comparison must not depend on case.
  for (const char* bundleId : {"com.tencent.xinWeChat", "COM.TENCENT.WECHAT"}) {
    SCOPED_TRACE(bundleId);
    SimDesktop fresh{SimTraceLines::kKeep};
    Json scene = chatScene();
    Json& app = scene["applications"][0];
    app["bundle_id"] = bundleId;
    app["activation"] = true;
    app["settable"] = {"AXManualAccessibility"};
    buildSceneText(fresh, scene.dump());
    const std::int64_t before = fresh.loop.clock().uptimeMillis();
    const FinalPasteSnapshot taken = finalPasteSnapshotForApp(ReaderPorts::of(fresh.ports()), kChat, bundleId, 4000);
    // Exactly one pause is recorded, even though the look reads the application both before and
    // after it.
    EXPECT_EQ(fresh.sleeper.pauses(), std::vector<std::int64_t>{80});
    EXPECT_GE(fresh.loop.clock().uptimeMillis() - before, 80);
    const std::vector<Json> writes = traceOf(fresh, "ax_tree_activated");
    // Both attributes are written, in this order. The scene declares only the first as settable,
    // so only its result is checked for success.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].value("attribute", ""), "AXManualAccessibility");
    EXPECT_EQ(writes[0].value("result", -1), 0);
    EXPECT_EQ(writes[1].value("attribute", ""), "AXEnhancedUserInterface");
    // The tree shown after the activation is the one read.
    EXPECT_TRUE(taken.windowIdentity);
    EXPECT_EQ(taken.focusedElement, sceneElement(fresh, kChat, "compose"));
  }
}

TEST_F(SnapshotTest, OtherApplicationsAreNotActivatedNorPaused) {
  build(chatScene());
  snapshot();
  EXPECT_TRUE(desktop.sleeper.pauses().empty());
  EXPECT_TRUE(traceOf(desktop, "ax_tree_activated").empty());
}

// Words of several scripts, each numbered so that no stretch of the text repeats another, to
// about `bytes`.
std::string numberedWords(std::size_t bytes) {
  std::string text;
  // The loop stops at the first line that reaches the size, so the text can run over by less than
  // one line. A line is 34 bytes plus the digits of its number, which fits into the extra 64.
  text.reserve(bytes + 64);
  for (std::size_t word = 0; text.size() < bytes; ++word) {
    // Characters here differ from bytes and code points: the thumb with its skin tone is two code
    // points in eight bytes but one character. A cut made by bytes or code points would therefore
    // show up as a different text.
    text += "w" + std::to_string(word) + " \u4F60\u597D \u0E01\u0E33 \U0001F44D\U0001F3FD \u05E9\u05DC\u05D5\u05DD\n";
  }
  return text;
}

// A value of megabytes in the thread or in the compose field is cut to its start before any text
// work: the look gives what a value of just its first characters gives, whatever follows them.
TEST_F(SnapshotTest, AHugeValueReadsAsItsFirstCharacters) {
  build(chatScene());
  auto setValue = [&](std::string_view id, std::string value) {
    const AXElement target = element(id);
    // Writes straight into the desktop's model, so the megabytes do not have to pass through the
    // scene's JSON text.
    desktop.world().withModel([&](SimDesktopModel& model) {
      model.application(kChat)->elements.at(target.node).attributes["AXValue"] = AXValue(std::move(value));
    });
  };
  for (const char* id : {"m2", "compose"}) {
    for (const std::size_t megabytes : {1, 3, 10}) {
      SCOPED_TRACE(std::string(id) + ", " + std::to_string(megabytes) + " MB");
      std::string huge = numberedWords(megabytes << 20);
      // The first characters, found by walking a start that holds many more of them.
      const std::vector<std::size_t> ends = graphemeEnds(std::string_view(huge).substr(0, 1 << 16));
      // The 64 KB start may end in the middle of a character. Requiring more characters than are
      // used keeps that torn end out of the expected text.
      ASSERT_GT(ends.size(), kMaxTextValueCharacters);
      // ends holds the byte offset after each character, so the entry at index limit - 1 is the
      // length of exactly that many characters. The copy must be taken before huge is moved away
      // below.
      std::string first = huge.substr(0, ends[kMaxTextValueCharacters - 1]);
      setValue(id, std::move(huge));
      const FinalPasteSnapshot whole = snapshot();
      setValue(id, std::move(first));
      // Both looks run on the same desktop and differ only in the value under test; text left from
      // earlier rounds is the same for both.
      EXPECT_EQ(whole, snapshot());
      ASSERT_TRUE(whole.contextText);
      EXPECT_LE(graphemeCount(*whole.contextText), 4000u);
    }
  }
}

// The application's messaging time-out as the helper left it; none is the platform's default.
std::optional<std::int64_t> messagingTimeoutOf(SimDesktop& desktop, Pid pid) {
  return desktop.world().withModel(
      [&](SimDesktopModel& model) { return model.application(pid)->messagingTimeoutNanos; });
}

TEST_F(SnapshotTest, ALookThatRunsOutOfTimeReadsAsNothing) {
  build(chatScene());
  const FinalPasteSnapshot answered = snapshot();
  ASSERT_TRUE(answered.windowIdentity);
  // Shows that the reference snapshot is complete enough to bind, so a case that matches it has
  // not merely matched another empty one.
  ASSERT_TRUE(cursorConversationFingerprint("com.example.Chat", answered));

  const Json slow = {{"delay_ms", 200}};
  // Ten times the budget of 250 ms. The look ends after 250 ms all the same, because it does not
  // wait for the late answer.
  const Json late = {{"delay_ms", 2500}};
  struct Case {
    const char* name;
    std::function<void(Json&)> slowDown;
    bool readable;
    std::int64_t heldMillis;  // how long the look held the thread, in virtual time
  };
  const Case cases[] = {
      {"never: one element answers slowly but in time",
       [&](Json& s) {
         // Only the header is slow. Its 200 ms stay within the 250 ms, so the result has to equal
         // the undisturbed look in every field.
         mainWindow(s)["children"][0]["faults"] = {{"batch", slow}};
       },
       true, 200},
      {"at the first call: every read takes 2.5 s",
       [&](Json& s) {
         s["applications"][0]["faults"] = {{"*", late}, {"settable", late}};
       },
       false, 250},
      {"at the first call: the application never answers",
       [&](Json& s) {
         s["applications"][0]["faults"] = {{"*", {{"hang", true}}}};
       },
       false, 250},
      {"mid-walk: one message of the thread",
       [&](Json& s) {
         mainWindow(s)["children"][1]["children"][1]["faults"] = {{"batch", late}};
       },
       false, 250},
      {"after the walk: the list of windows the identity is checked against",
       [&](Json& s) {
         // The conversation has been read by now, but the window's identity can no longer be
         // checked. The text already gathered is dropped as well.
         s["applications"][0]["faults"] = {{"AXWindows", late}};
       },
       false, 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimDesktop fresh;
    Json scene = chatScene();
    // The application's own time-out is far longer than the budget. If the look relied on it, a
    // late answer would hold the thread for 2500 ms and a missing one for longer still.
    scene["applications"][0]["default_messaging_timeout_ms"] = 20000;
    c.slowDown(scene);
    buildSceneText(fresh, scene.dump());
    const std::int64_t start = fresh.loop.clock().uptimeMillis();
    const FinalPasteSnapshot taken =
        finalPasteSnapshotForApp(ReaderPorts::of(fresh.ports()), kChat, "com.example.Chat", 4000);
    EXPECT_EQ(fresh.loop.clock().uptimeMillis() - start, c.heldMillis);
    // Half a look binds nothing: no field, not even the focused element.
    EXPECT_EQ(taken, c.readable ? answered : FinalPasteSnapshot{});
    // Later readers wait for the application as long as they did before the look.
    EXPECT_EQ(messagingTimeoutOf(fresh, kChat), std::nullopt);
  }
}

TEST_F(SnapshotTest, ACallerSharesItsDeadlineWithTheLook) {
  build(chatScene());
  const std::int64_t deadline = mainThreadReadDeadline(desktop.loop.clock());
  EXPECT_EQ(focusedElementForApp(ReaderPorts::of(desktop.ports()), kChat, deadline), element("compose"));
  // The deadline made above serves both calls. Virtual time does not move between them, so the
  // look still has its full budget.
  EXPECT_TRUE(finalPasteSnapshotForApp(ReaderPorts::of(desktop.ports()), kChat, "com.example.Chat", 4000, deadline)
                  .controlFingerprint);

  // Moves the clock by 250 ms, exactly onto the deadline. Reaching it already counts as too late.
  desktop.loop.manualClock().advanceNanos(250'000'000);
  int asked = 0;
  // Installed only after the successful reads, so it counts nothing but what is asked past the
  // deadline.
  desktop.world().setReadObserver([&](Pid, std::int64_t) { ++asked; });
  EXPECT_EQ(focusedElementForApp(ReaderPorts::of(desktop.ports()), kChat, deadline), std::nullopt);
  EXPECT_EQ(finalPasteSnapshotForApp(ReaderPorts::of(desktop.ports()), kChat, "com.example.Chat", 4000, deadline),
            FinalPasteSnapshot{});
  EXPECT_EQ(asked, 0) << "nothing is asked once the deadline has come";
}

TEST_F(SnapshotTest, WeChatsPauseIsPartOfTheBudget) {
  Json scene = chatScene();
  Json& app = scene["applications"][0];
  app["bundle_id"] = "com.tencent.xinWeChat";
  app["activation"] = true;
  app["settable"] = {"AXManualAccessibility"};
  // The first look for the focus takes 200 ms, so only 50 ms are left for the 80 ms pause.
  app["faults"] = {{"AXFocusedUIElement", {{"sequence", {{{"delay_ms", 200}}, {{"delay_ms", 0}}}}}}};
  build(scene);
  const std::int64_t start = desktop.loop.clock().uptimeMillis();
  EXPECT_EQ(finalPasteSnapshotForApp(ReaderPorts::of(desktop.ports()), kChat, "com.tencent.xinWeChat", 4000),
            FinalPasteSnapshot{});
  // The pause is cut to what is left, 250 - 200 = 50 ms, instead of being skipped or run in full.
  // Nothing remains for the walk, hence the empty snapshot.
  EXPECT_EQ(desktop.sleeper.pauses(), std::vector<std::int64_t>{50});
  EXPECT_EQ(desktop.loop.clock().uptimeMillis() - start, 250);
}

// Fills what the fingerprint draws on and leaves the focused element empty, which does not keep a
// fingerprint from being made. The identities are made-up strings with the length of a real
// digest.
FinalPasteSnapshot boundSnapshot() {
  FinalPasteSnapshot snapshot;
  snapshot.contextText = "Them: Lunch?\nYou: Yes";
  snapshot.windowTitle = "Alice \u2014 Chat";
  snapshot.headerName = "Alice Smith";
  snapshot.windowIdentity = std::string(64, 'a');
  snapshot.controlFingerprint = std::string(64, 'b');
  snapshot.controlRole = "AXTextArea";
  return snapshot;
}

TEST(ConversationFingerprintTest, IsTheDigestOfTheNormalisedConversation) {
  // The line break in the context becomes one space, and the recipient is the header name in lower
  // case. The window title does not appear, because a header name is present.
  EXPECT_EQ(cursorConversationFingerprint("com.example.Chat", boundSnapshot()),
            sha256Hex("{\"bundle_id\":\"com.example.Chat\",\"context\":\"Them: Lunch? You: Yes\","
                      "\"control_fingerprint\":\"" +
                      std::string(64, 'b') +
                      "\",\"control_role\":\"AXTextArea\","
                      "\"kind\":\"tavro_cursor_conversation\",\"recipient\":\"alice smith\",\"v\":1,"
                      "\"window_identity\":\"" +
                      std::string(64, 'a') + "\"}"));
}

TEST(ConversationFingerprintTest, NormalisesWhiteSpaceAndRecipientButKeepsTheContextsCase) {
  const auto base = cursorConversationFingerprint("com.example.Chat", boundSnapshot());
  ASSERT_TRUE(base);
  struct Case {
    const char* name;
    std::function<void(FinalPasteSnapshot&)> change;
    bool same;
  };
  // The first case comes down to "Them: Lunch? You: Yes": runs of tabs, line breaks and spaces
  // become one space, and the ends are trimmed, including the paragraph separator U+2029. The
  // recipient is folded further: capitals and the full-width letter U+FF21 both end as "alice
  // smith".
  const Case cases[] = {
      {"white space runs", [](FinalPasteSnapshot& s) { s.contextText = " \tThem:  Lunch?\r\n\n You: Yes \u2029"; },
       true},
      {"context case", [](FinalPasteSnapshot& s) { s.contextText = "them: lunch?\nyou: yes"; }, false},
      {"recipient case and spaces", [](FinalPasteSnapshot& s) { s.headerName = "  ALICE \t\n SMITH "; }, true},
      {"full-width recipient", [](FinalPasteSnapshot& s) { s.headerName = "\uff21lice Smith"; }, true},
      {"other recipient", [](FinalPasteSnapshot& s) { s.headerName = "Bob"; }, false},
      {"title is not used beside a header", [](FinalPasteSnapshot& s) { s.windowTitle = "Other"; }, true},
      {"control role", [](FinalPasteSnapshot& s) { s.controlRole = "AXTextField"; }, false},
  };
  for (const Case& c : cases) {
    FinalPasteSnapshot changed = boundSnapshot();
    c.change(changed);
    const auto digest = cursorConversationFingerprint("com.example.Chat", changed);
    ASSERT_TRUE(digest) << c.name;
    EXPECT_EQ(*digest == *base, c.same) << c.name;
  }
}

TEST(ConversationFingerprintTest, RecipientFallsBackToTheTitleThenToNothing) {
  FinalPasteSnapshot withTitle = boundSnapshot();
  withTitle.headerName.reset();
  FinalPasteSnapshot titleAsHeader = boundSnapshot();
  // The title used as a fallback goes through the same normalisation as a header, so both
  // snapshots give one digest.
  titleAsHeader.headerName = withTitle.windowTitle;
  EXPECT_EQ(cursorConversationFingerprint("b", withTitle), cursorConversationFingerprint("b", titleAsHeader));

  FinalPasteSnapshot neither = withTitle;
  neither.windowTitle.reset();
  FinalPasteSnapshot emptyHeader = boundSnapshot();
  // An empty header is not a missing one. This snapshot still has its window title, yet it matches
  // the one with neither, so the title is not used in its place.
  emptyHeader.headerName = "";
  const auto digest = cursorConversationFingerprint("b", neither);
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest, cursorConversationFingerprint("b", emptyHeader));
}

TEST(ConversationFingerprintTest, NeedsWindowControlAndContext) {
  const std::vector<std::function<void(FinalPasteSnapshot&)>> holes = {
      [](FinalPasteSnapshot& s) { s.windowIdentity.reset(); },
      [](FinalPasteSnapshot& s) { s.controlFingerprint.reset(); },
      [](FinalPasteSnapshot& s) { s.contextText.reset(); },
      [](FinalPasteSnapshot& s) { s.contextText = " \n\t\u3000"; },
  };
  for (std::size_t i = 0; i < holes.size(); ++i) {
    FinalPasteSnapshot snapshot = boundSnapshot();
    holes[i](snapshot);
    EXPECT_EQ(cursorConversationFingerprint("b", snapshot), std::nullopt) << i;
  }
  FinalPasteSnapshot noRole = boundSnapshot();
  // The role is the exception: without it a fingerprint is still made.
  noRole.controlRole.reset();
  EXPECT_TRUE(cursorConversationFingerprint("b", noRole));
}

TEST(DigestTest, RefusedObjectsHaveNoDigest) {
  // JSON has no way to write a number that is NaN, so the object is refused rather than digested
  // with a substitute.
  EXPECT_EQ(digestJSONObject(Json{{"v", std::nan("")}}), std::nullopt);
  // The byte 0xFF cannot occur in UTF-8, so this text has no valid JSON form either.
  EXPECT_EQ(digestJSONObject(Json{{"t", std::string("\xff")}}), std::nullopt);
  EXPECT_EQ(digestJSONObject(Json{{"a/b", 1}}), sha256Hex("{\"a/b\":1}"));
}

TEST(WindowIdentityFieldsTest, TrimsTextsAndNeedsAFrameAndOneName) {
  WindowIdentityFields fields;
  fields.frame = Rect{0, 0, 10, 10};
  // The frame is valid here; what is missing is a name. The blank title that follows counts as
  // none too.
  EXPECT_EQ(finalPasteWindowIdentity("b", 1, fields), std::nullopt);
  fields.title = " \n ";
  EXPECT_EQ(finalPasteWindowIdentity("b", 1, fields), std::nullopt);
  fields.title = "  Notes\n";
  const auto padded = finalPasteWindowIdentity("b", 1, fields);
  fields.title = "Notes";
  EXPECT_EQ(finalPasteWindowIdentity("b", 1, fields), padded);
  EXPECT_NE(finalPasteWindowIdentity("B", 1, fields), padded);  // the bundle id as given
  EXPECT_NE(finalPasteWindowIdentity("b", 2, fields), padded);
  // The title is still "Notes", so the zero height alone causes the refusal.
  fields.frame = Rect{0, 0, 10, 0};
  EXPECT_EQ(finalPasteWindowIdentity("b", 1, fields), std::nullopt);
  fields.frame.reset();
  EXPECT_EQ(finalPasteWindowIdentity("b", 1, fields), std::nullopt);

  // The list holds the identities of all the application's windows, the sought one among them. It
  // must occur exactly once: twice is ambiguous, and not at all means that the window is not one
  // of the application's.
  EXPECT_EQ(uniqueWindowIdentity("x", {"y", "x"}), "x");
  EXPECT_EQ(uniqueWindowIdentity("x", {"x", "y", "x"}), std::nullopt);
  EXPECT_EQ(uniqueWindowIdentity("x", {"y"}), std::nullopt);
  EXPECT_EQ(uniqueWindowIdentity(std::nullopt, {"y"}), std::nullopt);
}

}  // namespace
}  // namespace zorvat::AXContextReader
