#include "workspace/manifest_scan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "base/unicode.h"
#include "workspace/file_verification.h"
#include "workspace/portable_path.h"
#include "workspace/wire.h"

namespace zorvat::DoATaskWorkspaceApplyBroker {
namespace {

using Error = DoATaskWorkspaceApplyBrokerError;
using Entry = DoATaskWorkspaceNativeManifestEntry;

constexpr int kFolderOpenFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

// Shared by every level of one walk.
struct WalkState {
  FileSystem& fs;
  const DoATaskWorkspaceRoot& root;
  const DoATaskWorkspaceIgnoreSet& ignoring;
  DoATaskWorkspaceManifestMap result;
  std::unordered_set<std::string> caseKeys;
  std::int64_t totalBytes = 0;
  FileReadBuffer buffer;  // one for all the files of the scan
};

bool sameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool opensToOthers(const struct stat& status) { return !satisfiesPrivateMode(status.st_mode); }

// The name as it stands in its folder, looked at again after its contents were read.
WorkspaceResult<void> unchangedName(WalkState& state, int folder, const std::string& name,
                                    const struct stat& looked) {
  const auto again = state.fs.fstatAt(folder, name, AT_SYMLINK_NOFOLLOW);
  if (!again || !sameObject(*again, looked)) return Failure(Error::sourceChanged);
  return {};
}

WorkspaceResult<void> visit(WalkState& state, int folder, const std::string& folderPath);

WorkspaceResult<void> visitFolder(WalkState& state, int folder, const std::string& name, const std::string& path,
                                  const struct stat& looked) {
  if (state.root.privateModeRequired && opensToOthers(looked)) return Failure(Error::invalidBoundary);
  state.result.emplace(path, Entry{path, std::string(DoATaskWorkspaceWire::kEntryKindDirectory), std::nullopt, 0, true});
  const auto opened = state.fs.openAt(folder, name, kFolderOpenFlags, 0);
  if (!opened) return Failure(Error::invalidBoundary);
  OwnedDescriptor child(state.fs, *opened);
  const auto held = state.fs.fstat(child.get());
  if (!held || !S_ISDIR(held->st_mode) || !sameObject(*held, looked)) return Failure(Error::invalidBoundary);
  if (auto walked = visit(state, child.get(), path); !walked) return walked;
  return unchangedName(state, folder, name, looked);
}

WorkspaceResult<void> visitFile(WalkState& state, int folder, const std::string& name, const std::string& path,
                                const struct stat& looked) {
  if (!S_ISREG(looked.st_mode) || looked.st_nlink != 1) return Failure(Error::invalidBoundary);
  auto entry = inspectFile(state.fs, path, state.root, state.buffer);
  if (!entry) return Failure(entry.error());
  state.totalBytes += entry->byte_size;
  if (state.totalBytes > kMaxScanBytes) return Failure(Error::invalidBoundary);
  if (state.root.privateModeRequired && opensToOthers(looked)) return Failure(Error::invalidBoundary);
  if (auto unchanged = unchangedName(state, folder, name, looked); !unchanged) return unchanged;
  state.result.emplace(path, std::move(*entry));
  return {};
}

WorkspaceResult<void> visitName(WalkState& state, int folder, const std::string& folderPath,
                                const std::string& name) {
  // Names are never converted: a converted name would no longer open the entry it came from.
  if (!isValidUtf8(name) || !isNfc(name)) return Failure(Error::invalidBoundary);
  const std::string path = folderPath.empty() ? name : folderPath + "/" + name;
  if (!DoATaskWorkspaceApplyProtocol::isPortablePath(path)) {
    return Failure(DoATaskWorkspaceProtocolFailure{std::string(DoATaskWorkspaceApplyProtocolReason::kPath)});
  }
  if (state.ignoring.contains(path)) return {};
  if (!state.caseKeys.insert(DoATaskWorkspaceApplyProtocol::caseCollisionKey(path)).second) {
    return Failure(Error::invalidBoundary);
  }
  if (state.result.size() >= kMaxScanEntries) return Failure(Error::invalidBoundary);
  const auto looked = state.fs.fstatAt(folder, name, AT_SYMLINK_NOFOLLOW);
  if (!looked || S_ISLNK(looked->st_mode) || static_cast<std::uint64_t>(looked->st_dev) != state.root.device) {
    return Failure(Error::invalidBoundary);
  }
  if (S_ISDIR(looked->st_mode)) return visitFolder(state, folder, name, path, *looked);
  return visitFile(state, folder, name, path, *looked);
}

// Depth first: a folder's entry, its whole subtree, then the next name of its parent.
WorkspaceResult<void> visit(WalkState& state, int folder, const std::string& folderPath) {
  auto names = directoryNames(state.fs, folder);
  if (!names) return Failure(names.error());
  for (const std::string& name : *names) {
    if (auto visited = visitName(state, folder, folderPath, name); !visited) return visited;
  }
  return {};
}

}  // namespace

WorkspaceResult<std::vector<std::string>> directoryNames(FileSystem& fs, int descriptor) {
  auto listed = fs.listDirectory(descriptor);
  if (!listed) return Failure(posixFailure(listed.error()));
  std::vector<std::string> names;
  names.reserve(listed->size());
  for (DirectoryEntry& entry : *listed) names.push_back(std::move(entry.name));
  // std::string orders by unsigned bytes: for UTF-8 that is the order of the scalars.
  std::sort(names.begin(), names.end());
  return names;
}

WorkspaceResult<DoATaskWorkspaceManifestMap> scan(FileSystem& fs, const DoATaskWorkspaceRoot& root,
                                                  const DoATaskWorkspaceIgnoreSet& ignoring) {
  if (auto held = verifyRoot(fs, root); !held) return Failure(held.error());
  WalkState state{fs, root, ignoring, {}, {}, 0, {}};
  if (auto walked = visit(state, root.descriptor, ""); !walked) return Failure(walked.error());
  if (auto held = verifyRoot(fs, root); !held) return Failure(held.error());
  return std::move(state.result);
}

}  // namespace zorvat::DoATaskWorkspaceApplyBroker
