// Crash sweep of the built executable: the apply is killed (SIGKILL, before the call is made) at
// the N-th call of one mutating system call, by strace's fault injection, then the recover mode
// runs with the same command. At every point the workspace ends byte-identical to the baseline or
// to the staged set, as recover's receipt says; the stage is untouched; no engine name, journal or
// journal temporary is left; a further recover answers 2 and changes nothing. The normal run
// takes a sample of points (every other rename, a stride of the rest); the Slow test takes
// every point of every call, and a sample of kills inside recover itself.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/apply_command_builder.h"
#include "support/recovery_settle_check.h"
#include "support/workspace_mode_harness.h"

namespace zorvat {
namespace {

using testsupport::ApplyFixture;
using testsupport::readView;
using testsupport::runWorkspaceMode;
using testsupport::TreeView;
using testsupport::WorkspaceModeResult;
using testsupport::WorkspaceModeRun;

constexpr const char* kStrace = "/usr/bin/strace";
// strace counts a call per thread: the traced helper runs on one processor, so its scans hash on
// one thread and every call is counted in one sequence.
constexpr const char* kTaskset = "/usr/bin/taskset";
constexpr int kKilled = 128 + 9;

// The system calls by which the engine changes a folder or a file.
const std::vector<std::string> kMutatingCalls = {"renameat2", "unlinkat", "mkdirat", "fsync",
                                                 "fchmod",    "write",    "openat"};

struct KillPoint {
  std::string call;
  int occurrence = 0;  // among all calls of that name, from 1
};

WorkspaceModeRun applyRun(const ApplyFixture& scene, const std::string& line) {
  WorkspaceModeRun modeRun;
  modeRun.arguments = {"--do-a-task-workspace-apply"};
  modeRun.environment = {{"ZORVAT_NATIVE_WORKSPACE_APPLY", "1"},
                         {"ZORVAT_NATIVE_WORKSPACE_ROOT_FDS", "3,4,5"},
                         {"ZORVAT_NATIVE_WORKSPACE_GRANT_REVISION", "1"}};
  modeRun.folders = {{3, scene.workspace()}, {4, scene.stage()}, {5, scene.parent()}};
  modeRun.input = line;
  return modeRun;
}

WorkspaceModeRun recoverRun(const std::string& line) {
  WorkspaceModeRun modeRun;
  modeRun.arguments = {"--do-a-task-workspace-apply-recover"};
  modeRun.environment = {{"ZORVAT_NATIVE_WORKSPACE_APPLY", "1"}};
  modeRun.input = line;
  return modeRun;
}

// The same run under strace: traced into `log`, or killed at `point`.
WorkspaceModeRun underStrace(WorkspaceModeRun modeRun, const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {"-c", "0", kStrace, "-f", "-qq"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back("--");
  arguments.push_back(ZORVAT_HELPER_PATH);
  arguments.insert(arguments.end(), modeRun.arguments.begin(), modeRun.arguments.end());
  modeRun.arguments = arguments;
  // A sanitizer build's leak check cannot run under ptrace and would fail the traced run at exit.
  modeRun.environment["ASAN_OPTIONS"] = "detect_leaks=0";
  return modeRun;
}

std::vector<std::string> killOptions(const KillPoint& point) {
  return {"-o", "/dev/null", "-e", "inject=" + point.call + ":signal=KILL:when=" + std::to_string(point.occurrence)};
}

WorkspaceModeResult runProgram(const std::string& program, const WorkspaceModeRun& modeRun) {
  WorkspaceModeResult result = runWorkspaceMode(program, modeRun);
  EXPECT_TRUE(result.status.has_value()) << "timed out";
  return result;
}

// Every mutating call of one undisturbed run, by name and occurrence. openat counts only when it
// creates; the occurrence still counts every openat, as the injection does.
std::vector<KillPoint> killPointsOf(const WorkspaceModeRun& modeRun, const std::string& logPath) {
  std::string names;
  for (const auto& name : kMutatingCalls) names += (names.empty() ? "" : ",") + name;
  const WorkspaceModeResult traced =
      runProgram(kTaskset, underStrace(modeRun, {"-o", logPath, "-e", "trace=" + names}));
  EXPECT_EQ(traced.status, 0) << traced.errors;
  std::ifstream log(logPath);
  std::map<std::string, int> seen;
  std::vector<KillPoint> points;
  for (std::string line; std::getline(log, line);) {
    std::istringstream fields(line);
    std::string pid, rest;
    fields >> pid;
    std::getline(fields, rest);
    rest.erase(0, rest.find_first_not_of(' '));
    const std::size_t paren = rest.find('(');
    if (paren == std::string::npos) continue;
    const std::string call = rest.substr(0, paren);
    if (std::find(kMutatingCalls.begin(), kMutatingCalls.end(), call) == kMutatingCalls.end()) continue;
    const int occurrence = ++seen[call];
    if (call == "openat" && rest.find("O_CREAT") == std::string::npos) continue;
    points.push_back({call, occurrence});
  }
  std::remove(logPath.c_str());
  return points;
}

struct SweepCount {
  int points = 0;
  int settled = 0;
};

// recover through the executable, checked by support/recovery_settle_check.h.
bool expectRecoverSettles(const ApplyFixture& scene, const std::string& line, const TreeView& stageBefore,
                          const std::string& where) {
  return testsupport::expectRecoverSettles(scene, stageBefore, where, [&] {
    const WorkspaceModeResult recovered = runProgram(ZORVAT_HELPER_PATH, recoverRun(line));
    EXPECT_EQ(recovered.errors, "") << where;
    return testsupport::RecoverAnswer{recovered.status.value_or(-1), recovered.output};
  });
}

class ApplyKillSweepTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (::access(kStrace, X_OK) != 0 || ::access(kTaskset, X_OK) != 0) GTEST_SKIP() << "strace or taskset is missing";
  }

  static std::string logPath(const ApplyFixture& scene) { return scene.root() + ".strace"; }

  std::vector<KillPoint> applyPoints() const {
    ApplyFixture probe(testsupport::crashSweepBaseline(), testsupport::crashSweepStaged());
    const std::string line = probe.commandLine(testsupport::wallClockMillis());
    auto points = killPointsOf(applyRun(probe, line), logPath(probe));
    EXPECT_EQ(probe.workspaceView(), probe.stagedView());
    return points;
  }

  // Kills a fresh apply at `point` and settles it; `recoverKill`, when given, first kills a
  // recover at that point too.
  void sweepPoint(const KillPoint& point, const KillPoint* recoverKill, SweepCount& count) {
    ApplyFixture scene(testsupport::crashSweepBaseline(), testsupport::crashSweepStaged());
    const TreeView stageBefore = scene.stageView();
    const std::string line = scene.commandLine(testsupport::wallClockMillis());
    std::string where = "apply killed at " + point.call + " #" + std::to_string(point.occurrence);
    const WorkspaceModeResult killed = runProgram(kTaskset, underStrace(applyRun(scene, line), killOptions(point)));
    ASSERT_EQ(killed.status, kKilled) << where << " " << killed.errors;
    if (recoverKill != nullptr) {
      where += ", recover killed at " + recoverKill->call + " #" + std::to_string(recoverKill->occurrence);
      const WorkspaceModeResult stopped =
          runProgram(kTaskset, underStrace(recoverRun(line), killOptions(*recoverKill)));
      // A recover that finishes before that call is simply a settled run.
      EXPECT_TRUE(stopped.status == kKilled || stopped.status == 0 || stopped.status == 2) << where;
    }
    ++count.points;
    if (expectRecoverSettles(scene, line, stageBefore, where)) ++count.settled;
  }

  // Every `renameStride`-th rename, and every `stride`-th point of the other calls.
  void sweep(int renameStride, int stride, const char* label) {
    SweepCount count;
    for (const KillPoint& point : applyPoints()) {
      const int every = point.call == "renameat2" ? renameStride : stride;
      if ((point.occurrence - 1) % every != 0) continue;
      sweepPoint(point, nullptr, count);
    }
    std::printf("%s: apply kill points swept %d, settled %d\n", label, count.points, count.settled);
    EXPECT_EQ(count.settled, count.points);
  }
};

TEST_F(ApplyKillSweepTest, RecoverSettlesTheExecutableKilledAtASampleOfMutatingCalls) { sweep(2, 12, "sample"); }

TEST_F(ApplyKillSweepTest, RecoverKilledInsideItselfStillSettlesOnTheNextRun) {
  SweepCount count;
  const KillPoint applyKill{"renameat2", 3};
  for (const KillPoint& recoverKill : {KillPoint{"renameat2", 1}, KillPoint{"unlinkat", 1}, KillPoint{"fsync", 2}}) {
    sweepPoint(applyKill, &recoverKill, count);
  }
  std::printf("recover kill points swept %d, settled %d\n", count.points, count.settled);
  EXPECT_EQ(count.settled, count.points);
}

using ApplyKillSweepSlowTest = ApplyKillSweepTest;

TEST_F(ApplyKillSweepSlowTest, RecoverSettlesTheExecutableKilledAtEveryMutatingCall) { sweep(1, 1, "full"); }

}  // namespace
}  // namespace zorvat
