// Recover through the one-shot mode after an apply was killed, when someone else has acted
// since: the stage removed, emptied by clean-stage or written to (recovery undoes what the journal
// proves from the workspace's own backups and says the stage did not match), or, once every change
// was installed, the workspace edited (recovery completes what it can prove and leaves the user's
// path with its backup). Every run settles: the journal goes, the receipt says what is so, and the
// next recover finds nothing to do.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/apply_mode_scene.h"
#include "workspace/wire.h"

namespace zorvat::workspace {
namespace {

using testsupport::ApplyFixture;
using testsupport::FixtureFiles;
using testsupport::FsCallMatch;
using testsupport::FsOp;
using testsupport::kCrashedStatus;
using testsupport::ModeKind;
using testsupport::ModeOutcome;
using testsupport::runModeInProcess;
using testsupport::TreeView;

FixtureFiles baselineFiles() { return testsupport::eightChangesBaseline(); }
FixtureFiles stagedFiles() { return testsupport::eightChangesStaged(); }
constexpr int kChanges = 8;

void writeFile(const std::string& path, const std::string& content, mode_t mode) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  ::chmod(path.c_str(), mode);
}

// The stage's parent without the journal: the stage, or whatever stands where it was.
TreeView besideTheJournal(const ApplyFixture& scene) {
  TreeView view = testsupport::readView(scene.parent());
  std::erase_if(view, [](const auto& entry) { return entry.first.starts_with(".zorvat-do-a-task-apply-"); });
  return view;
}

nlohmann::json receiptOf(const ModeOutcome& outcome) {
  const auto lines = testsupport::recordLines(outcome.output);
  return lines.size() == 1 ? lines[0] : nlohmann::json();
}

// A second recover: nothing left to settle, nothing touched.
void expectNothingLeftToSettle(const ApplyFixture& scene) {
  const TreeView workspace = scene.workspaceView();
  const TreeView parent = testsupport::readView(scene.parent());
  const ModeOutcome again = runModeInProcess(scene, ModeKind::recover);
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(again.output, "");
  EXPECT_EQ(scene.workspaceView(), workspace);
  EXPECT_EQ(testsupport::readView(scene.parent()), parent);
}

// --- The stage gone or changed after the apply was killed ---

struct StageAction {
  const char* name;
  std::function<void(const ApplyFixture&)> act;
  bool stageMatches;
};

std::vector<StageAction> stageActions() {
  return {
      {"stage removed", [](const ApplyFixture& s) { std::filesystem::remove_all(s.stage()); }, false},
      {"stage cleaned by clean-stage",
       [](const ApplyFixture& s) {
         const ModeOutcome cleaned = testsupport::runCleanStageInProcess(s);
         ASSERT_EQ(cleaned.status, 0);
         EXPECT_EQ(receiptOf(cleaned).value("status", ""), "contents_removed");
       },
       false},
      {"a file written into the stage",
       [](const ApplyFixture& s) { writeFile(s.stage() + "/.build-cache", "cache", 0600); }, false},
      {"stage left alone", [](const ApplyFixture&) {}, true},
  };
}

// The modified files, by their index in the change list.
const std::vector<std::pair<int, std::string>> kSwaps = {
    {0, "a.txt"}, {1, "b.txt"}, {2, "c.txt"}, {6, "sub/s1.txt"}, {7, "sub/s2.txt"}};

TEST(RecoverSettlesTest, AKilledApplyIsUndoneFromTheJournalWhateverBecameOfTheStage) {
  for (const auto& [index, path] : kSwaps) {
    for (const StageAction& action : stageActions()) {
      SCOPED_TRACE(std::string("killed after the swap of ") + path + ", " + action.name);
      ApplyFixture scene(baselineFiles(), stagedFiles());
      ASSERT_EQ(testsupport::runModeDyingAfter(
                    scene, ModeKind::apply,
                    FsCallMatch::operation(FsOp::renameAt, 1, "-" + std::to_string(index) + "-swap-")),
                kCrashedStatus);
      ASSERT_TRUE(scene.journalExists());
      action.act(scene);
      const TreeView stageAfterAction = besideTheJournal(scene);

      const ModeOutcome recovered = runModeInProcess(scene, ModeKind::recover);
      ASSERT_EQ(recovered.status, 0) << recovered.output;
      const nlohmann::json receipt = receiptOf(recovered);
      EXPECT_EQ(receipt["status"], "reverted");
      EXPECT_EQ(receipt["applied_change_count"], index + 1);
      EXPECT_EQ(receipt["reverted_change_count"], index + 1);
      EXPECT_EQ(receipt["final_readback_state"], "approved_baseline");
      EXPECT_EQ(receipt["reconciliation_required"], false);
      EXPECT_EQ(receipt["stage_matched_reviewed_change_set"], action.stageMatches);
      EXPECT_EQ(receipt["failure_reason"], action.stageMatches ? "apply_failed" : "stage_changed");

      EXPECT_EQ(scene.workspaceView(), scene.baselineView());
      EXPECT_EQ(scene.engineNamesLeft(), std::vector<std::string>{});
      EXPECT_EQ(scene.journalNames(), std::vector<std::string>{});
      // Whatever stands where the stage was is not recovery's to touch.
      EXPECT_EQ(besideTheJournal(scene), stageAfterAction);
      expectNothingLeftToSettle(scene);
    }
  }
}

// --- Killed after the last change: every change installed and journalled as applied ---

// The number of the call at which an undisturbed apply starts deleting its backups: everything
// before it is installed and the journal is marked applied.
std::size_t firstBackupCleanupCall() {
  ApplyFixture probe(baselineFiles(), stagedFiles());
  const ModeOutcome outcome = runModeInProcess(probe, ModeKind::apply);
  EXPECT_EQ(outcome.status, 0);
  for (const testsupport::FsEffect& effect : outcome.effects) {
    if (effect.op == FsOp::renameAt && effect.toPath.find(Wire::kCleanupBackupPrefix) != std::string::npos) {
      return effect.call;
    }
  }
  ADD_FAILURE() << "the apply deleted no backup";
  return 0;
}

// The backups the engine left in the workspace (its reserved names), with what they hold.
std::map<std::string, std::string> backupsLeft(const ApplyFixture& scene) {
  std::map<std::string, std::string> found;
  const TreeView view = scene.workspaceView();
  for (const std::string& path : scene.engineNamesLeft()) found[path] = view.at(path).content;
  return found;
}

// Killed after its last change, with the stage gone: nothing is completed forward; every change
// is undone from its backup.
TEST(RecoverSettlesTest, AnAttemptJournalledAsAppliedIsUndoneWhenItsStageIsGone) {
  const std::size_t call = firstBackupCleanupCall();
  ApplyFixture scene(baselineFiles(), stagedFiles());
  ASSERT_EQ(testsupport::runModeCrashingAt(scene, ModeKind::apply, call), kCrashedStatus);
  ASSERT_EQ(scene.workspaceView().count("new/n1.txt"), 1u) << "every change was installed";
  std::filesystem::remove_all(scene.stage());

  const ModeOutcome recovered = runModeInProcess(scene, ModeKind::recover);
  ASSERT_EQ(recovered.status, 0);
  const nlohmann::json receipt = receiptOf(recovered);
  EXPECT_EQ(receipt["status"], "reverted");
  EXPECT_EQ(receipt["reverted_change_count"], kChanges);
  EXPECT_EQ(receipt["stage_matched_reviewed_change_set"], false);
  EXPECT_EQ(receipt["failure_reason"], "stage_changed");
  EXPECT_EQ(scene.workspaceView(), scene.baselineView());
  EXPECT_EQ(scene.engineNamesLeft(), std::vector<std::string>{});
  EXPECT_FALSE(scene.journalExists());
  expectNothingLeftToSettle(scene);
}

// The user acts on the workspace after the last change was installed. Each change still in place
// is completed and its backup deleted; a path the user changed stays as the user left it, with its
// backup (the approved file); the attempt settles, uncertain while a change is not in place.
TEST(RecoverSettlesTest, ACompletedAttemptSettlesWhateverTheUserDidAfterItsLastChange) {
  struct Case {
    const char* name;
    std::function<void(const ApplyFixture&)> act;
    std::function<void(TreeView&)> expect;  // the workspace's files, from the staged set
    std::string keptBackupOf;               // whose approved file stays in a backup
    const char* status;
    const char* state;
  };
  const auto at = [](const ApplyFixture& s, const std::string& path) { return s.workspace() + "/" + path; };
  const std::vector<Case> cases = {
      {"edits a changed file", [&](const ApplyFixture& s) { writeFile(at(s, "a.txt"), "alpha, the user's", 0644); },
       [](TreeView& v) { v["a.txt"].content = "alpha, the user's"; }, "a.txt", "uncertain", "different"},
      {"adds a file", [&](const ApplyFixture& s) { writeFile(at(s, "mine.txt"), "mine", 0600); },
       [](TreeView& v) {
         v["mine.txt"] = {'f', "mine", false};
       },
       "", "applied", "different"},
      {"removes a file the attempt left alone",
       [&](const ApplyFixture& s) { ASSERT_EQ(::unlink(at(s, "keep.txt").c_str()), 0); },
       [](TreeView& v) { v.erase("keep.txt"); }, "", "applied", "different"},
      {"removes a changed file", [&](const ApplyFixture& s) { ASSERT_EQ(::unlink(at(s, "c.txt").c_str()), 0); },
       [](TreeView& v) { v.erase("c.txt"); }, "c.txt", "uncertain", "different"},
      {"removes an added file", [&](const ApplyFixture& s) { ASSERT_EQ(::unlink(at(s, "new/n1.txt").c_str()), 0); },
       [](TreeView& v) { v.erase("new/n1.txt"); }, "", "uncertain", "different"},
      {"does nothing", [](const ApplyFixture&) {}, [](TreeView&) {}, "", "applied", "reviewed_change_set"},
  };
  const std::size_t call = firstBackupCleanupCall();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("the user ") + c.name);
    ApplyFixture scene(baselineFiles(), stagedFiles());
    ASSERT_EQ(testsupport::runModeCrashingAt(scene, ModeKind::apply, call), kCrashedStatus);
    ASSERT_TRUE(scene.journalExists());
    const TreeView stage = scene.stageView();
    c.act(scene);

    const ModeOutcome recovered = runModeInProcess(scene, ModeKind::recover);
    ASSERT_EQ(recovered.status, 0) << recovered.output;
    const nlohmann::json receipt = receiptOf(recovered);
    const bool uncertain = std::string(c.status) == "uncertain";
    EXPECT_EQ(receipt["status"], c.status);
    EXPECT_EQ(receipt["final_readback_state"], c.state);
    EXPECT_EQ(receipt["reconciliation_required"], uncertain);
    EXPECT_EQ(receipt["applied_change_count"], kChanges);
    EXPECT_EQ(receipt["reverted_change_count"], 0);
    EXPECT_EQ(receipt["stage_matched_reviewed_change_set"], true);
    if (uncertain) {
      EXPECT_EQ(receipt["failure_reason"], "source_changed");
    } else {
      EXPECT_FALSE(receipt.contains("failure_reason"));
    }

    // Only the changed path's backup is left, holding its approved file.
    const auto backups = backupsLeft(scene);
    if (c.keptBackupOf.empty()) {
      EXPECT_EQ(backups, (std::map<std::string, std::string>{}));
    } else {
      ASSERT_EQ(backups.size(), 1u);
      EXPECT_EQ(backups.begin()->second, baselineFiles().at(c.keptBackupOf).content);
    }
    TreeView expected = scene.stagedView();
    c.expect(expected);
    TreeView found = scene.workspaceView();
    for (const auto& [path, bytes] : backups) found.erase(path);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(scene.journalNames(), std::vector<std::string>{});
    EXPECT_EQ(scene.stageView(), stage);
    expectNothingLeftToSettle(scene);
  }
}

// A recover stopped at one of its own calls while it settles (the stage gone, or the user's edit
// after the last change) leaves what the next recover finishes: the same bytes, the same backup,
// no journal, and nothing more to settle. Every `stride`-th call is tried.
void sweepRecoverStoppedWhileItSettles(std::size_t stride) {
  struct Case {
    const char* name;
    std::function<void(const ApplyFixture&)> arrange;  // the killed apply and what happened since
    std::function<TreeView(const ApplyFixture&)> expected;
    std::string keptBackupOf;
  };
  const std::size_t lastChange = firstBackupCleanupCall();
  const std::vector<Case> cases = {
      {"killed after the swap of b.txt, stage removed",
       [](const ApplyFixture& s) {
         ASSERT_EQ(
             testsupport::runModeDyingAfter(s, ModeKind::apply, FsCallMatch::operation(FsOp::renameAt, 1, "-1-swap-")),
             kCrashedStatus);
         std::filesystem::remove_all(s.stage());
       },
       [](const ApplyFixture& s) { return s.baselineView(); }, ""},
      {"killed after the last change, a.txt edited",
       [lastChange](const ApplyFixture& s) {
         ASSERT_EQ(testsupport::runModeCrashingAt(s, ModeKind::apply, lastChange), kCrashedStatus);
         writeFile(s.workspace() + "/a.txt", "alpha, the user's", 0600);
       },
       [](const ApplyFixture& s) {
         TreeView view = s.stagedView();
         view["a.txt"].content = "alpha, the user's";
         return view;
       },
       "a.txt"},
  };
  for (const Case& c : cases) {
    std::vector<std::size_t> calls;
    {
      ApplyFixture probe(baselineFiles(), stagedFiles());
      c.arrange(probe);
      calls = testsupport::mutatingCalls(runModeInProcess(probe, ModeKind::recover));
    }
    ASSERT_FALSE(calls.empty()) << c.name;
    std::printf("%s: recover makes %zu mutating calls\n", c.name, calls.size());
    for (std::size_t index = 0; index < calls.size(); index += stride) {
      SCOPED_TRACE(std::string(c.name) + ", recover stopped at its mutating call " + std::to_string(index + 1) +
                   " of " + std::to_string(calls.size()));
      ApplyFixture scene(baselineFiles(), stagedFiles());
      c.arrange(scene);
      ASSERT_EQ(testsupport::runModeCrashingAt(scene, ModeKind::recover, calls[index]), kCrashedStatus);
      const bool journalLeft = scene.journalExists();
      const ModeOutcome recovered = runModeInProcess(scene, ModeKind::recover);
      EXPECT_EQ(recovered.status, journalLeft ? 0 : 2) << recovered.output;

      const auto backups = backupsLeft(scene);
      if (c.keptBackupOf.empty()) {
        EXPECT_EQ(backups, (std::map<std::string, std::string>{}));
      } else {
        ASSERT_EQ(backups.size(), 1u);
        EXPECT_EQ(backups.begin()->second, baselineFiles().at(c.keptBackupOf).content);
      }
      TreeView found = scene.workspaceView();
      for (const auto& [path, bytes] : backups) found.erase(path);
      EXPECT_EQ(found, c.expected(scene));
      EXPECT_EQ(scene.journalNames(), std::vector<std::string>{});
      expectNothingLeftToSettle(scene);
    }
  }
}

TEST(RecoverSettlesTest, ARecoverStoppedWhileItSettlesIsFinishedByTheNext) { sweepRecoverStoppedWhileItSettles(5); }

TEST(RecoverSettlesSlowTest, ARecoverStoppedAtAnyOfItsCallsWhileItSettlesIsFinishedByTheNext) {
  sweepRecoverStoppedWhileItSettles(1);
}

}  // namespace
}  // namespace zorvat::workspace
