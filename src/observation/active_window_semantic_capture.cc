#include "observation/active_window_semantic_capture.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "base/unicode.h"
#include "observation/ax_read_budget.h"
#include "observation/protected_element.h"
#include "platform/accessibility_names.h"

namespace zorvat::AXWorkspaceObservationReader {
namespace {

constexpr std::int64_t kNanosPerMilli = 1'000'000;
constexpr std::int64_t kMaxVisits = 480;
constexpr std::int64_t kMaxDepth = 18;
constexpr std::int64_t kMaxAssociationPaths = 32;
constexpr std::size_t kMaxAssociationPathsSize = static_cast<std::size_t>(kMaxAssociationPaths);

constexpr std::string_view kBrowserBundleIds[] = {
    "com.apple.Safari",      "com.brave.Browser",          "com.google.Chrome",
    "com.microsoft.edgemac", "company.thebrowser.Browser", "org.mozilla.firefox",
};
constexpr std::string_view kInteractiveRoles[] = {
    AXRole::kButton,      AXRole::kCheckBox, AXRole::kComboBox, AXRole::kLink,      AXRole::kPopUpButton,
    AXRole::kRadioButton, AXRole::kSlider,   AXRole::kTextArea, AXRole::kTextField,
};
constexpr std::string_view kAssociationAttributes[] = {
    AXAttribute::kTitleUIElement,
    AXAttribute::kServesAsTitleForUIElements,
    AXAttribute::kLinkedUIElements,
};

template <std::size_t N>
bool listed(const std::string_view (&table)[N], std::string_view value) {
  return std::find(std::begin(table), std::end(table), value) != std::end(table);
}

// The platform's hash of an element, as the identities carry it.
std::uint64_t axIdentity(const AXElement& element) { return std::hash<AXElement>{}(element); }

bool isTrue(const std::optional<bool>& value) { return value == std::optional<bool>(true); }

// One element the traversal kept: the element itself for the label links, and what the
// assembly takes (its label-link paths are added once every element is known).
struct CollectedNode {
  AXElement element;
  DraftNode draft;
};

// The focused window: through the focused element's window, else the application's own.
std::optional<AXElement> findWindow(const AXElement& application, AXReadBudget& budget) {
  if (std::optional<AXElement> focused = elementAttribute(application, AXAttribute::kFocusedUIElement, budget)) {
    if (std::optional<AXElement> window = elementAttribute(*focused, AXAttribute::kWindow, budget)) return window;
  }
  return elementAttribute(application, AXAttribute::kFocusedWindow, budget);
}

std::optional<std::string> windowTitle(const AXElement& window, AXReadBudget& budget) {
  std::optional<std::string> title = rawStringAttribute(window, AXAttribute::kTitle, budget);
  if (!title) return std::nullopt;
  return graphemePrefix(*title, SemanticCaptureLimits::kNameCharacters);
}

class Traversal {
 public:
  Traversal(AXReadBudget& budget, const Rect& windowFrame) : budget_(budget), windowFrame_(windowFrame) {}

  std::vector<CollectedNode> collected;
  std::int64_t visits = 0;
  bool truncated = false;

  void collect(const AXElement& element, const std::vector<std::int64_t>& path, std::int64_t depth) {
    if (budget_.deadlinePassed() || visits >= kMaxVisits || depth > kMaxDepth) {
      truncated = true;
      return;
    }
    // A hidden subtree costs nothing: it is neither visited nor counted.
    if (isTrue(boolAttribute(element, AXAttribute::kHidden, budget_))) return;
    if (budget_.deadlinePassed()) {
      truncated = true;
      return;
    }
    ++visits;
    CollectedNode collectedNode{element, DraftNode{}};
    DraftNode& node = collectedNode.draft;
    node.path = path;
    node.role = rawStringAttribute(element, AXAttribute::kRole, budget_).value_or(std::string(AXRole::kUnknown));
    const std::optional<std::string> subrole = rawStringAttribute(element, AXAttribute::kSubrole, budget_);
    node.isProtected = isProtectedElement(boolAttribute(element, AXAttribute::kProtectedContent, budget_), subrole);
    node.focused = isTrue(boolAttribute(element, AXAttribute::kFocused, budget_));
    node.selected = isTrue(boolAttribute(element, AXAttribute::kSelected, budget_));
    node.bounds = frameAttribute(element, budget_);
    // Only what lies in the window is read for its words, and never what is protected.
    if (boundsMeetWindow(node.bounds, windowFrame_) && !node.isProtected) {
      node.name = label(element);
      node.text = boundedValueAttribute(element, node.role, SemanticCaptureLimits::kTextCharacters, budget_);
    }
    node.editable = isEditable(element, node.role, budget_);
    const bool kept = node.name || node.text || listed(kInteractiveRoles, node.role) || node.focused || node.selected ||
                      node.editable || node.isProtected;
    if (budget_.deadlinePassed()) {
      truncated = true;
      return;
    }
    const bool isProtected = node.isProtected;
    if (kept) {
      const std::optional<std::string> identifier = rawStringAttribute(element, AXAttribute::kIdentifier, budget_);
      node.identityToken = elementIdentityToken(axIdentity(element), identifier, node.role, subrole, node.bounds);
      node.enabled = boolAttribute(element, AXAttribute::kEnabled, budget_);
      collected.push_back(std::move(collectedNode));
    }
    // Nothing below a protected element is read.
    if (isProtected) return;
    const BoundedElements children =
        boundedElementArrayAttribute(element, AXAttribute::kChildren, kMaxVisits - visits, budget_);
    if (children.truncated) truncated = true;
    std::vector<std::int64_t> childPath = path;
    childPath.push_back(0);
    for (std::size_t index = 0; index < children.elements.size(); ++index) {
      childPath.back() = static_cast<std::int64_t>(index);
      collect(children.elements[index], childPath, depth + 1);
      if (visits >= kMaxVisits) {
        truncated = true;
        return;
      }
    }
  }

 private:
  // The first of title, description and help that is not blank, cut to the name limit.
  std::optional<std::string> label(const AXElement& element) {
    std::optional<std::string> found;
    for (std::string_view attribute : {AXAttribute::kTitle, AXAttribute::kDescription, AXAttribute::kHelp}) {
      std::optional<std::string> read = rawStringAttribute(element, attribute, budget_);
      if (!found && read) found = std::move(read);
    }
    if (!found) return std::nullopt;
    return graphemePrefix(*found, SemanticCaptureLimits::kNameCharacters);
  }

  AXReadBudget& budget_;
  Rect windowFrame_;
};

// The paths of kept elements that an element's label links name.
std::vector<std::vector<std::int64_t>> associationPaths(const AXElement& element,
                                                        const std::vector<CollectedNode>& kept, AXReadBudget& budget,
                                                        bool& truncated) {
  std::vector<std::vector<std::int64_t>> result;
  for (std::string_view attribute : kAssociationAttributes) {
    if (budget.deadlinePassed() || result.size() >= kMaxAssociationPathsSize) {
      truncated = true;
      return result;
    }
    BoundedElements list = boundedElementArrayAttribute(element, attribute, kMaxAssociationPaths, budget);
    std::vector<AXElement> targets;
    if (!list.elements.empty()) {
      targets = std::move(list.elements);
      if (list.truncated) truncated = true;
    } else if (list.truncated) {
      truncated = true;
    } else if (std::optional<AXElement> single = elementAttribute(element, attribute, budget)) {
      // A single-valued link answers no count.
      targets.push_back(*single);
    } else if (budget.deadlinePassed()) {
      truncated = true;
    }
    for (const AXElement& target : targets) {
      if (budget.deadlinePassed() || result.size() >= kMaxAssociationPathsSize) {
        truncated = true;
        return result;
      }
      auto found =
          std::find_if(kept.begin(), kept.end(), [&](const CollectedNode& node) { return node.element == target; });
      if (found != kept.end()) result.push_back(found->draft.path);
    }
  }
  return result;
}

}  // namespace

std::optional<AXActiveWindowSemanticCapture> captureActiveWindow(const SemanticCapturePorts& ports, Pid pid,
                                                                 const std::string& bundleId, std::int64_t maxElements,
                                                                 std::int64_t maxTextCharacters,
                                                                 std::int64_t maxCaptureDurationMilliseconds) {
  if (!ports.permissions.isAccessibilityTrusted() || pid <= 0 || bundleId.empty() || maxElements <= 0 ||
      maxTextCharacters <= 0 || maxCaptureDurationMilliseconds <= 0) {
    return std::nullopt;
  }
  const auto elementLimit = static_cast<std::size_t>(std::min(maxElements, kCaptureMaxElements));
  const std::int64_t textBudget = std::min(maxTextCharacters, kCaptureMaxTextCharacters);
  const std::int64_t deadline =
      ports.clock.uptimeNanos() +
      std::min(maxCaptureDurationMilliseconds, kCaptureMaxDurationMilliseconds) * kNanosPerMilli;

  auto frontIsStill = [&] {
    const std::optional<RunningApplication> front = ports.workspaceApps.frontmostApplication();
    return front && front->pid == pid && front->bundleId && *front->bundleId == bundleId;
  };
  if (!frontIsStill()) return std::nullopt;
  if (listed(kBrowserBundleIds, bundleId)) return std::nullopt;

  AccessibilityPort& ax = ports.accessibility;
  AXReadBudget budget(ax, ports.clock, ax.applicationElement(pid), deadline);
  const std::optional<AXElement> window = findWindow(ax.applicationElement(pid), budget);
  if (!window || budget.deadlinePassed()) return std::nullopt;
  if (isTrue(boolAttribute(*window, AXAttribute::kProtectedContent, budget))) return std::nullopt;
  const std::optional<Rect> frame = frameAttribute(*window, budget);
  if (!frame || budget.deadlinePassed()) return std::nullopt;
  const std::optional<std::string> title = windowTitle(*window, budget);
  SemanticWindowIdentity identity{bundleId,
                                  pid,
                                  axIdentity(*window),
                                  rawStringAttribute(*window, AXAttribute::kRole, budget),
                                  rawStringAttribute(*window, AXAttribute::kSubrole, budget),
                                  rawStringAttribute(*window, AXAttribute::kIdentifier, budget),
                                  *frame};
  if (budget.deadlinePassed()) return std::nullopt;
  const std::string reference = windowRef(identity);

  Traversal traversal(budget, *frame);
  traversal.collect(*window, {}, 0);
  if (budget.deadlinePassed()) return std::nullopt;

  bool truncated = traversal.truncated || traversal.collected.size() > elementLimit;
  if (traversal.collected.size() > elementLimit) traversal.collected.resize(elementLimit);
  const std::vector<CollectedNode>& kept = traversal.collected;
  std::vector<DraftNode> drafts;
  drafts.reserve(kept.size());
  for (const CollectedNode& node : kept) {
    drafts.push_back(node.draft);
    drafts.back().associationPaths = associationPaths(node.element, kept, budget, truncated);
  }
  if (budget.deadlinePassed()) return std::nullopt;

  // The window must still be the one read, where it was, under the same title.
  if (!frontIsStill()) return std::nullopt;
  AXReadBudget again(ax, ports.clock, ax.applicationElement(pid), deadline);
  const std::optional<AXElement> windowAgain = findWindow(ax.applicationElement(pid), again);
  if (!windowAgain || again.deadlinePassed() || !(*windowAgain == *window)) return std::nullopt;
  if (isTrue(boolAttribute(*windowAgain, AXAttribute::kProtectedContent, again))) return std::nullopt;
  const std::optional<Rect> frameAgain = frameAttribute(*windowAgain, again);
  if (!frameAgain || !(*frameAgain == *frame)) return std::nullopt;
  if (windowTitle(*windowAgain, again) != title) return std::nullopt;
  if (again.deadlinePassed()) return std::nullopt;

  return buildCapture(bundleId, pid, reference, title, *frame, drafts, textBudget, std::nullopt, truncated);
}

}  // namespace zorvat::AXWorkspaceObservationReader
