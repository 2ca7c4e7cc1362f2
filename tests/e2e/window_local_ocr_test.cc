// Local OCR through the executable with the real recogniser: an action trigger gives the host its
// workspace observation, the host grants a local OCR of that window, and the helper answers with
// the observation extended by the recognised blocks. The test finds a text that exists only in the
// window's pixels, checks every box against the window, and recomputes the surface digest and the
// observation fingerprint from the evidence. Each refusal answers with its code; standard error
// stays empty.

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>

#include "base/digest.h"
#include "base/timestamp.h"
#include "support/scene_process.h"

namespace zorvat {
namespace {

using testsupport::SceneProcess;
using testsupport::Subprocess;

// Runs one local OCR exchange with a freshly started helper on a generated scene. A test or table
// row changes a LocalOcrRun; runLocalOcr builds the scene from it, takes the observation out of
// the action trigger, binds a grant to it, sends the command and returns the answer with the
// observation it sent. The expected digests are derived from that sent observation, so the two
// travel together. The configuration has to go out before the trigger, and the visual setting
// before the command. The large window's test hooks in between command and answer to send lines of
// its own.
const char* kPaintedOnly = "Invoice 2024-0117 attached";

// Splices children and paint into the scene as the insides of JSON arrays: several entries need
// commas between them, and an empty string gives an empty array. The bounds are x, y, width and
// height, so the default window spans 100 to 820 across and 50 to 500 down.
std::string sceneText(const std::string& children, const std::string& paint, bool screenRecording,
                      const std::string& bounds = "[100, 50, 720, 450]") {
  return R"({"scene": "zorvat-simulated-desktop/v1",
    "permissions": {"accessibility": true, "input_monitoring": true, "screen_recording": )" +
         std::string(screenRecording ? "true" : "false") + R"(},
    "screens": [{"frame": [0, 0, 1440, 900], "backing_scale": 2.0}],
    "pointer": [400, 600],
    "applications": [{"pid": 812, "bundle_id": "com.example.notes", "name": "Notes", "focused_window": "main",
      "windows": [{"id": "main", "number": 4711, "bounds": )" +
         bounds + R"(, "title": "Quarterly notes",
        "children": [)" +
         children + R"(], "paint": [)" + paint + R"(]}]}],
    "frontmost": 812})";
}

const std::string kChildren = R"({"role": "AXStaticText", "value": "Agenda for Monday", "frame": [120, 70, 400, 40]})";
// Listed under "paint" and not under "children", so no accessibility element carries this text.
// Its frame (250 to 298 down) lies clear of the child's (70 to 110), so the two texts do not
// overlap.
const std::string kPaint = std::string(R"({"text": ")") + kPaintedOnly + R"(", "frame": [120, 250, 560, 48]})";

// Null means that no line came. A line that is not JSON comes back as a JSON string holding its
// text, which keeps it distinct from null and visible in a failure message.
Json nextEvent(Subprocess& helper) {
  const std::optional<std::string> line = helper.readLine();
  if (!line) return Json();
  JsonReadResult read = readJson(*line);
  return read ? *read : Json(*line);
}

// Gives up after 30 lines, so a helper that keeps writing other events cannot hold the test here.
// Events passed over are consumed and cannot be waited for later. Null means the type was not
// seen.
Json waitFor(Subprocess& helper, std::string_view type) {
  for (int i = 0; i < 30; ++i) {
    const Json event = nextEvent(helper);
    if (event.is_null()) break;
    if (event.value("type", "") == type) return event;
  }
  return Json();
}

// Wall time, because it is compared with the observation's capturedAt and written into the grant;
// the durations in this file are measured on the steady clock instead.
std::int64_t wallMillisNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The defaults describe a run that ends in "captured"; a test changes just what it is about.
struct LocalOcrRun {
  std::string sceneChildren = kChildren;
  std::string scenePaint = kPaint;
  bool visualObservation = true;
  bool screenRecording = true;
  // Edits the observation before the grant and the command are built from it, so both carry the
  // same edited copy. The fingerprint is not recomputed.
  std::function<void(Json& observation)> changeObservation = [](Json&) {};
  std::int64_t grantDelayMs = 0;  // grantedAt this long after now (a grant not yet valid)
  std::string windowBounds = "[100, 50, 720, 450]";
  // Runs right after the local OCR command was sent; answers the local OCR's answer when it read it.
  std::function<Json(Subprocess& helper)> whileReading = [](Subprocess&) { return Json(); };
};

// The source observation is the one sent, after any change, not the one received. Both members
// stay null when the trigger carried no observation.
struct LocalOcrAnswer {
  Json sourceObservation;
  Json event;
};

LocalOcrAnswer runLocalOcr(const LocalOcrRun& run) {
  SceneProcess scene(sceneText(run.sceneChildren, run.scenePaint, run.screenRecording, run.windowBounds));
  Subprocess& helper = scene.start();
  LocalOcrAnswer answer;
  EXPECT_EQ(nextEvent(helper).value("type", ""), "ready");
  // Left without its closing brace so that the second configuration can repeat the same settings
  // and append one more.
  const std::string config =
      R"({"type":"config","allowlist":["com.example.notes"],"enabled":true,"action_enabled":true,"screen_observation_enabled":true)";
  EXPECT_TRUE(helper.writeLine(config + "}"));
  EXPECT_TRUE(helper.writeLine(R"({"type":"synthesize_action_trigger"})"));
  const Json trigger = waitFor(helper, "action_trigger");
  EXPECT_TRUE(trigger.contains("workspace_observation")) << trigger.dump().substr(0, 400);
  // An if beside the EXPECT, because a fatal ASSERT cannot be used in a function that returns a
  // value. The shutdown below still runs when the observation is absent.
  if (trigger.contains("workspace_observation")) {
    Json observation = trigger.at("workspace_observation");
    run.changeObservation(observation);
    answer.sourceObservation = observation;
    if (run.visualObservation) {
      EXPECT_TRUE(helper.writeLine(config + R"(,"screen_visual_observation_enabled":true})"));
    }
    const std::string capturedAt = observation.at("capturedAt").get<std::string>();
    // Not earlier than the capture even if the wall clock reads less than capturedAt. With a delay
    // of 20'000 the grant starts 20 s ahead and expires 50 s ahead, so it is not valid yet when
    // the helper reads it.
    const std::int64_t grantedAt = std::max(*parseTimestamp(capturedAt), wallMillisNow()) + run.grantDelayMs;
    // The trigger, observation id, fingerprint and scope are copied from the observation being
    // sent, which ties the grant to that capture. The grant id "grant-7" returns in the expected
    // observation id of the first test, so change both together.
    const Json grant = {{"version", "zorvat-active-window-visual-capture-grant/v1"},
                        {"grantId", "grant-7"},
                        {"triggerId", observation.at("triggerId")},
                        {"sourceObservationId", observation.at("observationId")},
                        {"sourceObservationFingerprint", observation.at("observationFingerprint")},
                        {"executionOs", "macos"},
                        {"scope", observation.at("scope")},
                        {"purpose", "local_ocr_after_semantic_gap"},
                        {"indicatorShownAt", capturedAt},
                        {"grantedAt", formatTimestamp(grantedAt)},
                        {"expiresAt", formatTimestamp(grantedAt + 30'000)},
                        {"rawPixelUploadAllowed", false}};
    const Json command = {{"type", "capture_screen_task_local_ocr"},
                          {"request_id", observation.at("triggerId")},
                          {"source_observation", observation},
                          {"visual_grant", grant}};
    EXPECT_TRUE(helper.writeLine(command.dump()));
    // A hook that reads the answer itself must return it, since the line is gone from the pipe; a
    // null from the hook makes the wait happen here.
    answer.event = run.whileReading(helper);
    if (answer.event.is_null()) answer.event = waitFor(helper, "screen_task_local_ocr_captured");
  }
  EXPECT_TRUE(helper.writeLine(R"({"type":"shutdown"})"));
  // Reads and drops what the helper still writes until no more lines come, before its exit status
  // is checked.
  while (helper.readLine()) {
  }
  EXPECT_EQ(helper.waitForExit(), 0);
  EXPECT_EQ(helper.readAllStderr(), "");
  return answer;
}

// Writes 17 significant digits, enough to tell any two doubles apart, and does not depend on the
// locale: 120 gives "120" and 0.1 gives "0.10000000000000001". The digest covers this text, so one
// differing digit changes the hash.
std::string number17g(double value) {
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
  return std::string(buffer, written.ptr);
}

TEST(WindowLocalOcrE2ETest, CapturedTextIncludesWhatOnlyThePixelsShow) {
  const LocalOcrAnswer answer = runLocalOcr({});
  const Json& event = answer.event;
  ASSERT_EQ(event.value("type", ""), "screen_task_local_ocr_captured") << event.dump().substr(0, 400);
  EXPECT_EQ(event.value("status", ""), "captured") << event.dump().substr(0, 400);
  ASSERT_TRUE(event.contains("workspace_observation"));
  const Json& observation = event.at("workspace_observation");
  const Json& source = answer.sourceObservation;
  const Json& surface = observation.at("surfaces").at(0);
  // The limits come from the source observation, so the boxes are checked against the window as
  // the host knew it.
  const Json& bounds = source.at("surfaces").at(0).at("bounds");
  const double left = bounds.at("x").get<double>();
  const double top = bounds.at("y").get<double>();
  const double right = left + bounds.at("width").get<double>();
  const double bottom = top + bounds.at("height").get<double>();

  std::vector<std::string> lines;
  bool paintedFound = false;
  // Counts the OCR blocks alone, in their order in the evidence; other evidence is skipped without
  // using up a number. Both the evidence ids and the digest lines depend on it.
  std::size_t index = 0;
  for (const Json& evidence : observation.at("evidence")) {
    if (evidence.value("kind", "") != "ocr_block") continue;
    const std::string text = evidence.at("text").get<std::string>();
    // Looks for the start of the painted text, so a misread of its last word does not fail the
    // test.
    paintedFound = paintedFound || text.find("Invoice 2024-0117") != std::string::npos;
    const Json& box = evidence.at("bounds");
    const double x = box.at("x").get<double>();
    const double y = box.at("y").get<double>();
    const double w = box.at("width").get<double>();
    const double h = box.at("height").get<double>();
    EXPECT_GE(x, left) << text;
    EXPECT_GE(y, top) << text;
    EXPECT_LE(x + w, right) << text;
    EXPECT_LE(y + h, bottom) << text;
    EXPECT_EQ(evidence.at("evidenceId"), "ocr-" + std::to_string(index) + "-" + sha256Hex(text).substr(0, 16));
    // One digest line per block: index, hash of the text, x, y, width, height, confidence, joined
    // by colons. Reordering the fields would change the digest.
    lines.push_back(std::to_string(index) + ":" + sha256Hex(text) + ":" + number17g(x) + ":" + number17g(y) + ":" +
                    number17g(w) + ":" + number17g(h) + ":" + number17g(evidence.at("confidence").get<double>()));
    ++index;
  }
  EXPECT_TRUE(paintedFound) << observation.at("evidence").dump();
  ASSERT_FALSE(lines.empty());
  // The new surface version hashes the old version together with the block lines, and the new
  // fingerprint hashes the old fingerprint together with that version. A change in a block's text
  // or box therefore reaches both values.
  std::string surfaceText =
      "local-ocr-surface/v1|" + source.at("surfaces").at(0).at("version").get<std::string>() + "|";
  // The prefix already ends in a bar, so the first line is added without one.
  for (std::size_t i = 0; i < lines.size(); ++i) surfaceText += (i == 0 ? "" : "|") + lines[i];
  const std::string surfaceDigest = sha256Hex(surfaceText);
  EXPECT_EQ(surface.at("version"), surfaceDigest);
  EXPECT_EQ(observation.at("observationFingerprint"),
            sha256Hex("local-ocr-observation/v1|" + source.at("observationFingerprint").get<std::string>() + "|" +
                      surfaceDigest));
  EXPECT_EQ(observation.at("observationId"),
            "observation-local-ocr-" + sha256Hex(source.at("triggerId").get<std::string>() + "|grant-7").substr(0, 32));
}

// Together with the refusal at 1.5 points this brackets the tolerance: a shift of 1.0 passes and
// one of 1.5 does not.
TEST(WindowLocalOcrE2ETest, AWindowSeenOnePointAwayStillMatches) {
  LocalOcrRun run;
  run.changeObservation = [](Json& observation) {
    observation["surfaces"][0]["bounds"]["x"] = observation["surfaces"][0]["bounds"]["x"].get<double>() + 1.0;
  };
  EXPECT_EQ(runLocalOcr(run).event.value("status", ""), "captured");
}

// A window of 40 lines of text takes the recogniser a while. The host sends a line the main loop
// answers at once every 100 ms while the text is read. A main loop that read the text itself would
// hold every line sent meanwhile and answer them all together just before the text; here lines sent
// while the text is read are answered long before it. When the recogniser was too quick to tell,
// the test says so and is skipped.
TEST(WindowLocalOcrE2ETest, HostLinesAreAnsweredWhileALargeWindowIsRead) {
  using Clock = std::chrono::steady_clock;
  LocalOcrRun run;
  run.windowBounds = "[0, 25, 1440, 850]";
  run.scenePaint.clear();
  // Rows start 20 apart and are 19 high, so they do not overlap; the last one runs from 820 to
  // 839, inside the window, which ends at 875.
  for (int row = 0; row < 40; ++row) {
    run.scenePaint += std::string(row == 0 ? "" : ", ") + R"({"text": "Line )" + std::to_string(row) +
                      R"( of the quarterly ledger: invoice 2024-0117 attached for review", "frame": [20, )" +
                      std::to_string(40 + row * 20) + R"(, 900, 19]})";
  }
  // A probe's place in the vector is the number in its request id; answered stays empty if no
  // answer was read before the text came.
  struct Probe {
    Clock::time_point sent;
    std::optional<Clock::time_point> answered;
  };
  std::vector<Probe> probes;
  Clock::time_point commandSent;
  Clock::time_point textRead;
  // Captures the locals by reference, which holds because runLocalOcr calls it before returning.
  run.whileReading = [&](Subprocess& helper) {
    commandSent = Clock::now();
    // At about 100 ms a probe, 600 probes bound the loop to roughly a minute.
    while (probes.size() < 600) {
      // Recorded before the line is written, so the measured wait includes the write and the entry
      // exists when its answer arrives.
      probes.push_back({Clock::now(), std::nullopt});
      EXPECT_TRUE(helper.writeLine(R"({"type":"recapture_screen_task","request_id":"probe-)" +
                                   std::to_string(probes.size() - 1) +
                                   R"(","challenge_id":"c","expected_bundle_id":"com.example.absent",)"
                                   R"("expected_window_ref":"none"})"));
      const auto until = Clock::now() + std::chrono::milliseconds(100);
      while (Clock::now() < until) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        // A remainder under one millisecond rounds down to 0, so the wait is raised to at least 1
        // ms.
        const std::optional<std::string> line = helper.readLine(static_cast<int>(std::max<std::int64_t>(left, 1)));
        if (!line) break;
        JsonReadResult read = readJson(*line);
        if (!read) continue;
        const Json event = *read;
        if (event.value("type", "") == "screen_task_local_ocr_captured") {
          textRead = Clock::now();
          return event;
        }
        const std::string id = event.value("request_id", "");
        // Only answers to the probes count; rfind from position 0 tests for the prefix.
        if (event.value("type", "") != "screen_task_recaptured" || id.rfind("probe-", 0) != 0) continue;
        // Skips the six characters of "probe-", so "probe-12" gives 12.
        const std::size_t index = std::stoul(id.substr(6));
        if (index < probes.size()) probes[index].answered = Clock::now();
      }
      // Without this, a helper that has exited would be sent the remaining probes.
      if (helper.endOfOutput()) break;
    }
    return Json();
  };
  const Json event = runLocalOcr(run).event;
  EXPECT_EQ(event.value("status", ""), "captured") << event.dump().substr(0, 400);
  const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  // Lines sent after the first and answered at least 50 ms before the text: a loop busy reading
  // answers none of them.
  int answeredEarly = 0;
  std::int64_t longestMs = 0;
  // Starts at 1 because the first probe follows the command directly and may be answered before
  // the reading begins.
  for (std::size_t i = 1; i < probes.size(); ++i) {
    if (!probes[i].answered) continue;
    longestMs = std::max(longestMs, ms(*probes[i].answered - probes[i].sent));
    if (ms(textRead - *probes[i].answered) >= 50) ++answeredEarly;
  }
  const std::int64_t readMs = ms(textRead - commandSent);
  std::cout << "the text was read in " << readMs << " ms; " << answeredEarly << " of " << probes.size()
            << " host lines answered at least 50 ms before it, the longest wait " << longestMs << " ms\n";
  // Under 400 ms just a few probes fit in at 100 ms apart, too few to judge by. The check for
  // "captured" above has already run, so a failed recognition still shows.
  if (readMs < 400) GTEST_SKIP() << "the text was read too fast to tell";
  EXPECT_GE(answeredEarly, 1) << "the host's lines waited for the recognition";
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. The change starts from a default run, so a row states just what causes its refusal.
struct Refusal {
  const char* name;
  std::function<void(LocalOcrRun&)> change;
  const char* code;
};

class WindowLocalOcrRefusalE2ETest : public ::testing::TestWithParam<Refusal> {};

TEST_P(WindowLocalOcrRefusalE2ETest, AnswersWithTheCode) {
  LocalOcrRun run;
  GetParam().change(run);
  const Json event = runLocalOcr(run).event;
  EXPECT_EQ(event.value("failure_code", ""), GetParam().code) << event.dump().substr(0, 400);
  // A refusal must not carry an observation beside its code.
  EXPECT_FALSE(event.contains("workspace_observation"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowLocalOcrRefusalE2ETest,
    ::testing::Values(Refusal{"grantNotYetValid", [](LocalOcrRun& r) { r.grantDelayMs = 20'000; }, "stale_grant"},
                      Refusal{"secureField",
                              [](LocalOcrRun& r) {
                                // Added after the default child, hence the leading comma; the
                                // window still has readable text, so the secure field is what
                                // makes the difference.
                                r.sceneChildren +=
                                    R"(, {"role": "AXTextField", "subrole": "AXSecureTextField", "value": "hunter2",
                                          "frame": [120, 140, 300, 40]})";
                              },
                              "secure_surface"},
                      Refusal{"windowSeenOneAndAHalfPointsAway",
                              [](LocalOcrRun& r) {
                                r.changeObservation = [](Json& observation) {
                                  observation["surfaces"][0]["bounds"]["x"] =
                                      observation["surfaces"][0]["bounds"]["x"].get<double>() + 1.5;
                                };
                              },
                              "window_changed"},
                      Refusal{"noTextAnywhere",
                              [](LocalOcrRun& r) {
                                // Replaces the default child with a group that has no value, and
                                // the paint is emptied too, so neither source leaves text to
                                // recognise.
                                r.sceneChildren = R"({"role": "AXGroup", "frame": [120, 70, 400, 40]})";
                                r.scenePaint = "";
                              },
                              "empty_ocr"},
                      Refusal{"visualObservationOff", [](LocalOcrRun& r) { r.visualObservation = false; }, "disabled"},
                      Refusal{"screenRecordingNotGranted", [](LocalOcrRun& r) { r.screenRecording = false; },
                              "capture_failed"}),
    [](const ::testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zorvat
