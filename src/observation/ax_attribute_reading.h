#pragma once
// The small readers every conversation and destination read is made of: single-attribute reads
// that give a typed value or nothing, converters for the entries of a batched read, the batched
// read of one element with its child choice, the switch that turns on the accessibility tree of
// an application that builds it only on request, and the names of accessibility error codes.
// A read that fails, yields nothing or yields a value of another type counts as absent; nothing
// here reports a read error. Synchronous on the caller's thread; nothing is remembered.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"
#include "platform/accessibility_value.h"
#include "platform/geometry.h"

namespace zorvat::AXContextReader {

// Lowercased, trimmed texts that are the application's own furniture, never conversation text.
inline constexpr std::array<std::string_view, 7> ignoredValues = {"message", "imessage", "search",       "send",
                                                                  "details", "apps",     "audio message"};

// The most user-perceived characters of one text value that any reader uses: a context holds no
// more. A longer value is cut to its start before any other text work, so the work per value is
// bounded by this, not by what the application holds.
inline constexpr std::size_t kMaxTextValueCharacters = 4000;
// The start of a text value that its readers may use: at most kMaxTextValueCharacters
// user-perceived characters, cut on a boundary between two of them.
std::string usableTextPrefix(std::string_view text);

// What one batched read gives of one element.
struct CollectedNodeSnapshot {
  std::optional<std::string> role;  // "AXRole", trimmed; none when unreadable or empty
  std::optional<Rect> frame;        // screen points, top-left origin; only with a positive size
  std::vector<std::string> texts;   // value, title, description, placeholder that pass the text rule
  std::vector<AXElement> children;  // the chosen child list, possibly empty
  bool isProtected = false;         // protected content or a secure field: no texts, no children
  bool operator==(const CollectedNodeSnapshot&) const = default;
};

struct AccessibilityTreeActivationResult {
  bool attempted = false;                   // true once the activation ran
  bool succeeded = false;                   // at least one of the two writes answered success
  std::string manualAccessibilityResult;    // error name of the "AXManualAccessibility" write
  std::string enhancedUserInterfaceResult;  // error name of the "AXEnhancedUserInterface" write
  bool operator==(const AccessibilityTreeActivationResult&) const = default;
};

// Single-attribute reads: one copyAttributeValue each.
std::optional<AXElement> elementAttribute(AccessibilityPort& ax, const AXElement& element, std::string_view name);
// A text value cut to its usable start and trimmed of blanks (host set); none when not a plain text
// or blank.
std::optional<std::string> rawStringAttribute(AccessibilityPort& ax, const AXElement& element, std::string_view name);
std::optional<Point> pointAttribute(AccessibilityPort& ax, const AXElement& element, std::string_view name);
std::optional<AXSize> sizeAttribute(AccessibilityPort& ax, const AXElement& element, std::string_view name);
// The elements of a list value; members that are not elements are dropped; anything else is empty.
std::vector<AXElement> arrayAttribute(AccessibilityPort& ax, const AXElement& element, std::string_view name);
// A boolean value; none when unreadable or of another kind.
std::optional<bool> boolAttribute(AccessibilityPort& ax, const AXElement& element, std::string_view name);
// A text range value; none when unreadable or of another kind.
std::optional<AXTextRange> rangeAttribute(AccessibilityPort& ax, const AXElement& element, std::string_view name);

// Converters for the entries of a batched read (an entry may be an AXError).
std::optional<std::string> rawStringValue(const AXValue& value);
std::optional<Point> pointValue(const AXValue& value);
std::optional<AXSize> sizeValue(const AXValue& value);
std::optional<bool> boolValue(const AXValue& value);
std::vector<AXElement> elementArrayValue(const AXValue& value);

// The text rule: a plain text that, cut to its usable start and trimmed, has at least two
// user-perceived characters and is not one of ignoredValues in any letter case; gives that text.
std::optional<std::string> conversationTextValue(const AXValue& value);
// The same rule on a text already in hand.
std::optional<std::string> conversationText(std::string_view text);

// One batched read of role, position, size, the four texts, the four child lists, the subrole and
// "AXProtectedContent"; none when the batch as a whole fails, which tells the caller to read
// attribute by attribute instead. A protected element's snapshot has no texts and no children.
std::optional<CollectedNodeSnapshot> collectedNodeSnapshot(AccessibilityPort& ax, const AXElement& element,
                                                           bool preferVisibleChildren);

// The child list chosen attribute by attribute, reading only until one is taken.
std::vector<AXElement> traversalChildren(AccessibilityPort& ax, const AXElement& element, bool preferVisibleChildren);

// Sets "AXManualAccessibility" and "AXEnhancedUserInterface" to true on the application element
// of the process; never fails as a whole.
AccessibilityTreeActivationResult requestAccessibilityTreeActivation(AccessibilityPort& ax, Pid pid);

// "success", "api_disabled", ... or "ax_error_" with the signed decimal code.
std::string accessibilityErrorName(AXError code);
std::string accessibilityErrorName(std::int32_t code);

}  // namespace zorvat::AXContextReader
