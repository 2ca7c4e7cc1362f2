#pragma once
// The conversation a reply request is bound to: the application it was opened over and the digest
// of the conversation that application showed. An approved reply is pasted only while the same
// application still shows the same conversation. Main thread only: each look reads the
// application's paste destination afresh through accessibility, within a deadline, so an
// application that does not answer in time gives no binding and never passes the check.

#include <cstdint>
#include <optional>
#include <string>

#include "observation/reader_ports.h"
#include "platform/workspace_apps.h"

namespace zorvat {

struct CursorPasteBinding {
  Pid pid = 0;
  std::string bundleId;
  std::string conversationFingerprint;
  bool operator==(const CursorPasteBinding&) const = default;
};

// The conversation `app` shows now, read within the deadline (the clock's uptimeNanos); none for an
// application without a bundle identifier or one whose conversation gives no fingerprint in time.
std::optional<CursorPasteBinding> bindCursorPaste(const AXContextReader::ReaderPorts& ports,
                                                  const RunningApplication& app, std::int64_t deadlineNanos);

// True only when there is a binding for `expectedHostPid`, that application still runs under the
// bound (non-empty) bundle identifier, and it shows the bound conversation now, read within a
// budget of its own. A request opened without a binding never passes.
bool cursorPasteDestinationIsCurrent(const AXContextReader::ReaderPorts& ports,
                                     const std::optional<CursorPasteBinding>& binding, Pid expectedHostPid);

}  // namespace zorvat
