#pragma once
// The conversation capture of a trigger, raced against a time-out: the capture runs on a worker,
// the time-out on the main loop, and exactly one result reaches the caller, on the main loop. The
// capture reads by the time-out's own deadline, since nothing it reads later could be used; it is
// never cancelled otherwise, and its finish callback runs once it has returned, so the caller can
// tell when the application is free again.

#include <cstdint>
#include <functional>

#include "observation/ax_context_types.h"
#include "platform/clock.h"
#include "platform/first_answer.h"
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

// What a capture reads by its deadline (the clock's uptimeNanos); none when it could not read
// the whole capture by then.
using DeadlineCapture = std::function<std::optional<AXContextReader::ContextCapture>(std::int64_t deadlineNanos)>;

// The captures an owner has under way.
using ContextCaptureRaces = FirstAnswers<ContextCaptureResult>;

// Starts the race, held by races; main thread. capture runs on a worker, given the moment the
// time-out falls due, and must be thread-safe. onResult runs once, on the main loop, unless races
// goes first: with the capture when it returned one before timeoutMs had passed (by the clock),
// else with the time-out result. onCaptureFinished runs on the worker once capture has returned
// and its result was offered, whichever side won.
void contextCaptureWithTimeout(ContextCaptureRaces& races, const Clock& clock, WorkerPool& workers,
                               std::uint64_t timeoutMs, std::function<void()> onCaptureFinished,
                               DeadlineCapture capture, std::function<void(ContextCaptureResult)> onResult);

}  // namespace zorvat
