/*
 * Turns each event into one JSON line, flushed to the open file at once, and keeps it in memory
 * when built to do so.
 */
#include "platform/sim/sim_trace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/json_writer.h"

namespace zorvat {

SimTrace::~SimTrace() { close(); }

Result<void, std::string> SimTrace::openFile(const std::string& path) {
  // The earlier file is closed first, so after a failed open no file is written at all.
  close();
  // The "e" closes the file on exec, so launched programs do not inherit it.
  std::FILE* opened = std::fopen(path.c_str(), "we");
  if (opened == nullptr) return Failure(std::string("cannot open ") + path + ": " + std::strerror(errno));
  file_ = opened;
  return {};
}

void SimTrace::record(std::int64_t uptimeMillis, std::string_view event, Json fields) {
  // A caller's own "t" or "event" field is overwritten.
  fields["t"] = uptimeMillis;
  fields["event"] = event;
  if (file_ != nullptr) {
    JsonWriteResult line = writeJson(fields);
    if (line) {
      std::fwrite(line->data(), 1, line->size(), file_);
      std::fputc('\n', file_);
      std::fflush(file_);
    }
  }
  // The move comes last because the file line is built from the same fields.
  if (keep_ == SimTraceLines::kKeep) lines_.push_back(std::move(fields));
}

const std::vector<Json>& SimTrace::lines() const {
  if (keep_ != SimTraceLines::kKeep) {
    static constexpr std::string_view kMessage =
        "simulated desktop: trace lines read but not kept (build it with SimTraceLines::kKeep)\n";
    std::fwrite(kMessage.data(), 1, kMessage.size(), stderr);
    std::abort();
  }
  return lines_;
}

void SimTrace::close() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace zorvat
