#pragma once
// The readers of every V2 message field (prepare, launch, wire). Each takes an object and a key; a
// missing key, a value of another JSON type (null included) or a value outside the reader's rule
// is `invalid`. Booleans and numbers are never taken for each other.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "workspace/v2_session_error.h"

namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session {

// A non-empty string without U+0000, as written.
NativeV2Result<std::string> string(const Json& object, std::string_view key);
// A string of exactly 64 lowercase hexadecimal digits.
NativeV2Result<std::string> hash(const Json& object, std::string_view key);
// A string that the UUID parser accepts (36 characters, either case), kept as written.
NativeV2Result<std::string> uuid(const Json& object, std::string_view key);
// A whole number from 0 to 2^63-1, whatever its written form (7, 7.0 and 7e0 are 7).
NativeV2Result<std::int64_t> counter(const Json& object, std::string_view key);
// The same rule without the signed bound, up to 2^64-1 (device and inode numbers).
NativeV2Result<std::uint64_t> unsignedCounter(const Json& object, std::string_view key);
NativeV2Result<bool> boolean(const Json& object, std::string_view key);
// A string of at most 256 user-perceived characters, without blank scalars at either end, without
// "/", "\", ":", control characters below U+0020 and U+007F.
NativeV2Result<std::string> safeText(const Json& object, std::string_view key);
// The value under the key when it is a JSON object.
NativeV2Result<const Json*> object(const Json& parent, std::string_view key);

}  // namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session
