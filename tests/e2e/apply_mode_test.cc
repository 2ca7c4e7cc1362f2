// The apply mode through the executable, as the host starts it: the workspace, the stage and the
// stage's parent on descriptors 3, 4 and 5, the switch and the grant revision in the environment,
// one command line on standard input. The command and every expected tree are computed by the
// fixture itself; standard error must stay empty in every run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/apply_command_builder.h"
#include "support/lock_holding_process.h"
#include "support/workspace_mode_harness.h"

namespace zorvat {
namespace {

using testsupport::ApplyFixture;
using testsupport::FixtureFiles;
using testsupport::readView;
using testsupport::runWorkspaceMode;
using testsupport::TreeView;
using testsupport::wallClockMillis;
using testsupport::WorkspaceModeResult;
using testsupport::WorkspaceModeRun;

// Also appended a second time by a refusal row, to show that the switch must be the sole argument.
constexpr const char* kApply = "--do-a-task-workspace-apply";

// Against the staged files this gives three changes: docs/a.txt is edited, gone.txt is deleted and
// new/deep/c.sh is added. The other two files are equal on both sides and must not be counted.
FixtureFiles baselineFiles() {
  return {{"docs/a.txt", {"old text"}},
          {"tool.sh", {"#!/bin/sh\n", true}},
          {"gone.txt", {"to be deleted"}},
          {"keep.txt", {"same"}}};
}
// The added file lies two folders deep in folders that the baseline lacks, so the apply has to
// create them as well.
FixtureFiles stagedFiles() {
  return {{"docs/a.txt", {"new text, longer"}},
          {"tool.sh", {"#!/bin/sh\n", true}},
          {"keep.txt", {"same"}},
          {"new/deep/c.sh", {"echo added\n", true}}};
}

// Splits at line feeds and parses each piece as JSON. For "{}\n{}" the first piece is parsed, the
// start moves to 3 and no further line feed is found; 3 is not the size of 5, so the unfinished
// tail fails the test. Empty output passes and gives no lines, so callers check the count
// themselves.
std::vector<nlohmann::json> linesOf(const std::string& output) {
  std::vector<nlohmann::json> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(nlohmann::json::parse(output.substr(start, end - start)));
  }
  EXPECT_EQ(start, output.size()) << "every line ends in a line feed";
  return lines;
}

class ApplyModeTest : public ::testing::Test {
 public:
  // Builds a run that is accepted as it stands; tests then alter one part of it. The command
  // carries the current time and is refused once its window has closed, so a run should be built
  // shortly before it is used.
  WorkspaceModeRun applyRun() const {
    WorkspaceModeRun modeRun;
    modeRun.arguments = {kApply};
    modeRun.environment = {{"ZORVAT_NATIVE_WORKSPACE_APPLY", "1"},
                           {"ZORVAT_NATIVE_WORKSPACE_ROOT_FDS", "3,4,5"},
                           {"ZORVAT_NATIVE_WORKSPACE_GRANT_REVISION", "1"}};
    // The numbers here must agree with the descriptor list in the environment above.
    modeRun.folders = {{3, scene.workspace()}, {4, scene.stage()}, {5, scene.parent()}};
    modeRun.input = scene.commandLine(wallClockMillis());
    return modeRun;
  }

  // Uses expectations that don't stop the test, as fatal ones can't be used in a function that
  // returns a value. After a timeout the status is empty, so it equals neither 0 nor 2 and the
  // caller's own check fails too.
  static WorkspaceModeResult run(const WorkspaceModeRun& modeRun) {
    WorkspaceModeResult result = runWorkspaceMode(ZORVAT_HELPER_PATH, modeRun);
    EXPECT_TRUE(result.status.has_value()) << "timed out";
    EXPECT_EQ(result.errors, "") << "standard error stays empty";
    return result;
  }

  // A new fixture object is made for each test, so an apply in one test leaves the trees of the
  // others as they were.
  ApplyFixture scene{baselineFiles(), stagedFiles()};
};

TEST_F(ApplyModeTest, AppliedWritesTheStartLineThenTheReceiptAndLeavesTheStagedSet) {
  const TreeView stageBefore = scene.stageView();
  const WorkspaceModeResult result = run(applyRun());
  ASSERT_EQ(result.status, 0);

  const auto lines = linesOf(result.output);
  ASSERT_EQ(lines.size(), 2u) << result.output;
  const nlohmann::json& start = lines[0];
  EXPECT_EQ(start["type"], "apply_started");
  EXPECT_EQ(start["wire_version"], "zorvat.do-a-task-workspace-native-wire/v1");
  EXPECT_EQ(start["version"], "zorvat.do-a-task-workspace-native-apply/v1");
  EXPECT_EQ(start["apply_attempt_id"], ApplyFixture::kAttempt);
  EXPECT_EQ(start["staging_id"], ApplyFixture::kStaging);
  EXPECT_EQ(start["change_set_id"], ApplyFixture::kChangeSet);
  EXPECT_EQ(start["execution_id"], ApplyFixture::kExecution);
  EXPECT_EQ(start["local_nonce_sha256"], testsupport::hexSha256(ApplyFixture::nonce()));
  // Eight fields are checked above and started_at is compared with the receipt below, which makes
  // nine; a field added to the start line fails here.
  EXPECT_EQ(start.size(), 9u);
  const nlohmann::json& receipt = lines[1];
  EXPECT_EQ(receipt["status"], "applied");
  EXPECT_EQ(receipt["change_count"], 3);
  EXPECT_EQ(receipt["applied_change_count"], 3);
  EXPECT_EQ(receipt["started_at"], start["started_at"]);
  EXPECT_FALSE(receipt.contains("failure_reason"));

  // The whole tree is compared, so the deletion, the added folders and the untouched files are
  // covered along with the edit. The checks after it make sure that no working names or journals
  // are left behind and that the stage was read without being changed.
  EXPECT_EQ(scene.workspaceView(), scene.stagedView());
  EXPECT_EQ(scene.engineNamesLeft(), std::vector<std::string>{});
  EXPECT_EQ(scene.journalNames(), std::vector<std::string>{});
  EXPECT_EQ(scene.stageView(), stageBefore);
}

// A conflict is a reported outcome and not a refusal: the exit status is 0 and a receipt is
// written, but no start line comes before it.
TEST_F(ApplyModeTest, ConflictWritesOnlyTheReceiptAndChangesNothing) {
  // The first change's file left its baseline before the apply began; the stage still matches.
  const WorkspaceModeRun modeRun = applyRun();
  {
    // Opening for writing empties the file first, so the user's text replaces the old content.
    FILE* file = std::fopen((scene.workspace() + "/docs/a.txt").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("edited by the user", file);
    std::fclose(file);
  }
  const TreeView before = scene.workspaceView();
  // The stage's parent is compared as well, as leftovers there would not show in the workspace.
  const TreeView parentBefore = readView(scene.parent());

  const WorkspaceModeResult result = run(modeRun);
  ASSERT_EQ(result.status, 0);
  const auto lines = linesOf(result.output);
  ASSERT_EQ(lines.size(), 1u) << result.output;
  EXPECT_EQ(lines[0]["status"], "conflict");
  EXPECT_EQ(lines[0]["failure_reason"], "source_changed");
  EXPECT_EQ(lines[0]["applied_change_count"], 0);
  EXPECT_EQ(scene.workspaceView(), before);
  EXPECT_EQ(readView(scene.parent()), parentBefore);
}

// Another run holding the workspace (here a process that took the lock and waits): the apply is
// turned away at once, silent and with nothing touched; once that process is killed, the lock is
// gone with it and the same apply goes through.
TEST_F(ApplyModeTest, AWorkspaceHeldByAnotherRunIsTurnedAwayUntilItsHolderIsGone) {
  testsupport::LockHoldingProcess holder(scene.workspace());
  // Without this check, a holder that failed to take the lock would look like a fault in the
  // apply.
  ASSERT_TRUE(holder.locked());

  const TreeView before = scene.workspaceView();
  // The same run is used for both attempts, so the lock is the only thing that differs between the
  // refusal and the success.
  const WorkspaceModeRun modeRun = applyRun();
  const WorkspaceModeResult refused = run(modeRun);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.output, "");
  EXPECT_EQ(scene.workspaceView(), before);
  EXPECT_TRUE(scene.journalNames().empty()) << "no journal was made";

  holder.kill();
  const WorkspaceModeResult applied = run(modeRun);
  ASSERT_EQ(applied.status, 0) << applied.output;
  EXPECT_EQ(linesOf(applied.output).back()["status"], "applied");
}

// The revision is read as a number, so leading zeros do no harm. The switch is different: there
// "01" is refused.
TEST_F(ApplyModeTest, GrantRevisionWithLeadingZerosIsAccepted) {
  WorkspaceModeRun modeRun = applyRun();
  modeRun.environment["ZORVAT_NATIVE_WORKSPACE_GRANT_REVISION"] = "0007";
  const WorkspaceModeResult result = run(modeRun);
  ASSERT_EQ(result.status, 0);
  ASSERT_EQ(linesOf(result.output).size(), 2u);
  EXPECT_EQ(scene.workspaceView(), scene.stagedView());
}

TEST_F(ApplyModeTest, ClaimWhoseWindowClosedWritesNothingAndChangesNothing) {
  WorkspaceModeRun modeRun = applyRun();
  // The command is dated 60 seconds back, which lies outside its window. This is found before the
  // start line is written, so the output is empty.
  modeRun.input = scene.commandLine(wallClockMillis() - 60'000);
  const TreeView before = scene.workspaceView();
  const TreeView parentBefore = readView(scene.parent());
  const WorkspaceModeResult result = run(modeRun);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(scene.workspaceView(), before);
  EXPECT_EQ(readView(scene.parent()), parentBefore);
}

// Refused: status 2, nothing on either output, the workspace and the stage's parent as they were.
struct Refusal {
  const char* name;
  // A plain function pointer is enough because the rows' lambdas capture nothing.
  void (*edit)(WorkspaceModeRun&);
};

// The base fixture is already a test class, so just the parameter interface is added;
// TestWithParam would bring in a second test base.
class ApplyModeRefusalTest : public ApplyModeTest, public ::testing::WithParamInterface<Refusal> {};

// Both trees are read before the run, and each row spoils one part of a run that would otherwise
// be accepted.
TEST_P(ApplyModeRefusalTest, ExitsTwoSilentlyAndChangesNothing) {
  const TreeView workspaceBefore = scene.workspaceView();
  const TreeView parentBefore = readView(scene.parent());
  WorkspaceModeRun modeRun = applyRun();
  GetParam().edit(modeRun);

  const WorkspaceModeResult result = run(modeRun);

  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(scene.workspaceView(), workspaceBefore);
  EXPECT_EQ(readView(scene.parent()), parentBefore);
}

void setRevision(WorkspaceModeRun& r, const char* value) {
  r.environment["ZORVAT_NATIVE_WORKSPACE_GRANT_REVISION"] = value;
}
// The switch must be exactly "1": a leading zero, a trailing space or the word "true" is not taken
// as on.
void setSwitch(WorkspaceModeRun& r, const char* value) { r.environment["ZORVAT_NATIVE_WORKSPACE_APPLY"] = value; }

// For the oversized row, spaces are inserted after the first byte until the input is 8,388,609
// bytes long, one more than 8 × 1024 × 1024, with the line feed still last. The carriage return
// goes in just before that line feed. Revisions must be ASCII digits without a sign or space,
// above zero and within a signed 64-bit number; 9223372036854775808 is one more than the largest.
// The descriptor list is matched without allowing spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyModeRefusalTest,
    ::testing::Values(
        Refusal{"SecondArgument", [](WorkspaceModeRun& r) { r.arguments.push_back(kApply); }},
        Refusal{"SwitchAbsent", [](WorkspaceModeRun& r) { r.environment.erase("ZORVAT_NATIVE_WORKSPACE_APPLY"); }},
        Refusal{"SwitchZeroOne", [](WorkspaceModeRun& r) { setSwitch(r, "01"); }},
        Refusal{"SwitchOneSpace", [](WorkspaceModeRun& r) { setSwitch(r, "1 "); }},
        Refusal{"SwitchTrue", [](WorkspaceModeRun& r) { setSwitch(r, "true"); }},
        Refusal{"NoFinalLineFeed", [](WorkspaceModeRun& r) { r.input.pop_back(); }},
        Refusal{"CarriageReturnLineFeed", [](WorkspaceModeRun& r) { r.input.insert(r.input.size() - 1, "\r"); }},
        Refusal{"TwoLines", [](WorkspaceModeRun& r) { r.input += r.input; }},
        Refusal{"EmptyInput", [](WorkspaceModeRun& r) { r.input.clear(); }},
        Refusal{"LoneLineFeed", [](WorkspaceModeRun& r) { r.input = "\n"; }},
        Refusal{"OneByteOverEightMebibytes",
                [](WorkspaceModeRun& r) { r.input.insert(1, 8'388'609 - r.input.size(), ' '); }},
        Refusal{"RevisionAbsent",
                [](WorkspaceModeRun& r) { r.environment.erase("ZORVAT_NATIVE_WORKSPACE_GRANT_REVISION"); }},
        Refusal{"RevisionEmpty", [](WorkspaceModeRun& r) { setRevision(r, ""); }},
        Refusal{"RevisionZero", [](WorkspaceModeRun& r) { setRevision(r, "0"); }},
        Refusal{"RevisionMinusOne", [](WorkspaceModeRun& r) { setRevision(r, "-1"); }},
        Refusal{"RevisionPlusOne", [](WorkspaceModeRun& r) { setRevision(r, "+1"); }},
        Refusal{"RevisionLeadingSpace", [](WorkspaceModeRun& r) { setRevision(r, " 1"); }},
        Refusal{"RevisionArabicIndicDigit", [](WorkspaceModeRun& r) { setRevision(r, "\xD9\xA1"); }},
        Refusal{"RevisionFullwidthDigit", [](WorkspaceModeRun& r) { setRevision(r, "\xEF\xBC\x91"); }},
        Refusal{"RevisionTwoToTheSixtyThird", [](WorkspaceModeRun& r) { setRevision(r, "9223372036854775808"); }},
        Refusal{"DescriptorListWithSpaces",
                [](WorkspaceModeRun& r) { r.environment["ZORVAT_NATIVE_WORKSPACE_ROOT_FDS"] = "3, 4, 5"; }},
        Refusal{"DescriptorListAbsent",
                [](WorkspaceModeRun& r) { r.environment.erase("ZORVAT_NATIVE_WORKSPACE_ROOT_FDS"); }}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zorvat
