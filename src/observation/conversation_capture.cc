#include "observation/conversation_capture.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "observation/ax_attribute_reading.h"
#include "observation/budgeted_accessibility.h"
#include "observation/protected_element.h"
#include "observation/transcript_reconstruction.h"
#include "platform/accessibility_names.h"

namespace zorvat::AXContextReader {
namespace {

// The texts of an element, in the order their nodes are appended.
constexpr std::array<std::string_view, 4> kTextAttributes = {AXAttribute::kValue, AXAttribute::kTitle,
                                                             AXAttribute::kDescription, AXAttribute::kPlaceholderValue};

// Position and size make a frame only when both were read and the size is positive.
std::optional<Rect> frameOf(const std::optional<Point>& origin, const std::optional<AXSize>& size) {
  if (!origin || !size || !(size->width > 0) || !(size->height > 0)) return std::nullopt;
  return Rect{origin->x, origin->y, size->width, size->height};
}

// The size is read only when the position was, as one exchange less matters on a slow application.
std::optional<Rect> frameBySingleReads(AccessibilityPort& ax, const AXElement& element) {
  const std::optional<Point> origin = pointAttribute(ax, element, AXAttribute::kPosition);
  if (!origin) return std::nullopt;
  return frameOf(origin, sizeAttribute(ax, element, AXAttribute::kSize));
}

// A list without texts of its own still marks where the messages are.
void appendListMarker(std::vector<TextNode>& nodes, const std::optional<std::string>& role,
                      const std::optional<Rect>& frame) {
  if (role == AXRole::kList && frame) nodes.push_back(TextNode{"", frame, std::string(AXRole::kList)});
}

// What the walk does with an element's subtree once the element is read.
enum class Subtree { walk, controlCutOff, protectedSkipped };

// One element's nodes and children from the batched read. Controls and protected elements give
// nothing, and their subtrees are not walked.
Subtree takeSnapshot(const CollectedNodeSnapshot& snapshot, std::vector<TextNode>& nodes,
                     std::vector<AXElement>& children) {
  if (snapshot.role && isChromeRole(*snapshot.role)) return Subtree::controlCutOff;
  if (snapshot.isProtected) return Subtree::protectedSkipped;
  for (const std::string& text : snapshot.texts) nodes.push_back(TextNode{text, snapshot.frame, snapshot.role});
  if (snapshot.texts.empty()) appendListMarker(nodes, snapshot.role, snapshot.frame);
  children = snapshot.children;
  return Subtree::walk;
}

// The same, attribute by attribute, for an element that refuses the batch; a protected element's
// texts are never read.
Subtree takeSingleReads(AccessibilityPort& ax, const AXElement& element, bool preferVisibleChildren,
                        std::vector<TextNode>& nodes, std::vector<AXElement>& children) {
  const std::optional<std::string> role = rawStringAttribute(ax, element, AXAttribute::kRole);
  if (role && isChromeRole(*role)) return Subtree::controlCutOff;
  if (isProtectedElement(boolAttribute(ax, element, AXAttribute::kProtectedContent),
                         rawStringAttribute(ax, element, AXAttribute::kSubrole))) {
    return Subtree::protectedSkipped;
  }
  const std::optional<Rect> frame = frameBySingleReads(ax, element);
  bool anyText = false;
  for (std::string_view attribute : kTextAttributes) {
    Result<AXValue, AXError> value = ax.copyAttributeValue(element, attribute);
    if (!value) continue;
    if (std::optional<std::string> text = conversationTextValue(*value)) {
      nodes.push_back(TextNode{std::move(*text), frame, role});
      anyText = true;
    }
  }
  if (!anyText) appendListMarker(nodes, role, frame);
  children = traversalChildren(ax, element, preferVisibleChildren);
  return Subtree::walk;
}

struct NodeCounts {
  std::int64_t text = 0;
  std::int64_t positionedText = 0;
  std::int64_t list = 0;
};

NodeCounts countNodes(const std::vector<TextNode>& nodes) {
  NodeCounts counts;
  for (const TextNode& node : nodes) {
    if (!node.text.empty()) {
      ++counts.text;
      if (node.frame) ++counts.positionedText;
    }
    if (node.role == AXRole::kList && node.frame) ++counts.list;
  }
  return counts;
}

}  // namespace

void collectNodes(AccessibilityPort& ax, const AXElement& from, std::vector<TextNode>& nodes, WalkCounts& counts,
                  bool preferVisibleChildren) {
  if (counts.visited >= kNodeBudget) return;
  ++counts.visited;  // an element counts as visited whatever its reads give
  std::vector<AXElement> children;
  const std::optional<CollectedNodeSnapshot> snapshot = collectedNodeSnapshot(ax, from, preferVisibleChildren);
  const Subtree subtree = snapshot ? takeSnapshot(*snapshot, nodes, children)
                                   : takeSingleReads(ax, from, preferVisibleChildren, nodes, children);
  if (subtree == Subtree::protectedSkipped) ++counts.protectedSkipped;
  if (subtree != Subtree::walk) return;
  for (const AXElement& child : children) {
    collectNodes(ax, child, nodes, counts, preferVisibleChildren);
    if (counts.visited >= kNodeBudget) return;
  }
}

std::optional<Rect> focusedComposeFrame(AccessibilityPort& ax, const AXElement& application) {
  const std::optional<AXElement> focused = elementAttribute(ax, application, AXAttribute::kFocusedUIElement);
  if (!focused) return std::nullopt;
  const std::optional<std::string> role = rawStringAttribute(ax, *focused, AXAttribute::kRole);
  if (!role || !isEditableRole(*role)) return std::nullopt;
  return frameBySingleReads(ax, *focused);
}

FocusedWindow lookUpFocusedWindow(AccessibilityPort& ax, const AXElement& application,
                                  const std::optional<AXElement>& focused) {
  FocusedWindow found{focused, std::nullopt, application, std::nullopt};
  if (focused) found.window = elementAttribute(ax, *focused, AXAttribute::kWindow);
  if (!found.window) {
    // The focus may have moved between the reads; a fresh focused element may know its window.
    if (const std::optional<AXElement> again = elementAttribute(ax, application, AXAttribute::kFocusedUIElement)) {
      found.window = elementAttribute(ax, *again, AXAttribute::kWindow);
    }
  }
  if (!found.window) found.window = elementAttribute(ax, application, AXAttribute::kFocusedWindow);
  if (found.window) {
    found.root = *found.window;
    found.title = rawStringAttribute(ax, *found.window, AXAttribute::kTitle);
  } else if (focused) {
    found.root = *focused;
  }
  return found;
}

bool sameFocusedWindow(AccessibilityPort& ax, const AXElement& application, const FocusedWindow& before) {
  const FocusedWindow now =
      lookUpFocusedWindow(ax, application, elementAttribute(ax, application, AXAttribute::kFocusedUIElement));
  return now.window == before.window && now.title == before.title;
}

namespace {

// One take of the capture: the window it started from, and what it read.
struct Take {
  FocusedWindow window;
  ContextCapture capture;
};

Take takeCapture(const ReaderPorts& ports, BudgetedAccessibility& ax, Pid pid, std::int64_t maxChars) {
  const AXElement application = ax.applicationElement(pid);
  FocusedWindow window =
      lookUpFocusedWindow(ax, application, elementAttribute(ax, application, AXAttribute::kFocusedUIElement));

  std::optional<std::string> bundleId;
  if (std::optional<RunningApplication> running = ports.workspaceApps.runningApplication(pid)) {
    bundleId = running->bundleId;
  }
  const bool weChat = isWeChatBundle(bundleId);
  std::optional<AccessibilityTreeActivationResult> activation;
  if (weChat) {
    // WeChat builds its tree only on request; what was focused before may not have existed. The
    // pause is part of the budget.
    activation = requestAccessibilityTreeActivation(ax, pid);
    ports.sleeper.sleepMillis(std::min(kTreeActivationPauseMillis, ax.millisLeft()));
    window = lookUpFocusedWindow(ax, application, elementAttribute(ax, application, AXAttribute::kFocusedUIElement));
  }

  std::vector<TextNode> nodes;
  WalkCounts walk;
  collectNodes(ax, window.root, nodes, walk, weChat);
  const std::optional<Rect> composeFrame = focusedComposeFrame(ax, application);
  const ThreadAnchor anchor = resolveThreadAnchor(nodes, composeFrame, bundleId);

  ContextCapture capture = contextCaptureFromNodes(nodes, anchor.frame, bundleId, maxChars, window.title);
  const NodeCounts counts = countNodes(nodes);
  capture.visitedNodeCount = walk.visited;
  capture.textNodeCount = counts.text;
  capture.positionedTextNodeCount = counts.positionedText;
  capture.listNodeCount = counts.list;
  capture.composeFramePresent = composeFrame.has_value();
  if (activation) {
    capture.accessibilityTreeActivationAttempted = activation->attempted;
    capture.accessibilityTreeActivationSucceeded = activation->succeeded;
    capture.manualAccessibilityResult = activation->manualAccessibilityResult;
    capture.enhancedUserInterfaceResult = activation->enhancedUserInterfaceResult;
  }
  capture.threadAnchorSource = anchor.source;
  capture.captureOutcome = std::string(captureOutcome(capture.contextText, counts.text, anchor.source, bundleId));
  capture.protectedSubtreeCount = walk.protectedSkipped;
  return Take{std::move(window), std::move(capture)};
}

// What a capture keeps of a window that would not hold still: its counts, nothing that names a
// conversation.
void leaveOutConversation(ContextCapture& capture) {
  capture.contextText.reset();
  capture.windowTitle.reset();
  capture.headerName.reset();
  capture.captureOutcome = std::string(kOutcomeUnknown);
}

}  // namespace

std::optional<ContextCapture> contextCaptureForApp(const ReaderPorts& ports, Pid pid, std::int64_t maxChars,
                                                   std::int64_t deadlineNanos) {
  if (!ports.permissions.isAccessibilityTrusted() || maxChars <= 0) return ContextCapture{};
  BudgetedAccessibility ax(ports.accessibility, ports.clock, pid, deadlineNanos);
  const AXElement application = ax.applicationElement(pid);
  Take take = takeCapture(ports, ax, pid, maxChars);
  if (!sameFocusedWindow(ax, application, take.window)) {
    take = takeCapture(ports, ax, pid, maxChars);
    if (!sameFocusedWindow(ax, application, take.window)) leaveOutConversation(take.capture);
  }
  // Part of a capture may name a conversation that the whole would not.
  if (ax.ranOut()) return std::nullopt;
  return std::move(take.capture);
}

ContextCapture contextCaptureForApp(const ReaderPorts& ports, Pid pid, std::int64_t maxChars) {
  const std::int64_t deadline = ports.clock.uptimeNanos() + kConversationReadBudgetMillis * 1'000'000;
  return contextCaptureForApp(ports, pid, maxChars, deadline).value_or(ContextCapture{});
}

}  // namespace zorvat::AXContextReader
