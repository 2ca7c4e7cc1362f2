#pragma once
// The one strict reader of scene JSON (tools/scenes/README.md): every scene decoder reads its keys
// through it, so a key, a kind or a range is checked and refused in the same words everywhere. The
// first problem found is the one reported, with the place it was found
// ("applications[0].windows[1].children[2]: unknown key \"colour\""); reading goes on with defaults
// after it only so a decoder needs no check after every field, and nothing read after it is used.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "platform/accessibility_value.h"
#include "platform/geometry.h"

namespace zorvat {

class SimSceneReader {
 public:
  // The whole message of the first problem; none while the scene reads well.
  const std::optional<std::string>& error() const { return error_; }
  bool ok() const { return !error_.has_value(); }
  // Records a problem at a place ("" for the scene itself); only the first one is kept.
  void fail(const std::string& path, const std::string& what);

  // Places: a key of an object ("screens[0]" + "frame") and an entry of a list ("screens" + 0).
  static std::string at(const std::string& path, std::string_view key);
  static std::string item(const std::string& path, std::size_t index);
  static std::string quoted(std::string_view text);

  // Whether the value is an object with no key outside allowed (and also, when given).
  bool object(const Json& value, const std::string& path, std::initializer_list<std::string_view> allowed,
              std::span<const std::string_view> also = {});
  // The value of a key the object must have.
  const Json* required(const Json& object, const std::string& path, std::string_view key);

  // Each reader answers none for a missing value (nullptr) and records nothing; for a value of
  // the wrong kind or out of range it records the problem and answers none.
  std::optional<std::string> text(const Json* value, const std::string& path);
  std::optional<bool> flag(const Json* value, const std::string& path);
  std::optional<std::int64_t> integer(const Json* value, const std::string& path, std::int64_t min, std::int64_t max);
  std::optional<double> number(const Json* value, const std::string& path);
  // Exactly count finite numbers; shape names them in the message ("[x, y]").
  std::optional<std::vector<double>> numbers(const Json* value, const std::string& path, std::size_t count,
                                             std::string_view shape);
  std::optional<Rect> rect(const Json* value, const std::string& path);
  std::optional<Point> point(const Json* value, const std::string& path);
  // [location, length], both integers from 0.
  std::optional<AXTextRange> range(const Json* value, const std::string& path);
  // A 32-bit error code of the platform, never 0 (success).
  std::optional<std::int64_t> errorCode(const Json* value, const std::string& path);
  std::vector<std::string> texts(const Json* value, const std::string& path);
  // One of the given names, as its position among them.
  std::optional<std::size_t> oneOf(const Json* value, const std::string& path,
                                   std::initializer_list<std::string_view> names);

  // Exactly count finite numbers, or none; records nothing, for a decoder that words its own refusal.
  static std::optional<std::vector<double>> finiteNumbers(const Json* value, std::size_t count);

 private:
  std::optional<std::string> error_;
};

}  // namespace zorvat
