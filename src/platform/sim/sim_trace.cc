#include "platform/sim/sim_trace.h"

#include <cerrno>
#include <cstring>

#include "base/json_writer.h"

namespace zorvat {

SimTrace::~SimTrace() { close(); }

Result<void, std::string> SimTrace::openFile(const std::string& path) {
  close();
  std::FILE* opened = std::fopen(path.c_str(), "we");
  if (opened == nullptr) return Failure(std::string("cannot open ") + path + ": " + std::strerror(errno));
  file_ = opened;
  return {};
}

void SimTrace::record(std::int64_t uptimeMillis, const char* event, Json fields) {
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
  lines_.push_back(std::move(fields));
}

void SimTrace::close() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace zorvat
