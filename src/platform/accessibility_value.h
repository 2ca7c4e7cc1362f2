#pragma once
// What the accessibility interface hands over: element identities, error codes and the typed values
// of attributes. Texts are valid UTF-8 (the backend replaces what is not with U+FFFD where it
// enters); ranges count UTF-16 code units of that text, as the platform does.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "platform/geometry.h"
#include "platform/workspace_apps.h"

namespace zorvat {

// Accessibility error codes. A backend may report a code not listed here; every code travels as
// the enum's underlying integer.
enum class AXError : std::int32_t {
  kSuccess = 0,
  kFailure = -25200,
  kIllegalArgument = -25201,
  kInvalidUIElement = -25202,
  kInvalidUIElementObserver = -25203,
  kCannotComplete = -25204,
  kAttributeUnsupported = -25205,
  kActionUnsupported = -25206,
  kNotificationUnsupported = -25207,
  kNotImplemented = -25208,
  kNotificationAlreadyRegistered = -25209,
  kNotificationNotRegistered = -25210,
  kAPIDisabled = -25211,
  kNoValue = -25212,
  kParameterizedAttributeUnsupported = -25213,
  kNotEnoughPrecision = -25214,
};

constexpr std::int32_t axErrorCode(AXError error) { return static_cast<std::int32_t>(error); }

// One accessibility element: the process it belongs to and the node within it. Node 0 is the
// application element of the process; pid 0 with node 0 is the system-wide element. Identities
// are never reused while the process runs, so a stale one answers kInvalidUIElement.
struct AXElement {
  Pid pid = 0;
  std::uint64_t node = 0;
  bool operator==(const AXElement&) const = default;
  bool isApplication() const { return node == 0 && pid != 0; }
};

struct AXSize {
  double width = 0;
  double height = 0;
  bool operator==(const AXSize&) const = default;
};

// A range of text in UTF-16 code units.
struct AXTextRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool operator==(const AXTextRange&) const = default;
};

// A text with formatting; only its characters are modelled.
struct AXAttributedText {
  std::string text;
  bool operator==(const AXAttributedText&) const = default;
};

// One value. An entry of a batched read that failed carries its AXError; a list may mix kinds.
struct AXValue {
  using Null = std::monostate;
  using List = std::vector<AXValue>;
  std::variant<Null, bool, std::int64_t, double, std::string, AXAttributedText, Point, AXSize, Rect, AXTextRange,
               AXElement, List, AXError>
      data;

  AXValue() = default;
  template <class T>
  requires std::is_constructible_v<decltype(data), T&&> &&(!std::is_same_v<std::decay_t<T>, AXValue>)AXValue(T&& value)
      : data(std::forward<T>(value)) {}                   // NOLINT: implicit by design
  AXValue(const char* text) : data(std::string(text)) {}  // NOLINT: a literal is a text, not a bool

  template <class T>
  const T* get() const {
    return std::get_if<T>(&data);
  }
  bool isNull() const { return std::holds_alternative<Null>(data); }
  bool operator==(const AXValue&) const = default;
};

}  // namespace zorvat

template <>
struct std::hash<zorvat::AXElement> {
  std::size_t operator()(const zorvat::AXElement& element) const noexcept {
    return std::hash<std::uint64_t>{}(element.node * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(element.pid));
  }
};
