#pragma once
// The helper executable on a scripted simulated desktop: a scene written to a private temporary
// folder, the trace beside it, host lines in and events out. The scene's user acts only after host
// commands (anchored steps), so nothing races real time.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/json_writer.h"
#include "support/subprocess.h"

namespace zorvat::testsupport {

class SceneHelper {
 public:
  // `executable`: the helper to run, the built one by default.
  explicit SceneHelper(const Json& scene, std::map<std::string, std::string> environment = {},
                       const std::string& executable = ZORVAT_HELPER_PATH) {
    char folder[] = "/tmp/zorvat-keys-e2e-XXXXXX";
    if (mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp");
    folder_ = folder;
    const std::string scenePath = folder_ + "/scene.json";
    std::ofstream(scenePath) << scene.dump();
    Subprocess::Options options;
    options.environment = std::move(environment);
    options.environment["ZORVAT_SIMULATED_DESKTOP"] = scenePath;
    options.environment["ZORVAT_SIMULATED_DESKTOP_TRACE"] = tracePath();
    helper_ = std::make_unique<Subprocess>(executable, options);
  }
  ~SceneHelper() {
    helper_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  Subprocess& process() { return *helper_; }
  void send(const Json& command) { helper_->writeLine(command.dump()); }

  // The next event, or null at end of output or time-out.
  Json next() {
    const std::optional<std::string> line = helper_->readLine();
    if (!line) return Json();
    JsonReadResult read = readJson(*line);
    return read ? *read : Json(*line);
  }
  // Events up to and including the first one that satisfies the predicate; a null last element
  // means the helper stopped talking first.
  template <class Predicate>
  std::vector<Json> until(Predicate predicate) {
    std::vector<Json> seen;
    while (true) {
      seen.push_back(next());
      if (seen.back().is_null() || predicate(seen.back())) return seen;
    }
  }
  std::vector<Json> untilType(const std::string& type) {
    return until([&](const Json& event) { return event["type"] == type; });
  }
  // Shuts the helper down and answers its exit status.
  std::optional<int> shutDown() { return end(Ending::shutdown); }
  // The ways the host or the system ends the helper.
  // bothPipesClosed: as a host that was killed leaves them.
  enum class Ending { shutdown, endOfInput, bothPipesClosed, terminateSignal, hangUpSignal };
  static constexpr Ending kEndings[] = {Ending::shutdown, Ending::endOfInput, Ending::bothPipesClosed,
                                        Ending::terminateSignal, Ending::hangUpSignal};
  static const char* nameOf(Ending ending) {
    switch (ending) {
      case Ending::shutdown:
        return "shutdown";
      case Ending::endOfInput:
        return "end of input";
      case Ending::bothPipesClosed:
        return "both pipes closed";
      case Ending::terminateSignal:
        return "SIGTERM";
      case Ending::hangUpSignal:
        return "SIGHUP";
    }
    return "";
  }
  // Ends the helper so, reads what it still writes (unless its output was closed), and answers its
  // exit status.
  std::optional<int> end(Ending ending) {
    switch (ending) {
      case Ending::shutdown:
        send(Json{{"type", "shutdown"}});
        break;
      case Ending::endOfInput:
        helper_->closeStdin();
        break;
      case Ending::bothPipesClosed:
        helper_->closeStdin();
        helper_->closeStdout();
        break;
      case Ending::terminateSignal:
        helper_->sendSignal(SIGTERM);
        break;
      case Ending::hangUpSignal:
        helper_->sendSignal(SIGHUP);
        break;
    }
    while (helper_->readLine()) {
    }
    return helper_->waitForExit();
  }
  // The trace lines written so far (all of them once the helper has exited).
  std::vector<Json> trace() const {
    std::vector<Json> lines;
    std::ifstream in(tracePath());
    for (std::string line; std::getline(in, line);) {
      if (JsonReadResult read = readJson(line)) lines.push_back(*read);
    }
    return lines;
  }
  // The trace once `holds(trace)` is true of it, read again as the helper writes it (the helper
  // acts on real time); none when the bound passes first (by default 30 s, which no load reaches).
  template <class Condition>
  std::optional<std::vector<Json>> waitForTrace(Condition holds,
                                                std::chrono::seconds bound = std::chrono::seconds(30)) const {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (true) {
      std::vector<Json> lines = trace();
      if (holds(lines)) return lines;
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  std::string tracePath() const { return folder_ + "/trace.jsonl"; }

  std::string folder_;
  std::unique_ptr<Subprocess> helper_;
};

inline Json sceneWith(Json applications, Json script, bool accessibility = true, bool inputMonitoring = true) {
  return Json{{"scene", "zorvat-simulated-desktop/v1"},
              {"permissions", {{"accessibility", accessibility}, {"input_monitoring", inputMonitoring}}},
              {"applications", std::move(applications)},
              {"script", std::move(script)}};
}

// An application with one window holding one text area (scene id "field").
inline Json chatApplication(int pid, const std::string& bundleId, Json fieldExtras = Json::object()) {
  Json field = {{"id", "field"}, {"role", "AXTextArea"}, {"frame", {320, 840, 600, 40}}};
  for (auto& [key, value] : fieldExtras.items()) field[key] = value;
  return Json{{"pid", pid},
              {"bundle_id", bundleId},
              {"name", bundleId},
              {"windows", Json::array({Json{{"id", "main"},
                                            {"number", pid * 10},
                                            {"bounds", {0, 25, 1440, 875}},
                                            {"children", Json::array({field})}}})}};
}

// A step run delayMs after the n-th host command of a type.
inline Json after(const std::string& commandType, int occurrence, int delayMs, const std::string& action, Json value) {
  return Json{{"after", {{"host_command", commandType}, {"occurrence", occurrence}}},
              {"delay_ms", delayMs},
              {action, std::move(value)}};
}

inline Json logLine(const char* level, const std::string& msg) {
  return Json{{"type", "log"}, {"level", level}, {"msg", msg}};
}

}  // namespace zorvat::testsupport
