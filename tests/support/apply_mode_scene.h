#pragma once
// The apply and recover modes run inside the test process on a fixture scene (support/
// apply_command_builder.h): descriptors 3, 4 and 5 played by the scene's folders, the command
// line on in-memory standard input, a FaultFileSystem in front. Also a forked run that a stop
// point ends with _exit, as a crash would, and the check that a settled scene is one of the two
// approved states with nothing of the engine left.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/linux/thread_worker_pool.h"
#include "support/apply_command_builder.h"
#include "support/recovery_settle_check.h"
#include "support/workspace_mode_in_process.h"
#include "workspace/apply_one_shot.h"
#include "workspace/mode_flag.h"
#include "workspace/stage_cleanup_one_shot.h"

namespace zorvat::testsupport {

// Inside the approval window of the in-process clock.
inline constexpr std::int64_t kInProcessClaimedAt = 1'767'225'600'000 - 1'000;
// The status of a child ended at a stop point.
inline constexpr int kCrashedStatus = 86;

struct ModeOutcome {
  int status = -1;
  std::string output;
  std::vector<FsEffect> effects;  // the mutating calls made, in order
};

enum class ModeKind { apply, recover };

using ConfigureFaults = std::function<void(FaultFileSystem&)>;

// The scene's folders on 3, 4 and 5 (a folder that is gone, as a removed stage, on none), the
// mode's environment, the command on standard input.
inline void prepareMode(InProcessMode& mode, const ApplyFixture& scene, ModeKind kind) {
  const std::pair<int, std::string> folders[] = {{3, scene.workspace()}, {4, scene.stage()}, {5, scene.parent()}};
  for (const auto& [number, folder] : folders) {
    if (::access(folder.c_str(), F_OK) == 0) mode.inherited.give(number, folder);
  }
  mode.environment = {{"ZORVAT_NATIVE_WORKSPACE_APPLY", "1"}};
  if (kind == ModeKind::apply) {
    mode.environment.emplace("ZORVAT_NATIVE_WORKSPACE_ROOT_FDS", "3,4,5");
    mode.environment.emplace("ZORVAT_NATIVE_WORKSPACE_GRANT_REVISION", "1");
  }
  mode.streams.input = scene.commandLine(kInProcessClaimedAt);
}

inline ModeOutcome runModeInProcess(const ApplyFixture& scene, ModeKind kind, const ConfigureFaults& configure = {},
                                    const workspace::HashWorkers& hashing = {}) {
  InProcessMode mode;
  mode.hashing = hashing;
  prepareMode(mode, scene, kind);
  if (configure) configure(mode.fs);
  const std::string flag(kind == ModeKind::apply ? workspace::ModeFlag::kApply : workspace::ModeFlag::kApplyRecover);
  auto process = mode.process();
  ModeOutcome outcome;
  outcome.status = workspace::DoATaskWorkspaceApplyOneShot::run({flag}, process);
  outcome.output = mode.streams.output;
  outcome.effects = mode.fs.effects();
  return outcome;
}

// Runs the mode in a forked child whose FaultFileSystem stops at call `call` by ending the child
// at once (no destructor, no flush): the child's exit status, kCrashedStatus when it stopped.
// With more than one hashing thread the child's scans hash on a pool of its own, and which call
// carries the number depends on how the workers' reads interleave with the rest.
inline int runModeCrashingAt(const ApplyFixture& scene, ModeKind kind, std::size_t call, std::size_t hashThreads = 1) {
  const pid_t child = ::fork();
  if (child == 0) {
    ThreadWorkerPool pool(hashThreads);
    const ModeOutcome outcome = runModeInProcess(
        scene, kind, [call](FaultFileSystem& fs) { fs.stopAtCall(call, [] { ::_exit(kCrashedStatus); }); },
        {&pool, hashThreads});
    ::_exit(outcome.status);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the mode in a forked child that dies at once (as a kill would) right after the call
// `match` names: the child's exit status, kCrashedStatus when it died there.
inline int runModeDyingAfter(const ApplyFixture& scene, ModeKind kind, FsCallMatch match) {
  const pid_t child = ::fork();
  if (child == 0) {
    const ModeOutcome outcome = runModeInProcess(
        scene, kind, [&](FaultFileSystem& fs) { fs.after(std::move(match), [] { ::_exit(kCrashedStatus); }); });
    ::_exit(outcome.status);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The clean-stage mode on the scene's stage, as the host runs it (the parent on 3, the stage on 4).
inline ModeOutcome runCleanStageInProcess(const ApplyFixture& scene) {
  InProcessMode mode;
  mode.environment = {{"ZORVAT_NATIVE_WORKSPACE_STAGE_CLEANUP", "1"}, {"ZORVAT_NATIVE_WORKSPACE_ROOT_FDS", "3,4"}};
  mode.streams.input = R"({"stage_leaf":"do-a-task-1","version":"zorvat.do-a-task-workspace-native-stage-cleanup/v1"})"
                       "\n";
  mode.inherited.give(3, scene.parent());
  mode.inherited.give(4, scene.stage());
  auto process = mode.process();
  ModeOutcome outcome;
  outcome.status =
      workspace::DoATaskWorkspaceStageCleanupOneShot::run({std::string(workspace::ModeFlag::kCleanStage)}, process);
  outcome.output = mode.streams.output;
  outcome.effects = mode.fs.effects();
  return outcome;
}

// The numbers of the mutating calls of one undisturbed run.
inline std::vector<std::size_t> mutatingCalls(const ModeOutcome& outcome) {
  std::vector<std::size_t> calls;
  for (const FsEffect& effect : outcome.effects) calls.push_back(effect.call);
  return calls;
}

inline std::vector<nlohmann::json> recordLines(const std::string& output) {
  std::vector<nlohmann::json> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(nlohmann::json::parse(output.substr(start, end - start)));
  }
  return lines;
}

// Which approved state a tree is in.
enum class SettledState { baseline, staged, neither };

inline SettledState settledState(const ApplyFixture& scene) {
  const TreeView now = scene.workspaceView();
  if (now == scene.baselineView()) return SettledState::baseline;
  if (now == scene.stagedView()) return SettledState::staged;
  return SettledState::neither;
}

// recover run in process, checked by support/recovery_settle_check.h.
inline bool expectRecoverSettles(const ApplyFixture& scene, const TreeView& stageBefore, const std::string& where) {
  return expectRecoverSettles(scene, stageBefore, where, [&scene] {
    const ModeOutcome outcome = runModeInProcess(scene, ModeKind::recover);
    return RecoverAnswer{outcome.status, outcome.output};
  });
}

}  // namespace zorvat::testsupport
