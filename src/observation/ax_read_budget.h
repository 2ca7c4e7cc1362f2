#pragma once
// Accessibility reads under one deadline. Before each platform call the time left becomes the
// observed application's messaging time-out, so no call can block past the deadline; no call is
// made with less than a millisecond left, and a value that arrives after the deadline is thrown
// away. A failed read is never an error for the caller, only a missing value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"
#include "platform/clock.h"

namespace zorvat {

class AXReadBudget {
 public:
  // deadlineNanos: an absolute monotonic uptime, the clock's uptimeNanos.
  AXReadBudget(AccessibilityPort& accessibility, const Clock& clock, AXElement application, std::int64_t deadlineNanos)
      : accessibility_(accessibility), clock_(clock), application_(application), deadline_(deadlineNanos) {}
  // The time-out belongs to this look: once it is over, the application's calls wait as long as
  // the platform's default allows again, for readers that set none of their own.
  ~AXReadBudget();
  AXReadBudget(const AXReadBudget&) = delete;
  AXReadBudget& operator=(const AXReadBudget&) = delete;

  AccessibilityPort& accessibility() const { return accessibility_; }
  std::int64_t deadline() const { return deadline_; }
  // Now is strictly before the deadline (read afresh on every call).
  bool beforeDeadline() const { return clock_.uptimeNanos() < deadline_; }
  bool deadlinePassed() const { return !beforeDeadline(); }
  // True when a read may be made now: at least a millisecond is left, and the application's
  // messaging time-out was set to what is left (or the application is gone, so no call can wait).
  bool prepareRead();

 private:
  AccessibilityPort& accessibility_;
  const Clock& clock_;
  AXElement application_;
  std::int64_t deadline_;
  bool timeoutSet_ = false;
};

namespace AXWorkspaceObservationReader {

// The roles whose value a user may edit.
bool isEditableRole(std::string_view role);

// Single values: none on any error, a late value, no value or a value of another kind.
std::optional<AXElement> elementAttribute(const AXElement& element, std::string_view attribute, AXReadBudget& budget);
std::optional<bool> boolAttribute(const AXElement& element, std::string_view attribute, AXReadBudget& budget);
std::optional<Point> pointAttribute(const AXElement& element, std::string_view attribute, AXReadBudget& budget);
std::optional<AXSize> sizeAttribute(const AXElement& element, std::string_view attribute, AXReadBudget& budget);
std::optional<AXTextRange> rangeAttribute(const AXElement& element, std::string_view attribute, AXReadBudget& budget);
// The text cut to its usable start (AXContextReader::usableTextPrefix) and trimmed of blanks at
// both ends; none when nothing is left.
std::optional<std::string> rawStringAttribute(const AXElement& element, std::string_view attribute,
                                              AXReadBudget& budget);
// Position and size, both finite, with a positive width and height.
std::optional<Rect> frameAttribute(const AXElement& element, AXReadBudget& budget);

struct BoundedElements {
  std::vector<AXElement> elements;
  // The list may be incomplete: more values than asked for, or a failure other than "no value"
  // and "unsupported".
  bool truncated = false;
};
// At most maxCount elements of a list attribute, from its start: the count first, then one copy.
BoundedElements boundedElementArrayAttribute(const AXElement& element, std::string_view attribute,
                                             std::int64_t maxCount, AXReadBudget& budget);

// The range to ask a text for: one character more than max, from the visible range of a text
// area, from the start of anything else. Makes no call.
std::optional<AXTextRange> boundedTextReadRange(std::string_view role, const std::optional<AXTextRange>& visibleRange,
                                                std::int64_t max);
// An element's text through the ranged read (never its whole value), trimmed and cut to max
// characters.
std::optional<std::string> boundedValueAttribute(const AXElement& element, std::string_view role, std::int64_t max,
                                                 AXReadBudget& budget);
// An editable role, not disabled, with a settable value.
bool isEditable(const AXElement& element, std::string_view role, AXReadBudget& budget);

}  // namespace AXWorkspaceObservationReader
}  // namespace zorvat
