#include "shell/host_event_sink.h"

#include <errno.h>
#include <unistd.h>

#include <utility>

#include "base/json_writer.h"
#include "base/timestamp.h"

namespace zorvat {
namespace {

constexpr std::string_view kSerializeFailurePrefix = "emit serialize failure: ";

// One write(2) call, so the line cannot interleave with another thread's output on the same
// descriptor; EINTR is retried, anything else is given up: there is nowhere left to report it.
void writeToStandardError(const std::string& line) {
  while (::write(STDERR_FILENO, line.data(), line.size()) < 0 && errno == EINTR) {
  }
}

}  // namespace

HostEventSink::HostEventSink(const Clock& clock, LineWriter writer, OverlayEvent::ObservationBuilder observationBuilder)
    : clock_(clock), writer_(std::move(writer)), observationBuilder_(std::move(observationBuilder)) {}

void HostEventSink::emit(const OverlayEvent& event) {
  JsonWriteResult written = writeJson(event.toJSONObject(observationBuilder_, formatTimestamp(clock_.wallMillis())));
  if (!written) {
    std::string line(kSerializeFailurePrefix);
    line += describeSerializeFailure(written.error());
    line += '\n';
    writeToStandardError(line);
    return;
  }
  if (writer_) writer_(std::move(*written));
}

}  // namespace zorvat
