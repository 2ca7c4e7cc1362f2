#include "ui/activation_protector.h"

namespace zorvat {
namespace {

constexpr std::int64_t kIntervalNanos = ActivationProtector::kIntervalMillis * 1'000'000;

}  // namespace

void ActivationProtector::shown(bool userWasTyping) {
  if (userWasTyping) {
    lastNanos_ = clock_.uptimeNanos();
  } else {
    lastNanos_.reset();
  }
}

bool ActivationProtector::active() const { return lastNanos_ && clock_.uptimeNanos() - *lastNanos_ < kIntervalNanos; }

bool ActivationProtector::refuses() {
  if (!active()) {
    lastNanos_.reset();
    return false;
  }
  lastNanos_ = clock_.uptimeNanos();
  return true;
}

}  // namespace zorvat
