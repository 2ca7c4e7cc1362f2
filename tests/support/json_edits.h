#pragma once
// Copies of a valid JSON message with one change, for tests that show which changes a reader
// refuses.

#include <optional>
#include <string>
#include <utility>

#include "base/json.h"

namespace zorvat::testsupport {

// A copy with a top-level key set (replaced or added).
inline Json with(Json object, const std::string& key, Json value) {
  object[key] = std::move(value);
  return object;
}

// A copy without a top-level key.
inline Json without(Json object, const std::string& key) {
  object.erase(key);
  return object;
}

// A copy with the value at a JSON pointer replaced (or added), or removed when value is none.
inline Json edited(Json object, const std::string& pointer, const std::optional<Json>& value) {
  const Json::json_pointer at(pointer);
  if (value) {
    object[at] = *value;
  } else {
    object.at(at.parent_pointer()).erase(at.back());
  }
  return object;
}

// One row of a table of edits.
struct Edit {
  const char* name;
  std::string pointer;
  std::optional<Json> value;  // none removes the key
};

}  // namespace zorvat::testsupport
