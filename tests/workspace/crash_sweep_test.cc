// Crash sweep of the apply mode: an apply is stopped at each of its mutating calls in turn (a
// forked child ends at the stop point without making the call, as a crash would), then recover
// runs with the same command. At every point the workspace must end byte-identical to the
// baseline or to the staged set, as recover's answer says, with the stage untouched and nothing of
// the engine left; a further recover is refused and changes nothing. Points are also crashed a
// second time inside recover before recover runs again. The normal run takes a sample; the Slow
// tests take every apply point, and every recover point after a seventh of them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/apply_mode_scene.h"

namespace zorvat::workspace {
namespace {

using testsupport::ApplyFixture;
using testsupport::FixtureFiles;
using testsupport::kCrashedStatus;
using testsupport::ModeKind;
using testsupport::ModeOutcome;
using testsupport::runModeCrashingAt;
using testsupport::runModeInProcess;

FixtureFiles sweepBaseline() { return testsupport::crashSweepBaseline(); }
FixtureFiles sweepStaged() { return testsupport::crashSweepStaged(); }

std::vector<std::size_t> applyMutatingCalls() {
  ApplyFixture scene(sweepBaseline(), sweepStaged());
  const ModeOutcome outcome = runModeInProcess(scene, ModeKind::apply);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(testsupport::settledState(scene), testsupport::SettledState::staged);
  return testsupport::mutatingCalls(outcome);
}

// Crashes a fresh scene's apply at `call`; false when the child did not stop there.
bool crashApplyAt(const ApplyFixture& scene, std::size_t call, std::size_t hashThreads = 1) {
  return runModeCrashingAt(scene, ModeKind::apply, call, hashThreads) == kCrashedStatus;
}

// Every `stride`-th mutating call of the apply, from the first.
void sweepApplyCrashes(std::size_t stride, std::size_t hashThreads = 1) {
  const std::vector<std::size_t> calls = applyMutatingCalls();
  ASSERT_GT(calls.size(), 20u);
  std::size_t points = 0;
  std::size_t settled = 0;
  for (std::size_t index = 0; index < calls.size(); index += stride) {
    ++points;
    ApplyFixture scene(sweepBaseline(), sweepStaged());
    const auto stageBefore = scene.stageView();
    const std::string where = "apply stopped at mutating call " + std::to_string(index + 1) + " of " +
                              std::to_string(calls.size()) + " (call " + std::to_string(calls[index]) + ")";
    ASSERT_TRUE(crashApplyAt(scene, calls[index], hashThreads)) << where;
    const int failuresBefore = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    testsupport::expectRecoverSettles(scene, stageBefore, where);
    if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() == failuresBefore) {
      ++settled;
    }
  }
  std::printf("apply crash points swept: %zu of %zu, settled: %zu\n", points, calls.size(), settled);
  EXPECT_EQ(settled, points);
}

TEST(ApplyCrashSweepTest, RecoverSettlesACrashAtASampleOfTheApplysMutatingCalls) { sweepApplyCrashes(5); }

TEST(ApplyCrashSweepSlowTest, RecoverSettlesACrashAtEveryMutatingCallOfTheApply) { sweepApplyCrashes(1); }

// The same sample with the apply's scans hashing on the full pool: the numbered call may now land
// on a worker's read in the middle of a scan, and every point must still settle.
TEST(ApplyCrashSweepTest, RecoverSettlesACrashAtASampleOfCallsWhileScansHashOnThePool) {
  sweepApplyCrashes(5, kMaxHashThreads);
}

// A crash inside recover itself: the apply is stopped at a sample of points, recover is stopped at
// each of its own mutating calls in turn, and a last recover must still settle the scene.
void sweepRecoverCrashes(std::size_t applyStride, std::size_t recoverStride) {
  const std::vector<std::size_t> calls = applyMutatingCalls();
  std::size_t points = 0;
  std::size_t settled = 0;
  for (std::size_t index = 1; index < calls.size(); index += applyStride) {
    std::vector<std::size_t> recoverCalls;
    {
      ApplyFixture probe(sweepBaseline(), sweepStaged());
      ASSERT_TRUE(crashApplyAt(probe, calls[index]));
      recoverCalls = testsupport::mutatingCalls(runModeInProcess(probe, ModeKind::recover));
    }
    for (std::size_t inner = 0; inner < recoverCalls.size(); inner += recoverStride) {
      ApplyFixture scene(sweepBaseline(), sweepStaged());
      const auto stageBefore = scene.stageView();
      const std::string where = "apply stopped at mutating call " + std::to_string(index + 1) +
                                ", recover stopped at its mutating call " + std::to_string(inner + 1) + " of " +
                                std::to_string(recoverCalls.size());
      ASSERT_TRUE(crashApplyAt(scene, calls[index])) << where;
      ASSERT_EQ(runModeCrashingAt(scene, ModeKind::recover, recoverCalls[inner]), kCrashedStatus) << where;
      ++points;
      const int before = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
      testsupport::expectRecoverSettles(scene, stageBefore, where);
      if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() == before) ++settled;
    }
  }
  std::printf("recover crash points swept: %zu, settled: %zu\n", points, settled);
  EXPECT_EQ(settled, points);
}

TEST(ApplyCrashSweepTest, RecoverStoppedInsideItselfStillSettlesOnTheNextRun) { sweepRecoverCrashes(53, 3); }

TEST(ApplyCrashSweepSlowTest, RecoverStoppedAtEveryOneOfItsCallsAfterASeventhOfTheApplyPoints) {
  sweepRecoverCrashes(7, 1);
}

}  // namespace
}  // namespace zorvat::workspace
