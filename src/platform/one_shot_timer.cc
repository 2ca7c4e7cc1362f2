#include "platform/one_shot_timer.h"

#include <utility>

namespace zorvat {

void OneShotTimer::arm(std::int64_t delayMillis, MainLoop::Task task) {
  cancel();
  const std::uint64_t generation = generation_;
  id_ = loop_.after(delayMillis, [this, generation, task = std::move(task)] {
    if (generation != generation_) return;
    id_ = 0;
    task();
  });
}

void OneShotTimer::cancel() {
  ++generation_;
  if (id_ != 0) loop_.cancel(id_);
  id_ = 0;
}

}  // namespace zorvat
