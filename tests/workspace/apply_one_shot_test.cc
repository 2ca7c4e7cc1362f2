// The apply and recover modes in process: outcomes that need an injected fault (reverted,
// uncertain then recovered), a start line that cannot be written, the input bounds, and the grant
// revision's form. The command and the expected trees come from the fixture, not from the engine.

#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/apply_mode_scene.h"

namespace zorvat::workspace {
namespace {

using testsupport::ApplyFixture;
using testsupport::FaultFileSystem;
using testsupport::FixtureFiles;
using testsupport::FsCallMatch;
using testsupport::FsOp;
using testsupport::ModeKind;
using testsupport::ModeOutcome;
using testsupport::recordLines;
using testsupport::runModeInProcess;
using testsupport::SettledState;
using testsupport::settledState;

FixtureFiles baselineFiles() {
  return {{"docs/a.txt", {"old text"}}, {"gone.txt", {"to be deleted"}}, {"keep.txt", {"same"}}};
}
FixtureFiles stagedFiles() {
  return {{"docs/a.txt", {"new text"}},
          {"keep.txt", {"same"}},
          {"new/c.sh", {"echo c\n", true}},
          {"z.txt", {"added last"}}};
}

class ApplyOneShotTest : public ::testing::Test {
 public:
  // The baseline goes first, the staged files second. GoogleTest builds a new fixture object for
  // each test, so no test sees files that another one changed.
  ApplyFixture scene{baselineFiles(), stagedFiles()};
};

TEST_F(ApplyOneShotTest, AFailedChangeIsRolledBackAndReportedAsReverted) {
  const auto stageBefore = scene.stageView();
  // Only the second rename under /work/ fails. The renames that the rollback needs still succeed,
  // which is what makes the outcome reverted and not uncertain.
  const ModeOutcome outcome = runModeInProcess(
      scene, ModeKind::apply, [](FaultFileSystem& fs) { fs.failOperation(FsOp::renameAt, EIO, 2, "/work/"); });
  // Status 0 does not mean that the change was applied, only that the run ended with a final
  // record; the record's own status tells the outcome.
  ASSERT_EQ(outcome.status, 0);
  const auto lines = recordLines(outcome.output);
  ASSERT_EQ(lines.size(), 2u) << outcome.output;
  EXPECT_EQ(lines[0]["type"], "apply_started");
  EXPECT_EQ(lines[1]["status"], "reverted");
  EXPECT_EQ(lines[1]["final_readback_state"], "approved_baseline");
  EXPECT_EQ(settledState(scene), SettledState::baseline);
  EXPECT_EQ(scene.engineNamesLeft(), std::vector<std::string>{});
  EXPECT_EQ(scene.journalNames(), std::vector<std::string>{});
  EXPECT_EQ(scene.stageView(), stageBefore);
}

TEST_F(ApplyOneShotTest, AnUncertainOutcomeKeepsItsJournalAndRecoverSettlesIt) {
  const auto stageBefore = scene.stageView();
  // From the second rename in the workspace on, every rename there fails, the rollback's too.
  const ModeOutcome outcome = runModeInProcess(scene, ModeKind::apply, [](FaultFileSystem& fs) {
    // Without andLater() the rollback could rename again and the run would end as reverted, as in
    // the test above.
    fs.fail(FsCallMatch::operation(FsOp::renameAt, 2, "/work/").andLater(), EBUSY);
  });
  ASSERT_EQ(outcome.status, 0);
  const auto lines = recordLines(outcome.output);
  ASSERT_EQ(lines.size(), 2u) << outcome.output;
  EXPECT_EQ(lines[1]["status"], "uncertain");
  EXPECT_EQ(lines[1]["reconciliation_required"], true);
  EXPECT_FALSE(scene.journalNames().empty()) << "the journal is kept for recovery";

  testsupport::expectRecoverSettles(scene, stageBefore, "after an uncertain apply");
}

TEST_F(ApplyOneShotTest, AStartLineThatCannotBeWrittenStopsBeforeAnyChange) {
  const auto workspaceBefore = scene.workspaceView();
  // The parent's view is compared as well as the workspace's, so a change that shows only there
  // fails the test too.
  const auto parentBefore = testsupport::readView(scene.parent());
  testsupport::InProcessMode mode;
  testsupport::prepareMode(mode, scene, ModeKind::apply);
  mode.streams.failWrites = true;
  auto process = mode.process();

  EXPECT_EQ(DoATaskWorkspaceApplyOneShot::run({std::string(ModeFlag::kApply)}, process), 2);
  EXPECT_EQ(mode.streams.output, "");
  EXPECT_EQ(scene.workspaceView(), workspaceBefore);
  EXPECT_EQ(testsupport::readView(scene.parent()), parentBefore);
}

TEST_F(ApplyOneShotTest, InputIsReadInRequestsOf64KiBAndExactly8MiBIsAccepted) {
  // The line ends in a closing brace and a line feed, so size() - 2 is the position just before
  // the brace. A line of 5,000 bytes, for example, gets 8,383,608 spaces and comes to 8,388,608.
  std::string line = scene.commandLine(testsupport::kInProcessClaimedAt);
  // JSON white space before the closing brace pads the line to the limit, line feed included.
  line.insert(line.size() - 2, DoATaskWorkspaceApplyOneShot::kMaxInputBytes - line.size(), ' ');
  // The literal is 8 * 1024 * 1024. It pins the constant itself, which the padding above merely
  // follows.
  ASSERT_EQ(line.size(), 8'388'608u);

  testsupport::InProcessMode mode;
  testsupport::prepareMode(mode, scene, ModeKind::apply);
  mode.streams.input = line;
  auto process = mode.process();
  EXPECT_EQ(DoATaskWorkspaceApplyOneShot::run({std::string(ModeFlag::kApply)}, process), 0);
  EXPECT_EQ(recordLines(mode.streams.output).size(), 2u);
  // Each request must ask for the full 65,536 bytes, also the last ones, when less input remains.
  for (std::size_t size : mode.streams.requestSizes) EXPECT_EQ(size, 65'536u);
  EXPECT_EQ(settledState(scene), SettledState::staged);
}

TEST_F(ApplyOneShotTest, RecoverWithoutAJournalIsRefusedAndTouchesNothing) {
  const auto workspaceBefore = scene.workspaceView();
  const auto parentBefore = testsupport::readView(scene.parent());
  const ModeOutcome outcome = runModeInProcess(scene, ModeKind::recover);
  // Status 2 with no output is the same answer as for the unwritable start line: nothing was
  // started, so nothing is reported.
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(scene.workspaceView(), workspaceBefore);
  EXPECT_EQ(testsupport::readView(scene.parent()), parentBefore);
}

TEST(ApplyOneShotGrantRevisionTest, OnlyPositiveAsciiDecimalsThatFitASignedSixtyFourBitValue) {
  using DoATaskWorkspaceApplyOneShot::parseGrantRevision;
  EXPECT_EQ(parseGrantRevision("1"), 1);
  EXPECT_EQ(parseGrantRevision("0007"), 7);
  EXPECT_EQ(parseGrantRevision("9223372036854775807"), 9'223'372'036'854'775'807);
  // Leading zeros are fine as long as the value is positive, so "0007" is 7 but "000" is refused.
  // Signs, white space on either side, hex, exponents and non-ASCII bytes are refused, and
  // 9223372036854775808 is one above the largest signed 64-bit value.
  for (const char* refused : {"", "0", "000", "-1", "+1", " 1", "1 ", "1\n", "\xD9\xA1", "\xEF\xBC\x91",
                              "9223372036854775808", "99999999999999999999", "0x1", "1e3"}) {
    EXPECT_EQ(parseGrantRevision(refused), std::nullopt) << '"' << refused << '"';
  }
}

}  // namespace
}  // namespace zorvat::workspace
