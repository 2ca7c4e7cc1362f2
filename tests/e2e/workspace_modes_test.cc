// The materialise and clean-stage modes through the executable, as the host starts them: folders
// on inherited descriptors, switches in the environment, one line on standard input. Every run
// must leave standard error empty; trees are compared with the harness's own picture of them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/digest.h"
#include "support/workspace_mode_harness.h"

namespace zorvat {
namespace {

using testsupport::runWorkspaceMode;
using testsupport::snapshotTree;
using testsupport::TreeSnapshot;
using testsupport::WorkspaceModeResult;
using testsupport::WorkspaceModeRun;

constexpr const char* kMaterialize = "--do-a-task-workspace-materialize";
constexpr const char* kCleanStage = "--do-a-task-workspace-clean-stage";
// Names the stage folder on disk and also goes into the clean-stage input line, so the two agree.
constexpr const char* kStageLeaf = "do-a-task-e2e";

// Owns one fresh directory for its lifetime. Paths given to its methods are relative to that
// directory, and their parent folders must already exist.
class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp overwrites the six X characters in
    // place, which is why it gets the string's own writable buffer and why the path is stored only
    // afterwards.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zorvat-modes-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempFolder() {
    // The overload with an error code does not throw on a failed removal, as a destructor must
    // not.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string at(const std::string& relative) const { return path_ + "/" + relative; }
  // mkdir masks the mode with the process's umask, so chmod sets it again exactly. With a umask of
  // 022, a mode of 0775 would otherwise end up as 0755.
  void folder(const std::string& relative, mode_t mode) const {
    ::mkdir(at(relative).c_str(), mode);
    ::chmod(at(relative).c_str(), mode);
  }
  void file(const std::string& relative, const std::string& bytes, mode_t mode) const {
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // bytes are on file before the mode changes, even when the new mode would forbid writing.
    std::ofstream(at(relative), std::ios::binary) << bytes;
    ::chmod(at(relative).c_str(), mode);
  }

 private:
  std::string path_;
};

// The manifest hashes a tag before the content, so its digest differs from a plain SHA-256 of the
// file. The explicit length 5 keeps the zero byte; without it the tag would end after its four
// letters.
std::string contentSha256(const std::string& bytes) { return sha256Hex(std::string("file\0", 5) + bytes); }

// Both expectations are non-fatal, so the caller still gets the result. After a time-out the
// status is empty and equals neither 0 nor 2, so the caller's own check fails too.
WorkspaceModeResult run(WorkspaceModeRun modeRun) {
  WorkspaceModeResult result = runWorkspaceMode(ZORVAT_HELPER_PATH, modeRun);
  EXPECT_TRUE(result.status.has_value()) << "timed out";
  EXPECT_EQ(result.errors, "") << "standard error stays empty";
  return result;
}

// Builds a small workspace and, in a separate temporary folder, an empty stage. The two lie apart,
// so writing the stage cannot show up in a snapshot of the workspace.
class WorkspaceModesTest : public ::testing::Test {
 public:
  WorkspaceModesTest() {
    ::chmod(parent.path().c_str(), 0700);
    parent.folder(kStageLeaf, 0700);
    // The folder comes before the file inside it. The modes differ on purpose: 0755, 0644 and 0664
    // let the copy show that only the owner's execute bit survives.
    workspace.folder("src", 0755);
    workspace.file("src/main.c", "int main(void) { return 0; }\n", 0644);
    workspace.file("build.sh", "#!/bin/sh\nmake\n", 0755);
    // The literals are split because a hex escape takes every hex digit that follows: the b and e
    // of the name would otherwise be read as part of the escape. The name starts with byte C3 and
    // so sorts after the ASCII names in the manifest.
    workspace.file(
        "\xC3\xBC"
        "bersicht.md",
        "# \xC3\x9C"
        "bersicht\n",
        0664);
  }

  std::string stage() const { return parent.at(kStageLeaf); }

  // Descriptor 3 is the source and 4 the stage to fill. The list in the environment must name the
  // same numbers as the folders map, since the refusals below break exactly such agreements.
  WorkspaceModeRun materializeRun() const {
    WorkspaceModeRun modeRun;
    modeRun.arguments = {kMaterialize};
    modeRun.environment = {{"ZORVAT_NATIVE_WORKSPACE_MATERIALIZE", "1"}, {"ZORVAT_NATIVE_WORKSPACE_ROOT_FDS", "3,4"}};
    modeRun.folders = {{3, workspace.path()}, {4, stage()}};
    return modeRun;
  }

  // Here descriptor 3 is the folder that contains the stage, not the workspace; 4 is again the
  // stage.
  WorkspaceModeRun cleanStageRun() const {
    WorkspaceModeRun modeRun;
    modeRun.arguments = {kCleanStage};
    modeRun.environment = {{"ZORVAT_NATIVE_WORKSPACE_STAGE_CLEANUP", "1"}, {"ZORVAT_NATIVE_WORKSPACE_ROOT_FDS", "3,4"}};
    modeRun.folders = {{3, parent.path()}, {4, stage()}};
    // The input is one JSON line closed by a newline, and the leaf in it names the folder held by
    // descriptor 4 inside descriptor 3.
    modeRun.input = std::string(R"({"stage_leaf":")") + kStageLeaf +
                    R"(","version":"zorvat.do-a-task-workspace-native-stage-cleanup/v1"})"
                    "\n";
    return modeRun;
  }

  TempFolder workspace;
  TempFolder parent;
};

TEST_F(WorkspaceModesTest, MaterializeWritesTheManifestAndTheStageHoldsAPrivateCopy) {
  const TreeSnapshot before = snapshotTree(workspace.path());
  const WorkspaceModeResult result = run(materializeRun());
  ASSERT_EQ(result.status, 0);

  // The manifest is compared byte for byte: members in sorted order, slashes escaped, one closing
  // newline, entries ordered by path. Sizes count bytes, so the last file has 13: two for the mark
  // and space, two for the umlaut, eight letters and a newline. A directory has size 0 and no
  // digest.
  const std::string expected =
      std::string(R"({"entries":[)") +
      R"({"byte_size":15,"kind":"file","owner_executable":true,"portable_path":"build.sh","sha256":")" +
      contentSha256("#!/bin/sh\nmake\n") + R"("},)" +
      R"({"byte_size":0,"kind":"directory","owner_executable":true,"portable_path":"src"},)" +
      R"({"byte_size":29,"kind":"file","owner_executable":false,"portable_path":"src\/main.c","sha256":")" +
      contentSha256("int main(void) { return 0; }\n") + R"("},)" +
      "{\"byte_size\":13,\"kind\":\"file\",\"owner_executable\":false,\"portable_path\":\"\xC3\xBC"
      "bersicht.md\","
      "\"sha256\":\"" +
      contentSha256(
          "# \xC3\x9C"
          "bersicht\n") +
      "\"}" +
      R"(],"version":"zorvat.do-a-task-workspace-native-materialization\/v1"})"
      "\n";
  EXPECT_EQ(result.output, expected);

  EXPECT_EQ(snapshotTree(workspace.path()), before);
  const TreeSnapshot copy = snapshotTree(stage());
  // Equal sizes together with the lookup of each path below prove that both trees hold the same
  // paths, with nothing extra in the stage.
  ASSERT_EQ(copy.size(), before.size());
  for (const auto& [path, node] : before) {
    ASSERT_TRUE(copy.contains(path)) << path;
    EXPECT_EQ(copy.at(path).type, node.type) << path;
    EXPECT_EQ(copy.at(path).content, node.content) << path;
    // Group and other lose all access. The owner's execute bit decides the rest: 0755 becomes
    // 0700, while 0644 and 0664 both become 0600.
    EXPECT_EQ(copy.at(path).permissions, (node.permissions & 0100) != 0 ? 0700u : 0600u) << path;
  }
}

TEST_F(WorkspaceModesTest, CleanStageAfterMaterializeLeavesOnlyTheEmptyTombstone) {
  ASSERT_EQ(run(materializeRun()).status, 0);
  struct stat held {};
  // The identity has to be noted before the cleanup, because afterwards the stage is no longer
  // found under this path.
  ASSERT_EQ(::lstat(stage().c_str(), &held), 0);

  const WorkspaceModeResult result = run(cleanStageRun());
  ASSERT_EQ(result.status, 0);

  const TreeSnapshot left = snapshotTree(parent.path());
  // One entry in the whole parent tree means the old leaf name is gone and the remaining folder
  // has no contents.
  ASSERT_EQ(left.size(), 1u);
  const std::string tombstone = left.begin()->first;
  EXPECT_EQ(tombstone.rfind(".zorvat-do-a-task-cleanup-stage-", 0), 0u);
  // The same inode shows that the stage itself was renamed, not deleted and replaced by a new
  // folder.
  EXPECT_EQ(left.begin()->second.inode, held.st_ino);
  // The digest covers device, inode and tombstone name joined by colons. It is rebuilt from the
  // lstat taken before the cleanup, so the helper has to report the folder it was given.
  EXPECT_EQ(result.output,
            R"({"status":"contents_removed","tombstone_identity_sha256":")" +
                sha256Hex(std::to_string(held.st_dev) + ":" + std::to_string(held.st_ino) + ":" + tombstone) +
                R"(","tombstone_leaf":")" + tombstone +
                R"(","version":"zorvat.do-a-task-workspace-native-stage-cleanup/v1"})"
                "\n");
}

// Refused: status 2, nothing on either output, both trees as they were.
struct Refusal {
  const char* name;
  // Chooses which valid run edit starts from, and with it what the descriptors mean.
  bool cleanStage;
  void (*edit)(WorkspaceModeRun&);
};

// Adds the parameter through WithParamInterface because WorkspaceModesTest already derives from
// the gtest base class; TestWithParam would bring in that base a second time.
class WorkspaceModeRefusalTest : public WorkspaceModesTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(WorkspaceModeRefusalTest, ExitsTwoSilentlyAndChangesNothing) {
  // The extra folder serves both modes: it gives the cleanup something to lose, and it is the
  // empty target for materialising. It must exist before the snapshots, or it would count as a
  // change.
  ASSERT_EQ(::mkdir((stage() + "/kept").c_str(), 0700), 0);
  const TreeSnapshot workspaceBefore = snapshotTree(workspace.path());
  const TreeSnapshot parentBefore = snapshotTree(parent.path());
  WorkspaceModeRun modeRun = GetParam().cleanStage ? cleanStageRun() : materializeRun();
  // Points the run at the empty folder, so that apart from the edit nothing stands in the way of
  // materialising.
  if (!GetParam().cleanStage) modeRun.folders[4] = parent.path() + "/" + kStageLeaf + "/kept";
  // The edit comes last because MaterializeIntoANonEmptyStage cuts the final path part off
  // folders[4]: without "/kept" it names the stage, which is not empty since it holds that folder.
  GetParam().edit(modeRun);

  const WorkspaceModeResult result = run(modeRun);

  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(snapshotTree(workspace.path()), workspaceBefore);
  EXPECT_EQ(snapshotTree(parent.path()), parentBefore);
}

// Each row spoils one thing in a valid run. The carriage return goes in just before the closing
// newline. The overlong input gets blanks after its opening brace until it is 4,097 bytes with the
// newline; blanks there keep the JSON valid, so only the length can be the reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkspaceModeRefusalTest,
    ::testing::Values(
        Refusal{"MaterializeWithApplyDescriptorList", false,
                [](WorkspaceModeRun& r) { r.environment["ZORVAT_NATIVE_WORKSPACE_ROOT_FDS"] = "3,4,5"; }},
        Refusal{"MaterializeWithoutSwitch", false,
                [](WorkspaceModeRun& r) { r.environment.erase("ZORVAT_NATIVE_WORKSPACE_MATERIALIZE"); }},
        Refusal{"MaterializeWithoutStageDescriptor", false, [](WorkspaceModeRun& r) { r.folders.erase(4); }},
        Refusal{"MaterializeIntoANonEmptyStage", false,
                [](WorkspaceModeRun& r) { r.folders[4] = r.folders[4].substr(0, r.folders[4].rfind('/')); }},
        Refusal{"MaterializeWithSecondArgument", false, [](WorkspaceModeRun& r) { r.arguments.push_back("x"); }},
        Refusal{"CleanStageWithFoldersSwapped", true,
                [](WorkspaceModeRun& r) { std::swap(r.folders[3], r.folders[4]); }},
        Refusal{"CleanStageWithApplyDescriptorList", true,
                [](WorkspaceModeRun& r) { r.environment["ZORVAT_NATIVE_WORKSPACE_ROOT_FDS"] = "3,4,5"; }},
        Refusal{"CleanStageWithCarriageReturn", true,
                [](WorkspaceModeRun& r) { r.input.insert(r.input.size() - 1, "\r"); }},
        Refusal{"CleanStageWithOverlongInput", true,
                [](WorkspaceModeRun& r) { r.input.insert(1, 4'097 - r.input.size(), ' '); }}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zorvat
