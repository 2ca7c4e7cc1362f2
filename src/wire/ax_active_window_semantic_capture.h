#pragma once
// The semantic snapshot of the active window, as the events that carry it hold it.

namespace zorvat {

// Its fields arrive with the semantic capture itself; until then the record only travels through
// the events that carry it.
struct AXActiveWindowSemanticCapture {};

}  // namespace zorvat
