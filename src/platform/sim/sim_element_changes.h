#pragma once
// What an application does to its own tree between two of the helper's reads: an attribute
// changes, an element goes away with everything below it, or the application quits. Each answers
// why it could not run (no such application or element) instead of failing silently.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/accessibility_value.h"
#include "platform/sim/sim_world.h"

namespace zorvat {

// Stores a value for an attribute of an element (0: the application element).
std::optional<std::string> simSetAttribute(SimWorld& world, Pid pid, std::uint64_t node, const std::string& attribute,
                                           const AXValue& value);
// The element and its subtree answer as invalid from now on; the focus leaves them.
std::optional<std::string> simRemoveElement(SimWorld& world, Pid pid, std::uint64_t node);
// The application stops running: its elements answer as invalid and it is no longer frontmost.
std::optional<std::string> simQuit(SimWorld& world, Pid pid);

}  // namespace zorvat
