#pragma once
// JSONRPC::emit, the name by which the shell hands an event to the host: it goes to the current
// overlay process's event sink. Services that are handed a sink write to it directly.

namespace zorvat {

struct OverlayEvent;

namespace JSONRPC {

// Any thread.
void emit(const OverlayEvent& event);

}  // namespace JSONRPC
}  // namespace zorvat
