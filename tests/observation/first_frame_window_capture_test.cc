// The first-frame receiver and the stream capture built on it, in virtual time: a frame that
// arrives before anyone waits is parked, the time-out and the frame race with exactly one winner,
// unusable samples never complete it, and the stream is stopped whatever the outcome.

#include "observation/first_frame_window_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "probe/font_library_leaks.h"
#include "support/scene_desktop.h"

namespace zorvat {
namespace {

using testsupport::buildSceneText;
using testsupport::traceOf;

// One row of four-byte pixels, so the stride is width * 4 and equals the whole buffer. The width
// doubles as a marker: tests send frames of different widths and read it back to learn which one
// was handed over.
PixelImage imageOfWidth(int width) {
  PixelImage image;
  image.width = width;
  image.height = 1;
  image.stride = static_cast<std::size_t>(width) * 4;
  image.bytes.assign(image.stride, 0xFF);
  return image;
}

StreamSample usable(int width) { return StreamSample{true, true, imageOfWidth(width)}; }

// Both vectors grow together in the callback, so one index names one answer, and the size of
// `frames` is the number of times the callback ran.
struct Answers {
  std::vector<std::optional<PixelImage>> frames;
  std::vector<std::int64_t> atMs;
};

class FirstFrameReceiverTest : public ::testing::Test {
 protected:
  // Waits with a limit of 2000 ms. The callback writes to the fixture through `this`, and times
  // are relative to `start`, so an answer of 0 means no virtual time passed.
  void wait() {
    receiver->nextFrame(loop, 2000, [this](std::optional<PixelImage> frame) {
      answers.frames.push_back(std::move(frame));
      answers.atMs.push_back(loop.clock().uptimeMillis() - start);
    });
  }
  ManualMainLoop loop;
  // Declared after `loop` because its initialiser reads the loop's clock, and members are
  // initialised in declaration order.
  std::int64_t start = loop.clock().uptimeMillis();
  std::shared_ptr<MacFirstScreenFrameOutput> receiver = std::make_shared<MacFirstScreenFrameOutput>();
  Answers answers;
};

TEST_F(FirstFrameReceiverTest, AFrameBeforeTheWaitIsParkedAndHandedOverAtOnce) {
  receiver->stream(usable(7));
  // The second frame must not replace the parked one: width 7 is expected below, not 8.
  receiver->stream(usable(8));
  wait();
  loop.runUntilIdle();
  ASSERT_EQ(answers.frames.size(), 1u);
  ASSERT_TRUE(answers.frames[0].has_value());
  EXPECT_EQ(answers.frames[0]->width, 7);
  EXPECT_EQ(answers.atMs[0], 0);
  EXPECT_EQ(loop.activeTimerCount(), 0u) << "nothing left to time out";
}

TEST_F(FirstFrameReceiverTest, NoFrameWithinTwoSecondsGivesNoneAndALaterFrameIsDropped) {
  wait();
  // Stops one millisecond short of the limit, so the next single step proves the time-out falls at
  // exactly 2000.
  loop.advance(1999);
  EXPECT_TRUE(answers.frames.empty());
  loop.advance(1);
  ASSERT_EQ(answers.frames.size(), 1u);
  EXPECT_FALSE(answers.frames[0].has_value());
  EXPECT_EQ(answers.atMs[0], 2000);
  receiver->stream(usable(7));
  loop.runUntilIdle();
  EXPECT_EQ(answers.frames.size(), 1u);
}

TEST_F(FirstFrameReceiverTest, OnlyTheFirstUsableSampleCountsAndTheTimeOutAfterItDoesNothing) {
  wait();
  loop.advance(100);
  // Each of these three samples lacks just one thing: the first flag, the second flag or the
  // image. A receiver that ignored any one of them would answer with width 1 or 2, or without an
  // image.
  receiver->stream(StreamSample{false, true, imageOfWidth(1)});
  receiver->stream(StreamSample{true, false, imageOfWidth(2)});
  receiver->stream(StreamSample{true, true, std::nullopt});
  loop.runUntilIdle();
  EXPECT_TRUE(answers.frames.empty()) << "unusable samples do not complete the receiver";
  receiver->stream(usable(3));
  receiver->stream(usable(4));
  // Runs well past the 2000 ms limit. The answer still bears the time 100, so it came from the
  // frame, and the time-out added no second one.
  loop.advance(5000);
  ASSERT_EQ(answers.frames.size(), 1u);
  ASSERT_TRUE(answers.frames[0].has_value());
  EXPECT_EQ(answers.frames[0]->width, 3);
  EXPECT_EQ(answers.atMs[0], 100);
}

TEST_F(FirstFrameReceiverTest, ATimeOutAfterTheReceiverIsGoneDoesNothing) {
  wait();
  receiver->stream(usable(3));
  // The frame has been accepted, but the loop has not run yet. Dropping the fixture's reference
  // here shows that neither the pending delivery nor the timer keeps the receiver alive.
  receiver.reset();
  loop.advance(3000);
  EXPECT_TRUE(answers.frames.empty()) << "the frame went with the receiver";
  EXPECT_EQ(loop.activeTimerCount(), 0u);
}

TEST_F(FirstFrameReceiverTest, AFrameRacingTheTimeOutOnAnotherThreadIsHandedOverOnce) {
  for (int round = 0; round < 200; ++round) {
    receiver = std::make_shared<MacFirstScreenFrameOutput>();
    answers = {};
    wait();
    std::atomic<bool> go{false};
    // The thread spins on `go` so that it is likely to be running already when the main thread
    // calls `finish`, which brings the two calls close together.
    std::thread frames([&] {
      while (!go) {
      }
      receiver->stream(usable(5));
    });
    go = true;
    receiver->finish(std::nullopt);  // what the time-out does
    // Join before draining the loop, so both contenders are done when the answers are counted. The
    // thread also uses `receiver` by reference, which the next round reassigns. Either side may
    // win; the count alone is checked.
    frames.join();
    loop.runUntilIdle();
    ASSERT_EQ(answers.frames.size(), 1u) << "round " << round;
  }
}

// Not valid JSON until `sceneWith` replaces STREAM. The placeholder follows the bounds directly,
// so a replacement has to bring its own leading comma.
const char* kScene = R"({"scene": "zorvat-simulated-desktop/v1", "permissions": {"screen_recording": true},
  "applications": [{"pid": 812, "bundle_id": "com.example.notes", "name": "Notes", "windows": [
    {"id": "main", "number": 4711, "bounds": [0, 0, 200, 100] STREAM}]}], "frontmost": 812})";

std::string sceneWith(const std::string& stream) {
  std::string text = kScene;
  text.replace(text.find("STREAM"), 6, stream);
  return text;
}

// The defaults mean "never answered": no result, time -1 and no calls.
struct StreamRun {
  std::optional<CaptureResult<std::optional<PixelImage>>> result;
  std::int64_t atMs = -1;
  int calls = 0;
};

// The capture lives only inside this function. Answers must come within `advanceMs`, and a stop
// caused by its destruction is already in the trace when the caller reads it.
StreamRun runStream(SimDesktop& desktop, std::int64_t advanceMs) {
  StreamRun run;
  const std::int64_t start = desktop.loop.clock().uptimeMillis();
  CaptureConfiguration configuration;
  configuration.width = 100;
  configuration.height = 50;
  MacActiveWindowLocalOcrCapture::FirstFrameCapture capture(desktop.services.screenCapture, desktop.loop, 4711,
                                                            configuration,
                                                            [&](CaptureResult<std::optional<PixelImage>> result) {
                                                              ++run.calls;
                                                              run.result = std::move(result);
                                                              run.atMs = desktop.loop.clock().uptimeMillis() - start;
                                                            });
  desktop.loop.advance(advanceMs);
  return run;
}

TEST(FirstFrameCaptureTest, TheFirstUsableFrameOfTheStreamAndTheStreamStopped) {
  SimDesktop desktop{SimTraceLines::kKeep};
  // The delays add up: the unusable sample comes at 100 ms, the first usable one at 100 + 200 =
  // 300 and the last at 310, after the answer.
  buildSceneText(desktop, sceneWith(R"(, "capture": {"stream": {"samples": [
      {"after_ms": 100, "kind": "not_ready"}, {"after_ms": 200}, {"after_ms": 10}]}})"));
  const StreamRun run = runStream(desktop, 5000);
  EXPECT_EQ(run.calls, 1);
  ASSERT_TRUE(run.result && run.result->ok() && run.result->value().has_value());
  EXPECT_EQ(run.result->value()->width, 100);
  EXPECT_EQ(run.atMs, 300);
  EXPECT_EQ(traceOf(desktop, "window_stream_stopped").size(), 1u);
}

TEST(FirstFrameCaptureTest, NoFrameWithinTwoSecondsGivesNoneAndStopsTheStream) {
  SimDesktop desktop{SimTraceLines::kKeep};
  buildSceneText(desktop, sceneWith(R"(, "capture": {"stream": {"samples": [{"after_ms": 2500}]}})"));
  const StreamRun run = runStream(desktop, 5000);
  EXPECT_EQ(run.calls, 1);
  // Running out of time is a success that holds no image, unlike a stream that cannot start, which
  // gives an error.
  ASSERT_TRUE(run.result && run.result->ok());
  EXPECT_FALSE(run.result->value().has_value());
  EXPECT_EQ(run.atMs, 2000);
  EXPECT_EQ(traceOf(desktop, "window_stream_stopped").size(), 1u);
}

// The capture goes before the frame came: the stream is stopped and nothing is handed over.
TEST(FirstFrameCaptureTest, ACaptureThatGoesStopsItsStreamAndAnswersNothing) {
  SimDesktop desktop{SimTraceLines::kKeep};
  buildSceneText(desktop, sceneWith(R"(, "capture": {"stream": {"samples": [{"after_ms": 100}]}})"));
  int calls = 0;
  {
    CaptureConfiguration configuration;
    MacActiveWindowLocalOcrCapture::FirstFrameCapture capture(
        desktop.services.screenCapture, desktop.loop, 4711, configuration,
        [&](CaptureResult<std::optional<PixelImage>>) { ++calls; });
    // Halfway to the frame at 100 ms, so the stream is running when the capture leaves the scope.
    desktop.loop.advance(50);
  }
  EXPECT_EQ(traceOf(desktop, "window_stream_stopped").size(), 1u);
  desktop.loop.advance(5000);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(desktop.loop.activeTimerCount(), 0u);
}

TEST(FirstFrameCaptureTest, AStreamThatCannotStartGivesItsError) {
  SimDesktop desktop;
  buildSceneText(desktop, sceneWith(R"(, "capture": {"stream": {"start_error": -3807}})"));
  // No time is advanced, so the start error has to arrive without waiting for the two-second
  // limit.
  const StreamRun run = runStream(desktop, 0);
  EXPECT_EQ(run.calls, 1);
  ASSERT_TRUE(run.result && !run.result->ok());
  EXPECT_EQ(run.result->error().code, -3807);
}

}  // namespace
}  // namespace zorvat
