#include "observation/ax_read_budget.h"

#include <algorithm>
#include <cmath>

#include "base/unicode.h"
#include "observation/ax_attribute_reading.h"
#include "observation/ax_context_types.h"
#include "platform/accessibility_names.h"

namespace zorvat {

namespace {

constexpr std::int64_t kNanosPerMilli = 1'000'000;
constexpr double kNanosPerSecond = 1e9;

// One budgeted single-value read: the value when it arrived in time, else none.
std::optional<AXValue> readValue(const AXElement& element, std::string_view attribute, AXReadBudget& budget) {
  if (!budget.prepareRead()) return std::nullopt;
  Result<AXValue, AXError> read = budget.accessibility().copyAttributeValue(element, attribute);
  if (!read) return std::nullopt;
  if (budget.deadlinePassed()) return std::nullopt;
  if (read->isNull()) return std::nullopt;
  return std::move(*read);
}

template <class T>
std::optional<T> typedRead(const AXElement& element, std::string_view attribute, AXReadBudget& budget) {
  std::optional<AXValue> value = readValue(element, attribute, budget);
  if (!value) return std::nullopt;
  if (const T* typed = value->get<T>()) return *typed;
  return std::nullopt;
}

std::optional<std::string> trimmedText(std::string_view text) {
  const std::string_view trimmed = trimBlank(text, BlankSet::host);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

bool AXReadBudget::prepareRead() {
  const std::int64_t now = clock_.uptimeNanos();
  if (now >= deadline_) return false;
  const std::int64_t remaining = deadline_ - now;
  if (remaining < kNanosPerMilli) return false;
  const auto seconds = static_cast<float>(static_cast<double>(remaining) / kNanosPerSecond);
  const AXError set = accessibility_.setMessagingTimeout(application_, seconds);
  // An application that is gone answers every call at once, with the same error: nothing waits.
  if (set == AXError::kInvalidUIElement) return true;
  if (set != AXError::kSuccess) return false;
  timeoutSet_ = true;
  return true;
}

AXReadBudget::~AXReadBudget() {
  if (timeoutSet_) (void)accessibility_.setMessagingTimeout(application_, 0);
}

namespace AXWorkspaceObservationReader {

bool isEditableRole(std::string_view role) { return AXContextReader::isEditableRole(role); }

std::optional<AXElement> elementAttribute(const AXElement& element, std::string_view attribute, AXReadBudget& budget) {
  return typedRead<AXElement>(element, attribute, budget);
}

std::optional<bool> boolAttribute(const AXElement& element, std::string_view attribute, AXReadBudget& budget) {
  return typedRead<bool>(element, attribute, budget);
}

std::optional<Point> pointAttribute(const AXElement& element, std::string_view attribute, AXReadBudget& budget) {
  return typedRead<Point>(element, attribute, budget);
}

std::optional<AXSize> sizeAttribute(const AXElement& element, std::string_view attribute, AXReadBudget& budget) {
  return typedRead<AXSize>(element, attribute, budget);
}

std::optional<AXTextRange> rangeAttribute(const AXElement& element, std::string_view attribute, AXReadBudget& budget) {
  return typedRead<AXTextRange>(element, attribute, budget);
}

std::optional<std::string> rawStringAttribute(const AXElement& element, std::string_view attribute,
                                              AXReadBudget& budget) {
  std::optional<std::string> text = typedRead<std::string>(element, attribute, budget);
  if (!text) return std::nullopt;
  return trimmedText(AXContextReader::usableTextPrefix(*text));
}

std::optional<Rect> frameAttribute(const AXElement& element, AXReadBudget& budget) {
  const std::optional<Point> origin = pointAttribute(element, AXAttribute::kPosition, budget);
  if (!origin) return std::nullopt;
  const std::optional<AXSize> size = sizeAttribute(element, AXAttribute::kSize, budget);
  if (!size) return std::nullopt;
  const Rect frame{origin->x, origin->y, size->width, size->height};
  if (!std::isfinite(frame.x) || !std::isfinite(frame.y) || !std::isfinite(frame.width) ||
      !std::isfinite(frame.height)) {
    return std::nullopt;
  }
  if (!(frame.width > 0) || !(frame.height > 0)) return std::nullopt;
  return frame;
}

BoundedElements boundedElementArrayAttribute(const AXElement& element, std::string_view attribute,
                                             std::int64_t maxCount, AXReadBudget& budget) {
  const BoundedElements cut{{}, true};
  if (maxCount <= 0 || budget.deadlinePassed() || !budget.prepareRead()) return cut;
  Result<std::int64_t, AXError> count = budget.accessibility().attributeValueCount(element, attribute);
  if (!count) {
    // A list that is absent or not supported is complete and empty; anything else may hide values.
    const bool complete = count.error() == AXError::kNoValue || count.error() == AXError::kAttributeUnsupported;
    return BoundedElements{{}, !complete};
  }
  if (*count < 1) return BoundedElements{};
  if (budget.deadlinePassed()) return cut;
  const bool truncated = *count > maxCount;
  if (!budget.prepareRead()) return cut;
  Result<std::vector<AXValue>, AXError> values =
      budget.accessibility().copyAttributeValues(element, attribute, 0, std::min(*count, maxCount));
  if (!values) return cut;
  BoundedElements out;
  out.elements.reserve(values->size());
  for (const AXValue& value : *values) {
    const AXElement* child = value.get<AXElement>();
    if (child == nullptr) return cut;
    out.elements.push_back(*child);
  }
  if (budget.deadlinePassed()) return cut;
  out.truncated = truncated;
  return out;
}

std::optional<AXTextRange> boundedTextReadRange(std::string_view role, const std::optional<AXTextRange>& visibleRange,
                                                std::int64_t max) {
  if (max < 1) return std::nullopt;
  if (role == AXRole::kTextArea) {
    if (!visibleRange || visibleRange->location < 0 || visibleRange->length < 1) return std::nullopt;
    return AXTextRange{visibleRange->location, std::min(max + 1, visibleRange->length)};
  }
  return AXTextRange{0, max + 1};
}

std::optional<std::string> boundedValueAttribute(const AXElement& element, std::string_view role, std::int64_t max,
                                                 AXReadBudget& budget) {
  if (max <= 0 || budget.deadlinePassed()) return std::nullopt;
  std::optional<AXTextRange> visible;
  if (role == AXRole::kTextArea) visible = rangeAttribute(element, AXAttribute::kVisibleCharacterRange, budget);
  const std::optional<AXTextRange> range = boundedTextReadRange(role, visible, max);
  if (!range || budget.deadlinePassed() || !budget.prepareRead()) return std::nullopt;
  Result<AXValue, AXError> read = budget.accessibility().copyParameterizedAttributeValue(
      element, AXParameterizedAttribute::kStringForRange, AXValue(*range));
  if (!read) return std::nullopt;
  const std::string* text = read->get<std::string>();
  if (text == nullptr || budget.deadlinePassed()) return std::nullopt;
  std::optional<std::string> trimmed = trimmedText(*text);
  if (!trimmed) return std::nullopt;
  return graphemePrefix(*trimmed, static_cast<std::size_t>(max));
}

bool isEditable(const AXElement& element, std::string_view role, AXReadBudget& budget) {
  if (!isEditableRole(role)) return false;
  if (boolAttribute(element, AXAttribute::kEnabled, budget) == std::optional<bool>(false)) return false;
  if (!budget.prepareRead()) return false;
  Result<bool, AXError> settable = budget.accessibility().isAttributeSettable(element, AXAttribute::kValue);
  return settable && *settable;
}

}  // namespace AXWorkspaceObservationReader
}  // namespace zorvat
