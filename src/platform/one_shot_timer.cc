#include "platform/one_shot_timer.h"

#include <utility>

namespace zorvat {

void OneShotTimer::arm(std::int64_t delayMillis, MainLoop::Task task) {
  cancel();
  // The loop never runs a cancelled timer, even one already due in the same turn, so a replaced
  // task cannot reach this.
  id_ = loop_.after(delayMillis, [this, task = std::move(task)] {
    id_ = 0;
    task();
  });
}

void OneShotTimer::cancel() {
  if (id_ != 0) loop_.cancel(id_);
  id_ = 0;
}

}  // namespace zorvat
