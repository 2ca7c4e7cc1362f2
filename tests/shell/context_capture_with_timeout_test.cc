// The conversation capture raced against its time-out, on virtual time: which side wins, that
// exactly one result arrives, and when the capture's own finish is reported.

#include "shell/context_capture_with_timeout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "platform/sim/manual_main_loop.h"
#include "platform/sim/manual_worker_pool.h"

namespace zorvat {
namespace {

using AXContextReader::ContextCapture;

ContextCapture capturedText(const char* text) {
  ContextCapture capture;
  capture.contextText = text;
  capture.visitedNodeCount = 12;
  capture.captureOutcome = std::string(AXContextReader::kOutcomeCaptured);
  return capture;
}

class RaceTest : public ::testing::Test {
 protected:
  // Starts a race whose capture takes latencyMs of virtual time on the worker, the way a slow
  // application's reads move the simulated clock.
  void start(std::int64_t latencyMs, std::uint64_t timeoutMs = 1500) {
    contextCaptureWithTimeout(
        races, loop.clock(), workers, timeoutMs, [this] { ++finished; },
        [this, latencyMs](std::int64_t deadlineNanos) -> std::optional<ContextCapture> {
          deadlines.push_back(deadlineNanos);
          loop.manualClock().advanceNanos(latencyMs * 1'000'000);
          return capturedText("Them: hi");
        },
        [this](ContextCaptureResult result) { results.push_back(std::move(result)); });
  }

  ManualMainLoop loop;
  ContextCaptureRaces races{loop};
  ManualWorkerPool workers;
  std::vector<ContextCaptureResult> results;
  std::vector<std::int64_t> deadlines;
  std::atomic<int> finished{0};
};

struct LatencyCase {
  std::int64_t latencyMs;
  bool timedOut;
  std::int64_t elapsedMs;
};

class RaceLatencyTest : public RaceTest, public ::testing::WithParamInterface<LatencyCase> {};

// The capture wins only when it returned before the limit by the clock, even though on the
// worker it arrives before the loop's timer has had a chance to fire.
TEST_P(RaceLatencyTest, TheClockDecidesTheWinner) {
  const LatencyCase c = GetParam();
  start(c.latencyMs);
  EXPECT_EQ(workers.runPending(), 1u);
  loop.runUntilIdle();
  loop.advance(5000);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].timedOut, c.timedOut);
  EXPECT_EQ(results[0].elapsedMs, c.elapsedMs);
  EXPECT_EQ(results[0].capture, c.timedOut ? timeoutContextCapture() : capturedText("Them: hi"));
  EXPECT_EQ(finished.load(), 1);
  EXPECT_EQ(loop.activeTimerCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Latencies, RaceLatencyTest,
                         ::testing::Values(LatencyCase{0, false, 0}, LatencyCase{1499, false, 1499},
                                           LatencyCase{1500, true, 1500}, LatencyCase{4000, true, 4000}));

TEST_F(RaceTest, TheTimeOutWinsWhileTheCaptureHasNotRunAndTheLateCaptureIsDropped) {
  start(0);
  loop.advance(1499);
  EXPECT_TRUE(results.empty());
  loop.advance(1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].timedOut);
  EXPECT_EQ(results[0].elapsedMs, 1500);
  EXPECT_EQ(finished.load(), 0);  // the capture has not returned yet

  workers.runPending();
  loop.advance(10'000);
  EXPECT_EQ(results.size(), 1u);
  EXPECT_EQ(finished.load(), 1);
}

// The owner goes while the capture is still to run: neither the capture nor the time-out answers,
// the timer is gone, and the capture still runs and reports its finish.
TEST_F(RaceTest, ARaceWhoseOwnerWentAnswersNothing) {
  {
    ContextCaptureRaces owner(loop);
    contextCaptureWithTimeout(
        owner, loop.clock(), workers, 1500, [this] { ++finished; },
        [](std::int64_t) -> std::optional<ContextCapture> { return capturedText("Them: hi"); },
        [this](ContextCaptureResult result) { results.push_back(std::move(result)); });
    EXPECT_EQ(owner.running(), 1u);
  }
  EXPECT_EQ(loop.activeTimerCount(), 0u);
  EXPECT_EQ(workers.runPending(), 1u);
  loop.advance(5000);
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(finished.load(), 1);
}

// The capture reads by the moment the time-out falls due, counted from the start of the race (not
// from when a worker took it up), and one that could not read the whole capture by then answers
// nothing: the time-out stands in, and the finish still comes when the capture returns.
TEST_F(RaceTest, TheCaptureReadsByTheTimeOutAndOneThatRanOutLeavesTheAnswerToIt) {
  const std::int64_t startNanos = loop.clock().uptimeNanos();
  contextCaptureWithTimeout(
      races, loop.clock(), workers, 1500, [this] { ++finished; },
      [this](std::int64_t deadlineNanos) -> std::optional<ContextCapture> {
        deadlines.push_back(deadlineNanos);
        // Reads bounded by the deadline end there, having read too little.
        loop.manualClock().setUptimeNanos(deadlineNanos - 1'000'000);
        return std::nullopt;
      },
      [this](ContextCaptureResult result) { results.push_back(std::move(result)); });
  loop.advance(200);
  workers.runPending();
  EXPECT_EQ(deadlines, std::vector<std::int64_t>{startNanos + 1'500'000'000});
  EXPECT_EQ(finished.load(), 1);
  loop.runUntilIdle();
  EXPECT_TRUE(results.empty()) << "nothing offered before the limit";
  loop.advance(1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].timedOut);
  EXPECT_EQ(results[0].capture, timeoutContextCapture());
}

TEST_F(RaceTest, TheTimedOutCaptureIsTheEmptyOne) {
  const ContextCapture empty = timeoutContextCapture();
  EXPECT_FALSE(empty.contextText || empty.windowTitle || empty.headerName);
  EXPECT_EQ(empty.visitedNodeCount + empty.textNodeCount + empty.positionedTextNodeCount + empty.listNodeCount, 0);
  EXPECT_FALSE(empty.composeFramePresent || empty.accessibilityTreeActivationAttempted ||
               empty.accessibilityTreeActivationSucceeded);
  EXPECT_EQ(empty.manualAccessibilityResult, "not_attempted");
  EXPECT_EQ(empty.enhancedUserInterfaceResult, "not_attempted");
  EXPECT_EQ(empty.threadAnchorSource, "none");
  EXPECT_EQ(empty.captureOutcome, "unknown");
}

TEST_F(RaceTest, AnAbsurdTimeOutNeverFiresAndTheCaptureStillWins) {
  start(10, UINT64_MAX);
  workers.runPending();
  loop.runUntilIdle();
  EXPECT_EQ(deadlines, std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::max()});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].timedOut);
  EXPECT_EQ(results[0].elapsedMs, 10);
}

TEST(ElapsedMillisecondsTest, TruncatesAndNeverGoesNegative) {
  ManualClock clock;
  const std::int64_t now = clock.uptimeNanos();
  EXPECT_EQ(elapsedMilliseconds(clock, now - 1'999'999), 1);
  EXPECT_EQ(elapsedMilliseconds(clock, now), 0);
  EXPECT_EQ(elapsedMilliseconds(clock, now + 5'000'000), 0);
}

// On a real worker thread: the capture blocks until virtual time reaches 2 s, so the time-out is
// delivered while it still runs, and its finish comes only once it returns.
TEST_F(RaceTest, ACaptureOnAnotherThreadThatOutlivesTheTimeOut) {
  const std::int64_t startMs = loop.clock().uptimeMillis();
  std::atomic<bool> returned{false};
  contextCaptureWithTimeout(
      races, loop.clock(), workers, 1500, [this] { ++finished; },
      [this, startMs, &returned](std::int64_t) -> std::optional<ContextCapture> {
        loop.manualClock().waitUntilUptimeMillis(startMs + 2000);
        returned = true;
        return capturedText("late");
      },
      [this](ContextCaptureResult result) { results.push_back(std::move(result)); });
  std::thread worker = workers.runPendingInBackground();
  loop.advance(1500);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].timedOut);
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(finished.load(), 0);
  loop.advance(500);
  worker.join();
  loop.runUntilIdle();
  EXPECT_EQ(results.size(), 1u);
  EXPECT_EQ(finished.load(), 1);
}

TEST_F(RaceTest, ACaptureOnAnotherThreadThatBeatsTheTimeOut) {
  const std::int64_t startMs = loop.clock().uptimeMillis();
  contextCaptureWithTimeout(
      races, loop.clock(), workers, 1500, [this] { ++finished; },
      [this, startMs](std::int64_t) -> std::optional<ContextCapture> {
        loop.manualClock().waitUntilUptimeMillis(startMs + 300);
        return capturedText("early");
      },
      [this](ContextCaptureResult result) { results.push_back(std::move(result)); });
  std::thread worker = workers.runPendingInBackground();
  loop.advance(300);
  worker.join();
  loop.advance(2000);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].timedOut);
  EXPECT_EQ(results[0].elapsedMs, 300);
  EXPECT_EQ(results[0].capture.contextText, "early");
  EXPECT_EQ(finished.load(), 1);
}

}  // namespace
}  // namespace zorvat
