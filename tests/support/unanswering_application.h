#pragma once
// An application of the simulated desktop that stops answering: from now on every read of any of
// its elements (values, lists, counts, settable checks) takes 2.5 s, and a call waits up to its
// messaging time-out, 20 s unless the helper set one. The scene `hung_chat.json` starts so.

#include <cstdint>

#include "platform/sim/sim_desktop.h"

namespace zorvat::testsupport {

inline constexpr std::int64_t kUnansweringDelayMs = 2500;
inline constexpr std::int64_t kUnansweringTimeoutMs = 20000;

inline void stopAnswering(SimDesktop& desktop, Pid pid) {
  desktop.world().withModel([&](SimDesktopModel& model) {
    SimApplication* app = model.application(pid);
    if (app == nullptr) return;
    app->defaultMessagingTimeoutNanos = kUnansweringTimeoutMs * 1'000'000;
    SimFault late;
    late.delayMs = kUnansweringDelayMs;
    const SimFaultSequence slow{{late}};
    auto& faults = app->elements.at(0).faults;
    faults[SimFaultKey::kEveryAttribute] = slow;
    faults[SimFaultKey::kSettable] = slow;
  });
}

}  // namespace zorvat::testsupport
