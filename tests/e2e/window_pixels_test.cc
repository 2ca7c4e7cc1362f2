// Window pixels through the executable on simulated desktop scenes: a cursor trigger whose window
// can be captured sends visual_draft_trigger with a visual context this test checks on its own
// (the PNG decoded from the data URL, its size from the header, byte_size, the fingerprint and the
// window id recomputed), and every refused surface sends the conversation's mouse_event instead.
// Standard error stays empty.

#include <gtest/gtest.h>

#include "base/digest.h"
#include "support/scene_process.h"

namespace zorvat {
namespace {

using testsupport::SceneProcess;
using testsupport::Subprocess;

// Each member is pasted unescaped into the JSON of sceneText. bundle and title land between
// quotes, so they must hold no quote or backslash; system and bounds are whole JSON values.
// windowExtra and otherWindows follow a finished member or window, so a non-empty one has to begin
// with a comma.
struct WindowScene {
  std::string bundle = "com.example.notes";
  std::string title = "Quarterly notes";
  std::string windowExtra;
  std::string otherWindows;
  std::string system = R"({"os_major": 14})";
  // Points, as x, y, width, height. With the screen's backing scale of 2.0, 720 by 450 points
  // become the 1440 by 900 pixels expected of the PNG.
  std::string bounds = "[100, 50, 720, 450]";
};

std::string sceneText(const WindowScene& w) {
  return R"({"scene": "zorvat-simulated-desktop/v1", "system": )" + w.system + R"(,
    "permissions": {"accessibility": true, "input_monitoring": true, "screen_recording": true},
    "screens": [{"frame": [0, 0, 1440, 900], "backing_scale": 2.0}],
    "pointer": [400, 600],
    "applications": [{"pid": 812, "bundle_id": ")" +
         w.bundle + R"(", "name": "Notes", "focused_window": "main",
      "windows": [{"id": "main", "number": 4711, "bounds": )" +
         w.bounds + R"(, "title": ")" + w.title + R"(",
        "children": [{"role": "AXStaticText", "value": "Agenda for Monday", "frame": [120, 70, 300, 30]}],
        "paint": [{"text": "Invoice 2024-0117 attached", "frame": [120, 300, 400, 40]}])" +
         w.windowExtra + R"(}
        )" +
         w.otherWindows + R"(]}],
    "frontmost": 812})";
}

// Answers a null Json when no further line comes, which ends the loop in triggerCursor. A line
// that does not parse comes back as a JSON string, so it is not mistaken for the end of the
// output.
Json nextEvent(Subprocess& helper) {
  const std::optional<std::string> line = helper.readLine();
  if (!line) return Json();
  JsonReadResult read = readJson(*line);
  return read ? *read : Json(*line);
}

// Runs one cursor trigger and answers the event it produced (visual_draft_trigger or
// mouse_event); standard error must stay empty.
Json triggerCursor(const WindowScene& window) {
  SceneProcess scene(sceneText(window));
  Subprocess& helper = scene.start();
  // The ready event is consumed first, then the configuration goes out before the trigger, so the
  // trigger runs with the helper enabled.
  EXPECT_EQ(nextEvent(helper).value("type", ""), "ready");
  EXPECT_TRUE(helper.writeLine(R"({"type":"config","allowlist":[],"enabled":true})"));
  EXPECT_TRUE(helper.writeLine(R"({"type":"synthesize_cursor_trigger"})"));
  Json answer;
  // Other events may come before the answer. They are skipped, but at most 20 events are read, so
  // a helper that keeps talking without answering cannot hold the test here; the answer then stays
  // null.
  for (int i = 0; i < 20 && answer.is_null(); ++i) {
    const Json event = nextEvent(helper);
    if (event.is_null()) break;
    const std::string type = event.value("type", "");
    if (type == "visual_draft_trigger" || type == "mouse_event") answer = event;
  }
  EXPECT_TRUE(helper.writeLine(R"({"type":"shutdown"})"));
  // Reads the output to its end before waiting for the exit, so the helper is not left writing to
  // an output nobody reads.
  while (helper.readLine()) {
  }
  EXPECT_EQ(helper.waitForExit(), 0);
  EXPECT_EQ(helper.readAllStderr(), "");
  return answer;
}

// Reads the four bytes from at, most significant first; the caller makes sure they exist. The cast
// stops sign extension where char is signed: 1440 is stored as 00 00 05 A0, and A0 taken as a
// negative char would set all the upper bits instead of giving 0x5A0.
std::uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

TEST(WindowPixelsE2ETest, VisualDraftTriggerCarriesAVerifiableScreenshot) {
  const Json event = triggerCursor({});
  ASSERT_EQ(event.value("type", ""), "visual_draft_trigger") << event.dump();
  const Json& context = event.at("visual_context");
  EXPECT_EQ(context.at("version"), "zorvat-visual-draft/v1");
  EXPECT_EQ(context.at("mime_type"), "image/png");
  const std::string url = context.at("image_data_url").get<std::string>();
  const std::string prefix = "data:image/png;base64,";
  // Searching backwards from position 0 can only match at the start, so this is a prefix check. It
  // is fatal because the decoding below cuts off exactly that many characters.
  ASSERT_EQ(url.rfind(prefix, 0), 0u);
  const std::optional<std::string> png = base64Decode(url.substr(prefix.size()));
  ASSERT_TRUE(png.has_value());
  // The last header field read below, the height, occupies bytes 20 to 23.
  ASSERT_GT(png->size(), 24u);
  EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The chunk type follows the 8 signature bytes and the 4 bytes of chunk length; width and height
  // come right after it, at 16 and 20.
  EXPECT_EQ(png->substr(12, 4), "IHDR");
  EXPECT_EQ(bigEndian32(*png, 16), 1440u);
  EXPECT_EQ(bigEndian32(*png, 20), 900u);
  EXPECT_EQ(context.at("width"), 1440);
  EXPECT_EQ(context.at("height"), 900);
  // The size counts the decoded PNG bytes, not the longer base64 text, and the fingerprint is
  // taken over the same bytes.
  EXPECT_EQ(context.at("byte_size"), png->size());
  EXPECT_EQ(context.at("fingerprint"), sha256Hex(*png));
  // The identity is built from bundle, pid and bounds in points with one decimal. The window
  // number 4711 is not part of it, and a change in how the bounds are formatted changes every id.
  EXPECT_EQ(context.at("window_id"), sha256Hex("com.example.notes|812|(100.0, 50.0, 720.0, 450.0)"));
  EXPECT_EQ(context.at("scale_factor"), 2.0);
  EXPECT_EQ(context.at("app_id"), "com.example.notes");
  EXPECT_EQ(context.at("window_title"), "Quarterly notes");
  EXPECT_EQ(context.at("logical_bounds"), Json::parse(R"({"x": 100.0, "y": 50.0, "width": 720.0, "height": 450.0})"));
  EXPECT_EQ(event.value("bundle_id", ""), "com.example.notes");
}

TEST(WindowPixelsE2ETest, AMoveOfTwoPointsDuringTheCaptureStillSendsTheScreenshot) {
  WindowScene window;
  // Two points is the accepted side of the tolerance; the movedTwoAndAHalfPoints row below holds
  // the refused side.
  window.windowExtra = R"(, "capture": {"screenshot": {"move_by": [2, 0]}})";
  EXPECT_EQ(triggerCursor(window).value("type", ""), "visual_draft_trigger");
}

// One row of the table. The name becomes part of the test name, so it has to be unique and made of
// letters and digits; change is a plain function pointer, so its lambda cannot capture.
struct Refusal {
  const char* name;
  void (*change)(WindowScene&);
};

class WindowPixelsRefusalE2ETest : public ::testing::TestWithParam<Refusal> {};

TEST_P(WindowPixelsRefusalE2ETest, TheConversationPathInstead) {
  // Starts from the scene whose screenshot the first test accepts, so the refusal comes from the
  // row's edit alone.
  WindowScene window;
  GetParam().change(window);
  const Json event = triggerCursor(window);
  // The message is cut to 300 characters because an unexpected visual_draft_trigger would carry a
  // whole image as base64.
  EXPECT_EQ(event.value("type", ""), "mouse_event") << event.dump().substr(0, 300);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowPixelsRefusalE2ETest,
    ::testing::Values(
        Refusal{"secureInput", [](WindowScene& w) { w.system = R"({"secure_input": true})"; }},
        Refusal{"passwordManager", [](WindowScene& w) { w.bundle = "com.1password.1password"; }},
        Refusal{"sensitiveTitle", [](WindowScene& w) { w.title = "Security Code"; }},
        Refusal{"twoMatchingWindows",
                [](WindowScene& w) {
                  // The twin has the same size and lies one point to the right, less than the two
                  // points a window may move, so position and size cannot tell it from the main
                  // window.
                  w.otherWindows = R"(, {"id": "twin", "number": 4712, "bounds": [101, 50, 720, 450]})";
                }},
        Refusal{"movedTwoAndAHalfPoints",
                [](WindowScene& w) { w.windowExtra = R"(, "capture": {"screenshot": {"move_by": [2.5, 0]}})"; }},
        Refusal{"overFourMebibytes",
                [](WindowScene& w) {
                  // At scale 2.0 this is 2000 by 1600, or 3,200,000 pixels: 9,600,000 bytes at
                  // three bytes each, against a limit of 4,194,304. The default window would come
                  // to only 3,888,000 on the same count.
                  w.bounds = "[0, 0, 1000, 800]";
                  w.windowExtra = R"(, "noise": true)";
                }},
        Refusal{"olderSystem", [](WindowScene& w) { w.system = R"({"os_major": 13})"; }},
        Refusal{"slowerThanTwoSeconds",
                [](WindowScene& w) { w.windowExtra = R"(, "capture": {"screenshot": {"delay_ms": 2500}})"; }}),
    [](const ::testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zorvat
