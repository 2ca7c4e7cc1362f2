/*
 * Turns one JSON field at a time into a typed value or the single error `invalid`, without telling
 * which rule failed. The readers build on each other: hash, uuid and safeText start from string,
 * and counter narrows unsignedCounter, so a change to a base reader reaches those above it.
 */
#include "workspace/v2_field_readers.h"

#include <limits>

#include "base/digest.h"
#include "base/unicode.h"
#include "base/uuid.h"

namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session {

namespace {

constexpr std::size_t kSafeTextMaxCharacters = 256;
constexpr auto kInvalid = DoATaskWorkspaceNativeV2SessionError::invalid;

bool isSafeScalar(char32_t scalar) {
  return scalar >= 0x20 && scalar != 0x7F && scalar != U'/' && scalar != U'\\' && scalar != U':';
}

}  // namespace

NativeV2Result<std::string> string(const Json& object, std::string_view key) {
  const std::string* text = stringValue(findKey(object, key));
  // A std::string can carry U+0000 in its middle, and such a text would be cut short wherever it
  // is passed on as a C string.
  if (text == nullptr || text->empty() || text->find('\0') != std::string::npos) return Failure(kInvalid);
  return *text;
}

NativeV2Result<std::string> hash(const Json& object, std::string_view key) {
  auto text = string(object, key);
  if (!text || !isLowerHexSha256(*text)) return Failure(kInvalid);
  return text;
}

NativeV2Result<std::string> uuid(const Json& object, std::string_view key) {
  auto text = string(object, key);
  if (!text || !isUuidText(*text)) return Failure(kInvalid);
  return text;
}

NativeV2Result<std::uint64_t> unsignedCounter(const Json& object, std::string_view key) {
  const Json* value = findKey(object, key);
  // exactUInt64 refuses booleans, strings, null, fractions and negative numbers.
  const auto number = value == nullptr ? std::nullopt : exactUInt64(*value);
  if (!number) return Failure(kInvalid);
  return *number;
}

NativeV2Result<std::int64_t> counter(const Json& object, std::string_view key) {
  const auto number = unsignedCounter(object, key);
  // Compared while still unsigned: 2^63 would turn negative in the cast below.
  if (!number || *number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return Failure(kInvalid);
  }
  return static_cast<std::int64_t>(*number);
}

NativeV2Result<bool> boolean(const Json& object, std::string_view key) {
  const Json* value = findKey(object, key);
  if (value == nullptr || !value->is_boolean()) return Failure(kInvalid);
  return value->get<bool>();
}

NativeV2Result<std::string> safeText(const Json& object, std::string_view key) {
  auto text = string(object, key);
  if (!text) return text;
  // Trimming serves only as a test; a text with outer blanks is refused, not repaired.
  if (trimBlank(*text, BlankSet::host).size() != text->size()) return Failure(kInvalid);
  for (const char32_t scalar : toUtf32(*text)) {
    if (!isSafeScalar(scalar)) return Failure(kInvalid);
  }
  // Counts graphemes, not bytes: "e" plus a combining acute accent is one character but three
  // UTF-8 bytes, so this sets no byte limit.
  if (graphemeCount(*text) > kSafeTextMaxCharacters) return Failure(kInvalid);
  return text;
}

NativeV2Result<const Json*> object(const Json& parent, std::string_view key) {
  const Json* value = findKey(parent, key);
  if (value == nullptr || !value->is_object()) return Failure(kInvalid);
  // Points into the parent, so it is valid only while the parent lives unchanged.
  return value;
}

}  // namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session
