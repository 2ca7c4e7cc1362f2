#pragma once
// Member readers shared by the journal's decoders. The journal reader is lenient by design
// (members in any order, unexpected keys ignored, null optionals read as absent) because the
// canonical re-encoding of what it read must then reproduce the file byte for byte; these readers
// only insist on presence and type.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace zorvat::workspace::JournalJson {

inline Json& member(Json& object, std::string_view key) { return object[std::string(key)]; }

inline std::optional<std::string> readString(const Json& value) {
  const std::string* text = stringValue(&value);
  return text == nullptr ? std::nullopt : std::optional<std::string>(*text);
}
inline std::optional<bool> readBool(const Json& value) {
  return value.is_boolean() ? std::optional<bool>(value.get<bool>()) : std::nullopt;
}
inline std::optional<std::uint64_t> readUInt64(const Json& value) { return exactUInt64(value); }
inline std::optional<std::int64_t> readInt64(const Json& value) { return exactInt64(value); }

// A required member read with `read`; none when missing or refused.
template <class Read>
auto required(const Json& object, std::string_view key, Read read) -> decltype(read(object)) {
  const Json* value = findKey(object, key);
  return value == nullptr ? decltype(read(object))() : read(*value);
}

// An optional member: absent and null both read as an engaged outer value holding none; a present
// member that `read` refuses is an empty outer value.
template <class Read>
auto optionalMember(const Json& object, std::string_view key, Read read) -> std::optional<decltype(read(object))> {
  const Json* value = findKey(object, key);
  if (value == nullptr || value->is_null()) {
    return decltype(read(object))();
  }
  auto readValue = read(*value);
  if (!readValue) {
    return std::nullopt;
  }
  return readValue;
}

}  // namespace zorvat::workspace::JournalJson
