#include "shell/context_capture_with_timeout.h"

#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zorvat {
namespace {

constexpr std::int64_t kNanosPerMilli = 1'000'000;
constexpr std::int64_t kMaxInt64 = std::numeric_limits<std::int64_t>::max();

// The one thing both sides share: whoever takes the continuation first delivers; the other finds
// it gone. The continuation is called outside the lock.
class ContinuationBox {
 public:
  ContinuationBox(std::function<void(ContextCaptureResult)> continuation, std::int64_t deadlineNanos)
      : continuation_(std::move(continuation)), deadlineNanos_(deadlineNanos) {}

  // The capture's side: it wins only while the deadline has not passed. In virtual time an
  // application's latency moves the clock on the worker before the loop's timer can fire, so the
  // order in which the two sides arrive does not say which was first; the clock does.
  std::function<void(ContextCaptureResult)> takeForCapture(std::int64_t nowNanos) {
    std::lock_guard lock(mutex_);
    if (nowNanos >= deadlineNanos_) return nullptr;
    return std::exchange(continuation_, nullptr);
  }
  std::function<void(ContextCaptureResult)> takeForTimeout() {
    std::lock_guard lock(mutex_);
    return std::exchange(continuation_, nullptr);
  }

 private:
  std::mutex mutex_;
  std::function<void(ContextCaptureResult)> continuation_;
  const std::int64_t deadlineNanos_;
};

std::int64_t saturatingAdd(std::int64_t base, std::int64_t amount) {
  return amount > kMaxInt64 - base ? kMaxInt64 : base + amount;
}

std::int64_t wholeMillisBetween(std::int64_t fromNanos, std::int64_t toNanos) {
  return toNanos <= fromNanos ? 0 : (toNanos - fromNanos) / kNanosPerMilli;
}

}  // namespace

AXContextReader::ContextCapture timeoutContextCapture() { return AXContextReader::ContextCapture{}; }

std::int64_t elapsedMilliseconds(const Clock& clock, std::int64_t sinceNanos) {
  return wholeMillisBetween(sinceNanos, clock.uptimeNanos());
}

void contextCaptureWithTimeout(MainLoop& loop, WorkerPool& workers, std::uint64_t timeoutMs,
                               std::function<void()> onCaptureFinished,
                               std::function<AXContextReader::ContextCapture()> capture,
                               std::function<void(ContextCaptureResult)> onResult) {
  const Clock& clock = loop.clock();
  const std::int64_t startNanos = clock.uptimeNanos();
  const std::int64_t timeout =
      timeoutMs > static_cast<std::uint64_t>(kMaxInt64) ? kMaxInt64 : static_cast<std::int64_t>(timeoutMs);
  const std::int64_t deadline =
      saturatingAdd(startNanos, timeout > kMaxInt64 / kNanosPerMilli ? kMaxInt64 : timeout * kNanosPerMilli);
  auto box = std::make_shared<ContinuationBox>(std::move(onResult), deadline);

  const MainLoop::TimerId timer = loop.after(timeout, [box, &clock, startNanos] {
    if (auto continuation = box->takeForTimeout()) {
      continuation(ContextCaptureResult{timeoutContextCapture(), true, elapsedMilliseconds(clock, startNanos)});
    }
  });

  workers.submit([&loop, &clock, box, startNanos, timer, capture = std::move(capture),
                  finished = std::move(onCaptureFinished)] {
    AXContextReader::ContextCapture captured = capture();
    const std::int64_t now = clock.uptimeNanos();
    if (auto continuation = box->takeForCapture(now)) {
      ContextCaptureResult result{std::move(captured), false, wholeMillisBetween(startNanos, now)};
      loop.post([&loop, timer, continuation = std::move(continuation), result = std::move(result)]() mutable {
        loop.cancel(timer);
        continuation(std::move(result));
      });
    }
    if (finished) finished();
  });
}

}  // namespace zorvat
