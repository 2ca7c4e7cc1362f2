#pragma once
// The host link's two threads: the reader cuts standard input into lines and posts each decoded
// command to the main loop in arrival order; the writer puts each event on standard output as one
// line. Either ends the process by posting the end callback to the main loop; when the host asked
// for the end, a fallback makes sure the loop's being held up does not hold the end back.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/main_loop.h"
#include "platform/sleeper.h"
#include "platform/standard_streams.h"

namespace zorvat {

struct OverlayCommand;

class HostLink {
 public:
  using CommandHandler = std::function<void(const OverlayCommand&)>;
  // Hears a line the decoders dropped, with the "type" it named when there was one.
  using DroppedLineHandler = std::function<void(std::optional<std::string> type)>;

  // endProcess is posted to the loop when input ends, or once when a write fails.
  HostLink(MainLoop& loop, StandardStreams& streams, std::function<void()> endProcess);
  // Joins the link's threads: the writer stops after the line it is writing, the reader ends with
  // the input, the fallback end after its grace. The process itself ends with _exit while they
  // block, never through this.
  ~HostLink();
  HostLink(const HostLink&) = delete;
  HostLink& operator=(const HostLink&) = delete;

  // Starts the writer thread on standard output. An output that answers EAGAIN is waited on, never
  // taken for a failed write.
  void startWriter();
  // Queues one line (without the newline) for the writer. Any thread.
  void write(std::string line);
  // Starts the reader thread on standard input; every decoded command, and every dropped line when
  // dropped is given, is posted to the loop in arrival order; end of input posts endProcess after
  // them.
  void startReader(CommandHandler handler, DroppedLineHandler dropped = {});
  // Once the host asks the helper to end (a "shutdown" line, or the end of its input), the loop has
  // graceMillis (paused through the sleeper) to end the process; then endNow is called from a
  // thread of the link's own, so a main thread held up in a call never holds back the end. Called
  // before startReader; without it only the loop ends the process.
  void endWithinGrace(SleeperPort& sleeper, std::int64_t graceMillis, std::function<void()> endNow);
  // Waits at most timeoutMillis for the writer to write what it was handed. Any thread.
  void flush(int timeoutMillis);
  // Joins the reader once the input has ended (it then returns at once), so the process ends with
  // no thread of the link ended and unjoined; a reader still waiting for input is left to the end.
  // Any thread but the reader's, one at a time.
  void joinEndedReader();

  // The state the threads share with the object.
  struct Shared;

 private:
  std::unique_ptr<Shared> shared_;
};

}  // namespace zorvat
