// The flow window through the executable on simulated desktops: a plan card with its steps and
// chips, the inline edit, execute with Return giving the front back to the application it was
// taken from, a copy the pasteboard refuses, a step list and a preview's body scrolled by the
// wheel, and the whole final paste from the action trigger to the body in the destination field,
// approved by a click only. The scene's user acts after host
// commands (anchored steps); where the test must know a step has run it reads the trace.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/digest.h"
#include "base/json.h"
#include "base/timestamp.h"
#include "support/keys_e2e.h"
#include "support/shipped_scene.h"

namespace zorvat {
namespace {

using testsupport::logLine;
using testsupport::sceneElement;
using testsupport::SceneHelper;
using testsupport::shippedScene;

constexpr int kMessages = 812;
constexpr int kNotes = 900;
const std::string kBody = "Confirmed for 10am tomorrow \xE2\x80\x94 see you in room 4.";

Json dismissed(const std::string& reason) { return Json{{"type", "panel_dismissed"}, {"reason", reason}}; }
Json flowAction(const std::string& requestId, const std::string& action) {
  return Json{{"type", "flow_action"}, {"request_id", requestId}, {"action", action}};
}
Json warn(const std::string& msg) { return logLine("warn", msg); }

// What other services say on their own: the start-up, permissions and info lines.
bool isBackground(const Json& event) {
  if (!event.is_object()) return false;
  const std::string kind = event.value("type", "");
  if (kind == "ready" || kind == "permission_status") return true;
  if (kind != "log") return false;
  return event.value("level", "") == "info";
}

// The events up to the next one of a type, without the background.
std::vector<Json> eventsUntil(SceneHelper& helper, const std::string& type) {
  std::vector<Json> seen;
  for (const Json& event : helper.until([&](const Json& e) { return e["type"] == type && !isBackground(e); })) {
    if (!isBackground(event)) seen.push_back(event);
  }
  return seen;
}

// Waits until the scene's step has run (or failed), reading the trace as the helper writes it.
Json waitForStep(SceneHelper& helper, int step) {
  const auto isStep = [step](const Json& line) {
    const std::string event = line.value("event", "");
    return (event == "step_run" || event == "step_failed") && line.value("step", -1) == step;
  };
  const auto trace = helper.waitForTrace(
      [&](const std::vector<Json>& lines) { return std::any_of(lines.begin(), lines.end(), isStep); });
  return trace ? *std::find_if(trace->begin(), trace->end(), isStep) : Json();
}

// The trace's step lines by their index in the script.
std::map<int, Json> steps(const std::vector<Json>& trace) {
  std::map<int, Json> found;
  for (const Json& line : trace) {
    const std::string event = line.value("event", "");
    if (event == "step_run" || event == "step_failed") found[line.value("step", -1)] = line;
  }
  return found;
}

Json finalState(const std::vector<Json>& trace) {
  for (const Json& line : trace) {
    if (line.value("event", "") == "final_state") return line;
  }
  return Json();
}

Json showFlow(const std::string& requestId, Json steps, std::optional<std::string> draft = std::nullopt) {
  Json command{{"type", "show_flow"},       {"request_id", requestId},   {"anchor", {{"x", 600}, {"y", 300}}},
               {"title", "Reply to Alice"}, {"steps", std::move(steps)}, {"primary_label", "Send reply"}};
  if (draft) command["draft_body"] = *draft;
  return command;
}

Json planSteps() {
  return Json::array({Json{{"ordinal", 1}, {"label", "Read the thread"}, {"side_effect", "read"}},
                      Json{{"ordinal", 2}, {"label", "Send the reply"}, {"side_effect", "no_undo"}}});
}

TEST(FlowWindowE2E, APlanWithItsEditAndExecuteLeavesTheFrontWhereTheUserPutIt) {
  SceneHelper helper(shippedScene("flow_plan.json"));
  helper.send(showFlow("flow-1", planSteps()));

  // An empty edit is refused on the card; a typed one goes to the host and the card stays.
  Json submitted = flowAction("flow-1", "edit_submit");
  submitted["edit_text"] = "Make it shorter";
  EXPECT_EQ(eventsUntil(helper, "flow_action"), (std::vector<Json>{submitted}));

  // The edit open again: the host's press is refused.
  helper.send(Json{{"type", "hide_panel"}, {"request_id", "not-the-overlays"}});
  ASSERT_EQ(waitForStep(helper, 7).value("event", ""), "step_run");
  helper.send(Json{{"type", "synthesize_flow_primary"}});
  EXPECT_EQ(eventsUntil(helper, "log"),
            (std::vector<Json>{warn("synthesize_flow_primary ignored: inline edit active")}));

  // Escape leaves the edit, the user switches to Notes, clicks into the card and presses Return.
  helper.send(Json{{"type", "hide_panel"}, {"request_id", "not-the-overlays"}});
  EXPECT_EQ(eventsUntil(helper, "flow_action"), (std::vector<Json>{flowAction("flow-1", "execute")}));
  EXPECT_EQ(helper.next(), dismissed("flow_execute"));
  EXPECT_EQ(helper.shutDown(), 0);

  const std::vector<Json> trace = helper.trace();
  const std::map<int, Json> ran = steps(trace);
  ASSERT_EQ(ran.size(), 12u);
  for (const auto& [index, line] : ran) EXPECT_EQ(line["event"], "step_run") << line.dump();
  // The steps, a chip and the refusal were on the card (a hover finds only what is shown).
  EXPECT_EQ(ran.at(0)["target"]["text"], "Send the reply");
  EXPECT_EQ(ran.at(1)["target"]["text"], "No undo");
  EXPECT_EQ(ran.at(4)["target"]["text"], "Type what should change.");
  std::vector<int> activated;
  for (const Json& line : trace) {
    if (line.value("event", "") == "activate_requested") activated.push_back(line.value("pid", 0));
  }
  // The user went to Notes while the card was up: the card's answer leaves Notes in front.
  EXPECT_EQ(activated, (std::vector<int>{}));
  EXPECT_EQ(finalState(trace)["frontmost"], kNotes);
}

// The user types into the card's edit when the host shows a card again: for another request the
// new card takes none of the typing (its primary deletes drafts the user never saw); for the same
// request the edit stays open with its text and the typing goes on in it.
TEST(FlowWindowE2E, TypingIntoTheEditActsOnlyOnTheCardItWasMeantFor) {
  struct Case {
    const char* name;
    const char* secondRequest;
    const char* typedNext;
    std::vector<Json> wire;
  };
  Json submitted = flowAction("flow-1", "edit_submit");
  submitted["edit_text"] = "Do not send it yet please";
  const std::vector<Case> cases = {
      {"another request", "flow-2", " now\n", {dismissed("host_deactivate")}},
      {"the same request", "flow-1", " please\n", {submitted, dismissed("host_deactivate")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json scene = shippedScene("overlay_conversation.json");
    scene["script"] = Json::array(
        {testsupport::after("show_flow", 1, 100, "click", Json{{"panel", "flow"}, {"target", {{"label", "Edit"}}}}),
         testsupport::after("show_flow", 1, 100, "type", Json{{"text", "Do not send it yet"}}),
         testsupport::after("show_flow", 2, 100, "type", Json{{"text", c.typedNext}})});
    SceneHelper helper(scene);
    helper.send(showFlow("flow-1", planSteps()));
    ASSERT_EQ(waitForStep(helper, 1).value("event", ""), "step_run");
    Json second = showFlow(c.secondRequest, planSteps());
    second["primary_label"] = "Delete drafts";
    helper.send(second);
    ASSERT_EQ(waitForStep(helper, 2).value("event", ""), "step_run");
    helper.send(Json{{"type", "hide_flow"}, {"request_id", c.secondRequest}});
    EXPECT_EQ(eventsUntil(helper, "panel_dismissed"), c.wire);
    EXPECT_EQ(helper.shutDown(), 0);
  }
}

TEST(FlowWindowE2E, ACopyThePasteboardRefusesKeepsTheCard) {
  Json scene = shippedScene("flow_plan.json");
  scene["pasteboard"] = Json{{"fail", {"writeItems"}}};
  scene["script"] = Json::array(
      {testsupport::after("show_flow", 1, 100, "click", Json{{"panel", "flow"}, {"target", {{"label", "Copy"}}}}),
       testsupport::after("show_flow", 1, 200, "hover",
                          Json{{"panel", "flow"}, {"target", {{"text", "Could not copy the draft."}}}})});
  SceneHelper helper(scene);
  helper.send(showFlow("flow-2", Json::array(), "Hi Alice, see you at 10."));
  EXPECT_EQ(
      eventsUntil(helper, "log"),
      (std::vector<Json>{warn("flow copy failed: pasteboard writeItems: the pasteboard service refused the call")}));
  ASSERT_EQ(waitForStep(helper, 1).value("event", ""), "step_run");
  // Still up and unanswered: the host's hide reports it.
  helper.send(Json{{"type", "hide_flow"}, {"request_id", "flow-2"}});
  EXPECT_EQ(eventsUntil(helper, "panel_dismissed"), (std::vector<Json>{dismissed("host_deactivate")}));
  EXPECT_EQ(helper.shutDown(), 0);
  for (const Json& line : helper.trace()) EXPECT_NE(line.value("event", ""), "pasteboard_written") << line.dump();
}

// --- Scrolling -----------------------------------------------------------------------------------

// The flow panel's accessibility tree in the final state, as it was last shown (the helper puts its
// panels away as it ends).
Json flowPanelTree(const std::vector<Json>& trace) {
  const Json last = finalState(trace);
  for (const Json& panel : last["panels"]) {
    if (panel.value("panel", "") == "flow") return panel["accessibility"];
  }
  return Json::array();
}

// Every element of the tree, depth first.
void flatten(const Json& nodes, std::vector<Json>& out) {
  for (const Json& node : nodes) {
    out.push_back(node);
    if (node.contains("children")) flatten(node["children"], out);
  }
}
std::vector<Json> flattened(const Json& nodes) {
  std::vector<Json> out;
  flatten(nodes, out);
  return out;
}

// The bottom edge of an element's frame ([x, y, width, height], y down).
double bottom(const Json& element) { return element["frame"][1].get<double>() + element["frame"][3].get<double>(); }

// The scroll area with the given index, and the lowest bottom of what it holds.
struct Scrolled {
  Json area;
  double contentBottom = 0;
};
Scrolled scrolledArea(const std::vector<Json>& trace, std::size_t index) {
  std::vector<Json> areas;
  for (const Json& element : flattened(flowPanelTree(trace))) {
    if (element.value("role", "") == "AXScrollArea") areas.push_back(element);
  }
  if (index >= areas.size()) return {};
  double lowest = 0;
  for (const Json& element : flattened(areas[index].value("children", Json::array()))) {
    lowest = std::max(lowest, bottom(element));
  }
  return {areas[index], lowest};
}

TEST(FlowWindowE2E, TheWheelScrollsAPlanToItsLastStep) {
  SceneHelper helper(shippedScene("flow_scroll.json"));
  // Three lines each, so seven steps overflow the list.
  const std::string longer =
      " and note what the thread says about the agenda, the room, the people who join and the notes they asked "
      "for in the thread last week";
  helper.send(showFlow(
      "flow-4", Json::array({
                    Json{{"ordinal", 1}, {"label", "Read the thread" + longer}, {"side_effect", "read"}},
                    Json{{"ordinal", 2}, {"label", "Check the calendar" + longer}, {"side_effect", "read"}},
                    Json{{"ordinal", 3}, {"label", "Book the room" + longer}, {"side_effect", "reversible"}},
                    Json{{"ordinal", 4}, {"label", "Reply to Alice and confirm the room"}, {"side_effect", "no_undo"}},
                    Json{{"ordinal", 5}, {"label", "Tell Bob" + longer}, {"side_effect", "no_undo"}},
                    Json{{"ordinal", 6}, {"label", "Add a reminder" + longer}, {"side_effect", "reversible"}},
                    Json{{"ordinal", 7}, {"label", "Archive the thread, the last step"}, {"side_effect", "reversible"}},
                })));
  ASSERT_EQ(waitForStep(helper, 1).value("event", ""), "step_run");
  EXPECT_EQ(helper.shutDown(), 0);

  const std::vector<Json> trace = helper.trace();
  const std::map<int, Json> ran = steps(trace);
  for (int index : {0, 1}) {
    ASSERT_EQ(ran.count(index), 1u);
    EXPECT_EQ(ran.at(index)["event"], "step_run") << ran.at(index).dump();
    EXPECT_EQ(ran.at(index)["panel"], "flow");
    EXPECT_EQ(ran.at(index)["scrolled"], true);
  }
  // The list stopped at its end: its last step in sight at the bottom, its first above it.
  const Scrolled list = scrolledArea(trace, 0);
  ASSERT_TRUE(list.area.is_object()) << flowPanelTree(trace).dump();
  EXPECT_LE(list.contentBottom, bottom(list.area) + 1e-6);
  EXPECT_GT(list.contentBottom, bottom(list.area) - 3);  // a chip's inset below its text
  for (const Json& element : flattened(flowPanelTree(trace))) {
    if (element.value("text", "") == "Read the thread" + longer) {
      EXPECT_LT(element["frame"][1].get<double>(), list.area["frame"][1].get<double>());
    }
  }
}

// --- The final paste -----------------------------------------------------------------------------

std::string timestamp(std::chrono::system_clock::time_point at) {
  return formatTimestamp(std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
}

Json binding(const std::string& type, const Json& destination) {
  return Json{{"type", type},
              {"protocol_version", "zorvat-final-paste/v1"},
              {"request_id", "paste-1"},
              {"intent_id", "intent-1"},
              {"action_plan_id", "plan-1"},
              {"artifact_id", "artifact-1"},
              {"plan_fingerprint", std::string(64, 'a')},
              {"body_sha256", sha256Hex(kBody)},
              {"body_utf8_bytes", kBody.size()},
              {"destination", destination}};
}

// Turns the action on: the action trigger of the scene's double tap follows. Answers what it carries
// as its destination (null when none).
Json triggeredDestination(SceneHelper& helper) {
  helper.send(
      Json{{"type", "config"}, {"enabled", true}, {"action_enabled", true}, {"allowlist", {"com.apple.MobileSMS"}}});
  const std::vector<Json> triggered = eventsUntil(helper, "action_trigger");
  if (triggered.empty()) return nullptr;
  return triggered.back().value("destination", Json(nullptr));
}

// A preview of the body for the destination, prepared a second ago and open for five minutes.
Json previewFor(const Json& destination) {
  const auto now = std::chrono::system_clock::now();
  Json preview = binding("show_final_paste_preview", destination);
  preview["anchor"] = {{"x", 700}, {"y", 400}};
  preview["body_text"] = kBody;
  preview["prepared_at"] = timestamp(now - std::chrono::seconds(1));
  preview["expires_at"] = timestamp(now + std::chrono::minutes(5));
  return preview;
}

TEST(FlowWindowE2E, TheWholeFinalPasteIsApprovedByAClickOnly) {
  SceneHelper helper(shippedScene("flow_final_paste.json"));
  const Json destination = triggeredDestination(helper);
  ASSERT_FALSE(destination.is_null());
  const Json preview = previewFor(destination);
  helper.send(preview);

  // The user clicks into the card, presses Return (refused on the card), then clicks "Approve paste".
  // The dispatcher first closes the action's thinking bubble, which reports the host's hide as
  // "host_deactivate".
  const std::vector<Json> approval = eventsUntil(helper, "final_paste_approval_requested");
  ASSERT_EQ(approval.size(), 2u) << Json(approval).dump();
  EXPECT_EQ(approval[0], (Json{{"type", "panel_dismissed"}, {"reason", "host_deactivate"}}));
  const std::string nonce = approval[1].value("local_nonce", "");
  ASSERT_EQ(nonce.size(), 64u);

  // While the claim awaits its perform, nothing replaces the card and nobody else approves.
  helper.send(showFlow("flow-3", planSteps()));
  EXPECT_EQ(eventsUntil(helper, "log"),
            (std::vector<Json>{warn("show_flow ignored: final paste claim awaiting perform")}));
  helper.send(preview);
  EXPECT_EQ(eventsUntil(helper, "log"),
            (std::vector<Json>{warn("show_final_paste_preview rejected: active claim or expired preview")}));
  helper.send(Json{{"type", "synthesize_flow_primary"}});
  EXPECT_EQ(eventsUntil(helper, "log"),
            (std::vector<Json>{warn("synthesize_flow_primary ignored: final paste requires real approval")}));
  // The harness's approval names its own destination application; outside its environment the
  // gate stays shut all the same.
  Json selfTestDestination = destination;
  selfTestDestination["app"]["bundle_id"] = "com.apple.TextEdit";
  Json synthesized = binding("synthesize_final_paste_approval", selfTestDestination);
  synthesized["prepared_at"] = preview["prepared_at"];
  synthesized["expires_at"] = preview["expires_at"];
  helper.send(synthesized);
  EXPECT_EQ(eventsUntil(helper, "log"),
            (std::vector<Json>{warn("synthesize_final_paste_approval ignored: gate or binding mismatch")}));

  Json perform = binding("perform_final_paste", destination);
  perform["local_nonce"] = nonce;
  perform["claimed_at"] = timestamp(std::chrono::system_clock::now());
  perform["perform_by"] = timestamp(std::chrono::system_clock::now() + std::chrono::minutes(1));
  helper.send(perform);
  const std::vector<Json> result = eventsUntil(helper, "final_paste_result");
  ASSERT_EQ(result.size(), 1u) << "no panel_dismissed: " << Json(result).dump();
  EXPECT_EQ(result[0]["outcome"], "pasted");
  EXPECT_EQ(result[0]["failure_code"], nullptr);
  EXPECT_EQ(result[0]["local_nonce"], nonce);

  helper.send(perform);
  const std::vector<Json> again = eventsUntil(helper, "final_paste_result");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]["outcome"], "failed");
  EXPECT_EQ(again[0]["failure_code"], "claim_unavailable");
  helper.send(Json{{"type", "synthesize_flow_primary"}});
  EXPECT_EQ(eventsUntil(helper, "log"), (std::vector<Json>{warn("synthesize_flow_primary ignored: no flow visible")}));
  EXPECT_EQ(helper.shutDown(), 0);

  const std::vector<Json> trace = helper.trace();
  const std::map<int, Json> ran = steps(trace);
  for (const auto& [index, line] : ran) EXPECT_EQ(line["event"], "step_run") << line.dump();
  // Return reached the flow window's key monitor, and the card then showed why it did nothing.
  ASSERT_EQ(ran.count(3), 1u);
  EXPECT_EQ(ran.at(3)["target"]["text"], "Click Approve paste to continue.");
  bool returnToMonitor = false;
  for (const Json& line : trace) {
    if (line.value("event", "") == "key_delivered" && line.value("key_code", 0) == 36) {
      returnToMonitor = line.value("to", "") == "monitor";
    }
  }
  EXPECT_TRUE(returnToMonitor);
  // The flow window gave the keyboard back before the body was written into the field.
  std::ptrdiff_t resigned = -1, written = -1;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const std::string event = trace[i].value("event", "");
    if (event == "panel_key" && trace[i]["panel"] == "flow" && trace[i]["key"] == false && resigned < 0) resigned = i;
    if (event == "ax_write" && trace[i].value("attribute", "") == "AXValue" && written < 0) written = i;
  }
  ASSERT_GE(resigned, 0);
  ASSERT_GE(written, 0);
  EXPECT_LT(resigned, written);
  // The field holds the body.
  bool holdsBody = false;
  const Json last = finalState(trace);
  for (const Json& app : last["applications"]) {
    if (app.value("pid", 0) != kMessages) continue;
    for (const Json& element : app["changed_elements"]) {
      if (element.value("id", "") == "compose") holdsBody = element["value"] == kBody;
    }
  }
  EXPECT_TRUE(holdsBody) << last.dump();
}

// On a screen whose Dock takes its bottom 70 points, a preview anchored in the middle band is placed
// above the Dock: the user's click on "Approve paste" lands on the button, not on the Dock.
TEST(FlowWindowE2E, APreviewOnAScreenWithADockIsApprovedAboveIt) {
  Json scene = shippedScene("flow_final_paste.json");
  scene["screens"][0]["visible_frame"] = {0, 70, 1440, 805};
  SceneHelper helper(scene);
  helper.send(
      Json{{"type", "config"}, {"enabled", true}, {"action_enabled", true}, {"allowlist", {"com.apple.MobileSMS"}}});
  const std::vector<Json> triggered = eventsUntil(helper, "action_trigger");
  ASSERT_FALSE(triggered.empty());
  ASSERT_TRUE(triggered.back().contains("destination")) << triggered.back().dump();
  const auto now = std::chrono::system_clock::now();
  Json preview = binding("show_final_paste_preview", triggered.back()["destination"]);
  // A body long enough for the card's full 480 points: below the anchor, down to the Dock.
  std::string body;
  for (int line = 1; line <= 40; ++line) body += "Line " + std::to_string(line) + " of the long draft.\n";
  preview["anchor"] = {{"x", 720}, {"y", 430}};
  preview["body_text"] = body;
  preview["body_sha256"] = sha256Hex(body);
  preview["body_utf8_bytes"] = body.size();
  preview["prepared_at"] = timestamp(now - std::chrono::seconds(1));
  preview["expires_at"] = timestamp(now + std::chrono::minutes(5));
  helper.send(preview);
  const std::vector<Json> approval = eventsUntil(helper, "final_paste_approval_requested");
  ASSERT_FALSE(approval.empty());
  EXPECT_EQ(approval.back()["type"], "final_paste_approval_requested") << Json(approval).dump();
  EXPECT_EQ(helper.shutDown(), 0);
  for (const auto& [index, line] : steps(helper.trace())) EXPECT_EQ(line["event"], "step_run") << line.dump();
}

// The wheel reaches the body where the user points at it: the preview's one scroll view takes it.
TEST(FlowWindowE2E, TheWheelScrollsAPreviewsBody) {
  SceneHelper helper(shippedScene("flow_scroll.json"));
  helper.send(
      Json{{"type", "config"}, {"enabled", true}, {"action_enabled", true}, {"allowlist", {"com.apple.MobileSMS"}}});
  const std::vector<Json> triggered = eventsUntil(helper, "action_trigger");
  ASSERT_FALSE(triggered.empty());
  ASSERT_TRUE(triggered.back().contains("destination")) << triggered.back().dump();

  std::string body;
  for (int line = 1; line <= 20; ++line) body += (line > 1 ? "\n" : "") + std::string("Line ") + std::to_string(line);
  const auto now = std::chrono::system_clock::now();
  Json preview = binding("show_final_paste_preview", triggered.back()["destination"]);
  preview["anchor"] = {{"x", 700}, {"y", 400}};
  preview["body_text"] = body;
  preview["body_sha256"] = sha256Hex(body);
  preview["body_utf8_bytes"] = body.size();
  preview["prepared_at"] = timestamp(now - std::chrono::seconds(1));
  preview["expires_at"] = timestamp(now + std::chrono::minutes(5));
  helper.send(preview);
  const Json scrolled = waitForStep(helper, 3);
  EXPECT_EQ(scrolled.value("event", ""), "step_run") << scrolled.dump();
  EXPECT_EQ(scrolled["panel"], "flow");
  EXPECT_EQ(scrolled["scrolled"], true);
  EXPECT_EQ(helper.shutDown(), 0);
}

// The compose field's value at the end, and whether the helper ever wrote into it.
struct ComposeAtEnd {
  std::string value;
  bool written = false;
};
ComposeAtEnd composeAtEnd(const std::vector<Json>& trace) {
  ComposeAtEnd compose;
  for (const Json& line : trace) {
    if (line.value("event", "") == "ax_write" && line.value("id", "") == "compose") compose.written = true;
  }
  const Json last = finalState(trace);
  for (const Json& app : last["applications"]) {
    if (app.value("pid", 0) != kMessages) continue;
    for (const Json& element : app["changed_elements"]) {
      if (element.value("id", "") == "compose") compose.value = element.value("value", "");
    }
  }
  return compose;
}

// A final paste of kBody with one file: the file written into a private folder, the preview shown
// and approved; perform() answers the perform_final_paste line that pastes it.
class FinalPasteWithAFile {
 public:
  FinalPasteWithAFile() {
    char folder[] = "/tmp/zorvat-final-paste-XXXXXX";
    if (mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp");
    folder_ = folder;
    path_ = folder_ + "/brief.txt";
    std::ofstream(path_) << kBrief;
  }
  ~FinalPasteWithAFile() { std::filesystem::remove_all(folder_); }

  // The final-paste scene with the user's items on the pasteboard.
  static Json scene(const Json& usersItems) {
    Json scene = shippedScene("flow_final_paste.json");
    scene["pasteboard"] = Json{{"change_count", 7}, {"items", usersItems}};
    return scene;
  }
  std::string fileUrl() const { return "file://" + path_; }
  // Previews and approves the paste; an empty answer when the helper did not get there.
  Json approve(SceneHelper& helper) const {
    helper.send(
        Json{{"type", "config"}, {"enabled", true}, {"action_enabled", true}, {"allowlist", {"com.apple.MobileSMS"}}});
    const std::vector<Json> triggered = eventsUntil(helper, "action_trigger");
    if (!triggered.back().contains("destination")) return Json();
    const Json destination = triggered.back()["destination"];
    const auto now = std::chrono::system_clock::now();
    Json preview = withFile(binding("show_final_paste_preview", destination));
    preview["anchor"] = {{"x", 700}, {"y", 400}};
    preview["body_text"] = kBody;
    preview["prepared_at"] = timestamp(now - std::chrono::seconds(1));
    preview["expires_at"] = timestamp(now + std::chrono::minutes(5));
    preview["attachments"] = Json::array({attachment()});
    helper.send(preview);
    const std::vector<Json> approval = eventsUntil(helper, "final_paste_approval_requested");
    if (approval.empty() || approval.back()["type"] != "final_paste_approval_requested") return Json();
    Json perform = withFile(binding("perform_final_paste", destination));
    perform["local_nonce"] = approval.back()["local_nonce"];
    perform["claimed_at"] = timestamp(std::chrono::system_clock::now());
    perform["perform_by"] = timestamp(std::chrono::system_clock::now() + std::chrono::minutes(1));
    return perform;
  }

 private:
  static constexpr const char* kBrief = "The brief.";
  Json attachment() const {
    const std::string brief = kBrief;
    return Json{{"artifact_id", "artifact-2"}, {"file_name", "brief.txt"},   {"mime_type", "text/plain"},
                {"sha256", sha256Hex(brief)},  {"utf8_bytes", brief.size()}, {"local_path", path_}};
  }
  static Json withFile(Json command) {
    command["protocol_version"] = "zorvat-final-paste/v2";
    command["attachment_manifest_sha256"] = std::string(64, 'b');
    command["attachment_count"] = 1;
    return command;
  }

  std::string folder_;
  std::string path_;
};

// The compose field's files at the end.
Json composeAttachments(const std::vector<Json>& trace) {
  const Json last = finalState(trace);
  for (const Json& app : last["applications"]) {
    if (app.value("pid", 0) != kMessages) continue;
    for (const Json& element : app["changed_elements"]) {
      if (element.value("id", "") == "compose") return element.value("attachments", Json::array());
    }
  }
  return Json::array();
}

const Json kUsersItems = Json::parse(R"([[{"type": "public.utf8-plain-text", "text": "earlier clip"}],
                                         [{"type": "public.html", "text": "<b>earlier</b>"}]])");

// A final paste with a file, ended right after its result or in the same turn as its perform (well
// inside the 1.5 s before the restore), to a chat that handles posted keys 50 ms after they went out:
// the chat takes the file, and only then does the pasteboard hold the user's two items again.
TEST(FlowWindowE2E, EndingRightAfterAFinalPasteWithAFileAttachesTheFileThenGivesTheClipboardBack) {
  for (const SceneHelper::Ending ending : SceneHelper::kEndings) {
    SCOPED_TRACE(SceneHelper::nameOf(ending));
    const FinalPasteWithAFile paste;
    Json scene = FinalPasteWithAFile::scene(kUsersItems);
    scene["key_events_out"] = Json{{"handled_after_ms", 50}};
    SceneHelper helper(scene);
    const Json perform = paste.approve(helper);
    ASSERT_FALSE(perform.is_null());
    std::optional<int> status;
    if (ending == SceneHelper::Ending::shutdown) {
      // One write carries the perform and the end.
      helper.process().write(perform.dump() + "\n" + Json{{"type", "shutdown"}}.dump() + "\n");
      while (helper.process().readLine()) {
      }
      status = helper.process().waitForExit();
    } else {
      helper.send(perform);
      const std::vector<Json> result = eventsUntil(helper, "final_paste_result");
      // The body and the file went in; only the file's arrival cannot be read back.
      ASSERT_EQ(result.back()["failure_code"], "attachment_postcondition_unverified") << Json(result).dump();
      status = helper.end(ending);
    }
    EXPECT_EQ(status, 0);
    const std::vector<Json> trace = helper.trace();
    EXPECT_EQ(composeAtEnd(trace).value, kBody);
    EXPECT_EQ(composeAttachments(trace), Json::array({paste.fileUrl()}));
    const Json last = finalState(trace);
    EXPECT_EQ(last["pasteboard"]["items"], kUsersItems) << last.dump();
  }
}

// A pill picked while a final paste's file is still being read (in the same write as the perform,
// 60 ms or 400 ms after its result) waits for the file's read time: the chat holds the body, the
// file and the pill, each once and in that order, the pill's answer follows its paste, and the
// user's items come back after the last.
TEST(FlowWindowE2E, APillPickedRightAfterAFinalPasteWithAFileWaitsForTheFile) {
  for (const int gapMillis : {0, 60, 400}) {
    SCOPED_TRACE(std::to_string(gapMillis) + " ms apart");
    const FinalPasteWithAFile paste;
    SceneHelper helper(FinalPasteWithAFile::scene(kUsersItems));
    const Json perform = paste.approve(helper);
    ASSERT_FALSE(perform.is_null());
    std::string pill;
    for (const Json& command :
         {Json{{"type", "show_panel"}, {"request_id", "r1"}, {"anchor", {{"x", 700}, {"y", 450}}}},
          Json{{"type", "draft_done"}, {"request_id", "r1"}, {"candidates", {"PILL TEXT"}}},
          Json{{"type", "synthesize_cursor_selection"}}}) {
      pill += command.dump() + "\n";
    }
    std::vector<std::string> answers;
    if (gapMillis == 0) {
      helper.process().write(perform.dump() + "\n" + pill);
    } else {
      helper.send(perform);
      eventsUntil(helper, "final_paste_result");
      answers.push_back("final_paste_result");
      std::this_thread::sleep_for(std::chrono::milliseconds(gapMillis));
      helper.process().write(pill);
    }
    while (answers.size() < 2) {
      const Json event = helper.next();
      ASSERT_FALSE(event.is_null());
      const std::string type = event.value("type", "");
      if (type == "final_paste_result" || type == "pill_selected") answers.push_back(type);
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"final_paste_result", "pill_selected"}));
    ASSERT_TRUE(helper.waitForTrace([](const std::vector<Json>& trace) {
      return std::count_if(trace.begin(), trace.end(),
                           [](const Json& line) { return line.value("event", "") == "paste"; }) >= 2;
    }));
    EXPECT_EQ(helper.shutDown(), 0);
    const std::vector<Json> trace = helper.trace();
    EXPECT_EQ(composeAtEnd(trace).value, kBody + "PILL TEXT");
    EXPECT_EQ(composeAttachments(trace), Json::array({paste.fileUrl()}));
    EXPECT_EQ(finalState(trace)["pasteboard"]["items"], kUsersItems);
  }
}

// A secure field (a password field) focused when the action starts is no paste destination: the
// trigger carries none.
TEST(FlowWindowE2E, ASecureFieldIsNoDestination) {
  Json scene = shippedScene("flow_final_paste.json");
  Json* compose = sceneElement(scene, "compose");
  ASSERT_NE(compose, nullptr);
  (*compose)["role"] = "AXTextField";
  (*compose)["subrole"] = "AXSecureTextField";
  SceneHelper helper(scene);
  EXPECT_TRUE(triggeredDestination(helper).is_null());
  EXPECT_EQ(helper.shutDown(), 0);
}

// What the user does to the destination field between approving the paste and its perform: the
// field's whole value is replaced only when it still holds what it held at the approval.
TEST(FlowWindowE2E, TheFinalPasteWritesOnlyIntoTheFieldAsApproved) {
  struct Case {
    const char* name;
    Json userStep;  // after the approval, before the perform; null: nothing
    const char* outcome;
    Json failureCode;
    std::string composeAfter;
  };
  const Case cases[] = {
      {"unchanged", nullptr, "pasted", nullptr, kBody},
      {"typed into after the approval",
       Json{{"type_text", {{"pid", kMessages}, {"element", "compose"}, {"text", "Hey Alice, "}}}}, "failed",
       "destination_control_mismatch", "Hey Alice, "},
      {"turned into a password field",
       Json{{"set_attribute",
             {{"pid", kMessages}, {"element", "compose"}, {"attribute", "AXSubrole"}, {"value", "AXSecureTextField"}}}},
       "failed", "destination_focus_mismatch", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json scene = shippedScene("flow_final_paste.json");
    const int userStep = static_cast<int>(scene["script"].size());
    if (!c.userStep.is_null()) {
      Json step = c.userStep;
      step["after"] = {{"host_command", "hide_panel"}, {"occurrence", 1}};
      step["delay_ms"] = 0;
      scene["script"].push_back(step);
    }
    SceneHelper helper(scene);
    const Json destination = triggeredDestination(helper);
    ASSERT_FALSE(destination.is_null());
    helper.send(previewFor(destination));
    const std::vector<Json> approval = eventsUntil(helper, "final_paste_approval_requested");
    ASSERT_FALSE(approval.empty());
    // A hide for no request changes nothing; it anchors the user's step.
    helper.send(Json{{"type", "hide_panel"}, {"request_id", "not-the-overlays"}});
    if (!c.userStep.is_null()) {
      ASSERT_EQ(waitForStep(helper, userStep).value("event", ""), "step_run");
    }

    Json perform = binding("perform_final_paste", destination);
    perform["local_nonce"] = approval.back().value("local_nonce", "");
    perform["claimed_at"] = timestamp(std::chrono::system_clock::now());
    perform["perform_by"] = timestamp(std::chrono::system_clock::now() + std::chrono::minutes(1));
    helper.send(perform);
    const std::vector<Json> result = eventsUntil(helper, "final_paste_result");
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(result.back()["outcome"], c.outcome);
    EXPECT_EQ(result.back()["failure_code"], c.failureCode);
    EXPECT_EQ(helper.shutDown(), 0);
    const ComposeAtEnd compose = composeAtEnd(helper.trace());
    EXPECT_EQ(compose.written, c.failureCode.is_null()) << "written only when pasted";
    if (c.userStep.is_null() || c.userStep.contains("type_text")) {
      EXPECT_EQ(compose.value, c.composeAfter);
    }
  }
}

}  // namespace
}  // namespace zorvat
