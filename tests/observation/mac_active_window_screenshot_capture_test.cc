// The active-window screenshot on the simulated desktop: a captured record checked byte by byte
// against its own image (PNG header, size, fingerprint, window id), every refusal, the requested
// pixel sizes, the window identity text, malformed window-list entries, and the two-second race in
// virtual time.

#include "observation/mac_active_window_screenshot_capture.h"

#include <gtest/gtest.h>

#include "base/digest.h"
#include "platform/port_wrappers.h"
#include "probe/font_library_leaks.h"
#include "support/scene_desktop.h"

namespace zorvat {
namespace {

namespace Capture = MacActiveWindowScreenshotCapture;
using testsupport::buildSceneText;
using testsupport::traceOf;

// Values and JSON fragments for `sceneText`. `bounds` is the text of an array, and `windowExtra`
// and `otherWindows` need a leading comma when they are not empty.
struct SceneParts {
  std::string bundle = "com.example.notes";
  std::string title = "Quarterly notes";
  std::string bounds = "[100, 50, 720, 450]";
  std::string windowExtra;
  std::string otherWindows;
  std::string system = R"({"os_major": 14})";
  double backingScale = 2.0;
  int frontmost = 812;
};

// Bundle and title go between quotes without escaping, so they must not contain quotes or
// backslashes. The second application, 900, has no windows; it is there so that `frontmost` can
// name another process.
std::string sceneText(const SceneParts& p) {
  return R"({"scene": "zorvat-simulated-desktop/v1", "system": )" + p.system + R"(,
    "permissions": {"screen_recording": true},
    "screens": [{"frame": [0, 0, 1440, 900], "backing_scale": )" +
         std::to_string(p.backingScale) + R"(}],
    "applications": [
      {"pid": 812, "bundle_id": ")" +
         p.bundle + R"(", "name": "Notes", "windows": [
        {"id": "main", "number": 4711, "bounds": )" +
         p.bounds + R"(, "title": ")" + p.title + R"(",
         "children": [{"role": "AXStaticText", "value": "Agenda", "frame": [120, 70, 200, 30]}])" +
         p.windowExtra + R"(}
        )" +
         p.otherWindows + R"(]},
      {"pid": 900, "bundle_id": "com.example.other", "name": "Other"}],
    "frontmost": )" +
         std::to_string(p.frontmost) + "}";
}

class ScreenshotTest : public ::testing::Test {
 protected:
  void build(const SceneParts& parts) { buildSceneText(desktop, sceneText(parts)); }

  // Starts a capture, lets the worker finish, then runs the loop.
  std::optional<MacActiveWindowScreenshot> captureNow(const std::string& bundle = "com.example.notes") {
    std::optional<MacActiveWindowScreenshot> result;
    int calls = 0;
    // The process is fixed at 812 and the time is `kNow`, not the desktop's clock, so the time in
    // the record is known exactly.
    Capture::capture(Capture::CapturePorts::of(desktop.ports()), races, 812, bundle, kNow,
                     [&](std::optional<MacActiveWindowScreenshot> shot) {
                       ++calls;
                       result = std::move(shot);
                     });
    // The image is made on the worker and the answer is delivered on the loop, so both have to
    // run, in this order.
    desktop.workers.runPending();
    desktop.loop.runUntilIdle();
    EXPECT_EQ(calls, 1);
    return result;
  }

  static constexpr std::int64_t kNow = 1'741'338'902'123;  // 2025-03-07T09:15:02.123Z
  SimDesktop desktop{SimTraceLines::kKeep};
  // Declared after `desktop` because it is built from its loop. It is therefore also destroyed
  // first, while that loop still exists.
  Capture::Races races{desktop.loop};
};

std::uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // The cast to unsigned keeps a byte of 0x80 or more from being sign-extended and spoiling the
  // upper bits. The bytes 00 00 05 A0 give 5 * 256 + 160 = 1440.
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

TEST_F(ScreenshotTest, ARecordDescribesItsOwnImage) {
  build({});
  const auto shot = captureNow();
  ASSERT_TRUE(shot.has_value());
  ASSERT_EQ(shot->imageDataUrl.rfind("data:image/png;base64,", 0), 0u);
  // 22 is the length of the prefix checked above; what follows is the Base64 text of the PNG.
  const std::optional<std::string> png = base64Decode(shot->imageDataUrl.substr(22));
  ASSERT_TRUE(png.has_value());
  // A PNG begins with 8 bytes of signature, then 4 of chunk length, 4 of chunk type, 4 of width
  // and 4 of height. With 24 bytes present, the reads at 12, 16 and 20 below stay inside the
  // string.
  ASSERT_GE(png->size(), 24u);
  EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png->substr(12, 4), "IHDR");
  EXPECT_EQ(bigEndian32(*png, 16), 1440u) << "720 points at backing scale 2";
  EXPECT_EQ(bigEndian32(*png, 20), 900u);
  EXPECT_EQ(shot->width, 1440);
  EXPECT_EQ(shot->height, 900);
  EXPECT_EQ(shot->byteSize, static_cast<std::int64_t>(png->size()));
  // The fingerprint covers the decoded PNG bytes, not the data URL that carries them.
  EXPECT_EQ(shot->fingerprint, sha256Hex(*png));
  EXPECT_EQ(shot->windowId, sha256Hex("com.example.notes|812|(100.0, 50.0, 720.0, 450.0)"));
  EXPECT_EQ(shot->mimeType, "image/png");
  EXPECT_EQ(shot->scaleFactor, 2.0);
  EXPECT_EQ(shot->appId, "com.example.notes");
  EXPECT_EQ(shot->windowTitle, std::optional<std::string>("Quarterly notes"));
  EXPECT_EQ(shot->logicalBounds, (Rect{100, 50, 720, 450}));
  EXPECT_EQ(shot->capturedAt, "2025-03-07T09:15:02.123Z");
  EXPECT_EQ(traceOf(desktop, "window_screenshot").size(), 1u);
}

// `bundleArgument` is what the caller asks for and is independent of the bundle in the scene, so a
// row that changes the scene's bundle has to pass the same one here to keep the two in agreement.
struct Refusal {
  const char* name;
  SceneParts parts;
  std::string bundleArgument = "com.example.notes";
};

SceneParts with(void (*change)(SceneParts&)) {
  SceneParts parts;
  change(parts);
  return parts;
}

class ScreenshotRefusalTest : public ScreenshotTest, public ::testing::WithParamInterface<Refusal> {};

// A refusal carries no reason: each row must end in a single answer without a screenshot, which
// `captureNow` counts.
TEST_P(ScreenshotRefusalTest, GivesNothing) {
  build(GetParam().parts);
  EXPECT_FALSE(captureNow(GetParam().bundleArgument).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScreenshotRefusalTest,
    ::testing::Values(Refusal{"secureInput", with([](SceneParts& p) { p.system = R"({"secure_input": true})"; })},
                      Refusal{"passwordManagerBundle", with([](SceneParts& p) { p.bundle = "com.bitwarden.desktop"; }),
                              "com.bitwarden.desktop"},
                      Refusal{"passwordsInCapitalsWithSpaces", {}, "  COM.APPLE.PASSWORDS "},
                      Refusal{"recoveryCodeTitle", with([](SceneParts& p) { p.title = "Your Recovery CODE"; })},
                      Refusal{"oneTimePasswordTitle", with([](SceneParts& p) { p.title = "Enter One-Time Password"; })},
                      Refusal{"twoMatchingWindows", with([](SceneParts& p) {
                                // The twin differs from the main window by one point in each of
                                // the four values, which still counts as a match, and two matches
                                // are refused.
                                p.otherWindows = R"(, {"id": "twin", "number": 4712, "bounds": [101, 51, 721, 449]})";
                              })},
                      Refusal{"noShareableWindow",
                              with([](SceneParts& p) { p.windowExtra = R"(, "capture": {"shareable": false})"; })},
                      Refusal{"shareableContentFails",
                              with([](SceneParts& p) { p.system = R"({"shareable_content_error": -3801})"; })},
                      Refusal{"screenshotFails", with([](SceneParts& p) {
                                p.windowExtra = R"(, "capture": {"screenshot": {"error": -3805}})";
                              })},
                      Refusal{"movedTwoAndAHalfPoints", with([](SceneParts& p) {
                                // Half a point beyond the two points that a window may move during
                                // the capture, a limit shown by the test of a two-point move
                                // further down.
                                p.windowExtra = R"(, "capture": {"screenshot": {"move_by": [2.5, 0]}})";
                              })},
                      Refusal{"grewTwoAndAHalfPointsUp", with([](SceneParts& p) {
                                // The same excess on the other axis and in the negative direction,
                                // so the limit applies to the size of the move and not to its
                                // sign.
                                p.windowExtra = R"(, "capture": {"screenshot": {"move_by": [0, -2.5]}})";
                              })},
                      Refusal{"retitledWhileCaptured", with([](SceneParts& p) {
                                // The delay of 600 ms stays well under the two-second limit, so it
                                // is the changed title that refuses and not the time-out.
                                p.windowExtra =
                                    R"(, "capture": {"screenshot": {"delay_ms": 600, "retitle": "Other notes"}})";
                              })},
                      Refusal{"pngOverFourMebibytes", with([](SceneParts& p) {
                                // At scale 1 this is 1,540,000 pixels of noise, which hardly
                                // compresses. The 900,000 pixels of the test below already take
                                // more than 3,000,000 bytes, so this image passes 4 MiB.
                                p.bounds = "[0, 0, 1400, 1100]";
                                p.backingScale = 1.0;
                                p.windowExtra = R"(, "noise": true)";
                              })},
                      Refusal{"olderSystem", with([](SceneParts& p) { p.system = R"({"os_major": 13})"; })},
                      Refusal{"anotherApplicationInFront", with([](SceneParts& p) { p.frontmost = 900; })}),
    [](const ::testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

TEST_F(ScreenshotTest, AMoveOfTwoPointsStillCaptures) {
  // Two points on both axes at once are still accepted. The record keeps the bounds from before
  // the move.
  build(with([](SceneParts& p) { p.windowExtra = R"(, "capture": {"screenshot": {"move_by": [2, -2]}})"; }));
  const auto shot = captureNow();
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(shot->logicalBounds, (Rect{100, 50, 720, 450})) << "bounds of the first look";
}

TEST_F(ScreenshotTest, NoiseUnderTheLimitIsSent) {
  build(with([](SceneParts& p) {
    p.bounds = "[0, 0, 900, 1000]";
    p.backingScale = 1.0;
    p.windowExtra = R"(, "noise": true)";
  }));
  const auto shot = captureNow();
  ASSERT_TRUE(shot.has_value()) << "900 x 1000 noisy pixels stay under 4 MiB";
  // The lower bound shows that the noise really fills the file, so the test comes near the limit;
  // 4,194,304 is 4 * 1024 * 1024.
  EXPECT_GT(shot->byteSize, 3'000'000);
  EXPECT_LE(shot->byteSize, 4'194'304);
}

// `bounds` holds x, y, width and height separated by blanks, in the form the test's `sscanf`
// reads; the sizes are in pixels.
struct SizeCase {
  const char* bounds;
  double backingScale;
  std::int64_t width;
  std::int64_t height;
};

class ScreenshotSizeTest : public ScreenshotTest, public ::testing::WithParamInterface<SizeCase> {};

// The size asked of the screenshot, read from the desktop's trace (the screenshot itself fails, so
// no large image is drawn).
TEST_P(ScreenshotSizeTest, RequestsThePixelSize) {
  const SizeCase& c = GetParam();
  build(with([](SceneParts& p) { p.windowExtra = R"(, "capture": {"screenshot": {"error": -1}})"; }));
  // Bounds and scale are written into the model after the scene is built, replacing the defaults
  // before the capture looks at them.
  desktop.world().withModel([&](SimDesktopModel& model) {
    model.application(812)->windows[0].bounds = [&] {
      double x = 0, y = 0, w = 0, h = 0;
      std::sscanf(c.bounds, "%lf %lf %lf %lf", &x, &y, &w, &h);
      return Rect{x, y, w, h};
    }();
    model.screens[0].backingScale = c.backingScale;
  });
  // The result is not needed: the request is traced even though the screenshot fails, and its size
  // is what the test reads.
  captureNow();
  const std::vector<Json> asked = traceOf(desktop, "window_screenshot");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["width"], c.width);
  EXPECT_EQ(asked[0]["height"], c.height);
}

INSTANTIATE_TEST_SUITE_P(Table, ScreenshotSizeTest,
                         ::testing::Values(SizeCase{"0 0 1440 900", 2.0, 2880, 1800},
                                           SizeCase{"0 0 5000 3000", 2.0, 4096, 2457},
                                           SizeCase{"0 0 1000.5 700.25", 2.0, 2001, 1400},
                                           SizeCase{"0 0 800 600", 0.5, 800, 600},
                                           // No screen under the window: the main screen's scale.
                                           SizeCase{"3000 3000 400 300", 2.0, 800, 600}));

TEST(ScreenshotPiecesTest, ScaleRule) {
  // 1440 * 2 = 2880 stays below 4096, so the screen's scale is used as it is. The next case is
  // limited by its longer side, and the last is raised to 1 because the scale does not go below
  // that.
  EXPECT_EQ(Capture::captureScale(2.0, Rect{0, 0, 1440, 900}), 2.0);
  EXPECT_EQ(Capture::captureScale(2.0, Rect{0, 0, 5000, 3000}), 0.8192);
  EXPECT_EQ(Capture::captureScale(0.75, Rect{0, 0, 100, 100}), 1.0);
}

TEST(ScreenshotPiecesTest, WindowIdentityText) {
  EXPECT_EQ(Capture::windowIdentityText("com.a", 812, Rect{0, 25, 1440, 875}), "com.a|812|(0.0, 25.0, 1440.0, 875.0)");
  // Edges are rounded outwards to whole points: the top -0.5 becomes -1 and the bottom 899.5
  // becomes 900, which makes the height 901.
  EXPECT_EQ(Capture::windowIdentityText("com.a", 1, Rect{-1440, -0.5, 1440, 900}),
            "com.a|1|(-1440.0, -1.0, 1440.0, 901.0)");
  // The right edge 100.4 + 720.2 = 820.6 goes up to 821 and the left down to 100, so the width is
  // 721. The bottom 500.7 becomes 501 over a top of 50, giving 451.
  EXPECT_EQ(Capture::windowIdentityText("com.a", 1, Rect{100.4, 50.6, 720.2, 450.1}),
            "com.a|1|(100.0, 50.0, 721.0, 451.0)");
  // A negative width is turned round first: from 10 going back 4 is the span from 6 to 10.
  EXPECT_EQ(Capture::windowIdentityText("com.a", 1, Rect{10, 10, -4, 5}), "com.a|1|(6.0, 10.0, 4.0, 5.0)");
}

TEST(ScreenshotPiecesTest, SensitiveSurfaces) {
  // A known bundle is enough without a title. For other applications the title decides, regardless
  // of case and surrounding blanks, and the word "Passwords" in it does not suffice by itself.
  EXPECT_TRUE(Capture::isKnownSensitiveSurface("org.keepassxc.KeePassXC", std::nullopt));
  EXPECT_TRUE(Capture::isKnownSensitiveSurface("com.example.editor", std::optional<std::string>(" Private Key ")));
  EXPECT_FALSE(Capture::isKnownSensitiveSurface("com.example.editor", std::nullopt));
  EXPECT_FALSE(Capture::isKnownSensitiveSurface("com.example.editor", std::optional<std::string>("Passwords list")));
}

// Hands out whatever the test put in `entries`, including shapes that are not proper windows. It
// returns a copy, so the test can alter an entry between calls.
class ScriptedWindowList : public WindowListPort {
 public:
  std::vector<Json> entries;
  std::vector<Json> onScreenWindows() override { return entries; }
};

TEST(ScreenshotPiecesTest, MalformedWindowListEntriesArePassedOver) {
  ScriptedWindowList list;
  const Json good = Json::parse(R"({"owner_pid": 812, "layer": 0, "name": "  Report  ",
      "bounds": {"X": 1, "Y": 2, "Width": 3, "Height": 4}})");
  // One defect each: the process as text, a layer other than 0, no layer, no height, a coordinate
  // as text, a width of 0, another process, bounds as an array, and an entry that is no object.
  // The nines would show up in the result if one were accepted.
  for (const char* bad : {R"({"owner_pid": "812", "layer": 0, "bounds": {"X": 9, "Y": 9, "Width": 9, "Height": 9}})",
                          R"({"owner_pid": 812, "layer": 3, "bounds": {"X": 9, "Y": 9, "Width": 9, "Height": 9}})",
                          R"({"owner_pid": 812, "bounds": {"X": 9, "Y": 9, "Width": 9, "Height": 9}})",
                          R"({"owner_pid": 812, "layer": 0, "bounds": {"X": 9, "Y": 9, "Width": 9}})",
                          R"({"owner_pid": 812, "layer": 0, "bounds": {"X": 9, "Y": "9", "Width": 9, "Height": 9}})",
                          R"({"owner_pid": 812, "layer": 0, "bounds": {"X": 9, "Y": 9, "Width": 0, "Height": 9}})",
                          R"({"owner_pid": 813, "layer": 0, "bounds": {"X": 9, "Y": 9, "Width": 9, "Height": 9}})",
                          R"({"owner_pid": 812, "layer": 0, "bounds": [9, 9, 9, 9]})", R"([])"}) {
    list.entries.push_back(Json::parse(bad));
  }
  // The good entry goes last, so the walk has to pass all the bad ones to reach it.
  list.entries.push_back(good);
  EXPECT_EQ(Capture::frontmostWindow(list, 812),
            (Capture::FrontmostWindow{Rect{1, 2, 3, 4}, std::optional<std::string>("Report")}));
}

TEST(ScreenshotPiecesTest, TitlesAreTrimmedAndCut) {
  ScriptedWindowList list;
  list.entries.push_back(Json::parse(R"({"owner_pid": 1, "layer": 0, "name": " \n\t ",
      "bounds": {"X": 1, "Y": 2, "Width": 3, "Height": 4}})"));
  // A title of nothing but white space counts as no title, not as an empty one.
  EXPECT_EQ(Capture::frontmostWindow(list, 1)->title, std::nullopt);
  list.entries[0]["name"] = std::string(600, 'a');
  EXPECT_EQ(Capture::frontmostWindow(list, 1)->title, std::optional<std::string>(std::string(512, 'a')));
  // A name that is not text costs the window its title but not its place: the entry is still
  // found.
  list.entries[0]["name"] = 42;
  EXPECT_EQ(Capture::frontmostWindow(list, 1)->title, std::nullopt);
}

TEST_F(ScreenshotTest, TheTimeOutWinsAtTwoSecondsAndTheLateResultIsDropped) {
  build({});
  std::vector<std::optional<MacActiveWindowScreenshot>> answers;
  std::vector<std::int64_t> at;
  const std::int64_t start = desktop.loop.clock().uptimeMillis();
  Capture::capture(Capture::CapturePorts::of(desktop.ports()), races, 812, "com.example.notes", kNow,
                   [&](std::optional<MacActiveWindowScreenshot> shot) {
                     answers.push_back(std::move(shot));
                     at.push_back(desktop.loop.clock().uptimeMillis() - start);
                   });
  // The workers have not been run, so the capture is still queued and the time-out has no rival.
  desktop.loop.advance(1999);
  EXPECT_TRUE(answers.empty());
  desktop.loop.advance(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].has_value());
  EXPECT_EQ(at[0], 2000);
  desktop.workers.runPending();  // the capture runs only now, sees the cancellation and stops
  desktop.loop.advance(5000);
  EXPECT_EQ(answers.size(), 1u);
  EXPECT_TRUE(traceOf(desktop, "window_screenshot").empty()) << "a cancelled capture takes no screenshot";
}

TEST_F(ScreenshotTest, ACaptureCancelledWhileItWaitsForTheImageIsDropped) {
  build({});
  std::vector<std::optional<MacActiveWindowScreenshot>> answers;
  // Passes calls on to the desktop's real port, but lets the two seconds run out inside the
  // screenshot call, which fixes an order that would otherwise depend on timing.
  struct TimeOutDuringScreenshot : ScreenCapturePortWrapper {
    using ScreenCapturePortWrapper::ScreenCapturePortWrapper;
    ManualMainLoop* loop = nullptr;
    CaptureResult<PixelImage> windowScreenshot(std::uint32_t id, const CaptureConfiguration& c) override {
      loop->advance(2000);  // the timer fires while the image is being taken
      // A good image still comes back after the time-out, so dropping it is due to the
      // cancellation and not to a failed screenshot.
      return ScreenCapturePortWrapper::windowScreenshot(id, c);
    }
  } racing(desktop.services.screenCapture);
  racing.loop = &desktop.loop;
  const PlatformPorts base = desktop.ports();
  // All ports are the desktop's own except `screenCapture`. Designated initialisers have to follow
  // the order in which the struct declares its members.
  const Capture::CapturePorts ports{
      .loop = base.loop,
      .workers = base.workers,
      .secureInput = base.secureInput,
      .workspaceApps = base.workspaceApps,
      .windowList = base.windowList,
      .screenCapture = racing,
      .screens = base.screens,
  };
  Capture::capture(ports, races, 812, "com.example.notes", kNow,
                   [&](std::optional<MacActiveWindowScreenshot> shot) { answers.push_back(std::move(shot)); });
  desktop.workers.runPending();
  desktop.loop.runUntilIdle();
  ASSERT_EQ(answers.size(), 1u);
  // The single answer is the empty one from the time-out; the image that arrived afterwards adds
  // none.
  EXPECT_FALSE(answers[0].has_value());
}

// The owner of the capture goes before the worker has taken the image: nothing answers, the timer
// is gone, and the worker stops at its first check without taking a screenshot.
TEST_F(ScreenshotTest, ACaptureWhoseOwnerWentAnswersNothingAndTakesNoImage) {
  build({});
  int calls = 0;
  {
    // Held in an inner scope so that it is destroyed while the capture still waits in the worker
    // queue.
    Capture::Races owner(desktop.loop);
    Capture::capture(Capture::CapturePorts::of(desktop.ports()), owner, 812, "com.example.notes", kNow,
                     [&](std::optional<MacActiveWindowScreenshot>) { ++calls; });
  }
  EXPECT_EQ(desktop.loop.activeTimerCount(), 0u);
  // Cancelling does not take the task out of the queue: it still runs, which the count of 1 shows,
  // and has to notice by itself that nobody is waiting.
  EXPECT_EQ(desktop.workers.runPending(), 1u);
  desktop.loop.advance(5000);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(traceOf(desktop, "window_screenshot").empty());
}

TEST_F(ScreenshotTest, AFastCaptureWinsAndDisarmsTheTimer) {
  build({});
  int calls = 0;
  Capture::capture(Capture::CapturePorts::of(desktop.ports()), races, 812, "com.example.notes", kNow,
                   [&](std::optional<MacActiveWindowScreenshot> shot) {
                     ++calls;
                     EXPECT_TRUE(shot.has_value());
                   });
  desktop.workers.runPending();
  desktop.loop.runUntilIdle();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(desktop.loop.activeTimerCount(), 0u);
  // Goes past the moment when the time-out would have fired, to show that it does not answer a
  // second time.
  desktop.loop.advance(5000);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace zorvat
