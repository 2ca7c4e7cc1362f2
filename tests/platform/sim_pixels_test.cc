// Window pixels of the simulated desktop: texts land where their frames say at any image size,
// secure fields show bullets only, pictures are reproducible; the capture services follow each
// window's script (errors, a move during the screenshot, stream samples in virtual time, systems
// without one-shot screenshots) and decline every capture without the screen-recording permission;
// the pixel scene keys decode strictly.

#include <gtest/gtest.h>

#include <cmath>

#include "probe/font_library_leaks.h"
#include "support/scene_desktop.h"

namespace zorvat {
namespace {

using testsupport::buildSceneText;

// Pixels darker than mid-grey inside a rectangle of image pixels.
int darkPixels(const PixelImage& image, int x0, int y0, int x1, int y1) {
  int dark = 0;
  // The rectangle is half open and cut to the image, so any part of it outside counts nothing.
  for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x) {
      const std::uint8_t* pixel = image.bytes.data() + static_cast<std::size_t>(y) * image.stride + x * 4;
      // Cairo's ARGB32 is a native 32-bit word, which on a little-endian machine puts red in byte
      // 2; otherwise red is byte 0. Red alone stands in for brightness, which is enough for dark
      // text on a light ground.
      const int red = image.format == PixelFormat::cairoArgb32 ? pixel[2] : pixel[0];
      if (red < 128) ++dark;
    }
  }
  return dark;
}

// windowExtra is pasted into the window object after its children, so it is either empty or starts
// with a comma; system is a whole JSON object. Frames are global with y counted downwards here:
// the window starts at {100, 50}, so the text at {120, 70} is 20 points in from its left and top.
std::string scene(const std::string& windowExtra, const std::string& system = R"({"os_major": 14})",
                  bool screenRecording = true) {
  return R"({"scene": "zorvat-simulated-desktop/v1", "system": )" + system + R"(,
    "permissions": {"screen_recording": )" +
         (screenRecording ? "true" : "false") + R"(},
    "applications": [{"pid": 812, "bundle_id": "com.example.notes", "name": "Notes", "windows": [
      {"id": "main", "number": 4711, "bounds": [100, 50, 400, 300], "title": "Notes",
       "children": [
         {"role": "AXStaticText", "value": "Quarterly report", "frame": [120, 70, 200, 30]},
         {"id": "pw", "role": "AXTextField", "subrole": "AXSecureTextField", "value": "hunter2",
          "frame": [120, 200, 200, 30]}
       ]
       )" +
         windowExtra + R"(}]}],
    "frontmost": 812})";
}

// A failed capture is reported with EXPECT and gives an empty image, since gtest's ASSERT cannot
// be used in a function that returns a value.
PixelImage screenshot(SimDesktop& desktop, std::int64_t width, std::int64_t height) {
  CaptureConfiguration configuration;
  configuration.width = width;
  configuration.height = height;
  auto image = desktop.ports().screenCapture.windowScreenshot(4711, configuration);
  EXPECT_TRUE(image.ok());
  return image.ok() ? *image : PixelImage{};
}

TEST(SimPixelsTest, TextsAndPaintLandAtTheirFramesAtEveryScale) {
  SimDesktop desktop;
  buildSceneText(desktop, scene(R"(, "paint": [{"text": "Invoice 2024-0117", "frame": [300, 300, 180, 30]}])"));
  for (const double scale : {1.0, 2.0, 0.5}) {
    SCOPED_TRACE(scale);
    const PixelImage image = screenshot(desktop, std::lround(400 * scale), std::lround(300 * scale));
    ASSERT_EQ(image.width, std::lround(400 * scale));
    // Turns a global rectangle in points into image pixels: subtract the window's origin, then
    // multiply by the scale. At scale 2 the painted text at {300, 300} starts at pixel {(300 -
    // 100) * 2, (300 - 50) * 2} = {400, 500}.
    auto region = [&](double x, double y, double w, double h) {
      return darkPixels(image, int((x - 100) * scale), int((y - 50) * scale), int((x - 100 + w) * scale),
                        int((y - 50 + h) * scale));
    };
    EXPECT_GT(region(120, 70, 200, 30), 0) << "the element's text";
    EXPECT_GT(region(300, 300, 180, 30), 0) << "the painted text";
    // y 120 to 180 lies between the first text, which ends at 100, and the secure field, which
    // starts at 200. The check after it stops at x 280 to stay clear of the painted text, which
    // starts at 300.
    EXPECT_EQ(region(100, 120, 400, 60), 0) << "nothing between the elements";
    EXPECT_EQ(region(100, 250, 180, 50), 0) << "nothing below the secure field on the left";
  }
}

TEST(SimPixelsTest, SecureFieldsShowTheSameBulletsWhateverTheirValue) {
  auto render = [](const std::string& secureValue, const std::string& subrole) {
    SimDesktop desktop;
    std::string text = scene("");
    // 7 and 17 are the lengths of the two texts being replaced. Each render builds its own
    // desktop, so the images can differ only through the value and the subrole.
    text.replace(text.find("hunter2"), 7, secureValue);
    text.replace(text.find("AXSecureTextField"), 17, subrole);
    buildSceneText(desktop, text);
    return screenshot(desktop, 400, 300).bytes;
  };
  EXPECT_EQ(render("abcdefg", "AXSecureTextField"), render("1234567", "AXSecureTextField"));
  EXPECT_NE(render("abcdefg", "AXSecureTextField"), render("abcdefgh", "AXSecureTextField")) << "one bullet each";
  // The same two values do differ once the field is not secure, so the equality above comes from
  // the bullets and not from a value that is left undrawn.
  EXPECT_NE(render("abcdefg", "AXPlainField"), render("1234567", "AXPlainField"));
}

TEST(SimPixelsTest, NoiseIsReproducibleAndCoversTheWindow) {
  SimDesktop first;
  SimDesktop second;
  buildSceneText(first, scene(R"(, "noise": true)"));
  buildSceneText(second, scene(R"(, "noise": true)"));
  const PixelImage image = screenshot(first, 400, 300);
  EXPECT_EQ(image.bytes, screenshot(second, 400, 300).bytes);
  // The strip has 400 * 60 = 24000 pixels, of which more than a quarter, 6000, must be dark.
  EXPECT_GT(darkPixels(image, 0, 120, 400, 180), 400 * 60 / 4) << "noise between the texts";
}

TEST(SimScreenCaptureTest, WindowListEntriesAndShareableWindows) {
  SimDesktop desktop;
  buildSceneText(desktop, scene(""));
  const std::vector<Json> entries = desktop.ports().windowList.onScreenWindows();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], Json::parse(R"({"number": 4711, "owner_pid": 812, "layer": 0, "name": "Notes",
      "bounds": {"X": 100.0, "Y": 50.0, "Width": 400.0, "Height": 300.0}})"));
  auto shareable = desktop.ports().screenCapture.shareableWindows();
  ASSERT_TRUE(shareable.ok());
  EXPECT_EQ(*shareable, (std::vector<ShareableWindow>{{4711, 812, Rect{100, 50, 400, 300}}}));
}

TEST(SimScreenCaptureTest, ScriptedFailures) {
  {
    SimDesktop desktop;
    // System 13 has no one-shot screenshot: the service says so beforehand and also refuses the
    // call.
    buildSceneText(desktop, scene("", R"({"os_major": 13})"));
    EXPECT_FALSE(desktop.ports().screenCapture.supportsWindowScreenshot());
    EXPECT_FALSE(desktop.ports().screenCapture.windowScreenshot(4711, {}).ok());
  }
  {
    SimDesktop desktop;
    // The system's error for the window list outranks the window's own "shareable": false, which
    // alone, as in the last block, gives a successful but empty list. The screenshot's error is
    // reported for the window although it is not shareable.
    buildSceneText(desktop, scene(R"(, "capture": {"shareable": false, "screenshot": {"error": -3801}})",
                                  R"({"shareable_content_error": -3802})"));
    EXPECT_EQ(desktop.ports().screenCapture.shareableWindows().error(),
              (ScreenCaptureError{"shareable_content", -3802}));
    EXPECT_EQ(desktop.ports().screenCapture.windowScreenshot(4711, {}).error(),
              (ScreenCaptureError{"window_screenshot", -3801}));
  }
  {
    SimDesktop desktop;
    buildSceneText(desktop, scene(R"(, "capture": {"shareable": false})"));
    EXPECT_TRUE(desktop.ports().screenCapture.shareableWindows()->empty());
  }
}

TEST(SimScreenCaptureTest, WithoutScreenRecordingWindowsAreListedButEveryCaptureIsDeclined) {
  SimDesktop desktop;
  buildSceneText(desktop, scene("", R"({"os_major": 14})", false));
  ScreenCapturePort& capture = desktop.ports().screenCapture;
  EXPECT_EQ(desktop.ports().windowList.onScreenWindows().size(), 1u);
  ASSERT_TRUE(capture.shareableWindows().ok());
  EXPECT_EQ(capture.shareableWindows()->size(), 1u);
  const ScreenCaptureError declined{"window_screenshot", SimScreenCapture::kErrorUserDeclined};
  EXPECT_EQ(capture.windowScreenshot(4711, {}).error(), declined);
  // The callback fails the test if a sample comes; the second of virtual time below gives a stray
  // one the chance to arrive.
  auto stream = capture.startWindowStream(4711, {}, [](StreamSample) { FAIL() << "no frame without the permission"; });
  ASSERT_FALSE(stream.ok());
  EXPECT_EQ(stream.error(), (ScreenCaptureError{"start_capture", SimScreenCapture::kErrorUserDeclined}));
  desktop.loop.advance(1000);

  // Granted while the helper runs: the next capture works, as the permission is checked at each start.
  desktop.world().permissions().setScreenCaptureGranted(true);
  EXPECT_TRUE(capture.windowScreenshot(4711, {}).ok());
  int frames = 0;
  stream = capture.startWindowStream(4711, {}, [&](StreamSample sample) { frames += sample.image ? 1 : 0; });
  ASSERT_TRUE(stream.ok());
  // A window without scripted samples has delivered exactly one frame after 10 ms.
  desktop.loop.advance(10);
  EXPECT_EQ(frames, 1);
  capture.stopWindowStream(*stream);
}

TEST(SimScreenCaptureTest, ADelayedScreenshotPassesTimeAndAMoveShowsInTheWindowList) {
  SimDesktop desktop;
  buildSceneText(desktop, scene(R"(, "capture": {"screenshot": {"delay_ms": 2500, "move_by": [2.5, -1]}})"));
  const std::int64_t before = desktop.loop.clock().uptimeMillis();
  // The call itself lets the 2500 ms of virtual time pass; the test does not advance the loop. The
  // move is added to the window's origin: 100 + 2.5 = 102.5 and 50 - 1 = 49.
  screenshot(desktop, 400, 300);
  EXPECT_EQ(desktop.loop.clock().uptimeMillis() - before, 2500);
  const Json bounds = desktop.ports().windowList.onScreenWindows().at(0).at("bounds");
  EXPECT_EQ(bounds, Json::parse(R"({"X": 102.5, "Y": 49.0, "Width": 400.0, "Height": 300.0})"));
}

TEST(SimScreenCaptureTest, ARetitleWhileCapturedShowsInTheWindowListAndTheTitle) {
  SimDesktop desktop;
  buildSceneText(desktop, scene(R"(, "capture": {"screenshot": {"retitle": "Other notes"}})"));
  // The image is not looked at: the script changes the window itself, so a list taken afterwards
  // has the new title.
  screenshot(desktop, 400, 300);
  EXPECT_EQ(desktop.ports().windowList.onScreenWindows().at(0).at("name"), "Other notes");
}

TEST(SimScreenCaptureTest, StreamSamplesArriveInVirtualTimeUntilStopped) {
  SimDesktop desktop;
  buildSceneText(desktop, scene(R"(, "capture": {"stream": {"samples": [
      {"after_ms": 100, "kind": "not_ready"}, {"after_ms": 50, "kind": "no_image"}, {"after_ms": 50},
      {"after_ms": 500, "kind": "invalid"}]}})"));
  struct Seen {
    std::int64_t atMs;
    bool valid;
    bool ready;
    bool image;
  };
  std::vector<Seen> seen;
  const std::int64_t start = desktop.loop.clock().uptimeMillis();
  CaptureConfiguration configuration;
  configuration.width = 200;
  configuration.height = 150;
  auto stream = desktop.ports().screenCapture.startWindowStream(4711, configuration, [&](StreamSample sample) {
    seen.push_back(
        {desktop.loop.clock().uptimeMillis() - start, sample.valid, sample.dataReady, sample.image.has_value()});
    if (sample.image) {
      EXPECT_EQ(sample.image->width, 200);
    }
  });
  ASSERT_TRUE(stream.ok());
  // Each after_ms counts from the sample before: 100, then 100 + 50 = 150, then 200. The fourth
  // would come at 200 + 500 = 700, so 300 ms bring three.
  desktop.loop.advance(300);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].atMs, 100);
  EXPECT_FALSE(seen[0].ready);
  EXPECT_EQ(seen[1].atMs, 150);
  EXPECT_FALSE(seen[1].image);
  EXPECT_EQ(seen[2].atMs, 200);
  // A sample scripted without a kind is a usable one: valid, ready and with an image.
  EXPECT_TRUE(seen[2].valid && seen[2].ready && seen[2].image);
  desktop.ports().screenCapture.stopWindowStream(*stream);
  // This goes to 1300 ms, past the 700 at which the fourth sample was due, so a stream that went
  // on after the stop would be noticed. No timer may be left over either.
  desktop.loop.advance(1000);
  EXPECT_EQ(seen.size(), 3u) << "nothing after the stop";
  EXPECT_EQ(desktop.loop.activeTimerCount(), 0u);
}

TEST(SimScreenCaptureTest, AStreamThatCannotStart) {
  SimDesktop desktop;
  buildSceneText(desktop, scene(R"(, "capture": {"stream": {"start_error": -3803}})"));
  // The scripted error comes back from the start call itself, and no sample follows.
  auto stream = desktop.ports().screenCapture.startWindowStream(4711, {}, [](StreamSample) { FAIL(); });
  ASSERT_FALSE(stream.ok());
  EXPECT_EQ(stream.error().code, -3803);
}

// One scene with a single mistake and the exact message for it, which begins with the path to the
// place at fault, indexes included.
struct PixelRefusal {
  const char* name;
  std::string windowExtra;
  std::string system;
  const char* message;
};

class PixelSceneRefusalTest : public ::testing::TestWithParam<PixelRefusal> {};

TEST_P(PixelSceneRefusalTest, RefusesWithOneMessage) {
  const PixelRefusal& c = GetParam();
  // Decoding alone refuses the scene; no desktop is built.
  Result<SimScene, std::string> decoded = decodeScene(scene(c.windowExtra, c.system));
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error(), c.message);
}

// Rows about the window pass an empty system object and those about the system no window extra, so
// each scene has one thing wrong. An unknown key is refused instead of skipped: "screenshots" for
// "screenshot" would otherwise drop its script unnoticed.
INSTANTIATE_TEST_SUITE_P(
    Table, PixelSceneRefusalTest,
    ::testing::Values(
        PixelRefusal{"paintFrame", R"(, "paint": [{"text": "a", "frame": [0, 0, 1]}])", R"({})",
                     "applications[0].windows[0].paint[0].frame: must be [x, y, width, height] of finite numbers"},
        PixelRefusal{"paintKey", R"(, "paint": [{"text": "a", "frame": [0, 0, 1, 1], "font": "x"}])", R"({})",
                     "applications[0].windows[0].paint[0]: unknown key \"font\""},
        PixelRefusal{"noise", R"(, "noise": 1)", R"({})", "applications[0].windows[0].noise: must be true or false"},
        PixelRefusal{"captureKey", R"(, "capture": {"screenshots": {}})", R"({})",
                     "applications[0].windows[0].capture: unknown key \"screenshots\""},
        PixelRefusal{"errorZero", R"(, "capture": {"screenshot": {"error": 0}})", R"({})",
                     "applications[0].windows[0].capture.screenshot.error: an error code must not be 0 (success)"},
        PixelRefusal{"retitleNotText", R"(, "capture": {"screenshot": {"retitle": 7}})", R"({})",
                     "applications[0].windows[0].capture.screenshot.retitle: must be a text"},
        PixelRefusal{"sampleKind", R"(, "capture": {"stream": {"samples": [{"kind": "late"}]}})", R"({})",
                     "applications[0].windows[0].capture.stream.samples[0].kind: must be \"usable\", \"not_ready\", "
                     "\"invalid\" or \"no_image\""},
        PixelRefusal{"osMajor", "", R"({"os_major": 9})", "system.os_major: must be an integer from 10 to 99"},
        PixelRefusal{"systemKey", "", R"({"os": 14})", "system: unknown key \"os\""}),
    [](const ::testing::TestParamInfo<PixelRefusal>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zorvat
