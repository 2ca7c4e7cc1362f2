/*
 * Races a capture on a worker against a time-out, both measured from one start reading of the
 * clock. The race is registered before the job is submitted, and the job carries the answerer
 * through which it offers its result.
 */
#include "shell/context_capture_with_timeout.h"

#include <limits>
#include <optional>
#include <utility>

namespace zorvat {
namespace {

constexpr std::int64_t kNanosPerMilli = 1'000'000;
constexpr std::int64_t kMaxInt64 = std::numeric_limits<std::int64_t>::max();

std::int64_t wholeMillisBetween(std::int64_t fromNanos, std::int64_t toNanos) {
  // 2,999,999 nanoseconds count as 2 milliseconds.
  return toNanos <= fromNanos ? 0 : (toNanos - fromNanos) / kNanosPerMilli;
}

// The uptime timeoutMillis after startNanos, the largest one for a time-out too long to say.
std::int64_t deadlineAfter(std::int64_t startNanos, std::int64_t timeoutMillis) {
  // Dividing the room that is left, instead of multiplying the time-out, keeps the test itself
  // from overflowing.
  if (timeoutMillis > (kMaxInt64 - startNanos) / kNanosPerMilli) return kMaxInt64;
  return startNanos + timeoutMillis * kNanosPerMilli;
}

}  // namespace

AXContextReader::ContextCapture timeoutContextCapture() { return AXContextReader::ContextCapture{}; }

std::int64_t elapsedMilliseconds(const Clock& clock, std::int64_t sinceNanos) {
  return wholeMillisBetween(sinceNanos, clock.uptimeNanos());
}

void contextCaptureWithTimeout(ContextCaptureRaces& races, const Clock& clock, WorkerPool& workers,
                               std::uint64_t timeoutMs, std::function<void()> onCaptureFinished,
                               DeadlineCapture capture, std::function<void(ContextCaptureResult)> onResult) {
  const std::int64_t startNanos = clock.uptimeNanos();
  // A plain cast of a larger value would turn negative and put the deadline before the start.
  const std::int64_t timeout =
      timeoutMs > static_cast<std::uint64_t>(kMaxInt64) ? kMaxInt64 : static_cast<std::int64_t>(timeoutMs);
  const std::int64_t deadlineNanos = deadlineAfter(startNanos, timeout);
  const ContextCaptureRaces::Answerer answerer = races.start(
      timeout,
      [&clock, startNanos] {
        return ContextCaptureResult{timeoutContextCapture(), true, elapsedMilliseconds(clock, startNanos)};
      },
      std::move(onResult));

  // The job holds the clock by reference, so the clock must outlive it, even when the time-out has
  // already answered.
  workers.submitAs(
      WorkerPool::Kind::accessibilityRead, [&clock, answerer, startNanos, deadlineNanos, capture = std::move(capture),
                                            finished = std::move(onCaptureFinished)] {
        // A capture that ran out of time leaves the answer to the time-out.
        if (std::optional<AXContextReader::ContextCapture> captured = capture(deadlineNanos)) {
          // One reading serves both the reported duration and the offer, so the two cannot
          // disagree.
          const std::int64_t now = clock.uptimeNanos();
          answerer.offer(ContextCaptureResult{std::move(*captured), false, wholeMillisBetween(startNanos, now)}, now);
        }
        if (finished) finished();
      });
}

}  // namespace zorvat
