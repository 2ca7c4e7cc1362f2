// The apply mode as the host runs it, beside the engine alone: what the frame (process start,
// reading and decoding the 8 MiB-bounded line, the start line and the receipt) adds to an apply.
//   - ApplyModeExecutable: the built executable with descriptors 3, 4, 5 and the command on
//     standard input, start to exit;
//   - ApplyModeInProcess: the mode's run() in this process (reading, decoding, apply, writing);
//   - ApplyEngineAlone: the apply transaction on an already decoded command;
//   - RecoverAfterCrash: an apply killed in the middle of its mutating calls (a forked child that
//     ends at the stop point), then the recover mode through the executable, start to exit.
// Counters: changes, and for the executable and in-process rows x_engine (their time over the
// engine's at the same size, measured in the same run).
// Sizes: 10, 100 and 500 changes (500 is the most a command may carry). Folders are made under
// $TMPDIR (or /tmp) and removed after each iteration.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "platform/linux/posix_file_system.h"
#include "platform/linux/real_clock.h"
#include "platform/standard_streams.h"
#include "support/apply_command_builder.h"
#include "support/fault_file_system.h"
#include "support/memory_streams.h"
#include "support/workspace_mode_harness.h"
#include "workspace/apply_one_shot.h"
#include "workspace/apply_protocol.h"
#include "workspace/apply_transaction.h"
#include "workspace/mode_flag.h"

namespace {

using namespace zorvat;
using namespace zorvat::workspace;
using testsupport::ApplyFixture;
using testsupport::FixtureFiles;

std::string body(const std::string& tag, int i) {
  std::string text = tag + " " + std::to_string(i) + "\n";
  while (text.size() < 1024) text += "line of source text for the benchmark tree, number " + std::to_string(i) + "\n";
  return text;
}

// A third of the changes add files in new folders, a third modify files beside an unchanged one,
// a third delete files.
std::unique_ptr<ApplyFixture> sceneWith(int changes) {
  FixtureFiles baseline, staged;
  for (int i = 0; i < changes; ++i) {
    const std::string name = "file-" + std::to_string(i) + ".txt";
    switch (i % 3) {
      case 0:
        staged["new-" + std::to_string(i % 7) + "/" + name] = {body("new", i)};
        break;
      case 1: {
        const std::string folder = "src-" + std::to_string(i % 10);
        baseline[folder + "/" + name] = {body("old", i)};
        staged[folder + "/" + name] = {body("changed", i)};
        baseline[folder + "/keep.txt"] = staged[folder + "/keep.txt"] = {body("keep", i % 10)};
        break;
      }
      default:
        baseline["gone/" + name] = {body("gone", i)};
        break;
    }
  }
  return std::make_unique<ApplyFixture>(baseline, staged);
}

int openFolder(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

using testsupport::MemoryStreams;

// Plays descriptors 3, 4 and 5 for the in-process mode with duplicates of the scene's folders.
class SceneDescriptors final : public FileSystemWrapper {
 public:
  explicit SceneDescriptors(const ApplyFixture& scene) : FileSystemWrapper(posixFileSystem()) {
    held_[3] = openFolder(scene.workspace());
    held_[4] = openFolder(scene.stage());
    held_[5] = openFolder(scene.parent());
  }
  ~SceneDescriptors() override {
    for (const auto& [number, fd] : held_) ::close(fd);
  }
  SysResult<int> duplicate(int fd) override {
    const auto found = held_.find(fd);
    return target().duplicate(found != held_.end() ? found->second : fd);
  }

 private:
  std::map<int, int> held_;
};

std::map<int, double> engineSeconds;  // per size, from the engine-alone row

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A run on the three held folders, as the mode starts one.
DoATaskWorkspaceApplyBroker::ApplyOptions heldFolders(int workspace, int stage, int parent) {
  DoATaskWorkspaceApplyBroker::ApplyOptions options;
  options.sourceDescriptor = workspace;
  options.stageDescriptor = stage;
  options.stagingParentDescriptor = parent;
  options.workspaceGrantRevision = 1;
  return options;
}

void reportAgainstEngine(benchmark::State& state, double seconds, int changes) {
  state.counters["changes"] = changes;
  const double perIteration = seconds / static_cast<double>(state.iterations());
  if (engineSeconds.contains(changes)) state.counters["x_engine"] = perIteration / engineSeconds[changes];
}

void ApplyEngineAlone(benchmark::State& state) {
  const int changes = static_cast<int>(state.range(0));
  double total = 0;
  RealClock clock;
  for (auto _ : state) {
    auto scene = sceneWith(changes);
    const auto command = DoATaskWorkspaceApplyProtocol::decode(scene->command(clock.wallMillis()).dump());
    const int source = openFolder(scene->workspace()), stage = openFolder(scene->stage()),
              parent = openFolder(scene->parent());
    const auto start = std::chrono::steady_clock::now();
    auto receipt = DoATaskWorkspaceApplyBroker::apply(
        posixFileSystem(), clock, command, [](const std::string&) -> WorkspaceResult<void> { return {}; },
        heldFolders(source, stage, parent));
    const double seconds = secondsSince(start);
    total += seconds;
    state.SetIterationTime(seconds);
    ::close(source), ::close(stage), ::close(parent);
    if (!receipt || receipt->status != "applied") {
      state.SkipWithError("the apply did not apply (a 500-change apply under heavy load can outlast the 10 s window)");
    }
  }
  engineSeconds[changes] = total / static_cast<double>(state.iterations());
  state.counters["changes"] = changes;
}

void ApplyModeInProcess(benchmark::State& state) {
  const int changes = static_cast<int>(state.range(0));
  double total = 0;
  RealClock clock;
  const Environment environment{{"ZORVAT_NATIVE_WORKSPACE_APPLY", "1"},
                                {"ZORVAT_NATIVE_WORKSPACE_ROOT_FDS", "3,4,5"},
                                {"ZORVAT_NATIVE_WORKSPACE_GRANT_REVISION", "1"}};
  for (auto _ : state) {
    auto scene = sceneWith(changes);
    SceneDescriptors fs(*scene);
    MemoryStreams streams(scene->commandLine(clock.wallMillis()));
    ModeProcess process{fs, environment, clock, streams};
    const auto start = std::chrono::steady_clock::now();
    const int status = DoATaskWorkspaceApplyOneShot::run({std::string(ModeFlag::kApply)}, process);
    const double seconds = secondsSince(start);
    total += seconds;
    state.SetIterationTime(seconds);
    if (status != 0 || streams.output.find(R"("status":"applied")") == std::string::npos) {
      state.SkipWithError("the mode did not apply (a 500-change apply under heavy load can outlast the 10 s window)");
    }
  }
  reportAgainstEngine(state, total, changes);
}

testsupport::WorkspaceModeRun applyRun(const ApplyFixture& scene, std::string line) {
  testsupport::WorkspaceModeRun run;
  run.arguments = {std::string(ModeFlag::kApply)};
  run.environment = {{"ZORVAT_NATIVE_WORKSPACE_APPLY", "1"},
                     {"ZORVAT_NATIVE_WORKSPACE_ROOT_FDS", "3,4,5"},
                     {"ZORVAT_NATIVE_WORKSPACE_GRANT_REVISION", "1"}};
  run.folders = {{3, scene.workspace()}, {4, scene.stage()}, {5, scene.parent()}};
  run.input = std::move(line);
  return run;
}

void ApplyModeExecutable(benchmark::State& state) {
  const int changes = static_cast<int>(state.range(0));
  double total = 0;
  for (auto _ : state) {
    auto scene = sceneWith(changes);
    const auto run = applyRun(*scene, scene->commandLine(testsupport::wallClockMillis()));
    const auto start = std::chrono::steady_clock::now();
    const auto result = testsupport::runWorkspaceMode(ZORVAT_HELPER_PATH, run);
    const double seconds = secondsSince(start);
    total += seconds;
    state.SetIterationTime(seconds);
    if (result.status != 0 || result.output.find(R"("status":"applied")") == std::string::npos) {
      state.SkipWithError(
          "the executable did not apply (a 500-change apply under heavy load can outlast the 10 s window)");
    }
  }
  reportAgainstEngine(state, total, changes);
}

// The apply of a forked child stopped at the middle one of its mutating calls.
void crashInTheMiddle(const ApplyFixture& scene, const std::string& line, std::size_t stopCall) {
  const pid_t child = ::fork();
  if (child == 0) {
    testsupport::FaultFileSystem fs(posixFileSystem());
    fs.stopAtCall(stopCall, [] { ::_exit(86); });
    RealClock clock;
    const auto command = DoATaskWorkspaceApplyProtocol::decode(line.substr(0, line.size() - 1));
    (void)DoATaskWorkspaceApplyBroker::apply(
        fs, clock, command, [](const std::string&) -> WorkspaceResult<void> { return {}; },
        heldFolders(openFolder(scene.workspace()), openFolder(scene.stage()), openFolder(scene.parent())));
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
}

std::size_t middleMutatingCall(int changes) {
  auto scene = sceneWith(changes);
  const std::string line = scene->commandLine(testsupport::wallClockMillis());
  testsupport::FaultFileSystem fs(posixFileSystem());
  RealClock clock;
  const auto command = DoATaskWorkspaceApplyProtocol::decode(line.substr(0, line.size() - 1));
  const int source = openFolder(scene->workspace()), stage = openFolder(scene->stage()),
            parent = openFolder(scene->parent());
  (void)DoATaskWorkspaceApplyBroker::apply(
      fs, clock, command, [](const std::string&) -> WorkspaceResult<void> { return {}; },
      heldFolders(source, stage, parent));
  ::close(source), ::close(stage), ::close(parent);
  return fs.effects()[fs.effects().size() / 2].call;
}

void RecoverAfterCrash(benchmark::State& state) {
  const int changes = static_cast<int>(state.range(0));
  const std::size_t stopCall = middleMutatingCall(changes);
  for (auto _ : state) {
    auto scene = sceneWith(changes);
    const std::string line = scene->commandLine(testsupport::wallClockMillis());
    crashInTheMiddle(*scene, line, stopCall);
    testsupport::WorkspaceModeRun run;
    run.arguments = {std::string(ModeFlag::kApplyRecover)};
    run.environment = {{"ZORVAT_NATIVE_WORKSPACE_APPLY", "1"}};
    run.input = line;
    const auto start = std::chrono::steady_clock::now();
    const auto result = testsupport::runWorkspaceMode(ZORVAT_HELPER_PATH, run);
    state.SetIterationTime(secondsSince(start));
    if (result.status != 0) state.SkipWithError("recover refused");
  }
  state.counters["changes"] = changes;
  state.counters["stopped_at_call"] = static_cast<double>(stopCall);
}

BENCHMARK(ApplyEngineAlone)->Arg(10)->Arg(100)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ApplyModeInProcess)->Arg(10)->Arg(100)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ApplyModeExecutable)->Arg(10)->Arg(100)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RecoverAfterCrash)->Arg(100)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
