#pragma once
// File-level proofs of the apply engine, and the one operation that writes a workspace file's
// future content. Every decision about a file is made on an open descriptor: a look before and
// after each read catches a file that is replaced, linked, grown, shrunk or rewritten meanwhile,
// and files are reached only through the descriptor-anchored walk of their root.
//
// Path arguments are relative to the root, or absolute under the root's path (see `portable`).

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/digest.h"
#include "workspace/apply_protocol.h"
#include "workspace/engine_error.h"
#include "workspace/journal_operation.h"
#include "workspace/regular_backup_identity.h"
#include "workspace/root.h"

namespace zorvat::workspace {

// The result of copying a staged file next to its destination.
struct DoATaskWorkspaceStagedCopy {
  std::string temporaryPath;                            // the destination parent, "/." and the token, exactly as built
  DoATaskWorkspaceApplyRegularBackupIdentity identity;  // of the written, flushed file
};

// A file opened and proven to be an expected entry; the caller keeps the descriptor (positioned at
// the file's end) to prove later that what it renames or restores is this very object.
struct VerifiedRegularFile {
  OwnedDescriptor descriptor;
  DoATaskWorkspaceApplyRegularBackupIdentity identity;
};

// Journals one operation before the copy creates anything; may refuse.
using RecordMutation = std::function<WorkspaceResult<void>(const DoATaskWorkspaceApplyJournalOperation&)>;

namespace DoATaskWorkspaceApplyBroker {

// Largest file accepted, in bytes; a file of exactly this size is read in full.
inline constexpr std::int64_t kMaxFileBytes = 2'147'483'648;
// Every read asks for this many bytes.
inline constexpr std::size_t kFileReadChunkBytes = 262'144;

// The content digest of every manifest: SHA-256 over "file", NUL and the file's bytes, as 64
// lowercase hexadecimal digits. Fed as the bytes arrive.
class ContentDigest {
 public:
  ContentDigest();

  void update(std::span<const std::byte> bytes);
  std::string finishHex();

  // The digest of bytes held in memory.
  static std::string of(std::string_view bytes);

 private:
  Sha256Stream stream_;
};

// The one read buffer of an operation, or of a whole scan that reads many files.
class FileReadBuffer {
 public:
  FileReadBuffer() : bytes_(new std::byte[kFileReadChunkBytes]()) {}
  std::span<std::byte> bytes() { return {bytes_.get(), kFileReadChunkBytes}; }

 private:
  std::unique_ptr<std::byte[]> bytes_;
};

// Writes every byte, repeating after a short or interrupted write; a write that makes no progress is EIO.
WorkspaceResult<void> writeAll(FileSystem& fs, int fd, std::span<const std::byte> bytes);

// Reads a single-link regular file of the root's device and returns its "file" entry.
// Open failures (ENOENT, ELOOP for a link) are POSIX errors; not a single-link regular file of
// the root's device, or more than maxFileBytes, is `invalidBoundary`; a file that changed while it
// was read is `sourceChanged`.
WorkspaceResult<DoATaskWorkspaceNativeManifestEntry> inspectFile(FileSystem& fs, std::string_view path,
                                                                 const DoATaskWorkspaceRoot& root);
WorkspaceResult<DoATaskWorkspaceNativeManifestEntry> inspectFile(FileSystem& fs, std::string_view path,
                                                                 const DoATaskWorkspaceRoot& root,
                                                                 FileReadBuffer& buffer);

// inspectFile, then `sourceChanged` unless digest, size and owner-execute flag are the expected ones.
WorkspaceResult<void> verifyFile(FileSystem& fs, std::string_view path, const DoATaskWorkspaceRoot& root,
                                 const DoATaskWorkspaceNativeManifestEntry& expected);

// Proves through an open descriptor (read again from offset 0) that the file is still the recorded
// object with the expected content; `applyFailed` otherwise. Returns the last look.
WorkspaceResult<struct stat> verifyCleanupBackupDescriptor(FileSystem& fs, int descriptor,
                                                           const DoATaskWorkspaceRoot& root,
                                                           const DoATaskWorkspaceNativeManifestEntry& expected,
                                                           const DoATaskWorkspaceApplyRegularBackupIdentity& identity);

// Proves that the name still leads to the recorded object; `applyFailed` otherwise. Errors of the
// walk to its folder pass through.
WorkspaceResult<void> verifyRegularBackupLocator(FileSystem& fs, std::string_view path,
                                                 const DoATaskWorkspaceRoot& root,
                                                 const DoATaskWorkspaceApplyRegularBackupIdentity& identity);

// Opens the file, takes its identity (the journal's `invalid` unless it is a single-link regular
// file of the running user) and proves it holds the expected content.
WorkspaceResult<VerifiedRegularFile> openVerifiedRegularFile(FileSystem& fs, std::string_view path,
                                                             const DoATaskWorkspaceRoot& root,
                                                             const DoATaskWorkspaceNativeManifestEntry& expected);

// Copies a staged file into a new temporary file "." + token in the destination folder: proves the
// staged file, journals a "temporary" operation through recordMutation, creates the file
// exclusively, writes, sets the mode, flushes, and proves what was written. Once the file exists,
// every failure removes it again (the journal keeps the operation).
WorkspaceResult<DoATaskWorkspaceStagedCopy> copyStagedFile(
    FileSystem& fs, std::string_view stagePath, const DoATaskWorkspaceRoot& stage,
    const DoATaskWorkspaceRoot& destinationRoot, std::string_view destinationParent,
    const DoATaskWorkspaceNativeManifestEntry& expected, std::string_view token, const RecordMutation& recordMutation);

}  // namespace DoATaskWorkspaceApplyBroker
}  // namespace zorvat::workspace
