#pragma once
// The conversation capture of a trigger, raced against a time-out: the capture runs on a worker,
// the time-out on the main loop, and exactly one result reaches the caller, on the main loop. The
// losing side is never cancelled: a capture that outlives its time-out still runs to its end, and
// its finish callback still runs then, so the caller can tell when the application is free again.

#include <cstdint>
#include <functional>

#include "observation/ax_context_types.h"
#include "platform/clock.h"
#include "platform/main_loop.h"
#include "platform/worker_pool.h"

namespace zorvat {

struct ContextCaptureResult {
  AXContextReader::ContextCapture capture;
  bool timedOut = false;
  std::int64_t elapsedMs = 0;
};

// The capture a time-out stands in with: nothing read, every count 0, nothing attempted, outcome
// "unknown" (the caller reports "timeout" beside it).
AXContextReader::ContextCapture timeoutContextCapture();

// Whole milliseconds of uptime since sinceNanos, truncated; never negative.
std::int64_t elapsedMilliseconds(const Clock& clock, std::int64_t sinceNanos);

// Starts the race; main thread. capture runs on a worker and must be thread-safe. onResult runs
// once, on the main loop: with the capture when it returned before timeoutMs had passed (by the
// loop's clock), else with the time-out result. onCaptureFinished runs on the worker once capture
// has returned and its result was offered, whichever side won.
void contextCaptureWithTimeout(MainLoop& loop, WorkerPool& workers, std::uint64_t timeoutMs,
                               std::function<void()> onCaptureFinished,
                               std::function<AXContextReader::ContextCapture()> capture,
                               std::function<void(ContextCaptureResult)> onResult);

}  // namespace zorvat
