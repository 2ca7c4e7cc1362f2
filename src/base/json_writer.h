#pragma once
// The one JSON writer of the project: compact, keys sorted by byte order at every level (the
// order of nlohmann::json's std::map), raw UTF-8, short escapes for control characters where JSON
// has them and \u00xx (lowercase hex) for the rest, integers written exactly.

#include <optional>
#include <string>

#include "base/json.h"

namespace zorvat {

struct JsonWriteOptions {
  bool escapeSlash = false;  // write "/" as "\/"
  // Write non-integer numbers as ECMAScript's Number::toString does (RFC 8785): 1e-7, 0.000001,
  // 100000000000000000000, 1e+21. Integers held as integers are always written exactly.
  bool ecmaScriptNumbers = false;
};

enum class JsonWriteError {
  nonFiniteNumber,
  invalidUtf8,
};

using JsonWriteResult = Result<std::string, JsonWriteError>;

// Refuses a value holding a non-finite number or a string (or key) that is not valid UTF-8.
JsonWriteResult writeJson(const Json& value, JsonWriteOptions options = {});

// Byte length writeJson would produce, counting "/" as two bytes when escapeSlash is set;
// none on the same refusals.
std::optional<std::size_t> jsonWrittenSize(const Json& value, JsonWriteOptions options = {});

}  // namespace zorvat
