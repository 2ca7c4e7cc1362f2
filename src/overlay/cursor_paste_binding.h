#pragma once
// The conversation a reply request is bound to: the application it was opened over and the digest
// of the conversation that application showed. An approved reply is pasted only while the same
// application still shows the same conversation. Main thread only: each look reads the
// application's paste destination afresh through accessibility.

#include <optional>
#include <string>

#include "platform/platform_ports.h"
#include "platform/workspace_apps.h"

namespace zorvat {

struct CursorPasteBinding {
  Pid pid = 0;
  std::string bundleId;
  std::string conversationFingerprint;
  bool operator==(const CursorPasteBinding&) const = default;
};

// The conversation `app` shows now; none for an application without a bundle identifier or one
// whose conversation gives no fingerprint.
std::optional<CursorPasteBinding> bindCursorPaste(const PlatformPorts& ports, const RunningApplication& app);

// True only when there is a binding for `expectedHostPid`, that application still runs under the
// bound (non-empty) bundle identifier, and it shows the bound conversation now. A request opened
// without a binding never passes.
bool cursorPasteDestinationIsCurrent(const PlatformPorts& ports, const std::optional<CursorPasteBinding>& binding,
                                     Pid expectedHostPid);

}  // namespace zorvat
