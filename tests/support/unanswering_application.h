#pragma once
// An application of the simulated desktop that stops answering, as the messaging application of the
// shipped scene `hung_chat.json` does from its start: from now on every read of any of its elements
// (values, lists, counts, settable checks) takes that scene's delay (2.5 s), and a call waits up to
// its messaging time-out (20 s) unless the helper set one.

#include <cstdint>

#include "platform/sim/sim_desktop.h"
#include "support/shipped_scene.h"

namespace zorvat::testsupport {

inline void stopAnswering(SimDesktop& desktop, Pid pid) {
  const Json hung = shippedScene("hung_chat.json")["applications"][0];
  const std::int64_t delayMs = hung["faults"]["*"]["delay_ms"].get<std::int64_t>();
  const std::int64_t timeoutMs = hung["default_messaging_timeout_ms"].get<std::int64_t>();
  desktop.world().withModel([&](SimDesktopModel& model) {
    SimApplication* app = model.application(pid);
    if (app == nullptr) return;
    app->defaultMessagingTimeoutNanos = timeoutMs * 1'000'000;
    SimFault late;
    late.delayMs = delayMs;
    const SimFaultSequence slow{{late}};
    auto& faults = app->elements.at(0).faults;
    faults[std::string(SimFaultKey::kEveryAttribute)] = slow;
    faults[std::string(SimFaultKey::kSettable)] = slow;
  });
}

// An application that answers every read (values, lists, counts, settable checks) and every write,
// but each only after delayMs, as a busy one does.
inline void answerEveryCallAfter(SimDesktop& desktop, Pid pid, std::int64_t delayMs) {
  desktop.world().withModel([&](SimDesktopModel& model) {
    SimApplication* app = model.application(pid);
    if (app == nullptr) return;
    SimFault late;
    late.delayMs = delayMs;
    const SimFaultSequence slow{{late}};
    auto& faults = app->elements.at(0).faults;
    faults[std::string(SimFaultKey::kEveryAttribute)] = slow;
    faults[std::string(SimFaultKey::kSettable)] = slow;
  });
}

}  // namespace zorvat::testsupport
