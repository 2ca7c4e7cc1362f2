#pragma once
// The helper executable started in front of a simulated desktop scene: the scene is written to a
// private temporary folder, the helper gets ZORVAT_SIMULATED_DESKTOP and a trace file in
// ZORVAT_SIMULATED_DESKTOP_TRACE, and the test reads the trace's lines afterwards. The folder is
// removed when the object goes.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "support/subprocess.h"

namespace zorvat::testsupport {

class SceneProcess {
 public:
  static constexpr const char* kSceneVariable = "ZORVAT_SIMULATED_DESKTOP";
  static constexpr const char* kTraceVariable = "ZORVAT_SIMULATED_DESKTOP_TRACE";

  // Writes the scene text; start() runs the helper with it.
  explicit SceneProcess(std::string_view sceneText) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvat-scene-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    folder_ = pattern;
    std::ofstream(scenePath()) << sceneText;
  }
  ~SceneProcess() {
    helper_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  SceneProcess(const SceneProcess&) = delete;
  SceneProcess& operator=(const SceneProcess&) = delete;

  std::string scenePath() const { return (folder_ / "scene.json").string(); }
  std::string tracePath() const { return (folder_ / "trace.jsonl").string(); }

  // Starts the helper; options may add variables or replace the two of the scene.
  Subprocess& start(Subprocess::Options options = {}) {
    options.environment.try_emplace(kSceneVariable, scenePath());
    options.environment.try_emplace(kTraceVariable, tracePath());
    helper_ = std::make_unique<Subprocess>(ZORVAT_HELPER_PATH, options);
    return *helper_;
  }
  Subprocess& helper() { return *helper_; }

  // Every trace line written so far, parsed (a line that is not JSON is kept as its text).
  std::vector<Json> traceLines() const {
    std::ifstream file(tracePath());
    std::vector<Json> lines;
    for (std::string line; std::getline(file, line);) {
      JsonReadResult read = readJson(line);
      lines.push_back(read ? std::move(*read) : Json(line));
    }
    return lines;
  }
  // The trace lines of one kind.
  std::vector<Json> traceOf(std::string_view event) const {
    std::vector<Json> found;
    for (const Json& line : traceLines()) {
      if (line.is_object() && line.value("event", "") == event) found.push_back(line);
    }
    return found;
  }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<Subprocess> helper_;
};

}  // namespace zorvat::testsupport
