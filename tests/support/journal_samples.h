/*
 * Builds ready-made journal values that differ only where a caller asks. Small builders for
 * identities and manifest entries feed one builder per operation kind, and each of those fills
 * just the fields its kind carries, leaving the rest at their defaults. The default paths and
 * backup names fit together, so the operations can be used side by side. A separate builder gives
 * the payload that surrounds them. Everything is returned by value, so a test can change one field
 * without touching another sample.
 */
#pragma once
// Valid journal operations of every kind and identities of the running user, for the journal's
// tests to record or break one field at a time.

#include <unistd.h>

#include <cstdint>
#include <string>

#include "workspace/journal_operation.h"
#include "workspace/journal_payload.h"

namespace zorvat::testsupport {

// Real user and group ids, from the same calls as in sampleIdentity, so the two agree in one
// process.
inline workspace::ProcessOwner runningOwner() { return {::getuid(), ::getgid()}; }

// A valid identity of the running user; `n` makes it distinct.
inline workspace::DoATaskWorkspaceApplyRegularBackupIdentity sampleIdentity(std::uint64_t n = 1) {
  // Three values follow `n`: with n = 2 the second is 1002, the seventh 20 and the last 2. The
  // others stay equal between samples.
  return workspace::DoATaskWorkspaceApplyRegularBackupIdentity{2049,
                                                               1000 + n,
                                                               ::getuid(),
                                                               ::getgid(),
                                                               0600,
                                                               1,
                                                               static_cast<std::int64_t>(10 * n),
                                                               1'700'000'000,
                                                               static_cast<std::int64_t>(n)};
}

// `digit` is repeated 64 times, so two entries for one path differ in content when their digits
// differ.
inline workspace::DoATaskWorkspaceNativeManifestEntry sampleFileEntry(std::string path, char digit = 'a') {
  return workspace::DoATaskWorkspaceNativeManifestEntry{std::move(path), "file", std::string(64, digit), 5, false};
}
// A directory has no digest and size 0, where a file entry has both.
inline workspace::DoATaskWorkspaceNativeManifestEntry sampleDirectoryEntry(std::string path) {
  return workspace::DoATaskWorkspaceNativeManifestEntry{std::move(path), "directory", std::nullopt, 0, true};
}

inline const std::string kSampleTemporary = ".zorvat-do-a-task-attempt-0-new-0f8fad5b-d9cb-469f-a165-70867728950e";
// Lies in docs, beside the default docs/a.txt of modifiedOperation.
inline const std::string kSampleSwap = "docs/.zorvat-do-a-task-attempt-1-swap-7c9e6679-7425-40de-944b-e07fc1f90ae7";
inline const std::string kSampleDeletedBackup =
    ".zorvat-do-a-task-attempt-2-deleted-3b241101-e2bb-4255-8caf-4136c566a962";
inline const std::string kSampleDirectoryBackup = ".zorvat-do-a-task-attempt-directory-9a1f2b3c";

inline workspace::DoATaskWorkspaceApplyJournalOperation temporaryOperation(std::string path = kSampleTemporary,
                                                                           std::string destination = "new/c.txt") {
  // The only kind here whose entry names another path than the operation: `portable_path` is the
  // temporary file, `after` the place it is meant for.
  workspace::DoATaskWorkspaceApplyJournalOperation op;
  op.kind = "temporary";
  op.portable_path = std::move(path);
  op.after = sampleFileEntry(std::move(destination));
  return op;
}
inline workspace::DoATaskWorkspaceApplyJournalOperation createdDirectoryOperation(std::string path = "new") {
  workspace::DoATaskWorkspaceApplyJournalOperation op;
  op.kind = "created_directory";
  // `path` is copied here and moved only in the next statement; swapping the two would store a
  // moved-from string.
  op.portable_path = path;
  op.after = sampleDirectoryEntry(std::move(path));
  return op;
}
inline workspace::DoATaskWorkspaceApplyJournalOperation addedOperation(std::string path = "new/c.txt") {
  workspace::DoATaskWorkspaceApplyJournalOperation op;
  op.kind = "added";
  op.portable_path = path;
  op.after = sampleFileEntry(std::move(path));
  return op;
}
inline workspace::DoATaskWorkspaceApplyJournalOperation modifiedOperation(std::string path = "docs/a.txt",
                                                                          std::string backup = kSampleSwap,
                                                                          std::uint64_t identity = 1) {
  workspace::DoATaskWorkspaceApplyJournalOperation op;
  op.kind = "modified";
  op.portable_path = path;
  op.backup_portable_path = std::move(backup);
  // The default identity is 1 here and 2 in deletedOperation, so the two default backups have
  // distinct identities (1001 against 1002 in the second value).
  op.backup_identity = sampleIdentity(identity);
  // Digits b and c make the content differ before and after at the same path. `path` is still
  // needed below, so only the last use moves it.
  op.before = sampleFileEntry(path, 'b');
  op.after = sampleFileEntry(std::move(path), 'c');
  return op;
}
inline workspace::DoATaskWorkspaceApplyJournalOperation deletedOperation(std::string path = "keep.txt",
                                                                         std::string backup = kSampleDeletedBackup,
                                                                         std::uint64_t identity = 2) {
  workspace::DoATaskWorkspaceApplyJournalOperation op;
  op.kind = "deleted";
  op.portable_path = path;
  op.backup_portable_path = std::move(backup);
  op.backup_identity = sampleIdentity(identity);
  // A deletion has only a `before` entry; `after` stays unset, the reverse of addedOperation.
  op.before = sampleFileEntry(std::move(path), 'd');
  return op;
}
inline workspace::DoATaskWorkspaceApplyJournalOperation removedDirectoryOperation(std::string path = "old") {
  workspace::DoATaskWorkspaceApplyJournalOperation op;
  op.kind = "removed_directory";
  op.portable_path = path;
  op.backup_portable_path = kSampleDirectoryBackup;
  op.before = sampleDirectoryEntry(std::move(path));
  // A removed directory is identified by this device and inode pair instead of a
  // `backup_identity`.
  op.directory_device = 2049;
  op.directory_inode = 77;
  return op;
}

// A payload of phase "applying" with no operations; every identifier distinct and fixed.
inline workspace::DoATaskWorkspaceApplyJournalPayload samplePayload() {
  workspace::DoATaskWorkspaceApplyJournalPayload payload;
  payload.journal_version = "zorvat.do-a-task-workspace-apply-journal/v4";
  payload.phase = "applying";
  payload.platform = "macos";
  payload.apply_attempt_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  payload.staging_id = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  payload.change_set_id = "3b241101-e2bb-4255-8caf-4136c566a962";
  payload.execution_id = "9a1f2b3c-4d5e-4f60-8a7b-8c9d0e1f2a3b";
  payload.workspace_grant_revision = 3;
  payload.source_root_handle_sha256 = std::string(64, '2');
  payload.staging_root_handle_sha256 = std::string(64, '5');
  payload.source_root_device = 2049;
  // The three directories share device 2049 and are told apart by inodes 10, 11 and 12.
  payload.source_root_inode = 10;
  payload.staging_root_device = 2049;
  payload.staging_root_inode = 11;
  payload.journal_parent_device = 2049;
  payload.journal_parent_inode = 12;
  payload.local_nonce_sha256 = std::string(64, '1');
  payload.change_count = 2;
  payload.source_snapshot_sha256 = std::string(64, '3');
  payload.staged_snapshot_sha256 = std::string(64, '4');
  payload.started_at = "2024-05-01T10:00:01.234Z";
  return payload;
}

}  // namespace zorvat::testsupport
