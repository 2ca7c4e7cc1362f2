// The helper's resident memory beside its live heap over a long mixed run of host lines with window
// screenshots: a Notes window fills a Retina screen (each screenshot 2880 x 1750 pixels, 19 MiB),
// and 300 host lines a second go through the running helper's standard input: every second a cursor
// trigger (a screenshot on a worker, its PNG in the answer) and the host's drafts for it, every ten
// seconds an action trigger whose window the host then grants a local OCR of (the screenshot read by
// the real recogniser), and panel traffic (the overlay, the flow window, the progress panel, the
// dock) between them. A probe loaded into the helper (harness/heap_probe.cc) samples its resident
// set and its live heap (what the allocator has handed out and not taken back) five times a second.
// Reported at the end of the run and at the peak: the resident set, its anonymous part (the pages
// of no file: what the allocator holds, beside code and data files), the live heap, and anonymous
// over live (anon_over_live, peak_anon_over_live; the goal is at most 2, the recogniser's model
// being part of the live heap once loaded). The run lasts 120 s, or ZORVAT_SCREENSHOT_SOAK_SECONDS.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/timestamp.h"

extern char** environ;

namespace zorvat {
namespace {

constexpr int kLinesPerSecond = 300;
constexpr int kDefaultSeconds = 120;
constexpr int kOcrEverySeconds = 10;
constexpr double kGoalRatio = 2;
constexpr const char* kNotes = "com.example.notes";

// The window fills the screen; its text sits in elements and in pixels only.
constexpr const char* kScene = R"({"scene": "zorvat-simulated-desktop/v1",
  "permissions": {"accessibility": true, "input_monitoring": true, "screen_recording": true},
  "screens": [{"frame": [0, 0, 1440, 900], "visible_frame": [0, 0, 1440, 875], "backing_scale": 2.0}],
  "pointer": [700, 450],
  "applications": [{"pid": 812, "bundle_id": "com.example.notes", "name": "Notes", "focused_window": "main",
    "focused": "body",
    "windows": [{"id": "main", "number": 4711, "bounds": [0, 25, 1440, 875], "title": "Quarterly notes",
      "children": [
        {"role": "AXStaticText", "value": "Agenda for Monday", "frame": [40, 60, 600, 40]},
        {"repeat": 12, "role": "AXStaticText", "value": "Line %d of the notes about the quarterly budget",
         "frame": [40, 120, 900, 30], "step": [0, 40]},
        {"id": "body", "role": "AXTextArea", "value": "", "frame": [40, 640, 1200, 200]}],
      "paint": [{"text": "Invoice 2024-0117 attached", "frame": [40, 600, 700, 40]}]}]}],
  "frontmost": 812})";

std::string line(const Json& command) { return command.dump() + "\n"; }

std::string timestampIn(std::chrono::milliseconds from) {
  const auto at = std::chrono::system_clock::now() + from;
  return formatTimestamp(std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
}

// The visual switch is on only while a local OCR is asked for: with it on, the action trigger would
// send its screenshot instead of the observation the OCR's grant names.
std::string config(bool visual) {
  return line({{"type", "config"},
               {"enabled", true},
               {"allowlist", {kNotes}},
               {"action_enabled", true},
               {"screen_observation_enabled", true},
               {"screen_visual_observation_enabled", visual}});
}

// The host's answer to a cursor request and the panel traffic around it: the lines of round n.
std::vector<std::string> trafficRound(int n) {
  const std::string id = std::to_string(n);
  const Json anchor = {{"x", 500 + n % 400}, {"y", 300 + n % 300}};
  std::vector<std::string> lines;
  lines.push_back(line({{"type", "show_panel"}, {"request_id", "cursor-" + id}, {"anchor", anchor}}));
  lines.push_back(line({{"type", "draft_done"},
                        {"request_id", "cursor-" + id},
                        {"candidates", {"Yes, see you at " + id, "Can we move it to " + id + "?"}}}));
  lines.push_back(line({{"type", "hide_panel"}, {"request_id", "cursor-" + id}}));
  lines.push_back(line({{"type", "show_flow"},
                        {"request_id", "flow-" + id},
                        {"anchor", anchor},
                        {"title", "Reply to Alice " + id},
                        {"steps", {{{"ordinal", 1}, {"label", "Read thread " + id}, {"side_effect", "read"}}}},
                        {"primary_label", "Send reply"},
                        {"draft_body", "Confirmed for " + id + " tomorrow."}}));
  lines.push_back(line({{"type", "flow_progress"},
                        {"request_id", "flow-" + id},
                        {"items",
                         {{{"id", "read"},
                           {"title", "Read the thread " + id},
                           {"state", "running"},
                           {"progress", (n % 100) / 100.0}}}}}));
  lines.push_back(line({{"type", "hide_flow"}, {"request_id", "flow-" + id}}));
  lines.push_back(line({{"type", "show_screen_task_dock"},
                        {"request_id", "dock-" + id},
                        {"screen_id", 0},
                        {"phase", "understanding"},
                        {"scope_label", "Window"},
                        {"app_label", "Notes " + id},
                        {"candidates", Json::array()}}));
  lines.push_back(line({{"type", "hide_screen_task_dock"}, {"request_id", "dock-" + id}}));
  return lines;
}

// The local OCR the host grants for the window an action trigger observed.
std::string localOcr(const Json& observation) {
  const std::string capturedAt = observation.at("capturedAt").get<std::string>();
  const Json grant = {{"version", "zorvat-active-window-visual-capture-grant/v1"},
                      {"grantId", "grant-" + observation.at("triggerId").get<std::string>()},
                      {"triggerId", observation.at("triggerId")},
                      {"sourceObservationId", observation.at("observationId")},
                      {"sourceObservationFingerprint", observation.at("observationFingerprint")},
                      {"executionOs", "macos"},
                      {"scope", observation.at("scope")},
                      {"purpose", "local_ocr_after_semantic_gap"},
                      {"indicatorShownAt", capturedAt},
                      {"grantedAt", timestampIn(std::chrono::milliseconds(0))},
                      {"expiresAt", timestampIn(std::chrono::seconds(30))},
                      {"rawPixelUploadAllowed", false}};
  return config(true) +
         line({{"type", "capture_screen_task_local_ocr"},
               {"request_id", observation.at("triggerId")},
               {"source_observation", observation},
               {"visual_grant", grant}}) +
         config(false);
}

// Reads the helper's output on its own thread: counts what came back, and queues the local OCR of
// each observed window for the writer.
class OutputReader {
 public:
  explicit OutputReader(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~OutputReader() {
    thread_.join();
    close(fd_);
  }
  std::deque<std::string> takeFollowUps() {
    std::lock_guard lock(mutex_);
    return std::exchange(followUps_, {});
  }
  int count(const std::string& type) {
    std::lock_guard lock(mutex_);
    return counts_[type];
  }

 private:
  void run() {
    std::string pending;
    char buffer[1 << 16];
    for (;;) {
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(got));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        const std::string_view raw = std::string_view(pending).substr(0, end);
        JsonReadResult event = readJson(raw);
        if (!event || !event->is_object()) continue;
        const std::string type = event->value("type", "");
        std::lock_guard lock(mutex_);
        ++counts_[type];
        if (raw.find("\"image_data_url\"") != std::string_view::npos) ++counts_["screenshot"];
        if (type == "action_trigger" && event->contains("workspace_observation")) {
          followUps_.push_back(localOcr(event->at("workspace_observation")));
        }
      }
    }
  }

  int fd_;
  std::mutex mutex_;
  std::deque<std::string> followUps_;
  std::map<std::string, int> counts_;
  std::thread thread_;
};

bool writeAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

struct Sample {
  double seconds;
  double residentMiB;
  double anonymousMiB;
  double liveMiB;
  double arenaMiB;
};

std::vector<Sample> readSamples(const std::string& path) {
  std::vector<Sample> samples;
  std::ifstream in(path);
  for (std::string text; std::getline(in, text);) {
    std::istringstream fields(text);
    long long millis = 0;
    long long residentKiB = 0;
    long long anonymousKiB = 0;
    unsigned long long live = 0;
    unsigned long long arena = 0;
    if (fields >> millis >> residentKiB >> anonymousKiB >> live >> arena) {
      samples.push_back(
          {millis / 1000.0, residentKiB / 1024.0, anonymousKiB / 1024.0, live / 1048576.0, arena / 1048576.0});
    }
  }
  return samples;
}

struct Soak {
  std::vector<Sample> samples;
  int screenshots = 0;
  int cursorAnswers = 0;
  int localOcrs = 0;
  std::string error;
};

Soak soak(const std::string& folder, int seconds) {
  const std::string sceneFile = folder + "/scene.json";
  const std::string probeLog = folder + "/heap.log";
  std::ofstream(sceneFile) << kScene;
  Soak result;
  int input[2];
  int output[2];
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) return {{}, 0, 0, 0, "no pipe"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.rfind("ZORVAT_SIMULATED_DESKTOP", 0) == 0 || text.rfind("LD_PRELOAD=", 0) == 0) continue;
    environment.emplace_back(text);
  }
  environment.push_back("ZORVAT_SIMULATED_DESKTOP=" + sceneFile);
  environment.push_back("ZORVAT_HEAP_PROBE_LOG=" + probeLog);
  environment.push_back(std::string("LD_PRELOAD=") + ZORVAT_HEAP_PROBE_PATH);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(ZORVAT_HELPER_PATH), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, ZORVAT_HELPER_PATH, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(output[1]);
  if (spawned != 0) {
    close(input[1]);
    close(output[0]);
    return {{}, 0, 0, 0, "the helper could not be started"};
  }
  {
    OutputReader reader(output[0]);
    bool writing = writeAll(input[1], config(false));
    int round = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int second = 0; second < seconds && writing; ++second) {
      // Each second's lines go out in ten slices of 30, 100 ms apart.
      std::vector<std::string> lines = {line({{"type", "synthesize_cursor_trigger"}})};
      if (second % kOcrEverySeconds == kOcrEverySeconds / 2)
        lines.push_back(line({{"type", "synthesize_action_trigger"}}));
      while (static_cast<int>(lines.size()) < kLinesPerSecond) {
        for (std::string& each : trafficRound(round++)) lines.push_back(std::move(each));
      }
      lines.resize(kLinesPerSecond);
      for (int slice = 0; slice < 10 && writing; ++slice) {
        std::string text;
        for (std::string& each : reader.takeFollowUps()) text += each;
        for (int i = slice * kLinesPerSecond / 10; i < (slice + 1) * kLinesPerSecond / 10; ++i) text += lines[i];
        writing = writeAll(input[1], text);
        std::this_thread::sleep_until(start + std::chrono::milliseconds(second * 1000 + (slice + 1) * 100));
      }
    }
    if (!writing) result.error = "the helper stopped reading";
    // The last captures finish; then the helper ends with its input.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    writeAll(input[1], line({{"type", "shutdown"}}));
    close(input[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (result.error.empty() && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
      result.error = "the helper did not exit 0";
    result.cursorAnswers = reader.count("mouse_event") + reader.count("visual_draft_trigger");
    result.screenshots = reader.count("screenshot");
    result.localOcrs = reader.count("screen_task_local_ocr_captured");
  }
  result.samples = readSamples(probeLog);
  std::remove(probeLog.c_str());
  std::remove(sceneFile.c_str());
  return result;
}

int soakSeconds() {
  const char* text = std::getenv("ZORVAT_SCREENSHOT_SOAK_SECONDS");
  const int seconds = text == nullptr ? 0 : std::atoi(text);
  return seconds > 0 ? seconds : kDefaultSeconds;
}

void BM_ScreenshotSoakResidentOverLiveHeap(benchmark::State& state) {
  signal(SIGPIPE, SIG_IGN);
  char folder[] = "/tmp/zorvat-screenshot-soak-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  Soak run;
  for (auto _ : state) run = soak(folder, soakSeconds());
  rmdir(folder);
  if (!run.error.empty() || run.samples.empty()) {
    state.SkipWithError(run.error.empty() ? "the probe wrote no sample" : run.error.c_str());
    return;
  }
  const Sample& peak = *std::max_element(run.samples.begin(), run.samples.end(), [](const Sample& a, const Sample& b) {
    return a.anonymousMiB < b.anonymousMiB;
  });
  // The end: the last sample before the helper was told to stop.
  const Sample& end = run.samples.size() > 12 ? run.samples[run.samples.size() - 12] : run.samples.back();
  double liveMax = 0;
  for (const Sample& each : run.samples) liveMax = std::max(liveMax, each.liveMiB);
  state.counters["peak_rss_MiB"] = peak.residentMiB;
  state.counters["live_at_peak_MiB"] = peak.liveMiB;
  state.counters["end_rss_MiB"] = end.residentMiB;
  state.counters["end_live_MiB"] = end.liveMiB;
  state.counters["end_arena_MiB"] = end.arenaMiB;
  state.counters["live_max_MiB"] = liveMax;
  state.counters["end_anon_rss_MiB"] = end.anonymousMiB;
  state.counters["peak_anon_rss_MiB"] = peak.anonymousMiB;
  state.counters["rss_over_live"] = end.residentMiB / end.liveMiB;
  state.counters["anon_over_live"] = end.anonymousMiB / end.liveMiB;
  state.counters["peak_anon_over_live"] = peak.anonymousMiB / peak.liveMiB;
  state.counters["goal_ratio"] = kGoalRatio;
  state.counters["screenshots"] = run.screenshots;
  state.counters["cursor_answers"] = run.cursorAnswers;
  state.counters["local_ocrs"] = run.localOcrs;
}
BENCHMARK(BM_ScreenshotSoakResidentOverLiveHeap)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace zorvat

BENCHMARK_MAIN();
