#pragma once
// The one strict JSON reader of the project and the exact-integer accessors that go with it.
//
// Values are nlohmann::json: objects keep their keys in a std::map, so iteration is in byte order
// of the UTF-8 keys; numbers keep their kind (signed, unsigned, floating) as they were written.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace zorvat {

using Json = nlohmann::json;

enum class JsonReadError {
  syntax,        // not JSON, or trailing bytes after the value
  invalidUtf8,   // a string or the text itself is not valid UTF-8
  duplicateKey,  // an object names one key twice
  tooDeep,       // arrays and objects nested deeper than the limit
  bareScalar,    // the top level is a string, number, boolean or null
};

struct JsonReadOptions {
  std::size_t maxDepth = 512;
  bool allowBareScalar = false;
};

using JsonReadResult = Result<Json, JsonReadError>;

// Parses the whole text as one JSON value. Leading and trailing JSON white space is allowed;
// anything else after the value is an error.
//
// Numbers are decided from their text. An integer written with a fraction or an exponent ("2.0",
// "1e3") is read as that integer: a double below 2^52, otherwise a signed or unsigned integer when
// it fits one. A number too large for a double is the infinity of its sign, which no number
// reader below accepts. Any other number is a double within one unit in the last place of the
// written value, and never a whole one below 2^52: where the nearest double is whole
// ("11.0000000000000001", "1e-400"), the neighbour on the side of the written value is kept.
JsonReadResult readJson(std::string_view text, JsonReadOptions options = {});

// Where reading a malformed text stopped, for pointing its author at it: the line and column
// (both from 1; a column counts Unicode scalars, a line ends at "\n") of the character the reader
// could not take, or just past the end when the text ended early. None when the text's syntax is
// sound (readJson may still refuse it: a duplicate key, the depth, a bare scalar).
struct JsonTextPlace {
  std::size_t line = 1;
  std::size_t column = 1;
};
std::optional<JsonTextPlace> jsonSyntaxStop(std::string_view text);

// A JSON number as an exact integer: signed and unsigned integers when in range; a floating value
// only when it is integral and below 2^52 in magnitude (readJson gives larger exact integers as
// integers, so a float beyond is a fraction or out of range). Anything else (strings, booleans,
// null) is none.
std::optional<std::int64_t> exactInt64(const Json& value);
std::optional<std::uint64_t> exactUInt64(const Json& value);
// A JSON number with its fraction dropped toward zero (812.9 is 812, -0.5 is 0), when that is in
// the int64 range. readJson keeps the written fraction on the right side of a whole number, so
// 812.99999999999999999 is 812 too. A float of 2^52 or more that is not an exact integer has no
// known integer part and is none, as are infinities and other kinds.
std::optional<std::int64_t> truncatedInt64(const Json& value);

// Looks up a key of an object; none when the value is not an object or lacks the key.
const Json* findKey(const Json& object, std::string_view key);

// The shared value readers of the decoders. A missing value (nullptr) reads as none, so a lookup
// can be passed straight in: stringValue(findKey(object, key)).
// The text of a JSON string of valid UTF-8; none for any other kind. The strict reader never
// yields invalid text, but a value built in code might, and a decoded record must never carry
// text that cannot be written back.
const std::string* stringValue(const Json* value);
// A finite JSON number of any kind (never a boolean); none for anything else, so no infinity or
// NaN built in code ever passes as a number.
std::optional<double> finiteNumber(const Json* value);
// The elements of a JSON array whose elements are all objects, or all strings; one element of
// another kind refuses the whole array. The strings' text is not checked: read it with stringValue
// where it must be valid UTF-8.
const Json::array_t* objectArray(const Json* value);
const Json::array_t* stringArray(const Json* value);

// True when the value is an object whose keys are exactly the given ones, none missing and none
// other. The given keys must be distinct.
bool hasExactKeys(const Json& object, std::span<const std::string_view> keys);
bool hasExactKeys(const Json& object, std::initializer_list<std::string_view> keys);

}  // namespace zorvat
