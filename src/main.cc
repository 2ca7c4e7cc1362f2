// The executable: wires the platform's real services and the simulated desktop into the ports,
// then hands over to the helper's entry.

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/environment.h"
#include "base/leak_check.h"
#include "platform/executable_folder.h"
#include "platform/linux/lane_worker_pool.h"
#include "platform/linux/posix_file_system.h"
#include "platform/linux/process_standard_streams.h"
#include "platform/linux/real_clock.h"
#include "platform/linux/real_main_loop.h"
#include "platform/linux/real_sleeper.h"
#include "platform/linux/secret_service_key_store.h"
#include "platform/linux/signal_thread.h"
#include "platform/linux/tesseract_text_recognizer.h"
#include "platform/linux/thread_worker_pool.h"
#include "platform/sim/sim_desktop_services.h"
#include "platform/sim/sim_panel_snapshots.h"
#include "platform/sim/sim_scene.h"
#include "shell/zorvat_overlay_helper_main.h"
#include "wire/command_decoder.h"

#if defined(ZORVAT_LEAK_CHECKED)
// Fontconfig, which the simulated desktop's drawing loads, keeps its configuration through offsets
// the leak checker cannot follow, so the leak check before _exit would report its caches; it leaves
// fontconfig's allocations alone (and nothing else).
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
// Standard error stays the helper's own: no table of the suppressions used.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_options() {
  return "print_suppressions=0";
}
#endif

namespace {

// The processors this process may run on (its affinity), at least one.
std::size_t usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<std::size_t>(count) : 1;
}

// A standard descriptor that was handed over closed would be taken by the first descriptor the
// helper opens (the loop's eventfd would become "standard input"), so each one closed is opened on
// /dev/null before anything else.
void openClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      // The lower numbers were open, so this cannot happen; never leave a stray descriptor.
      dup2(opened, fd);
      close(opened);
    }
  }
}

zorvat::Environment processEnvironment() {
  zorvat::Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) {
      // The first of duplicate names wins, as getenv() sees it.
      environment.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
  }
  return environment;
}

constexpr std::string_view kSceneVariable = "ZORVAT_SIMULATED_DESKTOP";
constexpr std::string_view kTraceVariable = "ZORVAT_SIMULATED_DESKTOP_TRACE";
constexpr std::string_view kSnapshotsVariable = "ZORVAT_SIMULATED_DESKTOP_SNAPSHOTS";

// Opens the trace and loads the scene the environment names. Either failing refuses the start
// with one line on standard error and status 2, before the host has read anything.
void loadSimulatedDesktop(const zorvat::Environment& environment, zorvat::SimDesktopServices& desktop) {
  auto refuse = [](const std::string& message) {
    const std::string line = message + "\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    _exit(2);
  };
  if (auto trace = environment.find(kTraceVariable); trace != environment.end() && !trace->second.empty()) {
    auto opened = desktop.world.openTraceFile(trace->second);
    if (!opened) refuse(std::string("simulated desktop trace: ") + opened.error());
  }
  if (auto snapshots = environment.find(kSnapshotsVariable); snapshots != environment.end()) {
    if (!snapshots->second.empty()) {
      auto writable = zorvat::SimPanelSnapshots::checkFolder(snapshots->second);
      if (!writable) refuse(std::string("simulated desktop snapshots: ") + writable.error());
    }
    desktop.panels.setSnapshotFolder(snapshots->second);
  }
  // A stop signal can end the process while the main loop is held up.
  desktop.panels.setPublishesState(true);
  if (auto scene = environment.find(kSceneVariable); scene != environment.end() && !scene->second.empty()) {
    // A step anchored after a command the helper does not know would never run.
    auto loaded = zorvat::loadSceneFile(scene->second, desktop, zorvat::JSONRPC::commandTypes());
    if (!loaded) refuse(loaded.error());
  }
}

// The overlay process's platform: the real loop, workers, sleeper, random source and text
// recogniser, and the simulated desktop standing in for the desktop (no real backend yet), empty
// and granting nothing unless a scene describes it. Built only on the overlay path, so a workspace
// mode never finds the loop's descriptors among the ones it inherited. The process ends with
// _exit, so nothing here is destroyed: at exit the recogniser's module would lose its own statics
// before it.
struct OverlayPlatform {
  explicit OverlayPlatform(const zorvat::Clock& clock)
      : loop(clock),
        // An application's latency is real time here: the call blocks as a slow application would.
        desktop(loop, permissions,
                [](std::int64_t nanos) { std::this_thread::sleep_for(std::chrono::nanoseconds(nanos)); }) {}

  zorvat::PlatformPorts ports(const zorvat::Clock& clock) {
    return desktop.ports(loop, clock, workers, sleeper, random, textRecognizer);
  }

  zorvat::RealMainLoop loop;
  zorvat::SimPermissions permissions;
  zorvat::SimDesktopServices desktop;
  zorvat::LaneWorkerPool workers;
  zorvat::RealSleeper sleeper;
  zorvat::SystemRandomBytes random;
  // Loads Tesseract on the first recognition, not at start.
  zorvat::TesseractTextRecognizer textRecognizer;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace zorvat;
  // A fixed threshold: every buffer of 256 KiB or more (window images and what is made of them)
  // is mapped on its own and goes back to the system when freed. Left to itself the allocator raises
  // the threshold after the first such free, and later images stay resident in its arenas.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  openClosedStandardDescriptors();
  // Never destroyed: every way out of the helper ends the process without unwinding main.
  RealClock clock;
  ProcessStandardStreams streams;
  SecretServiceKeyStore keyStore;
  std::optional<OverlayPlatform> overlay;

  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  // The workspace modes hash on one thread per processor the helper may run on, at most eight; the
  // threads start only when a scan first hands them a file.
  const std::size_t hashThreads = std::clamp<std::size_t>(usableProcessors(), 1, workspace::kMaxHashThreads);
  ThreadWorkerPool hashPool(hashThreads);
  const ZorvatOverlayHelperMain::WorkspaceWiring workspace{
      posixFileSystem(), streams, clock, keyStore, {&hashPool, hashThreads}};
  ZorvatOverlayHelperMain::ProcessWiring wiring;
  if (argc > 0 && argv[0] != nullptr) wiring.executablePath = argv[0];
  wiring.executableFolder = executableFolder();
  const Environment environment = processEnvironment();
  wiring.overlayPorts = [&] {
    overlay.emplace(clock);
    loadSimulatedDesktop(environment, overlay->desktop);
    return overlay->ports(clock);
  };
  wiring.routeTerminationSignals = [](std::function<void()> onSignal) {
    startSignalThread({SIGTERM, SIGINT, SIGHUP}, [onSignal = std::move(onSignal)](int) { onSignal(); });
  };
  ZorvatOverlayHelperMain::main(arguments, environment, workspace, wiring);
}
