// One whole V2 apply session in process (prepare line, roots opened and proven, wire binding,
// launch line with the command decoded and cross-checked, the key looked up, the apply with its
// start line and retained journal, the receipt built, signed and written) beside the engine's
// apply alone on the same change set (what the one-shot apply mode runs, without its process
// start). The difference is what the session costs on top of the apply.
// Counters: session_ms, apply_ms, overhead_ms, x_apply (session time / apply time).
//
// 500 changes do not fit the 10-second approval window on a loaded machine (both sides are
// fsync-bound), so the runs stop at 100.
//
// Each iteration builds two fresh scenes of the same change set (timing paused) and runs the
// session on one and the apply on the other, so both sides are measured in the same run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/linux/posix_file_system.h"
#include "platform/linux/real_clock.h"
#include "platform/linux/thread_worker_pool.h"
#include "support/apply_command_builder.h"
#include "support/in_memory_key_store.h"
#include "support/memory_streams.h"
#include "support/v2_host_session.h"
#include "workspace/apply_protocol.h"
#include "workspace/apply_transaction.h"
#include "workspace/v2_session.h"

namespace {

using namespace zorvat;
using namespace zorvat::workspace;
using testsupport::ApplyFixture;
using testsupport::FixtureFiles;
using testsupport::HostSession;

constexpr char kService[] = "bench.receipt-signer";

using testsupport::MemoryStreams;

std::string contentFor(const std::string& tag, int i) {
  std::string text = tag + " " + std::to_string(i) + "\n";
  while (text.size() < 1024) text += "line of source text for the benchmark tree, number " + std::to_string(i) + "\n";
  return text;
}

// A third of the files modified, a third added in new folders, a third deleted, plus files kept.
void changeSet(int changes, FixtureFiles& baseline, FixtureFiles& staged) {
  for (int i = 0; i < changes; ++i) {
    const std::string folder = "src/part" + std::to_string(i % 10) + "/";
    switch (i % 3) {
      case 0:
        baseline[folder + "m" + std::to_string(i) + ".txt"] = {contentFor("old", i)};
        staged[folder + "m" + std::to_string(i) + ".txt"] = {contentFor("new", i)};
        break;
      case 1:
        staged["added/part" + std::to_string(i % 10) + "/a" + std::to_string(i) + ".txt"] = {contentFor("add", i)};
        break;
      default:
        baseline[folder + "d" + std::to_string(i) + ".txt"] = {contentFor("gone", i)};
        break;
    }
    baseline[folder + "k" + std::to_string(i) + ".txt"] = {contentFor("keep", i)};
    staged[folder + "k" + std::to_string(i) + ".txt"] = {contentFor("keep", i)};
  }
}

double millisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_V2SessionBesideApply(benchmark::State& state) {
  FixtureFiles baseline, staged;
  changeSet(static_cast<int>(state.range(0)), baseline, staged);
  const RealClock clock;
  testsupport::InMemoryKeyStore keyStore;
  keyStore.put(kService, std::string(HostSession::kDefaultCredential) + ":1:0", std::vector<std::uint8_t>(32, 0x42));
  const DoATaskWorkspaceNativeV2KeychainReceiptSigner signer(keyStore, kService);
  double sessionMillis = 0;
  double applyMillis = 0;

  for (auto _ : state) {
    state.PauseTiming();
    auto sessionScene = std::make_unique<ApplyFixture>(baseline, staged);
    auto applyScene = std::make_unique<ApplyFixture>(baseline, staged);
    const HostSession host{*sessionScene, sessionScene->command(testsupport::wallClockMillis())};
    MemoryStreams streams(host.prepareLine() + "\n" + host.launchLine() + "\n");
    const Environment environment{{"ZORVAT_NATIVE_WORKSPACE_V2_PREPARE", "1"}};
    ModeProcess process{posixFileSystem(), environment, clock, streams};
    const int source = ::open(applyScene->workspace().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int stage = ::open(applyScene->stage().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int parent = ::open(applyScene->parent().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    state.ResumeTiming();

    auto start = std::chrono::steady_clock::now();
    const int status = DoATaskWorkspaceNativeV2Session::run({"--do-a-task-workspace-prepare-v2"}, signer, process);
    sessionMillis += millisSince(start);
    // Claimed only now, so the session's time never eats into the apply's approval window.
    state.PauseTiming();
    const auto command =
        DoATaskWorkspaceApplyProtocol::decode(applyScene->command(testsupport::wallClockMillis()).dump());
    state.ResumeTiming();
    start = std::chrono::steady_clock::now();
    const auto receipt = DoATaskWorkspaceApplyBroker::apply(
        posixFileSystem(), clock, command, [](const std::string&) -> WorkspaceResult<void> { return {}; },
        {.sourceDescriptor = source,
         .stageDescriptor = stage,
         .stagingParentDescriptor = parent,
         .workspaceGrantRevision = 1,
         .retainJournalAfterTerminal = true,
         .workers = HashWorkers{}});
    applyMillis += millisSince(start);

    state.PauseTiming();
    ::close(source);
    ::close(stage);
    ::close(parent);
    if (status != 0 || !receipt || receipt->status != "applied") {
      state.SkipWithError("the session or the apply did not apply");
      break;
    }
    sessionScene.reset();
    applyScene.reset();
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(state.iterations());
  if (runs > 0) {
    state.counters["session_ms"] = sessionMillis / runs;
    state.counters["apply_ms"] = applyMillis / runs;
    state.counters["overhead_ms"] = (sessionMillis - applyMillis) / runs;
    state.counters["x_apply"] = applyMillis > 0 ? sessionMillis / applyMillis : 0;
  }
}
BENCHMARK(BM_V2SessionBesideApply)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(5);

// Where the two hash: a few changes among many large kept files, so the proving scans' hashing is
// most of either side's time, and both given the same pool the helper gives its modes. The V2
// session's apply should hash on that pool as the one-shot apply does.
// Counters: session_ms, apply_ms, x_apply (session time / apply time).
void BM_V2HashingBesideOneShotApply(benchmark::State& state) {
  FixtureFiles baseline, staged;
  changeSet(3, baseline, staged);
  const std::string kept(64 * 1024, 'k');
  for (int i = 0; i < state.range(0); ++i) {
    const std::string path = "kept/part" + std::to_string(i % 20) + "/k" + std::to_string(i) + ".bin";
    baseline[path] = {kept + std::to_string(i)};
    staged[path] = {kept + std::to_string(i)};
  }
  ThreadWorkerPool pool(kMaxHashThreads);
  const HashWorkers workers{&pool, kMaxHashThreads};
  const RealClock clock;
  testsupport::InMemoryKeyStore keyStore;
  keyStore.put(kService, std::string(HostSession::kDefaultCredential) + ":1:0", std::vector<std::uint8_t>(32, 0x42));
  const DoATaskWorkspaceNativeV2KeychainReceiptSigner signer(keyStore, kService);
  double sessionMillis = 0;
  double applyMillis = 0;

  for (auto _ : state) {
    state.PauseTiming();
    auto sessionScene = std::make_unique<ApplyFixture>(baseline, staged);
    auto applyScene = std::make_unique<ApplyFixture>(baseline, staged);
    const HostSession host{*sessionScene, sessionScene->command(testsupport::wallClockMillis())};
    MemoryStreams streams(host.prepareLine() + "\n" + host.launchLine() + "\n");
    const Environment environment{{"ZORVAT_NATIVE_WORKSPACE_V2_PREPARE", "1"}};
    ModeProcess process{posixFileSystem(), environment, clock, streams, workers};
    const int source = ::open(applyScene->workspace().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int stage = ::open(applyScene->stage().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int parent = ::open(applyScene->parent().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    state.ResumeTiming();

    auto start = std::chrono::steady_clock::now();
    const int status = DoATaskWorkspaceNativeV2Session::run({"--do-a-task-workspace-prepare-v2"}, signer, process);
    sessionMillis += millisSince(start);
    state.PauseTiming();
    const auto command =
        DoATaskWorkspaceApplyProtocol::decode(applyScene->command(testsupport::wallClockMillis()).dump());
    state.ResumeTiming();
    start = std::chrono::steady_clock::now();
    const auto receipt = DoATaskWorkspaceApplyBroker::apply(
        posixFileSystem(), clock, command, [](const std::string&) -> WorkspaceResult<void> { return {}; },
        {.sourceDescriptor = source,
         .stageDescriptor = stage,
         .stagingParentDescriptor = parent,
         .workspaceGrantRevision = 1,
         .retainJournalAfterTerminal = true,
         .workers = workers});
    applyMillis += millisSince(start);

    state.PauseTiming();
    ::close(source);
    ::close(stage);
    ::close(parent);
    if (status != 0 || !receipt || receipt->status != "applied") {
      state.SkipWithError("the session or the apply did not apply");
      break;
    }
    sessionScene.reset();
    applyScene.reset();
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(state.iterations());
  if (runs > 0) {
    state.counters["session_ms"] = sessionMillis / runs;
    state.counters["apply_ms"] = applyMillis / runs;
    state.counters["x_apply"] = applyMillis > 0 ? sessionMillis / applyMillis : 0;
  }
}
BENCHMARK(BM_V2HashingBesideOneShotApply)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
