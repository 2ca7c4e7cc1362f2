#include "observation/paste_destination_snapshot.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "observation/ax_attribute_reading.h"
#include "observation/ax_context_types.h"
#include "observation/budgeted_accessibility.h"
#include "observation/conversation_capture.h"
#include "observation/paste_destination_identity.h"
#include "observation/transcript_reconstruction.h"
#include "platform/accessibility_names.h"

namespace zorvat::AXContextReader {
namespace {

constexpr std::string_view kConversationKind = "tavro_cursor_conversation";
constexpr int kConversationVersion = 1;

// One take of the look: the window it started from, and what it read.
struct Take {
  FocusedWindow window;
  FinalPasteSnapshot snapshot;
};

Take readSnapshot(const ReaderPorts& ports, BudgetedAccessibility& ax, Pid pid, std::string_view bundleId,
                  std::int64_t maxChars) {
  FinalPasteSnapshot snapshot;
  const AXElement application = ax.applicationElement(pid);
  const std::optional<std::string> bundle{std::string(bundleId)};

  FocusedWindow lookup =
      lookUpFocusedWindow(ax, application, elementAttribute(ax, application, AXAttribute::kFocusedUIElement));
  const bool weChat = isWeChatBundle(bundle);
  if (weChat) {
    // The application builds its tree only when asked; it is given a moment before the walk,
    // whatever the two writes answered. The moment is part of the budget: one cut short leaves no
    // time to read the tree.
    requestAccessibilityTreeActivation(ax, pid);
    ports.sleeper.sleepMillis(std::min(kTreeActivationPauseMillis, ax.millisLeft()));
    lookup = lookUpFocusedWindow(ax, application, elementAttribute(ax, application, AXAttribute::kFocusedUIElement));
  }

  std::vector<TextNode> nodes;
  WalkCounts walk;
  collectNodes(ax, lookup.root, nodes, walk, weChat);
  const ThreadAnchor anchor = resolveThreadAnchor(nodes, focusedComposeFrame(ax, application), bundle);
  const ContextCapture capture = contextCaptureFromNodes(nodes, anchor.frame, bundle, maxChars, lookup.title);

  snapshot.contextText = capture.contextText;
  snapshot.windowTitle = lookup.title;
  snapshot.headerName = capture.headerName;
  if (lookup.window) {
    snapshot.windowIdentity = finalPasteWindowIdentity(ax, *lookup.window, pid, bundleId);
    if (lookup.focused) {
      if (auto control = finalPasteControlIdentity(ax, *lookup.focused, *lookup.window)) {
        snapshot.controlFingerprint = std::move(control->fingerprint);
        snapshot.controlRole = std::move(control->role);
      }
    }
  }
  snapshot.focusedElement = lookup.focused;
  return Take{std::move(lookup), std::move(snapshot)};
}

}  // namespace

FinalPasteSnapshot finalPasteSnapshotForApp(const ReaderPorts& ports, Pid pid, std::string_view bundleId,
                                            std::int64_t maxChars) {
  return finalPasteSnapshotForApp(ports, pid, bundleId, maxChars, mainThreadReadDeadline(ports.clock));
}

FinalPasteSnapshot finalPasteSnapshotForApp(const ReaderPorts& ports, Pid pid, std::string_view bundleId,
                                            std::int64_t maxChars, std::int64_t deadlineNanos) {
  if (!ports.permissions.isAccessibilityTrusted() || maxChars <= 0) return FinalPasteSnapshot{};
  BudgetedAccessibility ax(ports.accessibility, ports.clock, pid, deadlineNanos);
  const AXElement application = ax.applicationElement(pid);
  // The look is true of one moment: a window that took another title or gave way to another while
  // it was read is read once more, and one that keeps changing leaves nothing to bind a paste to.
  Take take = readSnapshot(ports, ax, pid, bundleId, maxChars);
  if (!sameFocusedWindow(ax, application, take.window)) {
    take = readSnapshot(ports, ax, pid, bundleId, maxChars);
    if (!sameFocusedWindow(ax, application, take.window)) return FinalPasteSnapshot{};
  }
  // Part of a look could name a window, control or conversation that the whole would not: what was
  // not read in time leaves nothing to bind a paste to.
  if (ax.ranOut()) return FinalPasteSnapshot{};
  return std::move(take.snapshot);
}

std::optional<AXElement> focusedElementForApp(const ReaderPorts& ports, Pid pid, std::int64_t deadlineNanos) {
  BudgetedAccessibility ax(ports.accessibility, ports.clock, pid, deadlineNanos);
  return elementAttribute(ax, ax.applicationElement(pid), AXAttribute::kFocusedUIElement);
}

std::optional<std::string> cursorConversationFingerprint(std::string_view bundleId,
                                                         const FinalPasteSnapshot& snapshot) {
  if (!snapshot.windowIdentity || !snapshot.controlFingerprint || !snapshot.contextText) return std::nullopt;
  const std::string context = normalizedLine(*snapshot.contextText);
  if (context.empty()) return std::nullopt;
  const std::string recipientSource = snapshot.headerName.value_or(snapshot.windowTitle.value_or(""));
  const std::string recipient = lowercaseFull(normalizedLine(nfkc(recipientSource)));
  const Json object = {
      {IdentityKey::kVersion, kConversationVersion},
      {IdentityKey::kKind, kConversationKind},
      {IdentityKey::kBundleId, bundleId},
      {IdentityKey::kWindowIdentity, *snapshot.windowIdentity},
      {IdentityKey::kControlFingerprint, *snapshot.controlFingerprint},
      {IdentityKey::kControlRole, snapshot.controlRole.value_or("")},
      {IdentityKey::kRecipient, recipient},
      {IdentityKey::kContext, context},
  };
  return digestJSONObject(object);
}

}  // namespace zorvat::AXContextReader
