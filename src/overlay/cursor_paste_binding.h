#pragma once
// The conversation a reply request is bound to: the application it was opened over and the digest
// of the conversation that application showed. An approved reply is pasted only while the same
// application still shows the same conversation. Each look reads the
// application's paste destination afresh through accessibility, within a deadline, so an
// application that does not answer in time gives no binding and never passes the check. The forms
// with a deadline read only through the ports, so they may run on a worker.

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

// How long the look at a request's conversation may take when it is read off the main thread (the
// binding when a request opens, the check of an approval). A look asks a chat for some two hundred
// values, so this is enough for one that answers each within 20 ms, while each read's messaging
// time-out, the time left, still bounds a hung one.
inline constexpr std::int64_t kCursorBindingReadBudgetMillis = 5'000;

// What a look at the bound destination found: it is current, or why it is not.
enum class CursorPasteDestination {
  current,
  unbound,              // the request has no binding: nothing to paste into
  applicationChanged,   // another application (or none) runs under the bound process or bundle
  conversationUnread,   // the application gave no conversation in time
  conversationChanged,  // the application shows another conversation
};

// What `expectedHostPid` shows now against the binding, read within the deadline (the clock's
// uptimeNanos); thread-safe as the ports are.
CursorPasteDestination checkCursorPasteDestination(const AXContextReader::ReaderPorts& ports,
                                                   const std::optional<CursorPasteBinding>& binding,
                                                   Pid expectedHostPid, std::int64_t deadlineNanos);

// True only when there is a binding for `expectedHostPid`, that application still runs under the
// bound (non-empty) bundle identifier, and it shows the bound conversation now, read within a
// budget of its own (the main thread's). A request opened without a binding never passes.
bool cursorPasteDestinationIsCurrent(const AXContextReader::ReaderPorts& ports,
                                     const std::optional<CursorPasteBinding>& binding, Pid expectedHostPid);
// The same, read within the deadline (the clock's uptimeNanos); thread-safe as the ports are.
bool cursorPasteDestinationIsCurrent(const AXContextReader::ReaderPorts& ports,
                                     const std::optional<CursorPasteBinding>& binding, Pid expectedHostPid,
                                     std::int64_t deadlineNanos);

}  // namespace zorvat
