/*
 * Takes a digest of the conversation an application shows when a request opens, and takes it again
 * later to decide whether a reply may still be pasted there. Binding and checking go through one
 * helper with the same character limit, so the two digests can be compared as plain strings. The
 * bool forms reduce the detailed check to a yes or no, and the one without a deadline first takes
 * the main thread's from the clock.
 */
#include "overlay/cursor_paste_binding.h"

#include "observation/budgeted_accessibility.h"
#include "observation/paste_destination_snapshot.h"

namespace zorvat {
namespace {

std::optional<std::string> conversationFingerprint(const AXContextReader::ReaderPorts& ports, Pid pid,
                                                   const std::string& bundleId, std::int64_t deadlineNanos) {
  const AXContextReader::FinalPasteSnapshot snapshot = AXContextReader::finalPasteSnapshotForApp(
      ports, pid, bundleId, AXContextReader::kFinalPasteMaxChars, deadlineNanos);
  return AXContextReader::cursorConversationFingerprint(bundleId, snapshot);
}

}  // namespace

std::optional<CursorPasteBinding> bindCursorPaste(const AXContextReader::ReaderPorts& ports,
                                                  const RunningApplication& app, std::int64_t deadlineNanos) {
  // An empty identifier counts as a missing one, so a binding made here never holds an empty
  // bundleId.
  if (!app.bundleId || app.bundleId->empty()) return std::nullopt;
  std::optional<std::string> fingerprint = conversationFingerprint(ports, app.pid, *app.bundleId, deadlineNanos);
  if (!fingerprint) return std::nullopt;
  return CursorPasteBinding{app.pid, *app.bundleId, std::move(*fingerprint)};
}

bool cursorPasteDestinationIsCurrent(const AXContextReader::ReaderPorts& ports,
                                     const std::optional<CursorPasteBinding>& binding, Pid expectedHostPid) {
  return cursorPasteDestinationIsCurrent(ports, binding, expectedHostPid, mainThreadReadDeadline(ports.clock));
}

bool cursorPasteDestinationIsCurrent(const AXContextReader::ReaderPorts& ports,
                                     const std::optional<CursorPasteBinding>& binding, Pid expectedHostPid,
                                     std::int64_t deadlineNanos) {
  return checkCursorPasteDestination(ports, binding, expectedHostPid, deadlineNanos) == CursorPasteDestination::current;
}

// Runs the cheap comparisons first and the accessibility read last, and returns the first reason
// that applies.
CursorPasteDestination checkCursorPasteDestination(const AXContextReader::ReaderPorts& ports,
                                                   const std::optional<CursorPasteBinding>& binding,
                                                   Pid expectedHostPid, std::int64_t deadlineNanos) {
  if (!binding) return CursorPasteDestination::unbound;
  if (binding->pid != expectedHostPid) return CursorPasteDestination::applicationChanged;
  const std::optional<RunningApplication> app = ports.workspaceApps.runningApplication(expectedHostPid);
  // A process id can be reused once its process has ended, so the bundle identifier has to match
  // as well.
  if (!app || !app->bundleId || app->bundleId->empty() || *app->bundleId != binding->bundleId) {
    return CursorPasteDestination::applicationChanged;
  }
  const std::optional<std::string> fingerprint =
      conversationFingerprint(ports, app->pid, *app->bundleId, deadlineNanos);
  // A missing digest is reported apart from a different one, though both fail the bool forms.
  if (!fingerprint) return CursorPasteDestination::conversationUnread;
  return *fingerprint == binding->conversationFingerprint ? CursorPasteDestination::current
                                                          : CursorPasteDestination::conversationChanged;
}

}  // namespace zorvat
