// The statements docs/host-link.md makes to a host in "What a host can rely on", each a row run
// against the helper: an overlay process on a simulated desktop scene, started as the executable
// starts it, fed host lines through the link's decoder and dispatcher, in virtual time. The rows
// and the document's table hold the same ids and texts, and the document's table of `log` lines is
// run line by line, so neither the document nor the helper can change alone.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/digest.h"
#include "base/timestamp.h"
#include "platform/linux/process_standard_streams.h"
#include "platform/sim/sim_desktop.h"
#include "shell/host_command_handler.h"
#include "shell/host_link.h"
#include "shell/zorvat_overlay_helper_main.h"
#include "support/dictation_insert_command.h"
#include "support/host_link_reference.h"
#include "support/overlay_process_fixture.h"
#include "support/scene_desktop.h"
#include "support/shipped_scene.h"
#include "wire/command_decoder.h"

namespace zorvat {
namespace {

using testsupport::shippedScene;

// --- The document ------------------------------------------------------------------------------

// The cells of each row of the first table after the heading line (header and rule left out).
std::vector<std::vector<std::string>> tableAfter(const std::string& heading) {
  // The scan has two phases: look for the heading, then read the first run of lines that begin
  // with a pipe. The heading must match a whole line exactly, its # marks included. If it is not
  // found, the result is empty.
  std::istringstream lines(testsupport::hostLinkReference());
  std::vector<std::vector<std::string>> rows;
  bool found = false;
  int seen = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!found) {
      found = line == heading;
      continue;
    }
    // Prose between the heading and the table is skipped, while the first line without a leading
    // pipe after the table ends the scan. A later heading does not stop the search, so a heading
    // with no table of its own would yield the rows of the next one.
    if (line.rfind("|", 0) != 0) {
      if (seen > 0) break;
      continue;
    }
    // The first two table lines are the header and the rule under it.
    if (++seen <= 2) continue;
    std::vector<std::string> cells;
    std::string cell;
    // Dropping the leading pipe avoids an empty first cell, and the closing pipe adds none because
    // nothing is left to read after it. "| a | b |" gives "a" and "b". A pipe inside a cell would
    // split it in two.
    std::istringstream parts(line.substr(1));
    while (std::getline(parts, cell, '|')) {
      const std::size_t first = cell.find_first_not_of(' ');
      const std::size_t last = cell.find_last_not_of(' ');
      // A cell of blanks has no first character to cut from and becomes an empty string.
      cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

// Removes one pair of backquotes around the whole text, so a cell written as code compares equal
// to a plain string. The size check keeps a single backquote from counting as both ends.
std::string unquoted(std::string text) {
  if (text.size() >= 2 && text.front() == '`' && text.back() == '`') return text.substr(1, text.size() - 2);
  return text;
}

// --- The helper --------------------------------------------------------------------------------

Json edited(Json scene, const std::function<void(Json&)>& edit) {
  // The scene is passed by value, so the edit changes a copy and the caller's scene stays as it
  // was.
  edit(scene);
  return scene;
}

// The element of a scene with the given id, anywhere in its trees.
Json* sceneElement(Json& node, const std::string& id) {
  // The search is depth first and returns the first match, or null when there is none. The pointer
  // leads into the given tree, so it is good just as long as that tree is alive and its containers
  // are not changed.
  if (node.is_object() && node.value("id", "") == id) return &node;
  if (node.is_object() || node.is_array()) {
    for (Json& child : node) {
      if (Json* found = sceneElement(child, id)) return found;
    }
  }
  return nullptr;
}

// An overlay process on a scene, started as the executable starts it; each host line goes through
// the decoder (a line it refuses is dropped) and the dispatcher, and the loop then runs until idle.
class Helper {
 public:
  // The scene has to be in place before the start-up, whose lines depend on what the scene grants.
  // Those lines are then set aside, so the first take() in a test holds nothing but what the test
  // itself brought about.
  explicit Helper(const Json& scene) : fixture_({}, SimTraceLines::kKeep) {
    testsupport::buildSceneText(fixture_.desktop, scene.dump());
    ZorvatOverlayHelperMain::startUp(fixture_.process, false);
    settle();
    startUpLines_ = take();
  }

  // What the start-up wrote; take() answers what came after it.
  const std::vector<Json>& startUpLines() const { return startUpLines_; }

  void send(const std::string& line) {
    // A refused line dispatches nothing, but the loop still settles, so a test can check that such
    // a line has no effect.
    if (std::optional<OverlayCommand> command = JSONRPC::decodeLine(line)) {
      fixture_.desktop.loop.runAsTask([&] { dispatchHostCommand(fixture_.process, *command); });
    }
    settle();
  }
  void send(const char* line) { send(std::string(line)); }
  void send(const Json& line) { send(line.dump()); }
  // Jobs finished by the workers can leave new tasks on the loop, and loop tasks can hand new jobs
  // to the workers. The two are therefore run in turn until the workers have nothing pending.
  void settle() {
    loop().runUntilIdle();
    while (fixture_.desktop.workers.runPending() > 0) loop().runUntilIdle();
  }
  // Moves virtual time, so a wait of 20 s costs no real waiting. Settling afterwards lets work
  // started by the timers finish before the test looks at the result.
  void wait(std::int64_t millis) {
    loop().advance(millis);
    settle();
  }
  std::vector<Json> take() { return fixture_.events.take(); }
  // The events of one type since the last take; the others are dropped.
  std::vector<Json> takeOfType(const std::string& type) {
    std::vector<Json> found;
    for (Json& event : take()) {
      if (event["type"] == type) found.push_back(std::move(event));
    }
    return found;
  }
  // A panel that is not in the list counts as hidden, because state() answers an empty object for
  // it. This lets a test ask about a panel before it has been created.
  bool visible(const std::string& panel) { return state(panel).value("visible", false); }
  // Whether a text of the panel (its accessibility tree) holds the text.
  bool shows(const std::string& panel, const std::string& text) {
    // The search runs over the dumped JSON, so a text with quotes, backslashes or other characters
    // that JSON escapes would not be found in its plain form.
    return state(panel).dump().find(text) != std::string::npos;
  }
  // Reads the element's AXValue from the simulated application, not from anything the helper
  // reported. An element that is absent or holds no text gives a marker string, which shows up in
  // the failed comparison.
  std::string value(Pid pid, const std::string& sceneId) {
    return fixture_.desktop.world().withModel([&](SimDesktopModel& model) {
      for (const auto& [node, element] : model.application(pid)->elements) {
        if (element.sceneId == sceneId) {
          const std::string* text = element.attributes.at("AXValue").get<std::string>();
          return text != nullptr ? *text : std::string("<not text>");
        }
      }
      return std::string("<none>");
    });
  }
  // Commands that carry deadlines take their times from this clock, the one that wait() moves, and
  // not from the machine's.
  std::int64_t wallMillis() { return loop().clock().wallMillis(); }
  SimDesktop& desktop() { return fixture_.desktop; }

 private:
  ManualMainLoop& loop() { return fixture_.desktop.loop; }
  Json state(const std::string& panel) {
    for (const Json& item : fixture_.desktop.services.panels.stateJson()) {
      if (item["panel"] == panel) return item;
    }
    return Json::object();
  }
  testsupport::OverlayProcessFixture fixture_;
  std::vector<Json> startUpLines_;
};

// The process id under which the scene holds the application with the compose field. value() looks
// elements up by it, so it has to agree with the scene.
constexpr Pid kMessages = 812;

// One scripted user action, run delay_ms after the given occurrence of a host command. The
// action's name becomes the key of its fields: step("draft_done", 1, 100, "click", f) gives an
// object with after, delay_ms and click. Occurrences are counted for each command, so a second
// preview needs a step of its own with occurrence 2.
Json step(const std::string& command, int occurrence, int delayMs, const std::string& action, Json fields) {
  return Json{{"after", {{"host_command", command}, {"occurrence", occurrence}}},
              {"delay_ms", delayMs},
              {action, std::move(fields)}};
}
// Replaces a script the scene may already have, so the given steps are the whole of the user's
// part.
Json withScript(Json scene, Json script) {
  scene["script"] = std::move(script);
  return scene;
}
Json labelled(const std::string& panel, const std::string& label) {
  return Json{{"panel", panel}, {"target", {{"label", label}}}};
}

Json showPanel(const std::string& requestId) {
  return Json{{"type", "show_panel"}, {"request_id", requestId}, {"anchor", {{"x", 700}, {"y", 450}}}};
}
Json reviewCandidate(const std::string& id, const std::string& label, const std::string& text) {
  return Json{{"candidate_id", id},  {"label", label},        {"text", text},      {"drivers", {"asked"}},
              {"decision", "reply"}, {"thinking", {"short"}}, {"voice", {"warm"}}, {"conditions", Json::array()}};
}
// The review repeats the three plain candidates with ids. cycle-1 and c-direct must match what
// reviewCommit() sends, and the labels are what the scripted clicks aim at.
Json draftDoneWithReview(const std::string& requestId) {
  return Json{
      {"type", "draft_done"},
      {"request_id", requestId},
      {"candidates", {"Yes, 10am.", "Yes! See you.", "Let me check."}},
      {"review",
       {{"cycle_id", "cycle-1"},
        {"candidate_set_version", 2},
        {"situation_summary", "Alice asks about the review."},
        {"candidates",
         {reviewCandidate("c-direct", "Direct", "Yes, 10am."), reviewCandidate("c-warm", "Warm", "Yes! See you."),
          reviewCandidate("c-careful", "Careful", "Let me check.")}}}}};
}
// The final text differs from the chosen candidate's "Yes, 10am.", which shows that the commit
// writes final_text and not the text of the candidate.
Json reviewCommit(const std::string& requestId, const std::string& token) {
  return Json{{"type", "draft_review_commit"}, {"request_id", requestId}, {"cycle_id", "cycle-1"},
              {"candidate_id", "c-direct"},    {"paste_token", token},    {"final_text", "Yes, 10am. Room 4."}};
}
// performByMillis is a point in wall time and not a duration: wall - 1 has just passed, and wall +
// 500 lies half a second ahead.
Json dictationInsert(const std::string& requestId, std::int64_t wall, std::int64_t performByMillis) {
  return testsupport::performDictationInsertCommandAt(requestId, "noon tomorrow", wall - 5000, performByMillis);
}
// Fields in extra are merged over the basic line, so a caller adds what belongs to one state, such
// as the outcome of a terminal line.
Json dictationState(const std::string& requestId, const std::string& state, Json extra = Json::object()) {
  Json line{{"type", "dictation_state"}, {"request_id", requestId}, {"state", state}};
  line.update(extra);
  return line;
}
// Offers a single task, so number key 1 selects it and the label "Choose task 1: Reply to Dana"
// names it.
Json dock(const std::string& requestId) {
  return Json{{"type", "show_screen_task_dock"},
              {"request_id", requestId},
              {"screen_id", 0},
              {"phase", "proposed"},
              {"scope_label", "Window"},
              {"app_label", "Notes"},
              {"candidates",
               {{{"candidate_id", "c-1"},
                 {"objective", "Reply to Dana"},
                 {"why_now", "Asked."},
                 {"effect_class", "draft_only"},
                 {"estimated_time_class", "short"},
                 {"estimated_cost_class", "low"},
                 {"missing_decisions", Json::array()}}}}};
}
Json progress(const std::string& requestId) {
  return Json{{"type", "flow_progress"},
              {"request_id", requestId},
              {"items", {{{"id", "draft"}, {"title", "Draft the agenda"}, {"state", "running"}}}}};
}
Json showFlow(const std::string& requestId) {
  return Json{{"type", "show_flow"},
              {"request_id", requestId},
              {"title", "Reply to Alice"},
              {"primary_label", "Execute"},
              {"anchor", {{"x", 600}, {"y", 300}}},
              {"steps", {{{"ordinal", 1}, {"label", "Send the reply"}, {"side_effect", "none"}}}}};
}
Json dismissed(const std::string& reason) { return Json{{"type", "panel_dismissed"}, {"reason", reason}}; }

// A Messages compose field holding text with the caret after "See ", for the rows that tell an
// insert at the caret from a whole-value write.
Json composeHolding() {
  return edited(shippedScene("overlay_conversation.json"), [](Json& scene) {
    // The edit dereferences this pointer unchecked, so the scene must contain an element with the
    // id compose. The selection [4, 0] is a caret after four characters with nothing selected:
    // inserting X gives "See Xyou", while a whole-value write gives X alone.
    Json* compose = sceneElement(scene, "compose");
    (*compose)["value"] = "See you";
    (*compose)["selection"] = Json::array({4, 0});
  });
}

// The action loop up to the approval of a preview of the given life: the trigger's destination,
// the preview, the user's click on "Approve paste" (350 ms after the preview).
struct FinalPaste {
  // The fields that the preview and the perform line have in common. Both are built from this one
  // object, so they agree unless a test changes it between the two.
  Json binding;
  // The binding holds this text's hash and byte count, so the text must not change once the
  // binding is built.
  std::string body = "Confirmed for 10am tomorrow.";
};
// Turns the action feature on, triggers it and takes the destination from the resulting event. It
// sends no preview itself; the caller does that with preview() and picks the lifetime there.
FinalPaste previewAfterTrigger(Helper& helper) {
  helper.send(R"({"type":"config","enabled":true,"action_enabled":true,"allowlist":["com.apple.MobileSMS"]})");
  helper.send(R"({"type":"synthesize_action_trigger"})");
  FinalPaste paste;
  // Taking by type also drops the other events so far, among them whatever the config line
  // brought.
  const std::vector<Json> triggers = helper.takeOfType("action_trigger");
  if (triggers.empty() || !triggers[0].contains("destination")) {
    // ASSERT macros return without a value and cannot be used in a function with a result. The
    // failure is recorded instead, and the caller goes on with a null binding.
    ADD_FAILURE() << "no action_trigger with a destination";
    return paste;
  }
  paste.binding = Json{{"protocol_version", "zorvat-final-paste/v1"},
                       {"request_id", "paste-1"},
                       {"intent_id", "intent-1"},
                       {"action_plan_id", "plan-1"},
                       {"artifact_id", "artifact-1"},
                       {"plan_fingerprint", sha256Hex("plan")},
                       {"body_sha256", sha256Hex(paste.body)},
                       {"body_utf8_bytes", paste.body.size()},
                       {"destination", triggers[0]["destination"]}};
  return paste;
}
// lifeMillis counts from wall and may be negative: -1 makes a preview that expired a millisecond
// ago. The preparation time lies 1 s in the past, so it comes before the expiry in both cases.
Json preview(const FinalPaste& paste, std::int64_t wall, std::int64_t lifeMillis) {
  Json line = paste.binding;
  line["type"] = "show_final_paste_preview";
  line["anchor"] = {{"x", 700}, {"y", 400}};
  line["body_text"] = paste.body;
  line["prepared_at"] = formatTimestamp(wall - 1000);
  line["expires_at"] = formatTimestamp(wall + lifeMillis);
  return line;
}
// The nonce comes from the helper's final_paste_approval_requested event, so this line can be
// built only after the user's click. The claim is stamped with the present and leaves 60 s to
// perform the paste.
Json perform(const FinalPaste& paste, const std::string& nonce, std::int64_t wall) {
  Json line = paste.binding;
  line["type"] = "perform_final_paste";
  line["local_nonce"] = nonce;
  line["claimed_at"] = formatTimestamp(wall);
  line["perform_by"] = formatTimestamp(wall + 60000);
  return line;
}
// Holds a click for the first and one for the second preview, each 350 ms after its line arrives.
// Tests therefore wait 400 ms before they look for the approval, and a third preview would get no
// click.
Json finalPasteScene() {
  return withScript(composeHolding(),
                    {step("show_final_paste_preview", 1, 350, "click", labelled("flow", "Approve paste")),
                     step("show_final_paste_preview", 2, 350, "click", labelled("flow", "Approve paste"))});
}

// --- The statements ------------------------------------------------------------------------------

struct Statement {
  const char* id;
  const char* text;
  std::function<void()> check;
};

// Built once and shared by the two tests below. Each check sets up what it needs, so the rows do
// not depend on their order. A failed ASSERT leaves just the lambda it stands in, and the
// remaining rows still run.
const std::vector<Statement>& statements() {
  static const std::vector<Statement> rows = {
      {"hide-panel-id",
       "`hide_panel` closes the cursor overlay only when its `request_id` names the request the overlay "
       "serves (`panel_dismissed` \"host_deactivate\"); without `request_id`, or with another one, it does "
       "nothing and writes nothing, also while the overlay shows a request.",
       [] {
         Helper helper(shippedScene("empty_granted.json"));
         helper.send(showPanel("r1"));
         helper.send(R"({"type":"hide_panel"})");
         helper.send(R"({"type":"hide_panel","request_id":"r2"})");
         // Covers all three lines so far: showing the panel writes nothing either.
         EXPECT_EQ(helper.take(), std::vector<Json>{});
         EXPECT_TRUE(helper.visible("overlay"));
         helper.send(R"({"type":"hide_panel","request_id":"r1"})");
         EXPECT_EQ(helper.take(), std::vector<Json>{dismissed("host_deactivate")});
         EXPECT_FALSE(helper.visible("overlay"));
       }},
      {"dictation-deadline",
       "A `perform_dictation_insert` whose `perform_by` has passed gets no answer at all, and its request "
       "id is spent: a retry answers `failed` / `duplicate_request`. One whose `perform_by` is 0.5 s or "
       "less ahead answers `failed` / `perform_expired`.",
       [] {
         Helper helper(shippedScene("dictation_compose.json"));
         const std::int64_t wall = helper.wallMillis();
         // The deadline passed 1 ms ago. The line gets no answer, yet it uses up the id d1, as the
         // next line shows.
         helper.send(dictationInsert("d1", wall, wall - 1));
         EXPECT_EQ(helper.take(), std::vector<Json>{});
         helper.send(dictationInsert("d1", wall, wall + 60000));
         // Exactly 500 ms ahead, the edge that still counts as expired.
         helper.send(dictationInsert("d2", wall, wall + 500));
         const std::vector<Json> answers = helper.takeOfType("dictation_insert_result");
         ASSERT_EQ(answers.size(), 2u);
         EXPECT_EQ(answers[0]["outcome"], "failed");
         EXPECT_EQ(answers[0]["failure_code"], "duplicate_request");
         EXPECT_EQ(answers[1]["outcome"], "failed");
         EXPECT_EQ(answers[1]["failure_code"], "perform_expired");
       }},
      {"hide-flow-any-id",
       "`hide_flow` compares its `request_id` with nothing: it hides the flow card, closes the progress "
       "panel and dismisses the cursor overlay, whatever request each serves; the flow card and the overlay "
       "each report `panel_dismissed` \"host_deactivate\" when they were visible.",
       [] {
         Helper helper(shippedScene("overlay_conversation.json"));
         helper.send(progress("p1"));
         helper.send(showFlow("f1"));
         helper.send(showPanel("r1"));
         ASSERT_TRUE(helper.visible("hud") && helper.visible("flow") && helper.visible("overlay"));
         // Drops what the three panels wrote while opening, so the count below holds just the
         // effects of hide_flow.
         helper.take();
         helper.send(R"({"type":"hide_flow","request_id":"none-of-them"})");
         EXPECT_FALSE(helper.visible("hud"));
         EXPECT_FALSE(helper.visible("flow"));
         EXPECT_FALSE(helper.visible("overlay"));
         // Three panels close but two events come: the flow card and the overlay report it, the
         // progress panel does not.
         EXPECT_EQ(helper.takeOfType("panel_dismissed"),
                   (std::vector<Json>{dismissed("host_deactivate"), dismissed("host_deactivate")}));
       }},
      {"review-commit",
       "`draft_review_commit` replaces the whole value of the field the request started in with "
       "`final_text`, answers `draft_review_paste_result` and closes the card with `panel_dismissed` "
       "\"pill_clicked\"; a commit with no approval waiting (a second commit, an unknown id) gets no answer.",
       [] {
         // After draft_done the user picks a candidate at 100 ms and approves it at 200 ms. The
         // wait of 300 ms below covers both clicks, which together bring one draft_review_action.
         Helper helper(
             withScript(composeHolding(), {step("draft_done", 1, 100, "click", labelled("overlay", "Direct")),
                                           step("draft_done", 1, 200, "click", labelled("overlay", "Approve"))}));
         helper.send(showPanel("r1"));
         helper.send(draftDoneWithReview("r1"));
         helper.wait(300);
         ASSERT_EQ(helper.takeOfType("draft_review_action").size(), 1u);
         helper.send(reviewCommit("r1", "token-1"));
         helper.wait(500);
         std::vector<Json> events;
         for (Json& event : helper.take()) {
           // Focus events are no part of the statement and would upset the count of exactly two.
           if (event["type"] != "focus_event") events.push_back(std::move(event));
         }
         ASSERT_EQ(events.size(), 2u);
         EXPECT_EQ(events[0]["type"], "draft_review_paste_result");
         EXPECT_EQ(events[0]["outcome"], "pasted");
         EXPECT_EQ(events[1], dismissed("pill_clicked"));
         // The field held "See you" before, and none of it is left.
         EXPECT_EQ(helper.value(kMessages, "compose"), "Yes, 10am. Room 4.");
         // The first commit used up the approval of r1, and r9 never had one. Both must stay
         // silent even after time has passed.
         helper.send(reviewCommit("r1", "token-2"));
         helper.send(reviewCommit("r9", "token-3"));
         helper.wait(500);
         EXPECT_EQ(helper.take(), std::vector<Json>{});
       }},
      {"pill-after-paste",
       "`pill_selected` is written only after the pill's paste succeeded; a pill whose paste failed "
       "writes no `pill_selected` but a warn `log` \"cursor candidate selection paste failed\", and the "
       "overlay stays.",
       [] {
         for (const bool pasteWorks : {true, false}) {
           SCOPED_TRACE(pasteWorks ? "the paste works" : "the paste fails");
           Helper helper(edited(shippedScene("overlay_conversation.json"), [&](Json& scene) {
             // Refusing to create outgoing key events is the one difference between the two runs,
             // so it accounts for the failed paste.
             if (!pasteWorks) scene["key_events_out"] = {{"create", "refuse"}};
           }));
           helper.send(showPanel("r1"));
           helper.send(R"({"type":"draft_done","request_id":"r1","candidates":["On my way","Soon"]})");
           helper.send(R"({"type":"synthesize_cursor_selection"})");
           const std::vector<Json> events = helper.take();
           if (pasteWorks) {
             EXPECT_EQ(events, (std::vector<Json>{Json{{"type", "pill_selected"},
                                                       {"request_id", "r1"},
                                                       {"candidate_index", 0},
                                                       {"text", "On my way"}},
                                                  dismissed("pill_clicked")}));
           } else {
             ASSERT_FALSE(events.empty());
             EXPECT_EQ(events.back(), testsupport::logEvent("warn", "cursor candidate selection paste failed"));
             // With every event a log line, there can be neither a pill_selected nor a
             // panel_dismissed among them.
             for (const Json& event : events) EXPECT_EQ(event["type"], "log");
             EXPECT_TRUE(helper.visible("overlay"));
           }
         }
       }},
      {"start-up-lines",
       "Between `ready` and the first `permission_status` the helper writes one or two `log` lines "
       "(\"EventTap started\" when it may watch keys, else a warning each for the key tap and the focus "
       "observer).",
       [] {
         // The two scenes cover both outcomes: the first may watch keys and logs "EventTap
         // started", the second lacks the permission and logs one warning for the key tap and one
         // for the focus observer.
         for (const char* scene : {"empty_granted.json", "progress_hud.json"}) {
           SCOPED_TRACE(scene);
           // The Helper is a temporary and startUpLines() returns a reference into it, so the
           // lines must be copied here; a reference would dangle after this statement.
           const std::vector<Json> events = Helper(shippedScene(scene)).startUpLines();
           // Two to three events are one or two log lines plus the closing permission_status. The
           // ready line is not among them, as every event before the last has to be a log.
           ASSERT_GE(events.size(), 2u);
           ASSERT_LE(events.size(), 3u);
           EXPECT_EQ(events.back()["type"], "permission_status");
           for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_EQ(events[i]["type"], "log");
         }
       }},
      {"closed-output",
       "A host that closes the helper's standard output ends the helper at the helper's next write, not "
       "before.",
       [] {
         // A failed write answers an error instead of killing the process, as the helper has it.
         signal(SIGPIPE, SIG_IGN);
         int output[2];
         ASSERT_EQ(pipe(output), 0);
         // With the read end closed, a write to the pipe fails. Nothing tells the link so until it
         // tries.
         close(output[0]);
         SimDesktop desktop;
         int ended = 0;
         ProcessStandardStreams streams(STDIN_FILENO, output[1]);
         HostLink link(desktop.loop, streams, [&] { ++ended; });
         link.startWriter();
         desktop.loop.runUntilIdle();
         EXPECT_EQ(ended, 0) << "nothing was written yet";
         link.write(R"({"type":"ready","version":"0.1.0"})");
         // The writer works on its own, outside virtual time, so the flush waits for it with a
         // real limit. The end is then posted to the loop, which has to be run to deliver it.
         link.flush(60'000);
         // The writer posts the end just after it hands the failed line back; the bound only ends a
         // run whose writer hangs.
         const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         while (ended == 0 && std::chrono::steady_clock::now() < bound) {
           desktop.loop.runUntilIdle();
           std::this_thread::yield();
         }
         EXPECT_EQ(ended, 1);
       }},
      {"integer-kind",
       "An integer field takes a JSON number whose value is a whole number in range, however it is "
       "written: `candidate_index` 1, 1.0 and 1e0 are all 1; 1.5, \"1\" and 1e300 drop the line.",
       [] {
         // Tries the decoder alone, without a helper. The number is spliced into the line as text,
         // because building the line as Json would lose the difference between 1, 1.0 and 1e0.
         // 1e300 is whole but out of range.
         const struct {
           const char* number;
           bool integer;
         } cases[] = {{"1", true}, {"1.0", true}, {"1e0", true}, {"1.5", false}, {"\"1\"", false}, {"1e300", false}};
         for (const auto& c : cases) {
           const std::optional<OverlayCommand> command = JSONRPC::decodeLine(
               std::string(R"({"type":"draft_delta","request_id":"r1","delta_text":"a","candidate_index":)") +
               c.number + "}");
           ASSERT_EQ(command.has_value(), c.integer) << c.number;
           // A refused line leaves command empty, so the pointer is null and the check of the
           // value is skipped.
           const OverlayCommand::DraftDelta* delta = command ? command->get<OverlayCommand::DraftDelta>() : nullptr;
           if (delta != nullptr) {
             EXPECT_EQ(delta->candidateIndex, 1) << c.number;
           }
         }
       }},
      {"arrival-order",
       "Commands are handled one at a time in the order they arrive, and a dropped line gets no answer, "
       "so a dropped line and a slow one look the same. To tell them apart, send after it a "
       "`recapture_screen_task` whose `expected_bundle_id` no application has: it answers "
       "`screen_task_recaptured` \"rejected\" at once and changes nothing, after whatever the lines before "
       "it brought.",
       [] {
         Helper helper(shippedScene("overlay_conversation.json"));
         helper.send(R"({"type":"config","enabled":true,"allowlist":[],"screen_observation_enabled":true})");
         helper.take();
         const std::string probe = R"({"type":"recapture_screen_task","request_id":"probe-1","challenge_id":"c1",)"
                                   R"("expected_bundle_id":"no.such.application","expected_window_ref":"none"})";
         // Whatever the line before brought comes before the probe's answer, and a dropped one
         // brought nothing.
         const struct {
           // The first line lacks message and is dropped by the decoder, so it brings nothing. The
           // second is complete and brings one warning.
           const char* before;
           std::vector<Json> brought;
         } cases[] = {
             {R"({"type":"draft_error","request_id":"r1","error_code":"x"})", {}},
             {R"({"type":"draft_error","request_id":"r1","error_code":"x","message":"m"})",
              {testsupport::logEvent("warn", "draft_error x")}},
         };
         for (const auto& c : cases) {
           SCOPED_TRACE(c.before);
           helper.send(c.before);
           helper.send(probe);
           std::vector<Json> events = helper.take();
           // The probe adds exactly one event, and it must be the last. Whatever stands before it
           // belongs to the line under test.
           ASSERT_EQ(events.size(), c.brought.size() + 1);
           EXPECT_EQ(std::vector<Json>(events.begin(), events.end() - 1), c.brought);
           EXPECT_EQ(events.back()["type"], "screen_task_recaptured");
           EXPECT_EQ(events.back()["status"], "rejected");
         }
         // Shows that the probes changed nothing: no panel opened and the compose field is still
         // empty.
         EXPECT_FALSE(helper.visible("overlay"));
         EXPECT_FALSE(helper.visible("dock"));
         EXPECT_EQ(helper.value(kMessages, "compose"), "");
       }},
      {"dictation-panel",
       "A voice session's `dictation_state` lines run `recording` (again for each new `audio_level` or "
       "`partial_text`), `finalizing`, then `terminal` with the outcome, then `hidden`. The first creates "
       "and shows the dictation panel, `terminal` leaves it up, `hidden` hides it. A "
       "`perform_dictation_insert` for a request id the helper did not send answers `no_destination` "
       "with a null `failure_code`.",
       [] {
         Helper helper(shippedScene("dictation_compose.json"));
         helper.send(R"({"type":"config","enabled":true,"allowlist":[],"voice_input_enabled":true})");
         EXPECT_FALSE(helper.visible("dictation"));
         helper.send(dictationState("v1", "recording"));
         EXPECT_TRUE(helper.visible("dictation"));
         helper.send(dictationState("v1", "recording", {{"audio_level", 0.4}, {"partial_text", "noon"}}));
         helper.send(dictationState("v1", "finalizing"));
         helper.send(dictationState("v1", "terminal", {{"outcome", "saved_only"}}));
         // A second passes after terminal to show that no timer takes the panel down; it goes away
         // with the hidden line.
         helper.wait(1000);
         EXPECT_TRUE(helper.visible("dictation"));
         helper.send(dictationState("v1", "hidden"));
         helper.wait(1000);
         EXPECT_FALSE(helper.visible("dictation"));
         const std::int64_t wall = helper.wallMillis();
         // The deadline is a good one here, so the unknown request id alone decides the answer.
         helper.send(dictationInsert("never-sent", wall, wall + 60000));
         const std::vector<Json> answers = helper.takeOfType("dictation_insert_result");
         ASSERT_EQ(answers.size(), 1u);
         EXPECT_EQ(answers[0]["outcome"], "no_destination");
         EXPECT_EQ(answers[0]["failure_code"], nullptr);
       }},
      {"dock-actions",
       "In the dock, a click on a task, or its number key once the dock has the keyboard, sends "
       "`screen_task_action` \"select\" with its `candidate_id` and leaves the dock up; the close "
       "control sends \"dismiss\" and Escape \"cancel\", and both close the dock at once, before the "
       "host's `hide_screen_task_dock`.",
       [] {
         // Each round of the loop below sends one dock line, and the occurrence number ties the
         // steps to their round, in the order of the answers array. Rounds 3 and 4 click the text
         // "Do a task" before pressing a key, since the dock hears keys only once it has the
         // keyboard.
         Helper helper(withScript(
             shippedScene("dock_notes.json"),
             {step("show_screen_task_dock", 1, 150, "click", labelled("dock", "Choose task 1: Reply to Dana")),
              step("show_screen_task_dock", 2, 150, "click", labelled("dock", "Cancel")),
              step("show_screen_task_dock", 3, 150, "click", {{"panel", "dock"}, {"target", {{"text", "Do a task"}}}}),
              step("show_screen_task_dock", 3, 300, "key", {{"type", "key_down"}, {"key_code", 53}}),
              step("show_screen_task_dock", 3, 320, "key", {{"type", "key_up"}, {"key_code", 53}}),
              step("show_screen_task_dock", 4, 50, "click", {{"panel", "dock"}, {"target", {{"text", "Do a task"}}}}),
              step("show_screen_task_dock", 4, 150, "key",
                   {{"type", "key_down"}, {"key_code", 18}, {"characters", "1"}}),
              step("show_screen_task_dock", 4, 170, "key", {{"type", "key_up"}, {"key_code", 18}})}));
         const struct {
           const char* action;
           bool stays;
         } answers[] = {{"select", true}, {"dismiss", false}, {"cancel", false}, {"select", true}};
         for (const auto& answer : answers) {
           SCOPED_TRACE(answer.action);
           helper.send(dock("task-1"));
           // The latest step comes 320 ms after the dock line, so 400 ms covers every round.
           helper.wait(400);
           const std::vector<Json> actions = helper.takeOfType("screen_task_action");
           ASSERT_EQ(actions.size(), 1u);
           EXPECT_EQ(actions[0]["action"], answer.action);
           // The rounds that carry a candidate_id are also those that leave the dock up, so one
           // flag serves both checks.
           EXPECT_EQ(actions[0].contains("candidate_id"), answer.stays);
           EXPECT_EQ(helper.visible("dock"), answer.stays);
           // Closes the dock where the action left it up, so the next round starts without one.
           // After dismiss and cancel it is already gone.
           helper.send(R"({"type":"hide_screen_task_dock","request_id":"task-1"})");
           EXPECT_FALSE(helper.visible("dock"));
         }
       }},
      {"progress-close", "Closing the progress panel sends nothing; the next `flow_progress` shows it again.",
       [] {
         const Json close{{"panel", "hud"}, {"target", {{"symbol", "xmark"}}}};
         // The pointer moves onto the close control at once and clicks at 300 ms. The two waits of
         // 200 ms below look at the panel at 200 ms, before the click, and at 400 ms, after it.
         Helper helper(withScript(shippedScene("progress_hud.json"), {step("flow_progress", 1, 0, "hover", close),
                                                                      step("flow_progress", 1, 300, "click", close)}));
         helper.send(progress("p1"));
         ASSERT_TRUE(helper.visible("hud"));
         helper.take();
         helper.wait(200);
         EXPECT_TRUE(helper.visible("hud")) << "before the click";
         helper.wait(200);
         EXPECT_FALSE(helper.visible("hud"));
         EXPECT_EQ(helper.take(), std::vector<Json>{});
         // The script has no step for a second flow_progress, so nothing closes the panel this
         // time.
         helper.send(progress("p1"));
         EXPECT_TRUE(helper.visible("hud"));
       }},
      {"times",
       "The thinking bubble closes itself 20 s after `show_panel` when no `draft_done` came "
       "(`panel_dismissed` \"timeout\"); a permission change is found by a poll every 2 s and reported "
       "with `permission_status` within 2 s; a pill pasted through the pasteboard gives the user's pasteboard back "
       "200 ms later.",
       [] {
         Helper helper(shippedScene("overlay_conversation.json"));
         helper.send(showPanel("r1"));
         // One millisecond short of 20 s, and the next wait reaches it. Testing both sides pins
         // the timeout to the millisecond.
         helper.wait(19'999);
         EXPECT_EQ(helper.take(), std::vector<Json>{});
         helper.wait(1);
         EXPECT_EQ(helper.take(), std::vector<Json>{dismissed("timeout")});

         // The permission changes in the simulated system without a word to the helper, and
         // settling alone finds nothing. Wherever the poll stands in its 2 s cycle, a wait of 2000
         // ms contains one tick.
         helper.desktop().permissions.setInputMonitoringGranted(false);
         helper.settle();
         EXPECT_EQ(helper.takeOfType("permission_status").size(), 0u);
         helper.wait(2000);
         EXPECT_EQ(helper.takeOfType("permission_status").size(), 1u);

         helper.send(showPanel("r2"));
         helper.send(R"({"type":"draft_done","request_id":"r2","candidates":["On my way"]})");
         helper.send(R"({"type":"synthesize_cursor_selection"})");
         auto clip = [&] {
           return helper.desktop().world().withModel([](SimDesktopModel& model) { return model.pasteboard.items; });
         };
         // Copied right after the paste, so it holds the pasted content. It must still be there
         // after 199 ms and be gone at 200 ms.
         const auto pasted = clip();
         helper.wait(199);
         EXPECT_EQ(clip(), pasted);
         helper.wait(1);
         EXPECT_NE(clip(), pasted);
       }},
      {"file-restore",
       "A final paste's files go through the pasteboard, which holds the user's items again 1.5 s after "
       "the files were pasted.",
       [] {
         // An array and not a pointer to a literal, because mkdtemp writes the chosen name over
         // the X characters.
         char folder[] = "/tmp/zorvat-file-restore-XXXXXX";
         ASSERT_NE(mkdtemp(folder), nullptr);
         const std::string brief = "The brief.";
         const std::string path = std::string(folder) + "/brief.txt";
         // The unnamed stream closes at the end of this statement, so the file is complete before
         // the helper reads it.
         std::ofstream(path) << brief;
         Helper helper(edited(finalPasteScene(), [](Json& scene) {
           // Puts an item on the pasteboard beforehand, so the end of the row can tell that
           // exactly this content came back.
           scene["pasteboard"] =
               Json{{"change_count", 7}, {"items", {{{{"type", "public.utf8-plain-text"}, {"text", "earlier clip"}}}}}};
         }));
         FinalPaste paste = previewAfterTrigger(helper);
         // Changed in the binding before either line is built, so the preview and the perform line
         // carry the same version and attachment fields.
         paste.binding["protocol_version"] = "zorvat-final-paste/v2";
         paste.binding["attachment_manifest_sha256"] = std::string(64, 'b');
         paste.binding["attachment_count"] = 1;
         Json withFile = preview(paste, helper.wallMillis(), 300'000);
         withFile["attachments"] = Json::array({Json{{"artifact_id", "artifact-2"},
                                                     {"file_name", "brief.txt"},
                                                     {"mime_type", "text/plain"},
                                                     {"sha256", sha256Hex(brief)},
                                                     {"utf8_bytes", brief.size()},
                                                     {"local_path", path}}});
         helper.send(withFile);
         helper.wait(400);
         const std::vector<Json> approvals = helper.takeOfType("final_paste_approval_requested");
         ASSERT_EQ(approvals.size(), 1u);
         auto clip = [&] {
           return helper.desktop().world().withModel([](SimDesktopModel& model) { return model.pasteboard.items; });
         };
         // Copied after the approval and before the paste, so it is the content the helper has to
         // bring back.
         const auto earlier = clip();
         helper.send(perform(paste, approvals[0]["local_nonce"].get<std::string>(), helper.wallMillis()));
         const auto pasted = clip();
         EXPECT_NE(pasted, earlier) << "the file is on the pasteboard";
         // 1499 ms and 1 ms more make the promised 1.5 s, checked on both sides.
         helper.wait(1499);
         EXPECT_EQ(clip(), pasted);
         helper.wait(1);
         EXPECT_EQ(clip(), earlier);
         EXPECT_EQ(helper.takeOfType("final_paste_result").size(), 1u);
         std::filesystem::remove_all(folder);
       }},
      {"log-lines",
       "The `log` lines in the table below are the ones a host may rely on, with their level and cause; "
       "any other `log` text is for the host's own log.",
       [] { EXPECT_FALSE(tableAfter("### `log` lines a host can rely on").empty()); }},
      {"preview-expires",
       "When a preview expires while the flow card shows it, a click on \"Approve paste\" sends nothing: "
       "the card stays (it says \"This preview expired. Request a new preview.\") and the host hears "
       "nothing.",
       [] {
         Helper helper(finalPasteScene());
         const FinalPaste paste = previewAfterTrigger(helper);
         // The preview lives 300 ms and the scripted click comes at 350 ms, so it hits an expired
         // card that is still on screen.
         helper.send(preview(paste, helper.wallMillis(), 300));
         helper.take();
         helper.wait(400);
         EXPECT_EQ(helper.take(), std::vector<Json>{});
         EXPECT_TRUE(helper.visible("flow"));
         EXPECT_TRUE(helper.shows("flow", "This preview expired. Request a new preview."));
       }},
      {"refusal-spends-approval",
       "A `perform_final_paste` answered `failed` spends the approval: to paste, the host sends a new "
       "`show_final_paste_preview` and the user clicks \"Approve paste\" again.",
       [] {
         Helper helper(finalPasteScene());
         const FinalPaste paste = previewAfterTrigger(helper);
         helper.send(preview(paste, helper.wallMillis(), 300'000));
         helper.wait(400);
         std::vector<Json> approvals = helper.takeOfType("final_paste_approval_requested");
         ASSERT_EQ(approvals.size(), 1u);
         const std::string nonce = approvals[0]["local_nonce"];
         // The wrong nonce is refused and spends the approval, so the right nonce in the next line
         // comes too late and gets claim_unavailable.
         helper.send(perform(paste, std::string(64, 'a'), helper.wallMillis()));
         helper.send(perform(paste, nonce, helper.wallMillis()));
         helper.wait(500);
         std::vector<Json> results = helper.takeOfType("final_paste_result");
         ASSERT_EQ(results.size(), 2u);
         EXPECT_EQ(results[0]["failure_code"], "nonce_mismatch");
         EXPECT_EQ(results[1]["failure_code"], "claim_unavailable");
         // The same binding is shown again, which sets off the second scripted click. The paste
         // below must use the nonce of this new approval, not the first one.
         helper.send(preview(paste, helper.wallMillis(), 300'000));
         helper.wait(400);
         approvals = helper.takeOfType("final_paste_approval_requested");
         ASSERT_EQ(approvals.size(), 1u);
         helper.send(perform(paste, approvals[0]["local_nonce"].get<std::string>(), helper.wallMillis()));
         helper.wait(500);
         results = helper.takeOfType("final_paste_result");
         ASSERT_EQ(results.size(), 1u);
         EXPECT_EQ(results[0]["outcome"], "pasted");
       }},
      {"write-paths",
       "Pills and the dictation insert put their text at the caret of the field and keep the rest of its "
       "text; the review commit and the final paste replace the field's whole value.",
       [] {
         {
           Helper helper(composeHolding());
           helper.send(showPanel("r1"));
           helper.send(R"({"type":"draft_done","request_id":"r1","candidates":["you soon, "]})");
           helper.send(R"({"type":"synthesize_cursor_selection"})");
           // "See " + "you soon, " + "you": the pill's text went in at the caret and the rest of
           // the field stayed.
           EXPECT_EQ(helper.value(kMessages, "compose"), "See you soon, you") << "a pill";
         }
         {
           Helper helper(composeHolding());
           helper.send(R"({"type":"config","enabled":true,"allowlist":[],"voice_input_enabled":true,)"
                       R"("host_managed_voice_input_shortcut":true})");
           helper.send(R"({"type":"host_trigger_voice_input"})");
           // The two host triggers bring two dictation_trigger events. The insert must name an id
           // that the helper itself sent, here that of the second, or it would answer
           // no_destination.
           helper.send(R"({"type":"host_trigger_voice_input"})");
           const std::vector<Json> triggers = helper.takeOfType("dictation_trigger");
           ASSERT_EQ(triggers.size(), 2u);
           helper.wait(300);
           const std::int64_t wall = helper.wallMillis();
           helper.send(dictationInsert(triggers[1]["request_id"].get<std::string>(), wall, wall + 60000));
           helper.wait(500);
           // No space is added after the inserted text, so the old "you" follows it directly.
           EXPECT_EQ(helper.value(kMessages, "compose"), "See noon tomorrowyou") << "the dictation insert";
         }
         {
           Helper helper(finalPasteScene());
           const FinalPaste paste = previewAfterTrigger(helper);
           helper.send(preview(paste, helper.wallMillis(), 300'000));
           helper.wait(400);
           const std::vector<Json> approvals = helper.takeOfType("final_paste_approval_requested");
           ASSERT_EQ(approvals.size(), 1u);
           helper.send(perform(paste, approvals[0]["local_nonce"].get<std::string>(), helper.wallMillis()));
           helper.wait(500);
           // Nothing of "See you" remains, unlike in the two blocks above.
           EXPECT_EQ(helper.value(kMessages, "compose"), paste.body) << "the final paste";
         }
       }},
  };
  return rows;
}

// Compares the two sets in both directions: each documented statement needs a row with the same
// text, and each row needs its place in the document. Differences are collected and not fatal, so
// one run lists them all.
TEST(HostLinkStatementsTest, TheDocumentAndTheRowsHoldTheSameStatements) {
  const std::vector<std::vector<std::string>> table = tableAfter("## What a host can rely on");
  std::map<std::string, std::string> documented;
  for (const std::vector<std::string>& cells : table) {
    ASSERT_EQ(cells.size(), 2u);
    // The id stands in backquotes in the document and bare in the rows. The text keeps its
    // backquotes on both sides.
    documented[unquoted(cells[0])] = cells[1];
  }
  std::map<std::string, std::string> rows;
  for (const Statement& statement : statements()) rows[statement.id] = statement.text;
  for (const auto& [id, text] : documented) {
    const auto row = rows.find(id);
    if (row == rows.end()) {
      ADD_FAILURE() << "the document states " << id << ", which no row runs";
    } else {
      EXPECT_EQ(text, row->second) << "the document and the row " << id << " say different things";
    }
  }
  for (const auto& [id, text] : rows) {
    EXPECT_TRUE(documented.contains(id)) << "the row " << id << " runs a statement the document lacks";
  }
}

TEST(HostLinkStatementsTest, EachStatementHoldsOnTheHelper) {
  for (const Statement& statement : statements()) {
    SCOPED_TRACE(statement.id);
    statement.check();
  }
}

// --- The log lines a host may rely on -----------------------------------------------------------

// A run that brings the log line about; its events are searched for it.
using LogCause = std::function<std::vector<Json>()>;

// Puts the start-up lines first, because some of the log lines are written by the start-up itself.
// Causes of that kind pass an empty list of host lines.
std::vector<Json> afterLines(const Json& scene, const std::vector<std::string>& lines) {
  Helper helper(scene);
  std::vector<Json> events = helper.startUpLines();
  for (const std::string& line : lines) helper.send(line);
  for (Json& event : helper.take()) events.push_back(std::move(event));
  return events;
}

// The keys repeat the messages of the document's table to the letter, placeholders such as
// <hotkey> included, because the test below looks causes up by them.
const std::map<std::string, LogCause>& logCauses() {
  static const std::map<std::string, LogCause> causes = {
      {"EventTap started", [] { return afterLines(shippedScene("empty_granted.json"), {}); }},
      {"EventTap: accessibility not granted; will retry on permission_status flip",
       [] { return afterLines(shippedScene("progress_hud.json"), {}); }},
      {"FocusObserver: accessibility not granted; will retry on permission_status flip",
       [] { return afterLines(shippedScene("progress_hud.json"), {}); }},
      {"Accessibility granted — arming EventTap + FocusObserver",
       [] {
         Helper helper(shippedScene("accessibility_granted_later.json"));
         helper.send(R"({"type":"config","enabled":true,"allowlist":[]})");
         // The permission arrives while the helper runs and is found by the 2 s poll, so 2.5 s
         // leaves room for a tick.
         helper.wait(2500);
         return helper.take();
       }},
      {"draft_error <error_code>",
       [] {
         // No request named nobody exists, and the line is logged all the same, so no panel has to
         // be opened first.
         return afterLines(shippedScene("empty_granted.json"),
                           {R"({"type":"draft_error","request_id":"nobody","error_code":"network","message":"m"})"});
       }},
      {"flow_error <code>",
       [] {
         return afterLines(shippedScene("empty_granted.json"),
                           {R"({"type":"flow_error","request_id":"nobody","code":"timeout","message":"m"})"});
       }},
      {"show_final_paste_preview rejected: active claim or expired preview",
       [] {
         Helper helper(finalPasteScene());
         const FinalPaste paste = previewAfterTrigger(helper);
         helper.take();
         // A life of -1 ms makes the preview expired on arrival, which is one of the two causes
         // the message names.
         helper.send(preview(paste, helper.wallMillis(), -1));
         return helper.take();
       }},
      {"cursor candidate selection paste failed",
       [] {
         return afterLines(edited(shippedScene("overlay_conversation.json"),
                                  [](Json& scene) {
                                    scene["key_events_out"] = {{"create", "refuse"}};
                                  }),
                           {showPanel("r1").dump(), R"({"type":"draft_done","request_id":"r1","candidates":["Hi"]})",
                            R"({"type":"synthesize_cursor_selection"})"});
       }},
      {"synthesize_cursor_selection ignored: no candidate visible",
       [] { return afterLines(shippedScene("empty_granted.json"), {R"({"type":"synthesize_cursor_selection"})"}); }},
      {"synthesize_progress_open ignored: no progress HUD visible",
       [] { return afterLines(shippedScene("empty_granted.json"), {R"({"type":"synthesize_progress_open"})"}); }},
      {"Unsupported hotkey '<hotkey>'; using rightOption",
       [] {
         return afterLines(shippedScene("empty_granted.json"),
                           {R"({"type":"config","enabled":true,"allowlist":[],"hotkey":"capsLock"})"});
       }},
      {"Unsupported action hotkey '<action_hotkey>'; using leftOption",
       [] {
         return afterLines(shippedScene("empty_granted.json"),
                           {R"({"type":"config","enabled":true,"allowlist":[],"action_hotkey":"capsLock"})"});
       }},
      {"Unsupported Voice Input hotkey; using rightCommand",
       [] {
         return afterLines(shippedScene("empty_granted.json"),
                           {R"({"type":"config","enabled":true,"allowlist":[],"voice_input_hotkey":"capsLock"})"});
       }},
  };
  return causes;
}

// The message with each <placeholder> standing for any text.
std::regex messagePattern(const std::string& message) {
  // Turns "draft_error <error_code>" into the pattern "draft_error .+", which matches "draft_error
  // network" but not a message with nothing after the space.
  std::string pattern;
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '<') {
      const std::size_t end = message.find('>', i);
      if (end != std::string::npos) {
        pattern += ".+";
        // Jumps to the closing bracket, and the loop's own step then moves past it. A < with no >
        // after it is taken as an ordinary character.
        i = end;
        continue;
      }
    }
    // Escapes what a regular expression would read as an operator. Without it the plus in
    // "EventTap + FocusObserver" would mean a repeated space and the real message would not match.
    if (std::string("\\^$.|?*+()[]{}").find(message[i]) != std::string::npos) pattern += '\\';
    pattern += message[i];
  }
  return std::regex(pattern);
}

// Runs the cause of each documented line and looks for the message among its events. The last loop
// goes the other way and finds causes that the table does not list.
TEST(HostLinkStatementsTest, EachLogLineOfTheTableComesFromItsCauseAtItsLevel) {
  const std::vector<std::vector<std::string>> table = tableAfter("### `log` lines a host can rely on");
  ASSERT_FALSE(table.empty());
  std::vector<std::string> documented;
  for (const std::vector<std::string>& cells : table) {
    ASSERT_EQ(cells.size(), 3u);
    const std::string level = cells[0];
    const std::string message = unquoted(cells[1]);
    documented.push_back(message);
    SCOPED_TRACE(message);
    const auto cause = logCauses().find(message);
    // The cause is dereferenced below, so an unknown message has to end the test here.
    ASSERT_NE(cause, logCauses().end()) << "the table names a log line the test cannot bring about";
    const std::regex pattern = messagePattern(message);
    bool found = false;
    for (const Json& event : cause->second()) {
      // The pattern must cover the whole message, so extra text before or after the documented
      // wording fails to match.
      if (event["type"] != "log" || !std::regex_match(event["msg"].get<std::string>(), pattern)) continue;
      found = true;
      // Holds for each event that matches, not just the first, so one message written at two
      // levels would fail.
      EXPECT_EQ(event["level"], level);
    }
    EXPECT_TRUE(found) << "its cause did not write it";
  }
  for (const auto& [message, cause] : logCauses()) {
    EXPECT_NE(std::find(documented.begin(), documented.end(), message), documented.end())
        << "the table lacks \"" << message << "\"";
  }
}

}  // namespace
}  // namespace zorvat
