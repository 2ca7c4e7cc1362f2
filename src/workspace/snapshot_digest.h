#pragma once
// Digests and timestamps that the host reproduces bit for bit: the snapshot digest of a manifest,
// the hexadecimal SHA-256 of a text, and the strict timestamp reader.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/apply_protocol.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyProtocol {

// The 64-digit lowercase hexadecimal SHA-256 of the manifest's canonical text. Entries are taken
// in path order whatever their input order. Throws DoATaskWorkspaceApplyProtocolError with "path"
// only when a path cannot be quoted (it is not UTF-8); a validated manifest never does.
std::string manifestDigest(const std::vector<DoATaskWorkspaceNativeManifestEntry>& entries);

// SHA-256 of the bytes (a text's UTF-8 bytes), as 64 lowercase hexadecimal digits.
std::string sha256(std::string_view bytes);

// Milliseconds since the Unix epoch of a timestamp text "yyyy-MM-ddTHH:mm:ss.SSSZ"; none for any
// other text, including other spellings of the same instant.
std::optional<std::int64_t> parseDate(std::string_view text);

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyProtocol
