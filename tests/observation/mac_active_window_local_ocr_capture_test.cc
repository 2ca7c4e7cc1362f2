// Local OCR of the granted window on the simulated desktop with a scripted recogniser: each
// outcome and the order in which the checks decide, the image asked at one pixel per point, the
// older system's stream, and the placing of recognised boxes in the window.

#include "observation/mac_active_window_local_ocr_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "probe/font_library_leaks.h"
#include "support/scene_desktop.h"

namespace zorvat {
namespace {

namespace Ocr = MacActiveWindowLocalOcrCapture;
namespace Code = LocalOcrFailureCode;
using testsupport::buildSceneText;
using testsupport::traceOf;

// Pieces of JSON text that `sceneText` splices in as they are. `system` is a whole object; the
// others may be empty, and otherwise start with their own comma because they follow an existing
// member or element.
struct SceneParts {
  std::string system = R"({"os_major": 14})";
  std::string windowExtra;
  std::string otherWindows;
  std::string extraElement;
};

// `extraElement` lands in the window's list of children, `windowExtra` in the window object itself
// and `otherWindows` in the application's list of windows. A piece put in the wrong field gives a
// different scene or broken JSON.
std::string sceneText(const SceneParts& p) {
  return R"({"scene": "zorvat-simulated-desktop/v1", "system": )" + p.system + R"(,
    "permissions": {"accessibility": true, "screen_recording": true},
    "screens": [{"frame": [0, 0, 1440, 900], "backing_scale": 2.0}],
    "applications": [{"pid": 812, "bundle_id": "com.example.notes", "name": "Notes", "focused_window": "main",
      "windows": [
        {"id": "main", "number": 4711, "bounds": [100, 200, 800, 600], "title": "Quarterly notes",
         "children": [{"id": "body", "role": "AXTextField", "value": "Agenda", "frame": [120, 220, 200, 30]})" +
         p.extraElement + R"(])" + p.windowExtra + R"(}
        )" +
         p.otherWindows + R"(]}],
    "frontmost": 812})";
}

// Takes a plain function pointer, so the lambdas passed in cannot capture anything. Each starts
// from the default parts and changes what its case needs.
SceneParts parts(void (*change)(SceneParts&)) {
  SceneParts out;
  change(out);
  return out;
}

RecognizedTextLine line(std::string text, Rect box, double confidence = 0.9) {
  return RecognizedTextLine{std::move(text), box, confidence};
}

class LocalOcrCaptureTest : public ::testing::Test {
 protected:
  // Builds the scene and a command for its window as the host would send it now.
  void build(const SceneParts& parts = {}) {
    buildSceneText(desktop(), sceneText(parts));
    // The command is filled from a real reading of the scene just built, so its window reference,
    // fingerprint, bounds and title agree with the desktop. A test then spoils one field and knows
    // that this field caused the refusal.
    const auto semantic = AXWorkspaceObservationReader::captureActiveWindow(
        AXWorkspaceObservationReader::SemanticCapturePorts::of(desktop().ports()), 812, "com.example.notes", 96, 12000,
        250);
    ASSERT_TRUE(semantic.has_value());
    command.requestId = "request-1";
    command.grantId = "grant-1";
    command.appId = "com.example.notes";
    command.processId = 812;
    command.windowRef = semantic->windowRef;
    command.surfaceId = "surface-1";
    command.surfaceVersion = semantic->fingerprint;
    command.surfaceBounds = semantic->windowBounds;
    command.titleLabel = semantic->title;
    command.sourceObservationFingerprint = std::string(64, 'a');
    command.sourceObservation = Json::parse(R"({"security": {"privateModeDetected": null}})");
    // The grant runs from one second ago to 20 seconds ahead on the wall clock. That leaves room
    // for the longest advance made through `run`, 3000 ms, without the grant expiring.
    const std::int64_t now = desktop().loop.clock().wallMillis();
    command.grantedAt = now - 1000;
    command.expiresAt = now + 20'000;
  }

  MacActiveWindowLocalOcrCaptureResult run(std::int64_t advanceMs = 0) {
    std::optional<MacActiveWindowLocalOcrCaptureResult> result;
    int calls = 0;
    // Must stay alive until the loops below are done, because destroying the captures drops any
    // answer still to come.
    Ocr::Captures captures(ocrPorts());
    captures.capture(
        command, [this] { return desktop().loop.clock().wallMillis(); },
        [&](MacActiveWindowLocalOcrCaptureResult answer) {
          ++calls;
          result = std::move(answer);
        });
    // Work passes back and forth between the loop and the workers, each step queuing the next one
    // on the other side, so the two are drained in turn several times before the clock moves.
    for (int i = 0; i < 4; ++i) {
      desktop().loop.runUntilIdle();
      desktop().workers.runPending();
    }
    desktop().loop.advance(advanceMs);
    // A stream's frame comes on the loop and is read on a worker.
    for (int i = 0; i < 2; ++i) {
      desktop().loop.runUntilIdle();
      desktop().workers.runPending();
    }
    desktop().loop.runUntilIdle();
    EXPECT_EQ(calls, 1);
    // When nothing answered, the text "(no answer)" matches no expected code, so the caller's
    // comparison fails too instead of reading an empty optional.
    return result.value_or(MacActiveWindowLocalOcrCaptureResult::failed("(no answer)"));
  }

  // Success is reported as the word "captured", which lets one table hold both outcomes.
  std::string failureOf(std::int64_t advanceMs = 0) { return run(advanceMs).failureCode.value_or("captured"); }

  void recognise(const std::vector<RecognizedTextLine>& lines) {
    desktop().textRecognizer.answer(ScriptedTextRecognizer::Answer(lines));
  }

  Ocr::Ports ocrPorts() { return Ocr::Ports::of(desktop().ports()); }

  SimDesktop& desktop() { return *owned; }
  // A fresh desktop for the next case of a table.
  void reset() { owned = std::make_unique<SimDesktop>(SimTraceLines::kKeep); }

  std::unique_ptr<SimDesktop> owned = std::make_unique<SimDesktop>(SimTraceLines::kKeep);
  ActiveWindowLocalOcrCommand command;
};

TEST_F(LocalOcrCaptureTest, CapturedBlocksFromAnImageAtOnePixelPerPoint) {
  build();
  // Boxes are fractions of the image with y measured from the bottom. Here x is 100 + 0.25 * 800 =
  // 300, and the top is 200 + (1 - 0.5 - 0.125) * 600 = 425, with size 400 by 75. The text is
  // trimmed, and the second line, a bare line break, gives no block.
  recognise({line("  Agenda ", Rect{0.25, 0.5, 0.5, 0.125}, 0.97), line("\n", Rect{0, 0, 1, 1})});
  const MacActiveWindowLocalOcrCaptureResult result = run();
  ASSERT_EQ(result.failureCode, std::nullopt);
  EXPECT_EQ(result.blocks, (std::vector<ActiveWindowLocalOcrBlock>{{"Agenda", Rect{300, 425, 400, 75}, 0.97}}));
  ASSERT_EQ(desktop().textRecognizer.requests().size(), 1u);
  EXPECT_EQ(desktop().textRecognizer.requests()[0].image.width, 800) << "never enlarged to the screen's scale 2";
  EXPECT_EQ(desktop().textRecognizer.requests()[0].image.height, 600);
  // 72 pixels per inch is one pixel per point, in keeping with the 800 by 600 image of a window of
  // that size.
  EXPECT_EQ(desktop().textRecognizer.requests()[0].pixelsPerInch, 72);
}

// A recogniser that takes seconds: it reads on a worker thread, never on the main thread, the loop
// goes on with other work meanwhile, and the answer is the one a quick recogniser gives.
TEST_F(LocalOcrCaptureTest, ASlowRecognitionLeavesTheMainLoopFree) {
  build();
  recognise({line("  Agenda ", Rect{0.25, 0.5, 0.5, 0.125}, 0.97)});
  const std::thread::id mainThread = std::this_thread::get_id();
  const std::int64_t startMs = desktop().loop.clock().uptimeMillis();
  std::atomic<bool> onMainThread{false};
  std::atomic<bool> reading{false};
  desktop().textRecognizer.duringRecognition([&] {
    // On the main thread the wait below could never end, since that same thread has to move the
    // clock. Returning at once turns a hang into a failed expectation.
    if (std::this_thread::get_id() == mainThread) {
      onMainThread = true;
      return;
    }
    reading = true;
    // Holds the recognition open until the test moves virtual time by 5000 ms, so everything
    // checked before that happens while the text is being read.
    desktop().loop.manualClock().waitUntilUptimeMillis(startMs + 5000);
  });
  std::optional<MacActiveWindowLocalOcrCaptureResult> result;
  Ocr::Captures captures(ocrPorts());
  captures.capture(
      command, [this] { return desktop().loop.clock().wallMillis(); },
      [&](MacActiveWindowLocalOcrCaptureResult answer) { result = std::move(answer); });
  std::thread worker = desktop().workers.runPendingInBackground();
  // Keeps running the loop because steps before the recognition may need it, and ends on either
  // flag so that a recognition on the main thread does not spin here for ever.
  while (!reading && !onMainThread) {
    desktop().loop.runUntilIdle();
    std::this_thread::yield();
  }
  int otherWork = 0;
  desktop().loop.post([&] { ++otherWork; });
  desktop().loop.runUntilIdle();
  EXPECT_EQ(otherWork, 1) << "the loop answers while the text is read";
  EXPECT_FALSE(result.has_value());
  // This releases the worker and so has to come before the join; the other way round both threads
  // would wait for each other. The answer then needs one more run of the loop.
  desktop().loop.advance(5000);
  worker.join();
  desktop().loop.runUntilIdle();
  EXPECT_FALSE(onMainThread.load());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->failureCode, std::nullopt);
  EXPECT_EQ(result->blocks, (std::vector<ActiveWindowLocalOcrBlock>{{"Agenda", Rect{300, 425, 400, 75}, 0.97}}));
}

TEST_F(LocalOcrCaptureTest, TheGrantWindowIncludesBothEnds) {
  // Offsets from now in milliseconds. A grant that starts or ends at this very moment is accepted;
  // one that starts 1 ms later or ended 1 ms ago is stale. The clock stands still during the run,
  // so the edges stay exact.
  for (const auto& [grantedOffset, expiresOffset, expected] :
       std::vector<std::tuple<std::int64_t, std::int64_t, std::string>>{{0, 10'000, "captured"},
                                                                        {-10'000, 0, "captured"},
                                                                        {1, 10'000, "stale_grant"},
                                                                        {-10'000, -1, "stale_grant"}}) {
    SCOPED_TRACE(expected + " " + std::to_string(grantedOffset) + " " + std::to_string(expiresOffset));
    reset();
    build();
    recognise({line("Agenda", Rect{0, 0, 0.5, 0.5})});
    const std::int64_t now = desktop().loop.clock().wallMillis();
    command.grantedAt = now + grantedOffset;
    command.expiresAt = now + expiresOffset;
    EXPECT_EQ(failureOf(), expected);
    if (expected != "captured") {
      // The grant is checked before any image is taken, so a stale one leaves no screenshot in the
      // trace.
      EXPECT_TRUE(traceOf(desktop(), "window_screenshot").empty()) << "no capture made";
    }
  }
}

TEST_F(LocalOcrCaptureTest, SecureContentInTheHostsObservationOrFoundNow) {
  build();
  command.sourceSecureFieldsRemoved = 1;
  EXPECT_EQ(failureOf(), Code::kSecureSurface);
  // Cleared again so that the second refusal can come only from the private mode flag in the
  // observation.
  command.sourceSecureFieldsRemoved = 0;
  command.sourceObservation = Json::parse(R"({"security": {"privateModeDetected": true}})");
  EXPECT_EQ(failureOf(), Code::kSecureSurface);
}

TEST_F(LocalOcrCaptureTest, ASecureFieldInTheFreshCapture) {
  // The secure field is in the scene before `build` reads it, so the command already matches this
  // window and the refusal is for the secure content, not for a change.
  build(parts([](SceneParts& p) {
    p.extraElement = R"(, {"role": "AXTextField", "subrole": "AXSecureTextField", "value": "hunter2",
                                "frame": [120, 300, 200, 30]})";
  }));
  EXPECT_EQ(failureOf(), Code::kSecureSurface);
  EXPECT_TRUE(desktop().textRecognizer.requests().empty());
}

struct BoundsCase {
  double shift;
  const char* expected;
};

TEST_F(LocalOcrCaptureTest, TheWindowMustStillBeWhereTheHostSawIt) {
  // One point of difference is tolerated in either direction and one and a half is not. The
  // command's bounds are shifted instead of the window, which gives the same distance.
  for (const BoundsCase c : {BoundsCase{1.0, "captured"}, BoundsCase{1.5, "window_changed"},
                             BoundsCase{-1.0, "captured"}, BoundsCase{-1.5, "window_changed"}}) {
    SCOPED_TRACE(c.shift);
    reset();
    build();
    recognise({line("Agenda", Rect{0, 0, 0.5, 0.5})});
    command.surfaceBounds.x += c.shift;
    EXPECT_EQ(failureOf(), c.expected);
  }
}

TEST_F(LocalOcrCaptureTest, WindowIdentityRefusals) {
  build();
  command.titleLabel = std::nullopt;
  EXPECT_EQ(failureOf(), Code::kWindowChanged) << "a title the host did not see";
  // Building again restores the title in the command, so the second refusal rests on the
  // fingerprint alone.
  build();
  command.surfaceVersion = std::string(64, '0');
  EXPECT_EQ(failureOf(), Code::kWindowChanged) << "other contents";
}

TEST_F(LocalOcrCaptureTest, TwoShareableWindowsAlikeAreRefused) {
  // The twin lies half a point away and has the same size, too close to tell which one is meant,
  // so the capture refuses instead of picking one.
  build(parts(
      [](SceneParts& p) { p.otherWindows = R"(, {"id": "twin", "number": 4712, "bounds": [100.5, 200, 800, 600]})"; }));
  recognise({line("Agenda", Rect{0, 0, 0.5, 0.5})});
  EXPECT_EQ(failureOf(), Code::kWindowChanged);
}

TEST_F(LocalOcrCaptureTest, AnElementThatMovesWhileTheTextIsReadRefuses) {
  build();
  recognise({line("Agenda", Rect{0, 0, 0.5, 0.5})});
  // The hook runs after the image was taken. It moves one element down by 40 points and leaves the
  // window's bounds and title alone, so the refusal shows that the contents are compared again
  // after recognition.
  desktop().textRecognizer.duringRecognition([this] {
    desktop().world().withModel([](SimDesktopModel& model) {
      for (auto& [node, element] : model.application(812)->elements) {
        if (element.sceneId == "body") element.attributes["AXFrame"] = Rect{120, 260, 200, 30};
      }
    });
  });
  EXPECT_EQ(failureOf(), Code::kWindowChanged);
}

TEST_F(LocalOcrCaptureTest, AGrantThatExpiresDuringRecognition) {
  build();
  recognise({line("Agenda", Rect{0, 0, 0.5, 0.5})});
  // 20.001 seconds, one millisecond past the end of the grant that `build` sets. The recognition
  // itself succeeds, so the grant must be checked again afterwards.
  desktop().textRecognizer.duringRecognition([this] { desktop().loop.manualClock().advanceNanos(20'001'000'000); });
  EXPECT_EQ(failureOf(), Code::kStaleGrant);
}

TEST_F(LocalOcrCaptureTest, RecognitionOutcomes) {
  build();
  EXPECT_EQ(failureOf(), Code::kEmptyOcr) << "no text found";
  reset();
  build();
  // Neither line can become a block: the first is blank once trimmed, and the second starts at 1.5
  // image widths, beyond the right edge.
  recognise({line(" \t ", Rect{0, 0, 1, 1}), line("Agenda", Rect{1.5, 0, 0.5, 0.5})});
  EXPECT_EQ(failureOf(), Code::kEmptyOcr) << "a blank text and a box outside the window";
  reset();
  build();
  // A recogniser that fails is told apart from one that finds no text: this gives the code for
  // failed OCR, not the one for an empty result.
  desktop().textRecognizer.answer(Failure(TextRecognitionError{TextRecognitionError::Kind::unavailable, "no data"}));
  EXPECT_EQ(failureOf(), Code::kOcrFailed);
}

TEST_F(LocalOcrCaptureTest, CaptureFailures) {
  build(parts([](SceneParts& p) { p.windowExtra = R"(, "capture": {"screenshot": {"error": -3805}})"; }));
  EXPECT_EQ(failureOf(), Code::kCaptureFailed);
}

TEST_F(LocalOcrCaptureTest, ShareableContentFailure) {
  build(parts([](SceneParts& p) { p.system = R"({"shareable_content_error": -3801})"; }));
  EXPECT_EQ(failureOf(), Code::kCaptureFailed);
}

TEST_F(LocalOcrCaptureTest, TheOlderSystemReadsTheStreamsFirstFrame) {
  build(parts([](SceneParts& p) {
    p.system = R"({"os_major": 13})";
    p.windowExtra = R"(, "capture": {"stream": {"samples": [{"after_ms": 40}]}})";
  }));
  recognise({line("Agenda", Rect{0, 0, 0.5, 0.5})});
  // 100 ms is enough for the frame due at 40, which is then read on a worker in the second pair of
  // loops in `run`.
  const MacActiveWindowLocalOcrCaptureResult result = run(100);
  EXPECT_EQ(result.failureCode, std::nullopt);
  EXPECT_EQ(desktop().textRecognizer.requests().size(), 1u);
  EXPECT_TRUE(traceOf(desktop(), "window_screenshot").empty());
}

TEST_F(LocalOcrCaptureTest, TheOlderSystemWithoutAFrameWithinTwoSeconds) {
  build(parts([](SceneParts& p) {
    p.system = R"({"os_major": 13})";
    p.windowExtra = R"(, "capture": {"stream": {"samples": [{"after_ms": 2500}]}})";
  }));
  recognise({line("Agenda", Rect{0, 0, 0.5, 0.5})});
  // Advancing 3000 ms passes both the two-second limit and the frame at 2500, so this also shows
  // that the late frame is not read.
  EXPECT_EQ(failureOf(3000), Code::kCaptureFailed);
  EXPECT_TRUE(desktop().textRecognizer.requests().empty());
}

// The owner goes while the image is still to be taken, or while the stream's first frame is
// awaited: no answer comes, the stream is stopped, and a worker that runs afterwards reads nothing.
TEST_F(LocalOcrCaptureTest, CapturesWhoseOwnerWentAnswerNothingAndLetGo) {
  for (const bool olderSystem : {false, true}) {
    SCOPED_TRACE(olderSystem);
    reset();
    if (olderSystem) {
      build(parts([](SceneParts& p) {
        p.system = R"({"os_major": 13})";
        p.windowExtra = R"(, "capture": {"stream": {"samples": [{"after_ms": 40}]}})";
      }));
    } else {
      build();
    }
    recognise({line("Agenda", Rect{0, 0, 0.5, 0.5})});
    int calls = 0;
    auto captures = std::make_unique<Ocr::Captures>(ocrPorts());
    captures->capture(
        command, [this] { return desktop().loop.clock().wallMillis(); },
        [&](MacActiveWindowLocalOcrCaptureResult) { ++calls; });
    // On the older system the worker has to run once before the stream exists. No time is
    // advanced, so the frame due at 40 ms is still ahead when the owner goes.
    if (olderSystem) {
      desktop().workers.runPending();
      desktop().loop.runUntilIdle();
      EXPECT_TRUE(traceOf(desktop(), "window_stream_stopped").empty()) << "the frame is still awaited";
    }
    EXPECT_EQ(captures->running(), 1u);
    captures.reset();
    desktop().workers.runPending();
    desktop().loop.advance(5000);
    desktop().workers.runPending();
    desktop().loop.runUntilIdle();
    EXPECT_EQ(calls, 0);
    // Exactly one stop where a stream was opened, and none where the screenshot path was used.
    EXPECT_EQ(traceOf(desktop(), "window_stream_stopped").size(), olderSystem ? 1u : 0u);
    if (olderSystem) {
      EXPECT_TRUE(desktop().textRecognizer.requests().empty());
    }
    EXPECT_EQ(desktop().loop.activeTimerCount(), 0u);
  }
}

TEST(LocalOcrPiecesTest, ScreenshotConfiguration) {
  // Fractions of a point are rounded up here, 1440.4 to 1441 and 900.2 to 901, so the image covers
  // the whole window.
  const CaptureConfiguration small = Ocr::screenshotConfiguration(Rect{0, 0, 1440.4, 900.2});
  EXPECT_EQ(small.width, 1441);
  EXPECT_EQ(small.height, 901);
  // The longer side is held to 4096, a factor of 4096 / 5000 = 0.8192. The height becomes 3000 *
  // 0.8192 = 2457.6 and is cut to 2457.
  const CaptureConfiguration large = Ocr::screenshotConfiguration(Rect{0, 0, 5000, 3000});
  EXPECT_EQ(large.width, 4096);
  EXPECT_EQ(large.height, 2457);
  EXPECT_EQ(large.queueDepth, 1);
  EXPECT_EQ(large.minimumFrameIntervalValue, 1);
  EXPECT_EQ(large.minimumFrameIntervalTimescale, 30);
  EXPECT_FALSE(large.showsCursor);
}

TEST(LocalOcrPiecesTest, BoxesArePlacedInTheWindow) {
  const Rect window{100, 200, 800, 600};
  const auto blocks =
      Ocr::blocksFromLines({line("a", Rect{0.25, 0.5, 0.5, 0.125}), line("b", Rect{0.875, 0, 0.25, 0.125})}, window);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].bounds, (Rect{300, 425, 400, 75}));
  // The box starts at 100 + 0.875 * 800 = 800 and would be 200 wide, but the window ends at 900,
  // so the width is cut to 100. Its bottom lies on the image's lower edge, hence the top at 200 +
  // 0.875 * 600 = 725.
  EXPECT_EQ(blocks[1].bounds, (Rect{800, 725, 100, 75}));
}

TEST(LocalOcrPiecesTest, FractionalWindowsKeepEveryBoxInside) {
  const Rect window{100.3, 200.7, 800.1, 600.9};
  for (int i = 0; i < 50; ++i) {
    const double x = i / 50.0;
    // x plus width is 1.3 in each round, so the box overshoots the right edge every time and has
    // to be cut. The window's edges are fractional, and the comparisons below allow no rounding
    // error.
    const auto blocks = Ocr::blocksFromLines({line("a", Rect{x, 0.1, 1.0 - x + 0.3, 0.9})}, window);
    ASSERT_EQ(blocks.size(), 1u);
    const Rect& b = blocks[0].bounds;
    EXPECT_GE(b.x, window.x);
    EXPECT_LE(b.x + b.width, window.x + window.width) << i;
    EXPECT_LE(b.y + b.height, window.y + window.height) << i;
  }
}

TEST(LocalOcrPiecesTest, TextLimits) {
  const Rect window{0, 0, 100, 100};
  const Rect box{0, 0, 0.5, 0.5};
  // A text over 16,000 characters is passed over and the walk goes on.
  auto blocks = Ocr::blocksFromLines({line(std::string(16'001, 'a'), box), line("next", box)}, window);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].text, "next");
  // The total counts texts whose boxes fall outside; past 32,000 the walk ends.
  blocks = Ocr::blocksFromLines({line(std::string(16'000, 'a'), Rect{2, 2, 0.1, 0.1}),
                                 line(std::string(16'000, 'b'), box), line("c", box), line("d", box)},
                                window);
  // The first text falls outside the window but still adds 16,000. The second brings the total to
  // exactly 32,000, which is allowed. "c" would make it 32,001 and ends the walk, so "d" is not
  // reached.
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].text.size(), 16'000u);
  // Text lower than half a percent of the image is not read at all, so it counts for nothing.
  blocks = Ocr::blocksFromLines(
      {line(std::string(16'000, 'a'), Rect{0, 0, 0.5, 0.0049}), line(std::string(16'000, 'b'), box), line("c", box)},
      window);
  // A height of 0.0049 is below 0.005, so the first text adds nothing. The total is then 16,001
  // with "c", and both remaining lines are kept.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].text, "c");
  std::vector<RecognizedTextLine> many(200, line("x", box));
  // At most 128 blocks are returned, however many lines were read.
  EXPECT_EQ(Ocr::blocksFromLines(many, window).size(), 128u);
}

}  // namespace
}  // namespace zorvat
