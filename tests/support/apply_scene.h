#pragma once
// A whole apply scene on real folders: a workspace and a private stage (inside a private parent)
// built from two lists of files, the validated command that carries the workspace from one to the
// other (manifests, digests and changes computed here), a fault-injecting file system, a manual
// clock inside the approval window, and the start lines the attempt wrote.
//
//   ApplyScene scene;
//   scene.baseline = {{"docs/a.txt", "old"}};
//   scene.staged = {{"docs/a.txt", "new"}, {"b.txt", "added"}};
//   scene.build();
//   auto receipt = scene.apply();

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/timestamp.h"
#include "platform/linux/posix_file_system.h"
#include "support/fault_file_system.h"
#include "support/scripted_clock.h"
#include "support/workspace_command_fixture.h"
#include "support/workspace_temp_tree.h"
#include "workspace/apply_protocol.h"
#include "workspace/apply_transaction.h"
#include "workspace/mutation_clock.h"
#include "workspace/wire.h"

namespace zorvat::testsupport {

struct SceneFile {
  std::string content;
  bool executable = false;
  mode_t mode = 0;  // 0: 0600, or 0700 when executable
};

// Every entry below a folder of the tree: a file's bytes, or "/" for a folder. Engine leftovers
// show up too.
inline std::map<std::string, std::string> treeContents(const WorkspaceTempTree& tree, const std::string& folder) {
  std::map<std::string, std::string> found;
  const std::string root = tree.at(folder);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = std::filesystem::relative(entry.path(), root).string();
    found[path] = entry.is_directory() ? std::string("/") : tree.read(folder + "/" + path);
  }
  return found;
}

// What treeContents gives for a tree written from these files.
inline std::map<std::string, std::string> filesContents(const std::map<std::string, SceneFile>& files) {
  std::map<std::string, std::string> expected;
  for (const auto& [path, file] : files) {
    expected[path] = file.content;
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      expected[path.substr(0, slash)] = "/";
    }
  }
  return expected;
}

class ApplyScene {
 public:
  ApplyScene(const ApplyScene&) = delete;
  ApplyScene& operator=(const ApplyScene&) = delete;

  // Paths relative to the workspace (or stage); folders come from the files' paths.
  std::map<std::string, SceneFile> baseline;
  std::map<std::string, SceneFile> staged;
  std::int64_t revision = 1;
  bool retainJournal = false;

  // Where the stage and its parent lie inside the scene's folder (a test may move them first).
  std::string parentFolder = "parent";
  std::string stageFolder = "parent/do-a-task-1";

  ApplyScene() { clock.setWallMillis(*parseTimestamp(kClaimedAt) + 1000); }

  std::string workspace() const { return tree.at("work"); }
  std::string stage() const { return tree.at(stageFolder); }
  std::string work(const std::string& path) const { return "work/" + path; }
  std::string journalLeaf() const {
    return std::string(workspace::Wire::kJournalLeafPrefix) + command.authority.staging_id + ".json";
  }
  bool journalExists() const { return tree.exists(parentFolder + "/" + journalLeaf()); }

  // Writes both trees and the command.
  void build() {
    tree.folder("work", 0755);
    tree.folder(parentFolder, 0700);
    tree.folder(stageFolder, 0700);
    writeTree("work", baseline, 0755);
    writeTree(stageFolder, staged, 0700);
    Json json = workspace::testing_workspace::validCommand();
    json["source_root_path"] = workspace();
    json["staging_root_path"] = stage();
    json["baseline_manifest"] = manifestJson(baseline);
    json["staged_manifest"] = manifestJson(staged);
    json["changes"] = changesJson();
    workspace::testing_workspace::recount(json);
    workspace::testing_workspace::resealSnapshots(json);
    command = workspace::DoATaskWorkspaceApplyProtocol::decode(workspace::testing_workspace::textOf(json));
  }

  // Runs the apply with the three folders open on descriptors, as a mode passes them.
  workspace::WorkspaceResult<workspace::DoATaskWorkspaceNativeReceipt> apply(bool withParent = true) {
    const int source = ::open(workspace().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int stageFd = ::open(stage().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int parent = ::open(tree.at(parentFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto onBegin = [this](const std::string& startedAt) -> workspace::WorkspaceResult<void> {
      startLines.push_back(startedAt);
      if (refuseStart) return Failure(workspace::PosixFailure{EPIPE});
      return {};
    };
    workspace::DoATaskWorkspaceApplyBroker::ApplyOptions options;
    options.sourceDescriptor = source;
    options.stageDescriptor = stageFd;
    if (withParent) options.stagingParentDescriptor = parent;
    options.workspaceGrantRevision = revision;
    options.retainJournalAfterTerminal = retainJournal;
    auto result = workspace::DoATaskWorkspaceApplyBroker::apply(fs, clock, command, onBegin, options);
    ::close(source);
    ::close(stageFd);
    ::close(parent);
    return result;
  }

  // Names left in the workspace root that the engine made.
  std::vector<std::string> engineNamesLeft(const std::string& folder = "work") const {
    std::vector<std::string> left;
    for (const auto& name : tree.names(folder)) {
      if (name.starts_with(workspace::Wire::kReservedArtifactPrefix)) left.push_back(name);
    }
    return left;
  }

  static constexpr const char* kClaimedAt = "2024-05-01T10:00:00.000Z";
  static constexpr const char* kPerformBy = "2024-05-01T10:00:05.000Z";

  WorkspaceTempTree tree;
  FaultFileSystem fs{posixFileSystem()};
  ScriptedClock clock;
  workspace::DoATaskWorkspaceNativeCommand command;
  std::vector<std::string> startLines;
  bool refuseStart = false;

 private:
  static std::set<std::string> foldersOf(const std::map<std::string, SceneFile>& files) {
    std::set<std::string> folders;
    for (const auto& [path, file] : files) {
      for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        folders.insert(path.substr(0, slash));
      }
    }
    return folders;
  }

  void writeTree(const std::string& top, const std::map<std::string, SceneFile>& files, mode_t folderMode) const {
    for (const auto& folder : foldersOf(files)) tree.folder(top + "/" + folder, folderMode);
    for (const auto& [path, file] : files) {
      const mode_t mode = file.mode != 0 ? file.mode : (file.executable ? 0700 : 0600);
      tree.file(top + "/" + path, file.content, mode);
    }
  }

  static Json manifestJson(const std::map<std::string, SceneFile>& files) {
    Json manifest = Json::array();
    for (const auto& folder : foldersOf(files))
      manifest.push_back(workspace::testing_workspace::directoryEntry(folder));
    for (const auto& [path, file] : files) {
      manifest.push_back(workspace::testing_workspace::fileEntry(path, file.content, file.executable));
    }
    return manifest;
  }

  Json changesJson() const {
    Json changes = Json::array();
    std::set<std::string> paths;
    for (const auto& [path, file] : baseline) paths.insert(path);
    for (const auto& [path, file] : staged) paths.insert(path);
    for (const auto& path : paths) {
      const auto before = baseline.find(path);
      const auto after = staged.find(path);
      const bool inBefore = before != baseline.end();
      const bool inAfter = after != staged.end();
      if (inBefore && inAfter && before->second.content == after->second.content) continue;
      const Json beforeEntry =
          inBefore ? workspace::testing_workspace::fileEntry(path, before->second.content, before->second.executable)
                   : Json();
      const Json afterEntry =
          inAfter ? workspace::testing_workspace::fileEntry(path, after->second.content, after->second.executable)
                  : Json();
      const char* kind = !inBefore ? "added" : !inAfter ? "deleted" : "modified";
      changes.push_back(workspace::testing_workspace::changeFor(path, kind, beforeEntry, afterEntry));
    }
    return changes;
  }
};

}  // namespace zorvat::testsupport
