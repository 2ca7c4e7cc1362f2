// What journalling costs the apply: one rewrite of the journal (encode, seal, write a temporary,
// flush it, exchange it into place, prove and delete the previous version, sync the folder) for
// journals of 1 to 4,096 operations, and the whole record sequence of a 500-change apply. Each is
// set beside its floor: the same number of plain write + fsync + rename + folder-fsync cycles of a
// file of the same size, which is what any crash-safe file update costs at least.
//
// Journal and floor run interleaved in one loop, so that both meet the same disk and the same
// load. Runs in private folders under $TMPDIR (or /tmp); the figures depend on that file system's
// flush. The counter "file_KiB" is the size of one journal version.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/digest.h"
#include "platform/linux/posix_file_system.h"
#include "workspace/apply_journal.h"

namespace {

using namespace zorvat;
using namespace zorvat::workspace;

class PrivateFolder {
 public:
  PrivateFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zorvat-journal-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~PrivateFolder() {
    ::close(fd_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

DoATaskWorkspaceNativeCommand benchCommand() {
  DoATaskWorkspaceNativeCommand command;
  command.platform = "macos";
  command.authority.apply_attempt_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  command.authority.staging_id = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  command.authority.change_set_id = "3b241101-e2bb-4255-8caf-4136c566a962";
  command.authority.execution_id = "9a1f2b3c-4d5e-4f60-8a7b-8c9d0e1f2a3b";
  command.authority.source_root_handle_sha256 = sha256Hex("source");
  command.authority.staging_root_handle_sha256 = sha256Hex("stage");
  command.authority.change_count = 500;
  command.local_nonce = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
  command.claim.local_nonce_sha256 = sha256Hex(command.local_nonce);
  command.source_snapshot_sha256 = sha256Hex("baseline");
  command.staged_snapshot_sha256 = sha256Hex("staged");
  return command;
}

DoATaskWorkspaceApplyRegularBackupIdentity identity(std::uint64_t n) {
  return DoATaskWorkspaceApplyRegularBackupIdentity{2049, 100'000 + n, ::getuid(),    ::getgid(), 0600,
                                                    1,    4'096,       1'700'000'000, 123'456'789};
}

// Paths of a typical project: a few folders deep, names of ordinary length.
std::string pathOf(std::size_t n) {
  return "src/module" + std::to_string(n % 37) + "/component/file" + std::to_string(n) + ".swift";
}
std::string reservedOf(const char* kind, std::size_t n) {
  return "src/module" + std::to_string(n % 37) + "/component/.zorvat-do-a-task-0f8fad5b-d9cb-469f-a165-70867728950e-" +
         std::to_string(n) + "-" + kind + "-7c9e6679-7425-40de-944b-e07fc1f90ae7";
}
DoATaskWorkspaceNativeManifestEntry fileEntry(std::string path, char digit) {
  return DoATaskWorkspaceNativeManifestEntry{std::move(path), "file", std::string(64, digit), 4'096, false};
}

DoATaskWorkspaceApplyJournalOperation temporary(std::size_t n, const char* kind) {
  DoATaskWorkspaceApplyJournalOperation op;
  op.kind = "temporary";
  op.portable_path = reservedOf(kind, n);
  op.after = fileEntry(pathOf(n), 'a');
  return op;
}
DoATaskWorkspaceApplyJournalOperation added(std::size_t n) {
  DoATaskWorkspaceApplyJournalOperation op;
  op.kind = "added";
  op.portable_path = pathOf(n);
  op.after = fileEntry(pathOf(n), 'a');
  return op;
}
DoATaskWorkspaceApplyJournalOperation modified(std::size_t n) {
  DoATaskWorkspaceApplyJournalOperation op;
  op.kind = "modified";
  op.portable_path = pathOf(n);
  op.backup_portable_path = reservedOf("swap", n);
  op.backup_identity = identity(n);
  op.before = fileEntry(pathOf(n), 'b');
  op.after = fileEntry(pathOf(n), 'a');
  return op;
}
DoATaskWorkspaceApplyJournalOperation deleted(std::size_t n) {
  DoATaskWorkspaceApplyJournalOperation op;
  op.kind = "deleted";
  op.portable_path = pathOf(n);
  op.backup_portable_path = ".zorvat-do-a-task-0f8fad5b-d9cb-469f-a165-70867728950e-" + std::to_string(n) +
                            "-deleted-7c9e6679-7425-40de-944b-e07fc1f90ae7";
  op.backup_identity = identity(n);
  op.before = fileEntry(pathOf(n), 'b');
  return op;
}

std::string leafOf(const DoATaskWorkspaceNativeCommand& command) {
  return ".zorvat-do-a-task-apply-" + command.authority.staging_id + ".json";
}

std::string readAll(const PrivateFolder& folder, const std::string& name) {
  std::string bytes(std::filesystem::file_size(folder.path() + "/" + name), '\0');
  const int fd = ::openat(folder.fd(), name.c_str(), O_RDONLY | O_CLOEXEC);
  const bool complete = ::read(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!complete) throw std::runtime_error("read");
  return bytes;
}

// A journal of `count` temporaries not yet installed: created by the journal, then given its
// operations in one go, sealed as the journal seals them.
DoATaskWorkspaceApplyJournal journalWithTemporaries(const DoATaskWorkspaceNativeCommand& command,
                                                    const PrivateFolder& folder, std::size_t count) {
  const std::string leaf = leafOf(command);
  ::unlinkat(folder.fd(), leaf.c_str(), 0);
  if (!DoATaskWorkspaceApplyJournal::create(posixFileSystem(), command, 1, 2049, 10, 2049, 11, folder.fd(),
                                            "2024-05-01T10:00:01.234Z")) {
    throw std::runtime_error("create");
  }
  DoATaskWorkspaceApplyJournalPayload payload = ApplyJournalCodec::decodeEnvelope(readAll(folder, leaf))->payload;
  for (std::size_t i = 0; i < count; ++i) payload.operations.push_back(temporary(i, "new"));
  const std::string payloadBytes = *ApplyJournalCodec::encode(payload);
  const std::string file =
      *ApplyJournalCodec::encodeEnvelope(ApplyJournalCodec::hmac(payloadBytes, command.local_nonce), payloadBytes);
  ::unlinkat(folder.fd(), leaf.c_str(), 0);
  const int fd = ::openat(folder.fd(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const bool complete = ::write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size());
  ::close(fd);
  if (!complete) throw std::runtime_error("write");
  WorkspaceResult<std::optional<DoATaskWorkspaceApplyJournal>> loaded =
      DoATaskWorkspaceApplyJournal::load(posixFileSystem(), command, folder.fd());
  if (!loaded || !loaded->has_value()) throw std::runtime_error("load");
  return std::move(**loaded);
}

std::size_t journalSize(const PrivateFolder& folder, const DoATaskWorkspaceNativeCommand& command) {
  return std::filesystem::file_size(folder.path() + "/" + leafOf(command));
}

// One crash-safe update of a file without any of the journal's proofs.
void plainUpdate(const PrivateFolder& folder, std::string_view bytes, std::size_t n) {
  const std::string temporaryName = "plain.tmp-" + std::to_string(n);
  const int fd = ::openat(folder.fd(), temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0 ||
      ::close(fd) != 0 || ::renameat(folder.fd(), temporaryName.c_str(), folder.fd(), "plain.json") != 0 ||
      ::fsync(folder.fd()) != 0) {
    throw std::runtime_error("plain update");
  }
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One journal rewrite with N operations (each iteration installs one temporary), and in the same
// iteration its floor for a file of the same size, so that both meet the same disk and load. The
// benchmark's time is the journal's; the counters give both per rewrite and their ratio.
void BM_PersistSideBySide(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const DoATaskWorkspaceNativeCommand command = benchCommand();
  PrivateFolder folder;
  PrivateFolder plainFolder;
  std::optional<DoATaskWorkspaceApplyJournal> journal = journalWithTemporaries(command, folder, count);
  const std::string plainBytes(journalSize(folder, command), 'j');
  std::size_t next = count;
  std::size_t n = 0;
  double journalSeconds = 0;
  double plainSeconds = 0;
  for (auto _ : state) {
    if (next == 0) {
      journal.reset();
      journal = journalWithTemporaries(command, folder, count);
      next = count;
    }
    --next;
    const auto journalStart = std::chrono::steady_clock::now();
    if (!journal->markTemporaryInstalled(reservedOf("new", next), identity(next))) {
      state.SkipWithError("persist failed");
      break;
    }
    const double journalTime = secondsSince(journalStart);
    const auto plainStart = std::chrono::steady_clock::now();
    plainUpdate(plainFolder, plainBytes, n++);
    plainSeconds += secondsSince(plainStart);
    journalSeconds += journalTime;
    state.SetIterationTime(journalTime);
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["file_KiB"] = static_cast<double>(plainBytes.size()) / 1024.0;
  state.counters["journal_us"] = journalSeconds / iterations * 1e6;
  state.counters["plain_us"] = plainSeconds / iterations * 1e6;
  state.counters["ratio"] = journalSeconds / plainSeconds;
}

// The journal records of a 500-change apply of mixed kinds: a third each of added, modified and
// deleted files, 20 created and 10 removed directories. Per change, in the apply's order:
//   added:    temporary, temporary installed, added                        (3 rewrites)
//   modified: temporary, temporary installed, modified, backup installed,
//             and after "applied" backup cleaned                           (5 rewrites)
//   deleted:  deleted, backup installed, and after "applied" backup cleaned (3 rewrites)
// plus the creation, one rewrite per directory and "applied": 1,866 versions in all.
constexpr std::size_t kChanges = 500;
constexpr std::size_t kCreatedDirectories = 20;
constexpr std::size_t kRemovedDirectories = 10;

// Runs the whole sequence; `afterEach` sees the journal file after every version.
template <class AfterEach>
void recordApply(const DoATaskWorkspaceNativeCommand& command, const PrivateFolder& folder, AfterEach afterEach) {
  const auto must = [](const WorkspaceResult<void>& result) {
    if (!result) throw std::runtime_error("record failed");
  };
  WorkspaceResult<DoATaskWorkspaceApplyJournal> created = DoATaskWorkspaceApplyJournal::create(
      posixFileSystem(), command, 1, 2049, 10, 2049, 11, folder.fd(), "2024-05-01T10:00:01.234Z");
  if (!created) throw std::runtime_error("create");
  DoATaskWorkspaceApplyJournal& journal = *created;
  afterEach();
  const auto step = [&](const WorkspaceResult<void>& result) {
    must(result);
    afterEach();
  };
  for (std::size_t d = 0; d < kCreatedDirectories; ++d) {
    DoATaskWorkspaceApplyJournalOperation op;
    op.kind = "created_directory";
    op.portable_path = "src/new" + std::to_string(d);
    op.after = DoATaskWorkspaceNativeManifestEntry{op.portable_path, "directory", std::nullopt, 0, true};
    step(journal.append(op));
  }
  for (std::size_t n = 0; n < kChanges; ++n) {
    switch (n % 3) {
      case 0:
        step(journal.append(temporary(n, "new")));
        step(journal.markTemporaryInstalled(reservedOf("new", n), identity(n)));
        step(journal.append(added(n)));
        break;
      case 1:
        step(journal.append(temporary(n, "swap")));
        step(journal.markTemporaryInstalled(reservedOf("swap", n), identity(n + 1'000'000)));
        step(journal.append(modified(n)));
        step(journal.markBackupInstalled(*modified(n).backup_portable_path, identity(n)));
        break;
      default:
        step(journal.append(deleted(n)));
        step(journal.markBackupInstalled(*deleted(n).backup_portable_path, identity(n)));
        break;
    }
  }
  for (std::size_t d = 0; d < kRemovedDirectories; ++d) {
    DoATaskWorkspaceApplyJournalOperation op;
    op.kind = "removed_directory";
    op.portable_path = "old/dir" + std::to_string(d);
    op.backup_portable_path = ".zorvat-do-a-task-0f8fad5b-directory-" + std::to_string(d);
    op.before = DoATaskWorkspaceNativeManifestEntry{op.portable_path, "directory", std::nullopt, 0, true};
    op.directory_device = 2049;
    op.directory_inode = 500 + d;
    step(journal.append(op));
  }
  step(journal.markApplied());
  for (std::size_t n = 0; n < kChanges; ++n) {
    if (n % 3 == 1) step(journal.markBackupCleaned(*modified(n).backup_portable_path, identity(n)));
    if (n % 3 == 2) step(journal.markBackupCleaned(*deleted(n).backup_portable_path, identity(n)));
  }
  must(journal.remove());
}

// The whole record sequence of the apply, then the same number of plain cycles of the same sizes.
void BM_Apply500SideBySide(benchmark::State& state) {
  const DoATaskWorkspaceNativeCommand command = benchCommand();
  PrivateFolder folder;
  PrivateFolder plainFolder;
  std::vector<std::size_t> sizes;
  recordApply(command, folder, [&] { sizes.push_back(journalSize(folder, command)); });
  std::size_t largest = 0;
  std::size_t written = 0;
  for (std::size_t size : sizes) {
    largest = std::max(largest, size);
    written += size;
  }
  const std::string plainBytes(largest, 'j');
  std::size_t n = 0;
  double journalSeconds = 0;
  double plainSeconds = 0;
  for (auto _ : state) {
    const auto journalStart = std::chrono::steady_clock::now();
    recordApply(command, folder, [] {});
    const double journalTime = secondsSince(journalStart);
    const auto plainStart = std::chrono::steady_clock::now();
    for (std::size_t size : sizes) {
      plainUpdate(plainFolder, std::string_view(plainBytes).substr(0, size), n++);
    }
    plainSeconds += secondsSince(plainStart);
    journalSeconds += journalTime;
    state.SetIterationTime(journalTime);
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["versions"] = static_cast<double>(sizes.size());
  state.counters["written_MiB"] = static_cast<double>(written) / (1024.0 * 1024.0);
  state.counters["journal_s"] = journalSeconds / iterations;
  state.counters["plain_s"] = plainSeconds / iterations;
  state.counters["ratio"] = journalSeconds / plainSeconds;
}

}  // namespace

BENCHMARK(BM_PersistSideBySide)->RangeMultiplier(8)->Range(1, 4096)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Apply500SideBySide)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
