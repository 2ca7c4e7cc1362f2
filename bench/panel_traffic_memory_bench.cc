// The helper's memory over a long stream of panel traffic: three batches of 20,000 host lines that
// show, update and hide every panel (the cursor overlay with its pills, review card and error, the
// screen action dock, the flow window and its final-paste preview, the progress panel, the
// dictation panel), each line with texts of its own, go through the running helper's standard
// input with no trace file. After each batch a `config` naming a hotkey the helper does not know
// comes back as a warning, so every line before it has been handled; then the helper's resident
// set (VmRSS of /proc/<pid>/status) is read. Once the first batch has warmed the helper up, the
// resident set at the end of the third stays within 4 MiB of the first's (growth_MiB, goal_MiB).
// Side by side, a second helper reads the same number of lines of the same length that it drops
// (a type it does not know): what it grows by is the growth of reading lines at all, and the traffic
// helper's growth beyond it is what the panels keep (over_idle_MiB).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/digest.h"
#include "base/json.h"
#include "base/timestamp.h"

extern char** environ;

namespace zorvat {
namespace {

constexpr int kBatches = 3;
constexpr int kLinesPerBatch = 20'000;
constexpr double kGoalMiB = 4;
constexpr const char* kMarkerHotkey = "batch-end-";
// Generous, so a loaded machine never cuts a run short; a helper that stops answering fails it.
constexpr auto kBatchDeadline = std::chrono::minutes(5);

// One screen and nothing else, so the panels are placed as on a desktop.
constexpr const char* kScene = R"({"scene": "zorvat-simulated-desktop/v1",
  "screens": [{"frame": [0, 0, 1440, 900], "visible_frame": [0, 0, 1440, 875], "backing_scale": 2.0}],
  "pointer": [700, 450]})";

std::string line(const Json& command) { return command.dump() + "\n"; }

std::string timestampIn(std::chrono::milliseconds from) {
  const auto at = std::chrono::system_clock::now() + from;
  return formatTimestamp(std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
}

Json reviewCandidate(const std::string& id, const std::string& label, const std::string& text) {
  return Json{{"candidate_id", id},  {"label", label},        {"text", text},      {"drivers", {"asked"}},
              {"decision", "reply"}, {"thinking", {"short"}}, {"voice", {"warm"}}, {"conditions", Json::array()}};
}

Json dockCandidate(const std::string& id, const std::string& objective) {
  return Json{{"candidate_id", id},
              {"objective", objective},
              {"why_now", "The thread asks for it."},
              {"effect_class", "draft_only"},
              {"estimated_time_class", "short"},
              {"estimated_cost_class", "low"},
              {"missing_decisions", Json::array()}};
}

Json progressItem(const std::string& id, const std::string& title, const std::string& state, double progress) {
  return Json{{"id", id}, {"title", title}, {"state", state}, {"progress", progress}};
}

Json finalPastePreview(const std::string& requestId, const std::string& body) {
  return Json{{"type", "show_final_paste_preview"},
              {"protocol_version", "zorvat-final-paste/v1"},
              {"request_id", requestId},
              {"intent_id", "intent-" + requestId},
              {"action_plan_id", "plan-" + requestId},
              {"artifact_id", "artifact-" + requestId},
              {"plan_fingerprint", std::string(64, 'a')},
              {"body_sha256", sha256Hex(body)},
              {"body_utf8_bytes", body.size()},
              {"destination",
               {{"platform", "macos"},
                {"process_id", 812},
                {"display_label", "Notes \xE2\x80\x94 " + requestId},
                {"recipient_label", nullptr},
                {"context_fingerprint", nullptr},
                {"unavailable_fields", {"recipient_label", "context_fingerprint"}},
                {"app", {{"bundle_id", "com.example.notes"}}},
                {"window", {{"identity", "window-1"}}},
                {"control", {{"fingerprint", "control-1"}, {"role", "AXTextArea"}}}}},
              {"anchor", {{"x", 700}, {"y", 400}}},
              {"body_text", body},
              {"prepared_at", timestampIn(std::chrono::seconds(-1))},
              {"expires_at", timestampIn(std::chrono::minutes(30))}};
}

// The lines of one round of traffic: each panel shown, updated and hidden, with texts of round n.
std::vector<std::string> trafficRound(int n) {
  const std::string id = std::to_string(n);
  const std::string cursor = "cursor-" + id;
  const std::string voice = "voice-" + id;
  const std::string dock = "dock-" + id;
  const std::string flow = "flow-" + id;
  const std::string paste = "paste-" + id;
  std::vector<std::string> lines;
  const Json anchor = {{"x", 500 + n % 400}, {"y", 300 + n % 300}};

  lines.push_back(line({{"type", "show_panel"}, {"request_id", cursor}, {"anchor", anchor}}));
  lines.push_back(
      line({{"type", "draft_delta"}, {"request_id", cursor}, {"candidate_index", 0}, {"delta_text", "Yes, " + id}}));
  Json done = {{"type", "draft_done"},
               {"request_id", cursor},
               {"candidates", {"Yes, see you at " + id, "Can we move it to " + id + "?", "Let me check " + id}}};
  if (n % 2 == 1) {
    done["review"] = {{"cycle_id", "cycle-" + id},
                      {"candidate_set_version", 1},
                      {"situation_summary", "Alice asks about review " + id + "."},
                      {"candidates",
                       {reviewCandidate("c-direct", "Direct", "Yes, at " + id + "."),
                        reviewCandidate("c-warm", "Warm", "Yes! See you at " + id + "."),
                        reviewCandidate("c-careful", "Careful", "Let me check " + id + " first.")}}};
  }
  lines.push_back(line(done));
  if (n % 3 == 0) {
    lines.push_back(line({{"type", "draft_error"},
                          {"request_id", cursor},
                          {"error_code", "network"},
                          {"message", "The draft " + id + " could not be made."}}));
  }
  lines.push_back(line({{"type", "hide_panel"}, {"request_id", cursor}}));

  const double levels[] = {0.1, 0.6, 0.3};
  for (int i = 0; i < 3; ++i) {
    lines.push_back(line({{"type", "dictation_state"},
                          {"request_id", voice},
                          {"state", "recording"},
                          {"audio_level", levels[i]},
                          {"partial_text", "Note " + id + std::string(i, '.')}}));
  }
  lines.push_back(line({{"type", "dictation_state"}, {"request_id", voice}, {"state", "finalizing"}}));
  lines.push_back(
      line({{"type", "dictation_state"}, {"request_id", voice}, {"state", "terminal"}, {"outcome", "inserted"}}));
  lines.push_back(line({{"type", "dictation_state"}, {"request_id", voice}, {"state", "hidden"}}));

  lines.push_back(line({{"type", "show_screen_task_dock"},
                        {"request_id", dock},
                        {"screen_id", 0},
                        {"phase", n % 2 == 0 ? "proposed" : "understanding"},
                        {"scope_label", "Window"},
                        {"app_label", "Notes " + id},
                        {"candidates",
                         {dockCandidate("c-1", "Reply to Dana about " + id), dockCandidate("c-2", "Summarise " + id),
                          dockCandidate("c-3", "Collect the attachments of " + id)}}}));
  lines.push_back(line({{"type", "hide_screen_task_dock"}, {"request_id", dock}}));

  lines.push_back(line({{"type", "show_flow"},
                        {"request_id", flow},
                        {"anchor", anchor},
                        {"title", "Reply to Alice " + id},
                        {"steps",
                         {{{"ordinal", 1}, {"label", "Read thread " + id}, {"side_effect", "read"}},
                          {{"ordinal", 2}, {"label", "Send reply " + id}, {"side_effect", "no_undo"}}}},
                        {"primary_label", "Send reply"},
                        {"draft_body", "Confirmed for " + id + " tomorrow, see you in room 4."}}));
  lines.push_back(line({{"type", "flow_progress"},
                        {"request_id", flow},
                        {"items",
                         {progressItem("read", "Read the thread " + id, "succeeded", 1),
                          progressItem("draft", "Draft the agenda " + id, "running", (n % 100) / 100.0),
                          progressItem("attach", "Attach the notes", "queued", 0)}}}));
  if (n % 4 == 0) {
    lines.push_back(line({{"type", "flow_error"},
                          {"request_id", flow},
                          {"code", "network"},
                          {"message", "Task " + id + " lost the network."}}));
  }
  lines.push_back(line({{"type", "hide_flow"}, {"request_id", flow}}));

  lines.push_back(line(finalPastePreview(paste, "Confirmed for " + id + " \xE2\x80\x94 see you in room 4.")));
  lines.push_back(line({{"type", "hide_flow"}, {"request_id", paste}}));
  return lines;
}

// kLinesPerBatch lines of rounds, starting at round *next, then the batch's marker.
// The lines of one batch: the panel traffic, or as many lines that the helper drops, each as long as
// the traffic line it stands for.
enum class Feed { kTraffic, kDropped };

std::string batch(Feed feed, int index, int* next) {
  std::string text;
  int count = 0;
  while (count < kLinesPerBatch) {
    for (const std::string& each : trafficRound((*next)++)) {
      if (count == kLinesPerBatch) break;
      if (feed == Feed::kTraffic) {
        text += each;
      } else {
        const std::string head = R"({"type":"not_a_command","pad":")";
        text += head + std::string(each.size() > head.size() + 3 ? each.size() - head.size() - 3 : 0, 'x') + "\"}\n";
      }
      ++count;
    }
  }
  return text + line({{"type", "config"},
                      {"enabled", true},
                      {"allowlist", Json::array()},
                      {"voice_input_enabled", true},
                      {"hotkey", kMarkerHotkey + std::to_string(index)}});
}

// Reads the helper's output to its end on its own thread (so the helper never waits on a full
// pipe) and counts the markers it has answered.
class OutputReader {
 public:
  explicit OutputReader(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~OutputReader() {
    thread_.join();
    close(fd_);
  }
  // Whether the marker of batch `index` came back before the deadline.
  bool waitForMarker(int index) {
    std::unique_lock lock(mutex_);
    return answered_.wait_for(lock, kBatchDeadline, [&] { return markers_ > index || ended_; }) && markers_ > index;
  }

 private:
  void run() {
    std::string pending;
    char buffer[65536];
    for (;;) {
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(got));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        if (std::string_view(pending).substr(0, end).find(kMarkerHotkey) == std::string_view::npos) continue;
        std::lock_guard lock(mutex_);
        ++markers_;
        answered_.notify_all();
      }
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    answered_.notify_all();
  }

  int fd_;
  std::mutex mutex_;
  std::condition_variable answered_;
  int markers_ = 0;
  bool ended_ = false;
  std::thread thread_;
};

// The resident set of a process in KiB, none when it cannot be read.
std::optional<double> residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string text; std::getline(status, text);) {
    if (text.rfind("VmRSS:", 0) == 0) return std::strtod(text.c_str() + 6, nullptr);
  }
  return std::nullopt;
}

bool writeAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// The helper's environment: this one's, with the scene and without any trace or snapshot folder.
std::vector<std::string> helperEnvironment(const std::string& sceneFile) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.rfind("ZORVAT_SIMULATED_DESKTOP", 0) == 0) continue;
    entries.emplace_back(text);
  }
  entries.push_back("ZORVAT_SIMULATED_DESKTOP=" + sceneFile);
  return entries;
}

struct Run {
  std::vector<double> residentKiB;  // at the end of each batch
  std::string error;
};

Run runBatches(const std::string& sceneFile, Feed feed) {
  Run run;
  int input[2];
  int output[2];
  if (pipe2(input, O_CLOEXEC) != 0) return {{}, "no pipe"};
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return {{}, "no pipe"};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> environment = helperEnvironment(sceneFile);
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
    return {{}, "the helper could not be started"};
  }
  {
    OutputReader reader(output[0]);
    int next = 0;
    for (int index = 0; index < kBatches && run.error.empty(); ++index) {
      if (!writeAll(input[1], batch(feed, index, &next))) {
        run.error = "the helper stopped reading";
      } else if (!reader.waitForMarker(index)) {
        run.error = "the helper did not answer the end of a batch";
      } else if (const std::optional<double> kib = residentKiB(pid)) {
        run.residentKiB.push_back(*kib);
      } else {
        run.error = "the helper's resident set could not be read";
      }
    }
    close(input[1]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (run.error.empty() && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) run.error = "the helper did not exit 0";
  return run;
}

void BM_PanelTrafficResidentSet(benchmark::State& state) {
  signal(SIGPIPE, SIG_IGN);
  char folder[] = "/tmp/zorvat-panel-traffic-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string sceneFile = std::string(folder) + "/scene.json";
  std::ofstream(sceneFile) << kScene;
  Run run;
  Run idle;
  for (auto _ : state) {
    idle = runBatches(sceneFile, Feed::kDropped);
    run = idle.error.empty() ? runBatches(sceneFile, Feed::kTraffic) : idle;
    if (!run.error.empty()) break;
  }
  std::remove(sceneFile.c_str());
  rmdir(folder);
  if (!run.error.empty()) {
    state.SkipWithError(run.error.c_str());
    return;
  }
  for (std::size_t i = 0; i < run.residentKiB.size(); ++i) {
    state.counters["batch" + std::to_string(i + 1) + "_MiB"] = run.residentKiB[i] / 1024;
  }
  const double growth = (run.residentKiB.back() - run.residentKiB.front()) / 1024;
  const double idleGrowth = (idle.residentKiB.back() - idle.residentKiB.front()) / 1024;
  state.counters["growth_MiB"] = growth;
  state.counters["idle_growth_MiB"] = idleGrowth;
  state.counters["over_idle_MiB"] = growth - idleGrowth;
  state.counters["idle_batch1_MiB"] = idle.residentKiB.front() / 1024;
  state.counters["goal_MiB"] = kGoalMiB;
}
BENCHMARK(BM_PanelTrafficResidentSet)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace zorvat

BENCHMARK_MAIN();
