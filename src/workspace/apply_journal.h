#pragma once
// The journal of one apply attempt: a sealed file in the stage's private parent folder that is
// rewritten before every workspace mutation, so that an interrupted attempt can be rolled back or
// finished from disk. The journal's name only ever refers to a complete, flushed version: each
// version is written under a fresh temporary name, checked, flushed, put in place by one atomic
// rename (exclusive on creation, an exchange afterwards) and the folder is synced. A reader gets
// either no journal or one whose every byte, seal and identifier was proven against the command.
//
//   auto journal = DoATaskWorkspaceApplyJournal::create(fs, command, revision, source.device,
//                                                       source.inode, stage.device, stage.inode,
//                                                       parent.descriptor, startedAt);
//   if (!journal) return Failure(journal.error());
//   if (auto bound = journal->assertRootIdentity(...); !bound) return bound;
//   if (auto recorded = journal->append(operation); !recorded) return recorded;

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "workspace/apply_protocol.h"
#include "workspace/engine_error.h"
#include "workspace/journal_operation.h"
#include "workspace/journal_payload.h"
#include "workspace/journal_text.h"
#include "workspace/regular_backup_identity.h"

namespace zorvat::workspace {

// The journal file as the journal last wrote or read it.
struct DoATaskWorkspaceApplyJournalFileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t owner = 0;
  std::uint32_t mode = 0;  // the low 12 bits
  bool operator==(const DoATaskWorkspaceApplyJournalFileIdentity&) const = default;
};

// Every operation answers the journal's `invalid` (not what it must be: a file, a record, an
// identity, an ownership, the order of calls) or `unavailable` (a step of writing, reading or
// removing failed, or the folder or file changed underneath a held descriptor); operation
// validation also passes the protocol failure "path" through.
class DoATaskWorkspaceApplyJournal {
 public:
  // Writes the first version (phase "applying", no operations) next to the stage. The journal
  // holds its own close-on-exec duplicate of `stagingParentDescriptor`; the caller's stays the
  // caller's. `invalid` when a journal of the same staging id exists.
  static WorkspaceResult<DoATaskWorkspaceApplyJournal> create(
      FileSystem& fs, const DoATaskWorkspaceNativeCommand& command, std::int64_t workspaceGrantRevision,
      std::uint64_t sourceRootDevice, std::uint64_t sourceRootInode, std::uint64_t stagingRootDevice,
      std::uint64_t stagingRootInode, int stagingParentDescriptor, std::string startedAt);
  // The attempt's journal, proven against the same command that started the attempt; none when no
  // journal file exists.
  static WorkspaceResult<std::optional<DoATaskWorkspaceApplyJournal>> load(FileSystem& fs,
                                                                           const DoATaskWorkspaceNativeCommand& command,
                                                                           int stagingParentDescriptor);
  // When no journal file exists: deletes the attempt's leftover journal temporaries (a crash
  // between writing the first version and putting it in place) and syncs the folder.
  static WorkspaceResult<void> removeLeftoverTemporaries(FileSystem& fs, const DoATaskWorkspaceNativeCommand& command,
                                                         int stagingParentDescriptor);

  DoATaskWorkspaceApplyJournal(DoATaskWorkspaceApplyJournal&& other) noexcept;
  DoATaskWorkspaceApplyJournal& operator=(DoATaskWorkspaceApplyJournal&& other) noexcept;
  DoATaskWorkspaceApplyJournal(const DoATaskWorkspaceApplyJournal&) = delete;
  DoATaskWorkspaceApplyJournal& operator=(const DoATaskWorkspaceApplyJournal&) = delete;
  // Closes the held parent descriptor; the file stays where it is.
  ~DoATaskWorkspaceApplyJournal();

  // Deletes the journal file and this attempt's leftover journal temporaries, then syncs the
  // folder. A second call is `invalid`.
  WorkspaceResult<void> remove();

  // Recording. Each checks the phase and its arguments, changes the payload in memory and rewrites
  // the file; a refused call changes nothing, a failed rewrite leaves memory ahead of the file.
  WorkspaceResult<void> append(const DoATaskWorkspaceApplyJournalOperation& operation);
  WorkspaceResult<void> markTemporaryInstalled(std::string_view portablePath,
                                               const DoATaskWorkspaceApplyRegularBackupIdentity& identity);
  WorkspaceResult<void> markBackupInstalled(std::string_view portablePath,
                                            const DoATaskWorkspaceApplyRegularBackupIdentity& identity);
  WorkspaceResult<void> markApplied();
  WorkspaceResult<void> markBackupCleaned(std::string_view portablePath,
                                          const DoATaskWorkspaceApplyRegularBackupIdentity& identity);
  // `invalid` unless the payload records exactly these roots; touches no file.
  WorkspaceResult<void> assertRootIdentity(std::uint64_t sourceDevice, std::uint64_t sourceInode,
                                           std::uint64_t stagingDevice, std::uint64_t stagingInode,
                                           std::uint64_t journalParentDevice, std::uint64_t journalParentInode) const;
  // The same without the stage: what undoing the attempt stands on once its stage is gone.
  WorkspaceResult<void> assertWorkspaceIdentity(std::uint64_t sourceDevice, std::uint64_t sourceInode,
                                                std::uint64_t journalParentDevice,
                                                std::uint64_t journalParentInode) const;

  // Read-only views.
  const std::string& phase() const { return payload_.phase; }
  const std::string& startedAt() const { return payload_.started_at; }
  const std::vector<DoATaskWorkspaceApplyJournalOperation>& operations() const { return payload_.operations; }

 private:
  DoATaskWorkspaceApplyJournal(FileSystem& fs, std::string leaf, int parentDescriptor, const struct stat& parentStatus,
                               std::string_view localNonce, DoATaskWorkspaceApplyJournalPayload payload);

  // The only writer of the file.
  WorkspaceResult<void> persist(bool createOnly);
  // A new file named `temporary` beside the journal holding `bytes`, flushed and closed: its
  // identity. Whatever fails, nothing is left under that name.
  WorkspaceResult<DoATaskWorkspaceApplyJournalFileIdentity> writeTemporary(const std::string& temporary,
                                                                           std::string_view bytes);
  WorkspaceResult<void> assertParentCurrent();
  WorkspaceResult<void> assertCanonicalFileCurrent();
  WorkspaceResult<void> removeTemporaries();
  // The phase a mark needs, and an identity that could be journalled.
  WorkspaceResult<void> admitsMark(std::string_view requiredPhase,
                                   const DoATaskWorkspaceApplyRegularBackupIdentity& identity) const;
  // The index of the latest "modified" or "deleted" record of this backup, not cleaned, installed
  // or not as asked.
  WorkspaceResult<std::size_t> latestBackupRecord(std::string_view portablePath,
                                                  const DoATaskWorkspaceApplyRegularBackupIdentity& identity,
                                                  bool installed);
  bool inPhase(std::string_view phase) const { return payload_.phase == phase; }

  FileSystem* fs_;
  std::string leaf_;
  int parentDescriptor_;
  std::uint64_t parentDevice_;
  std::uint64_t parentInode_;
  DoATaskWorkspaceApplyJournalPayload payload_;
  // The file's bytes as the payload stands, sealed; told which operation a record changed.
  JournalText text_;
  std::optional<DoATaskWorkspaceApplyJournalFileIdentity> fileIdentity_;
  // Who the process acts as (the owner of the folder and the file) and runs as (the owner of every
  // recorded identity).
  uid_t effectiveUid_;
  ProcessOwner processOwner_;
};

}  // namespace zorvat::workspace
