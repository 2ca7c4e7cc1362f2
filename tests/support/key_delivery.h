#pragma once
// Presses and releases a key on the simulated desktop, lets the loop run, and answers where the
// key's way ended as the trace records it ("monitor" when a helper panel's key monitor took it),
// empty when it was delivered nowhere.

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/key_event.h"
#include "platform/sim/sim_desktop.h"

namespace zorvat::testsupport {

inline std::string pressKeyAndTrace(SimDesktop& desktop, std::int64_t code, std::string characters = "",
                                    std::uint64_t flags = 0) {
  const std::size_t before = desktop.world().traceLines().size();
  desktop.services.panels.keyDown({code, flags == 0 ? EventFlag::kNonCoalesced : flags, characters, characters});
  desktop.services.panels.keyUp(code);
  desktop.loop.runUntilIdle();
  const std::vector<Json> lines = desktop.world().traceLines();
  for (std::size_t i = before; i < lines.size(); ++i) {
    if (lines[i]["event"] == "key_delivered") return lines[i].value("to", "");
  }
  return "";
}

}  // namespace zorvat::testsupport
