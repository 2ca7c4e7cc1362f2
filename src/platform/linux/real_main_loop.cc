#include "platform/linux/real_main_loop.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

namespace zorvat {

namespace {

constexpr std::int64_t kNanosPerMilli = 1'000'000;

}  // namespace

RealMainLoop::RealMainLoop(const Clock& clock) : clock_(clock) {
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) {
    throw std::system_error(errno, std::generic_category(), "eventfd");
  }
}

RealMainLoop::~RealMainLoop() { close(wakeFd_); }

void RealMainLoop::wake() {
  const std::uint64_t one = 1;
  // The counter only has to become non-zero; EAGAIN means it already is.
  while (write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void RealMainLoop::post(Task task) {
  bool turnedNonEmpty = false;
  {
    std::lock_guard lock(mutex_);
    turnedNonEmpty = posted_.empty();
    posted_.push_back(std::move(task));
  }
  // A queue that was already non-empty has had its wake-up: the loop takes the whole queue at once
  // and, before it waits again, sees any task queued meanwhile (pollTimeoutMillis), so one write
  // per burst suffices instead of one per task.
  if (turnedNonEmpty) {
    wake();
  }
}

MainLoop::TimerId RealMainLoop::schedule(std::int64_t delayMillis, std::int64_t intervalMillis, Task task) {
  const std::int64_t now = clock_.uptimeNanos();
  std::lock_guard lock(mutex_);
  return timers_.add(dueAfter(now, std::max<std::int64_t>(delayMillis, 0)), intervalMillis * kNanosPerMilli,
                     std::move(task));
}

MainLoop::TimerId RealMainLoop::after(std::int64_t delayMillis, Task task) {
  return schedule(delayMillis, 0, std::move(task));
}

MainLoop::TimerId RealMainLoop::every(std::int64_t intervalMillis, Task task) {
  const std::int64_t interval = repeatIntervalMillis(intervalMillis);
  return schedule(interval, interval, std::move(task));
}

void RealMainLoop::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  timers_.cancel(id);
}

void RealMainLoop::terminate(int status) {
  {
    std::lock_guard lock(mutex_);
    if (!terminated_) {
      terminated_ = true;
      status_ = status;
    }
  }
  wake();
}

bool RealMainLoop::runPostedTasks() {
  std::deque<Task> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(posted_);
  }
  for (Task& task : batch) {
    task();
    std::lock_guard lock(mutex_);
    if (terminated_) {
      return false;
    }
  }
  return true;
}

bool RealMainLoop::runDueTimers() {
  const std::int64_t now = clock_.uptimeNanos();
  std::uint64_t firstNewSequence = 0;
  {
    std::lock_guard lock(mutex_);
    firstNewSequence = timers_.nextSequence();
  }
  for (;;) {
    std::shared_ptr<Task> task;
    {
      std::lock_guard lock(mutex_);
      if (terminated_) {
        return false;
      }
      // Timers armed (or re-armed) while this turn runs wait for the next turn, so an after(0)
      // inside a timer cannot starve the loop.
      std::optional<TimerQueue::Fired> fired = timers_.popDue(now, now, firstNewSequence);
      if (!fired) {
        return true;
      }
      task = std::move(fired->task);
    }
    (*task)();
  }
}

int RealMainLoop::pollTimeoutMillis() {
  std::lock_guard lock(mutex_);
  if (terminated_ || !posted_.empty()) {
    return 0;
  }
  const std::optional<std::int64_t> due = timers_.nextDueNanos();
  if (!due) {
    return -1;
  }
  const std::int64_t remaining = *due - clock_.uptimeNanos();
  if (remaining <= 0) {
    return 0;
  }
  const std::int64_t millis = (remaining + kNanosPerMilli - 1) / kNanosPerMilli;
  return static_cast<int>(std::min<std::int64_t>(millis, INT_MAX));
}

void RealMainLoop::waitForWork() {
  pollfd wake{wakeFd_, POLLIN, 0};
  if (poll(&wake, 1, pollTimeoutMillis()) <= 0) {
    return;  // time-out or EINTR: the caller re-examines its work
  }
  std::uint64_t counter = 0;
  while (read(wakeFd_, &counter, sizeof counter) < 0 && errno == EINTR) {
  }
}

bool RealMainLoop::isTerminated() {
  std::lock_guard lock(mutex_);
  return terminated_;
}

int RealMainLoop::run() {
  while (!isTerminated() && runPostedTasks() && runDueTimers() && !isTerminated()) {
    waitForWork();
  }
  std::lock_guard lock(mutex_);
  return status_;
}

}  // namespace zorvat
