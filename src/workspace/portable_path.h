#pragma once
// Portable paths: the one platform-neutral form of a path inside a workspace root, and the
// companion rule for absolute root paths.

#include <string>
#include <string_view>

#include "workspace/apply_protocol.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyProtocol {

inline constexpr std::size_t kMaxPortablePathBytes = 4096;
inline constexpr std::size_t kMaxPortableComponentBytes = 255;

// Returns when the text is a portable path; otherwise throws DoATaskWorkspaceApplyProtocolError
// with "path". Never normalises: callers that build paths from file-system names convert first.
void validatePortablePath(std::string_view path);
// The same rule as validatePortablePath, answered as a boolean, for callers that report errors as
// values.
bool isPortablePath(std::string_view path);
// Every rule of isPortablePath but the normal form: a name as a tool wrote it, in any normal form.
bool isPortablePathInAnyNormalForm(std::string_view path);

// True for "/" followed by one or more non-empty components, none of them "." or "..".
bool lexicalAbsolutePath(std::string_view path);

// The key under which two paths collide when they differ only in case: the NFC form of the
// per-scalar full lowercase mapping of the path's NFC form. Manifests, scans and stage cleanup all refuse a second
// path whose key was already seen. The text must be valid UTF-8.
std::string caseCollisionKey(std::string_view path);

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyProtocol
