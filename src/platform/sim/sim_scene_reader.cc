/*
 * Checks scene JSON values one at a time and turns them into plain C++ values, keeping the first
 * problem as a finished message. Decoders fetch a value, pass it on with its path, and get an
 * optional back; a null pointer passes through as none, which is how optional keys work. The
 * composite readers build on the simple ones, such as rect and point on numbers. The error is the
 * only state, and it is never cleared, so one reader serves one scene.
 */
#include "platform/sim/sim_scene_reader.h"

namespace zorvat {

void SimSceneReader::fail(const std::string& path, const std::string& what) {
  // Later calls are dropped, so a decoder may go on after a failure without hiding its cause. An
  // empty path gives the message alone, with no leading colon.
  if (!error_) error_ = path.empty() ? what : path + ": " + what;
}

std::string SimSceneReader::at(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::string SimSceneReader::item(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

std::string SimSceneReader::quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// allowed is written out in the call, while also can be a list built at run time, such as the step
// decoder's action names; a key found in either is known.
bool SimSceneReader::object(const Json& value, const std::string& path, std::initializer_list<std::string_view> allowed,
                            std::span<const std::string_view> also) {
  if (!value.is_object()) {
    fail(path, "must be an object");
    return false;
  }
  for (const auto& [key, unused] : value.items()) {
    bool known = false;
    for (std::string_view name : allowed) known = known || key == name;
    for (std::string_view name : also) known = known || key == name;
    if (!known) {
      fail(path, "unknown key " + quoted(key));
      return false;
    }
  }
  return true;
}

const Json* SimSceneReader::required(const Json& object, const std::string& path, std::string_view key) {
  // The null for a missing key can go straight into a reader such as integer, which answers none
  // for it and records nothing more.
  const Json* found = findKey(object, key);
  if (found == nullptr) fail(path, "missing key " + quoted(key));
  return found;
}

std::optional<std::string> SimSceneReader::text(const Json* value, const std::string& path) {
  if (value == nullptr) return std::nullopt;
  const std::string* found = stringValue(value);
  if (found == nullptr) {
    fail(path, "must be a text");
    return std::nullopt;
  }
  return *found;
}

std::optional<bool> SimSceneReader::flag(const Json* value, const std::string& path) {
  if (value == nullptr) return std::nullopt;
  if (!value->is_boolean()) {
    fail(path, "must be true or false");
    return std::nullopt;
  }
  return value->get<bool>();
}

std::optional<std::int64_t> SimSceneReader::integer(const Json* value, const std::string& path, std::int64_t min,
                                                    std::int64_t max) {
  if (value == nullptr) return std::nullopt;
  // Booleans are set aside before exactInt64, so true can never pass for 1. Both limits are
  // included: with 0 to 10000, 10000 is read and 10001 refused.
  const std::optional<std::int64_t> read = value->is_boolean() ? std::nullopt : exactInt64(*value);
  if (!read || *read < min || *read > max) {
    fail(path, "must be an integer from " + std::to_string(min) + " to " + std::to_string(max));
    return std::nullopt;
  }
  return read;
}

std::optional<double> SimSceneReader::number(const Json* value, const std::string& path) {
  if (value == nullptr) return std::nullopt;
  const std::optional<double> read = finiteNumber(value);
  if (!read) fail(path, "must be a finite number");
  return read;
}

std::optional<std::vector<double>> SimSceneReader::finiteNumbers(const Json* value, std::size_t count) {
  if (value == nullptr || !value->is_array() || value->size() != count) return std::nullopt;
  std::vector<double> out;
  for (const Json& entry : *value) {
    const std::optional<double> read = finiteNumber(&entry);
    // One bad entry drops the whole list, so a caller that gets a list may index it up to count.
    if (!read) return std::nullopt;
    out.push_back(*read);
  }
  return out;
}

std::optional<std::vector<double>> SimSceneReader::numbers(const Json* value, const std::string& path,
                                                           std::size_t count, std::string_view shape) {
  if (value == nullptr) return std::nullopt;
  // There are two wordings: [1] for a point fails here with "must be [x, y]", while [1, "a"] has
  // the right count and fails below with "must be [x, y] of finite numbers".
  if (!value->is_array() || value->size() != count) {
    fail(path, "must be " + std::string(shape));
    return std::nullopt;
  }
  std::optional<std::vector<double>> read = finiteNumbers(value, count);
  if (!read) fail(path, "must be " + std::string(shape) + " of finite numbers");
  return read;
}

std::optional<Rect> SimSceneReader::rect(const Json* value, const std::string& path) {
  const auto read = numbers(value, path, 4, "[x, y, width, height]");
  if (!read) return std::nullopt;
  return Rect{(*read)[0], (*read)[1], (*read)[2], (*read)[3]};
}

std::optional<Point> SimSceneReader::point(const Json* value, const std::string& path) {
  const auto read = numbers(value, path, 2, "[x, y]");
  if (!read) return std::nullopt;
  return Point{(*read)[0], (*read)[1]};
}

std::optional<AXTextRange> SimSceneReader::range(const Json* value, const std::string& path) {
  if (value == nullptr) return std::nullopt;
  // The size is checked before the entries are indexed. Both are read under the path of the pair,
  // so a bad length is reported at the range itself.
  if (!value->is_array() || value->size() != 2) {
    fail(path, "must be [location, length]");
    return std::nullopt;
  }
  const auto location = integer(&(*value)[0], path, 0, INT64_MAX);
  const auto length = integer(&(*value)[1], path, 0, INT64_MAX);
  if (!location || !length) return std::nullopt;
  return AXTextRange{*location, *length};
}

std::optional<std::int64_t> SimSceneReader::errorCode(const Json* value, const std::string& path) {
  const auto code = integer(value, path, INT32_MIN, INT32_MAX);
  // A missing code stays none and passes; only a 0 that was really read is refused.
  if (code && *code == 0) {
    fail(path, "an error code must not be 0 (success)");
    return std::nullopt;
  }
  return code;
}

std::vector<std::string> SimSceneReader::texts(const Json* value, const std::string& path) {
  std::vector<std::string> out;
  // A missing value and one of the wrong kind both give an empty list; ok() tells them apart.
  if (value == nullptr) return out;
  const Json::array_t* list = stringArray(value);
  if (list == nullptr) {
    fail(path, "must be a list of texts");
    return out;
  }
  for (const Json& entry : *list) {
    if (auto read = text(&entry, path)) out.push_back(*read);
  }
  return out;
}

std::optional<std::size_t> SimSceneReader::oneOf(const Json* value, const std::string& path,
                                                 std::initializer_list<std::string_view> names) {
  if (value == nullptr) return std::nullopt;
  // For a value that is not a text this is null, which matches no name and ends in the same
  // refusal as an unknown name.
  const std::string* read = stringValue(value);
  std::size_t index = 0;
  for (std::string_view name : names) {
    if (read != nullptr && *read == name) return index;
    ++index;
  }
  // "must be \"a\"", "must be \"a\" or \"b\"", "must be \"a\", \"b\" or \"c\"".
  std::string listed;
  index = 0;
  for (std::string_view name : names) {
    // With three names, index 1 gives 2, not 3, so a comma; index 2 gives 3, so "or". A single
    // name gets no separator.
    if (index > 0) listed += index + 1 == names.size() ? " or " : ", ";
    listed += quoted(name);
    ++index;
  }
  fail(path, "must be " + listed);
  return std::nullopt;
}

}  // namespace zorvat
