// The semantic capture through the executable on simulated desktops: an action double tap sends
// the workspace observation of the window in front, with every object's exact key set and no byte
// of a secure field's value; the host's recaptures answer each request once ("captured",
// "window_changed" after the window moved by one point, "app_changed", "disabled"); protected
// windows, browsers and slow applications give no observation; a crowded window is marked
// truncated; a stop signal ends the helper at once even while a capture's read hangs in the
// application.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/keys_e2e.h"
#include "support/shipped_scene.h"

namespace zorvat {
namespace {

using testsupport::after;
using testsupport::SceneHelper;

constexpr const char* kBundle = "com.example.editor";

Json editorScene() { return testsupport::shippedScene("semantic_editor.json"); }

Json config(bool screenObservation) {
  return Json{{"type", "config"},
              {"enabled", true},
              {"action_enabled", true},
              {"screen_observation_enabled", screenObservation},
              {"allowlist", {kBundle}}};
}

Json actionDoubleTap(int occurrence = 1) {
  return after("config", occurrence, 200, "double_tap",
               Json{{"hotkey", "leftOption"}, {"hold_ms", 60}, {"gap_ms", 120}});
}

Json recapture(const std::string& requestId, const std::string& bundle, const std::string& windowRef) {
  return Json{{"type", "recapture_screen_task"},
              {"request_id", requestId},
              {"challenge_id", "challenge-" + requestId},
              {"expected_bundle_id", bundle},
              {"expected_window_ref", windowRef}};
}

bool hasKeys(const Json& object, std::initializer_list<const char*> keys) {
  if (!object.is_object() || object.size() != keys.size()) return false;
  for (const char* key : keys) {
    if (!object.contains(key)) return false;
  }
  return true;
}

void expectObservationShape(const Json& o) {
  ASSERT_TRUE(hasKeys(
      o, {"version", "observationId", "triggerId", "capturedAt", "executionOs", "scope", "presentationMode",
          "explicitUserInstruction", "surfaces", "evidence", "security", "destination", "observationFingerprint"}))
      << o.dump();
  EXPECT_TRUE(hasKeys(o["scope"], {"kind", "appId", "windowRef"}));
  ASSERT_EQ(o["surfaces"].size(), 1u);
  EXPECT_TRUE(hasKeys(o["surfaces"][0], {"surfaceId", "kind", "browserContext", "appId", "processId", "windowRef",
                                         "tabRef", "displayId", "titleLabel", "origin", "bounds", "version"}));
  EXPECT_TRUE(hasKeys(o["surfaces"][0]["bounds"], {"x", "y", "width", "height"}));
  EXPECT_TRUE(hasKeys(o["security"], {"secureFieldsRemoved", "redactionsApplied", "privateModeDetected",
                                      "rawPixelsUploaded", "policyWarnings"}));
  ASSERT_FALSE(o["evidence"].empty());
  for (const Json& item : o["evidence"]) {
    EXPECT_TRUE(hasKeys(item, {"evidenceId", "surfaceId", "kind", "element"}));
    EXPECT_TRUE(
        hasKeys(item["element"], {"elementRef", "source", "role", "name", "text", "bounds", "enabled", "focused",
                                  "selected", "editable", "offscreen", "associationRefs", "confidence"}));
    EXPECT_TRUE(hasKeys(item["element"]["bounds"], {"x", "y", "width", "height"}));
  }
}

// The first action_trigger after the configuration, and every event read on the way.
Json actionTrigger(SceneHelper& helper, std::vector<Json>& seen) {
  std::vector<Json> events = helper.untilType("action_trigger");
  seen.insert(seen.end(), events.begin(), events.end());
  return events.back();
}

TEST(SemanticCaptureE2E, ActionTriggerAndRecapturesAnswerOnceEach) {
  Json scene = editorScene();
  scene["script"] = Json::array({actionDoubleTap(),
                                 // Once the first recapture has run, the window moves by one point.
                                 after("recapture_screen_task", 1, 0, "move_window",
                                       Json{{"pid", 700}, {"window", "main"}, {"origin", {101, 100}}})});
  SceneHelper helper(scene);
  std::vector<Json> seen;
  helper.send(config(true));
  const Json trigger = actionTrigger(helper, seen);
  ASSERT_EQ(trigger["type"], "action_trigger") << Json(seen).dump();
  ASSERT_TRUE(trigger.contains("workspace_observation")) << trigger.dump();
  const Json& observation = trigger["workspace_observation"];
  expectObservationShape(observation);
  EXPECT_EQ(observation["triggerId"], trigger["request_id"]);
  EXPECT_EQ(observation["security"]["secureFieldsRemoved"], 1);
  EXPECT_EQ(observation["security"]["redactionsApplied"], Json::array({"secure_text_field"}));
  EXPECT_EQ(observation["security"]["policyWarnings"], Json::array());
  EXPECT_EQ(observation["surfaces"][0]["titleLabel"], "Report draft");
  const std::string windowRef = observation["scope"]["windowRef"];

  helper.send(recapture("r1", kBundle, windowRef));
  std::vector<Json> events = helper.untilType("screen_task_recaptured");
  const Json captured = events.back();
  helper.send(recapture("r2", kBundle, windowRef));
  const Json moved = helper.untilType("screen_task_recaptured").back();
  helper.send(recapture("r3", "com.example.other", windowRef));
  const Json otherApp = helper.untilType("screen_task_recaptured").back();
  helper.send(config(false));
  helper.send(recapture("r4", kBundle, windowRef));
  const Json disabled = helper.untilType("screen_task_recaptured").back();

  // An unchanged window: the same references and fingerprint as the trigger's capture.
  ASSERT_EQ(captured["status"], "captured") << captured.dump();
  EXPECT_EQ(captured["request_id"], "r1");
  EXPECT_EQ(captured["challenge_id"], "challenge-r1");
  const Json& again = captured["workspace_observation"];
  expectObservationShape(again);
  EXPECT_EQ(again["scope"]["windowRef"], windowRef);
  EXPECT_EQ(again["observationFingerprint"], observation["observationFingerprint"]);
  ASSERT_EQ(again["evidence"].size(), observation["evidence"].size());
  for (std::size_t i = 0; i < again["evidence"].size(); ++i) {
    EXPECT_EQ(again["evidence"][i]["element"]["elementRef"], observation["evidence"][i]["element"]["elementRef"]);
  }
  EXPECT_EQ(moved["status"], "rejected");
  EXPECT_EQ(moved["failure_code"], "window_changed");
  EXPECT_EQ(otherApp["failure_code"], "app_changed");
  EXPECT_EQ(disabled["failure_code"], "disabled");
  for (const Json* answer : {&moved, &otherApp, &disabled}) EXPECT_FALSE(answer->contains("workspace_observation"));

  EXPECT_EQ(helper.shutDown(), 0);
  // Every answer came once; the secure field's value never left the helper.
  std::map<std::string, int> answers;
  std::string everything;
  for (const Json& event : seen) everything += event.dump();
  for (const Json* event : {&captured, &moved, &otherApp, &disabled}) {
    ++answers[(*event)["request_id"].get<std::string>()];
    everything += event->dump();
  }
  EXPECT_EQ(answers, (std::map<std::string, int>{{"r1", 1}, {"r2", 1}, {"r3", 1}, {"r4", 1}}));
  EXPECT_EQ(everything.find("hunter2"), std::string::npos);
  // Its label is withheld from the observations too (the destination may still name it).
  for (const Json* event : {&trigger, &captured}) {
    const Json& carried = event->contains("workspace_observation") ? (*event)["workspace_observation"] : Json();
    EXPECT_EQ(carried.dump().find("Password"), std::string::npos);
  }
  bool movedStepRan = false;
  for (const Json& line : helper.trace()) {
    if (line["event"] == "step_run" && line["action"] == "move_window") movedStepRan = true;
  }
  EXPECT_TRUE(movedStepRan);
}

TEST(SemanticCaptureE2E, NoObservationFromProtectedWindowsBrowsersOrSlowApplications) {
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
  };
  const Case cases[] = {
      {"protected window", [](Json& s) { s["applications"][0]["windows"][0]["protected"] = true; }},
      {"browser", [](Json& s) { s["applications"][0]["bundle_id"] = "com.google.Chrome"; }},
      {"slow application",
       [](Json& s) {
         s["applications"][0]["faults"] = {{"AXHidden", {{"delay_ms", 300}}}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json scene = editorScene();
    c.edit(scene);
    scene["script"] = Json::array({actionDoubleTap()});
    SceneHelper helper(scene);
    Json configuration = config(true);
    configuration["allowlist"] = {scene["applications"][0]["bundle_id"]};
    helper.send(configuration);
    std::vector<Json> seen;
    const Json trigger = actionTrigger(helper, seen);
    ASSERT_EQ(trigger["type"], "action_trigger") << Json(seen).dump();
    EXPECT_FALSE(trigger.contains("workspace_observation")) << trigger.dump();
    EXPECT_EQ(helper.shutDown(), 0);
  }
}

// More elements than a capture keeps, yet few enough that a loaded machine under the sanitizers
// still reads them inside the capture's 250 ms of real time.
TEST(SemanticCaptureE2E, ACrowdedWindowIsMarkedTruncated) {
  Json scene = editorScene();
  scene["applications"][0]["windows"][0]["children"].push_back(
      Json{{"repeat", 110}, {"role", "AXButton"}, {"title", "Item %d"}, {"frame", {120, 500, 40, 10}}});
  scene["script"] = Json::array({actionDoubleTap()});
  SceneHelper helper(scene);
  helper.send(config(true));
  std::vector<Json> seen;
  const Json trigger = actionTrigger(helper, seen);
  ASSERT_TRUE(trigger.contains("workspace_observation")) << trigger.dump();
  EXPECT_EQ(trigger["workspace_observation"]["security"]["policyWarnings"], Json::array({"capture_truncated"}));
  EXPECT_LE(trigger["workspace_observation"]["evidence"].size(), 96u);
  EXPECT_EQ(helper.shutDown(), 0);
}

// Every element of the window hangs for 60 s; the field the focus observer reads at start answers
// at once. The reads on the main thread give up within their budgets, so the host hears of a cursor
// double tap at the capture's limit while the conversation capture's read still hangs on its worker;
// SIGTERM then ends the helper with status 0 well before the read returns, every line it wrote
// whole. Real time, because a real process's end is tested: the bound (10 s) is far above the
// flush's second and far below the hang, so no load can decide the outcome.
TEST(SemanticCaptureE2E, AStopSignalEndsTheHelperWhileTheCaptureHangsInTheApplication) {
  using std::chrono::steady_clock;
  Json scene = editorScene();
  scene["system"]["os_major"] = 13;  // no window screenshot: the conversation path
  Json& app = scene["applications"][0];
  app["default_messaging_timeout_ms"] = 120'000;
  const Json hang = {{"*", {{"delay_ms", 60'000}}}};
  Json& window = app["windows"][0];
  window["faults"] = hang;
  for (Json& child : window["children"]) {
    if (child["id"] != "name_field") child["faults"] = hang;
  }
  scene["script"] = Json::array(
      {after("config", 1, 200, "double_tap", Json{{"hotkey", "rightOption"}, {"hold_ms", 60}, {"gap_ms", 120}})});
  SceneHelper helper(scene);
  helper.send(config(true));
  const std::vector<Json> heard = helper.untilType("mouse_event");
  ASSERT_EQ(heard.back()["type"], "mouse_event");
  ASSERT_EQ(heard.back()["capture_diagnostics"]["timed_out"], true) << "the capture's read is still out";
  EXPECT_EQ(heard.front()["type"], "ready");
  for (const Json& event : heard) EXPECT_TRUE(event.is_object()) << "not a whole line: " << event.dump();

  const steady_clock::time_point signalled = steady_clock::now();
  helper.process().sendSignal(SIGTERM);
  std::vector<std::string> lines;
  while (std::optional<std::string> line = helper.process().readLine(30'000)) lines.push_back(*line);
  const std::optional<int> status = helper.process().waitForExit(30'000);
  const steady_clock::duration took = steady_clock::now() - signalled;

  EXPECT_EQ(status, 0);
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_TRUE(helper.process().endOfOutput());
  EXPECT_EQ(helper.process().unterminatedTail(), "");
  for (const std::string& line : lines) EXPECT_TRUE(readJson(line)) << line;
  EXPECT_EQ(helper.process().readAllStderr(), "");
}

}  // namespace
}  // namespace zorvat
