#include "observation/ax_attribute_reading.h"

#include <algorithm>
#include <utility>

#include "base/unicode.h"
#include "observation/protected_element.h"
#include "platform/accessibility_names.h"

namespace zorvat::AXContextReader {
namespace {

// The order of the batch is the order the snapshot's fields are taken from.
const std::vector<std::string>& batchAttributes() {
  static const std::vector<std::string> kAttributes = {
      std::string(AXAttribute::kRole), std::string(AXAttribute::kPosition), std::string(AXAttribute::kSize),
      std::string(AXAttribute::kValue), std::string(AXAttribute::kTitle), std::string(AXAttribute::kDescription),
      std::string(AXAttribute::kPlaceholderValue), std::string(AXAttribute::kChildren),
      std::string(AXAttribute::kVisibleChildren), std::string(AXAttribute::kVisibleRows),
      std::string(AXAttribute::kRows),
      // Read in the same exchange, so telling protected content apart costs no exchange of its own.
      std::string(AXAttribute::kSubrole), std::string(AXAttribute::kProtectedContent)};
  return kAttributes;
}

std::optional<AXValue> readAttribute(AccessibilityPort& ax, const AXElement& element, std::string_view name) {
  auto value = ax.copyAttributeValue(element, name);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// A list read attribute by attribute: whether the platform's list had members at all, and the
// members that are elements. The choice between lists goes by the first, as the platform's would.
struct ReadList {
  bool nonEmpty = false;
  std::vector<AXElement> elements;
};

ReadList readList(AccessibilityPort& ax, const AXElement& element, std::string_view name) {
  ReadList list;
  auto value = readAttribute(ax, element, name);
  if (!value) return list;
  if (const auto* members = value->get<AXValue::List>()) {
    list.nonEmpty = !members->empty();
    list.elements = elementArrayValue(*value);
  }
  return list;
}

}  // namespace

std::optional<AXElement> elementAttribute(AccessibilityPort& ax, const AXElement& element, std::string_view name) {
  auto value = readAttribute(ax, element, name);
  if (!value) return std::nullopt;
  if (const auto* found = value->get<AXElement>()) return *found;
  return std::nullopt;
}

std::optional<std::string> rawStringAttribute(AccessibilityPort& ax, const AXElement& element, std::string_view name) {
  auto value = readAttribute(ax, element, name);
  if (!value) return std::nullopt;
  return rawStringValue(*value);
}

std::optional<Point> pointAttribute(AccessibilityPort& ax, const AXElement& element, std::string_view name) {
  auto value = readAttribute(ax, element, name);
  if (!value) return std::nullopt;
  return pointValue(*value);
}

std::optional<AXSize> sizeAttribute(AccessibilityPort& ax, const AXElement& element, std::string_view name) {
  auto value = readAttribute(ax, element, name);
  if (!value) return std::nullopt;
  return sizeValue(*value);
}

std::vector<AXElement> arrayAttribute(AccessibilityPort& ax, const AXElement& element, std::string_view name) {
  return readList(ax, element, name).elements;
}

std::optional<bool> boolAttribute(AccessibilityPort& ax, const AXElement& element, std::string_view name) {
  auto value = readAttribute(ax, element, name);
  if (!value) return std::nullopt;
  return boolValue(*value);
}

std::optional<AXTextRange> rangeAttribute(AccessibilityPort& ax, const AXElement& element, std::string_view name) {
  auto value = readAttribute(ax, element, name);
  if (!value) return std::nullopt;
  if (const auto* range = value->get<AXTextRange>()) return *range;
  return std::nullopt;
}

std::string usableTextPrefix(std::string_view text) { return graphemePrefix(text, kMaxTextValueCharacters); }

std::optional<std::string> rawStringValue(const AXValue& value) {
  const auto* text = value.get<std::string>();
  if (text == nullptr) return std::nullopt;
  const std::string usable = usableTextPrefix(*text);
  std::string_view trimmed = trimBlank(usable, BlankSet::host);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<Point> pointValue(const AXValue& value) {
  if (const auto* point = value.get<Point>()) return *point;
  return std::nullopt;
}

std::optional<AXSize> sizeValue(const AXValue& value) {
  if (const auto* size = value.get<AXSize>()) return *size;
  return std::nullopt;
}

std::optional<bool> boolValue(const AXValue& value) {
  if (const bool* flag = value.get<bool>()) return *flag;
  return std::nullopt;
}

std::vector<AXElement> elementArrayValue(const AXValue& value) {
  std::vector<AXElement> elements;
  const auto* members = value.get<AXValue::List>();
  if (members == nullptr) return elements;
  for (const AXValue& member : *members) {
    if (const auto* element = member.get<AXElement>()) elements.push_back(*element);
  }
  return elements;
}

std::optional<std::string> conversationText(std::string_view text) {
  const std::string usable = usableTextPrefix(text);
  std::string_view trimmed = trimBlank(usable, BlankSet::host);
  if (trimmed.empty() || graphemeCount(trimmed) < 2) return std::nullopt;
  const std::string lowered = lowercaseFull(trimmed);
  if (std::find(ignoredValues.begin(), ignoredValues.end(), lowered) != ignoredValues.end()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> conversationTextValue(const AXValue& value) {
  const auto* text = value.get<std::string>();
  if (text == nullptr) return std::nullopt;
  return conversationText(*text);
}

std::optional<CollectedNodeSnapshot> collectedNodeSnapshot(AccessibilityPort& ax, const AXElement& element,
                                                           bool preferVisibleChildren) {
  auto batch = ax.copyMultipleAttributeValues(element, batchAttributes());
  if (!batch || batch->size() != batchAttributes().size()) return std::nullopt;
  const std::vector<AXValue>& entries = *batch;

  CollectedNodeSnapshot snapshot;
  snapshot.role = rawStringValue(entries[0]);
  const auto origin = pointValue(entries[1]);
  const auto size = sizeValue(entries[2]);
  if (origin && size && size->width > 0 && size->height > 0) {
    snapshot.frame = Rect{origin->x, origin->y, size->width, size->height};
  }
  // The batch has read a protected element's texts as well: they are dropped here, with its
  // children, so they go no further.
  snapshot.isProtected = isProtectedElement(boolValue(entries[12]), rawStringValue(entries[11]));
  if (snapshot.isProtected) return snapshot;
  for (std::size_t slot = 3; slot <= 6; ++slot) {
    if (auto text = conversationTextValue(entries[slot])) snapshot.texts.push_back(std::move(*text));
  }

  std::vector<AXElement> children = elementArrayValue(entries[7]);
  std::vector<AXElement> visibleChildren = elementArrayValue(entries[8]);
  std::vector<AXElement> visibleRows = elementArrayValue(entries[9]);
  std::vector<AXElement> rows = elementArrayValue(entries[10]);
  if (preferVisibleChildren && !visibleChildren.empty()) {
    snapshot.children = std::move(visibleChildren);
  } else if (preferVisibleChildren && !visibleRows.empty()) {
    snapshot.children = std::move(visibleRows);
  } else if (!children.empty()) {
    snapshot.children = std::move(children);
  } else if (!visibleChildren.empty()) {
    snapshot.children = std::move(visibleChildren);
  } else if (!visibleRows.empty()) {
    snapshot.children = std::move(visibleRows);
  } else {
    snapshot.children = std::move(rows);
  }
  return snapshot;
}

std::vector<AXElement> traversalChildren(AccessibilityPort& ax, const AXElement& element, bool preferVisibleChildren) {
  if (preferVisibleChildren) {
    for (std::string_view name : {AXAttribute::kVisibleChildren, AXAttribute::kVisibleRows}) {
      ReadList list = readList(ax, element, name);
      if (list.nonEmpty) return std::move(list.elements);
    }
  }
  for (std::string_view name : {AXAttribute::kChildren, AXAttribute::kVisibleChildren, AXAttribute::kVisibleRows}) {
    ReadList list = readList(ax, element, name);
    if (list.nonEmpty) return std::move(list.elements);
  }
  return readList(ax, element, AXAttribute::kRows).elements;
}

AccessibilityTreeActivationResult requestAccessibilityTreeActivation(AccessibilityPort& ax, Pid pid) {
  const AXElement application = ax.applicationElement(pid);
  const AXError manual = ax.setAttributeValue(application, AXAttribute::kManualAccessibility, AXValue(true));
  const AXError enhanced = ax.setAttributeValue(application, AXAttribute::kEnhancedUserInterface, AXValue(true));
  AccessibilityTreeActivationResult result;
  result.attempted = true;
  result.succeeded = manual == AXError::kSuccess || enhanced == AXError::kSuccess;
  result.manualAccessibilityResult = accessibilityErrorName(manual);
  result.enhancedUserInterfaceResult = accessibilityErrorName(enhanced);
  return result;
}

std::string accessibilityErrorName(AXError code) { return accessibilityErrorName(axErrorCode(code)); }

std::string accessibilityErrorName(std::int32_t code) {
  switch (static_cast<AXError>(code)) {
    case AXError::kSuccess:
      return "success";
    case AXError::kAPIDisabled:
      return "api_disabled";
    case AXError::kNotImplemented:
      return "not_implemented";
    case AXError::kAttributeUnsupported:
      return "attribute_unsupported";
    case AXError::kCannotComplete:
      return "cannot_complete";
    case AXError::kInvalidUIElement:
      return "invalid_ui_element";
    case AXError::kIllegalArgument:
      return "illegal_argument";
    default:
      return "ax_error_" + std::to_string(code);
  }
}

}  // namespace zorvat::AXContextReader
