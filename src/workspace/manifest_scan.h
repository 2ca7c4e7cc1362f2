#pragma once
// The manifest scan: the tree below a held root as a map from portable path to entry. It reads and
// never changes anything, and accepts only folders and single-link regular files on the root's own
// device, with names that are valid UTF-8 in NFC. Anything else (a link, a special file, a second
// hard link, another device, two names that differ only in case, too many entries or bytes, or
// group or other permission bits below a private root) ends the scan with an error; there is no
// partial result.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "workspace/apply_protocol.h"
#include "workspace/engine_error.h"
#include "workspace/hash_workers.h"
#include "workspace/root.h"

namespace zorvat::workspace {

// Portable paths, relative to the scanned root, that the walk skips without looking at them.
using IgnoreSet = std::unordered_set<std::string>;

namespace DoATaskWorkspaceApplyBroker {

// At most this many entries, folders and files together (ignored paths do not count).
inline constexpr std::size_t kMaxScanEntries = 100'000;
// At most this many bytes of file content in total; the limit itself is allowed.
inline constexpr std::int64_t kMaxScanBytes = 2'147'483'648;

// verifyRoot, the walk, verifyRoot again. A folder's entry is "directory", no digest, size 0,
// owner-executable; a file's is the one inspectFile gives. Failures: `invalidBoundary` for what the
// scan does not accept, `sourceChanged` for a name whose object changed while it was read, the
// "path" refusal for a path that is not portable, POSIX errors of listing a folder, and the errors
// of inspectFile.
// Files are read on the calling thread, or on the workers' pool when `workers` has more than one
// thread; the answer, failures included, is the same either way.
WorkspaceResult<ManifestMap> scan(FileSystem& fs, const DoATaskWorkspaceRoot& root, const IgnoreSet& ignoring,
                                  const HashWorkers& workers = {});

// The names in the folder open at the descriptor (never "." or ".."), in byte order of their
// UTF-8 text; the descriptor and its offset are left as they were.
WorkspaceResult<std::vector<std::string>> directoryNames(FileSystem& fs, int descriptor);

}  // namespace DoATaskWorkspaceApplyBroker
}  // namespace zorvat::workspace
