#include "shell/host_link.h"

#include <errno.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/host_line_splitter.h"
#include "wire/command_decoder.h"
#include "wire/overlay_command.h"

namespace zorvat {

struct HostLink::Shared {
  Shared(MainLoop& mainLoop, StandardStreams& standardStreams, std::function<void()> end)
      : loop(mainLoop), streams(standardStreams), endProcess(std::move(end)) {}

  MainLoop& loop;
  StandardStreams& streams;
  std::function<void()> endProcess;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;
  bool writing = false;
  bool endPosted = false;
  bool stopping = false;    // the link is going: the writer takes no further line
  bool inputEnded = false;  // the reader is past its last read
  std::thread writer;
  std::thread reader;
  std::thread fallback;  // started by the reader, under the mutex

  // The fallback end, when armed; set before the reader starts, read only by it.
  SleeperPort* sleeper = nullptr;
  std::int64_t graceMillis = 0;
  std::function<void()> endNow;
  bool endRequested = false;  // reader thread only

  void postEnd() { loop.post(endProcess); }

  // The host asked for the end: unless the loop ends the process within the grace, the fallback
  // does, from a thread that waits on nothing the main thread holds.
  void armEndFallback() {
    if (endRequested || sleeper == nullptr || !endNow) return;
    endRequested = true;
    std::lock_guard lock(mutex);
    fallback = std::thread([sleeper = sleeper, grace = graceMillis, end = endNow] {
      sleeper->sleepMillis(grace);
      end();
    });
  }
};

namespace {

constexpr std::size_t kReadChunkBytes = 64 * 1024;

// --- reader ---

struct LineHandlers {
  HostLink::CommandHandler command;
  HostLink::DroppedLineHandler dropped;
};

void handleLine(std::string_view line, HostLink::Shared& shared, const std::shared_ptr<LineHandlers>& handlers) {
  if (line.empty()) return;
  std::optional<OverlayCommand> command;
  try {
    command = JSONRPC::decodeLine(line);
  } catch (const std::exception&) {
    // A line the decoder cannot cope with (memory) is dropped like any rejected line.
  }
  if (command) {
    const bool shutdown = command->is<OverlayCommand::Shutdown>();
    shared.loop.post([handlers, decoded = std::move(*command)] { handlers->command(decoded); });
    if (shutdown) shared.armEndFallback();
    return;
  }
  if (!handlers->dropped) return;
  std::optional<std::string> type;
  try {
    type = JSONRPC::lineType(line);
  } catch (const std::exception&) {
  }
  shared.loop.post([handlers, type = std::move(type)] { handlers->dropped(type); });
}

void readUntilEndOfInput(HostLink::Shared& shared, const std::shared_ptr<LineHandlers>& handlers) {
  HostLineSplitter splitter;
  std::vector<std::byte> chunk(kReadChunkBytes);
  const auto onLine = [&](std::string_view line) { handleLine(line, shared, handlers); };
  for (;;) {
    const SysResult<std::size_t> count = shared.streams.readInput(chunk);
    if (!count && (count.error().code == EAGAIN || count.error().code == EWOULDBLOCK)) {
      // A host may hand over a non-blocking descriptor: no data yet is not the end of input.
      shared.streams.awaitInput();
      continue;
    }
    if (!count && count.error().code == EINTR) continue;
    if (!count || *count == 0) break;  // end of input; any other read error ends the input the same way
    splitter.feed(std::string_view(reinterpret_cast<const char*>(chunk.data()), *count), onLine);
  }
  // The unfinished last line, if any, is discarded with the splitter. The reader's last steps
  // wait on nothing, so whoever ends the process once the end is posted may join it.
  {
    std::lock_guard lock(shared.mutex);
    shared.inputEnded = true;
  }
  shared.postEnd();
  shared.armEndFallback();
}

// --- writer ---

bool writeWhole(StandardStreams& streams, std::string_view bytes) {
  while (!bytes.empty()) {
    const SysResult<std::size_t> count = streams.writeOutput(bytes);
    if (!count) {
      if (count.error().code == EINTR) continue;
      if (count.error().code == EAGAIN || count.error().code == EWOULDBLOCK) {
        // A non-blocking output whose reader is slow: wait until it drains, lose nothing.
        streams.awaitOutput();
        continue;
      }
      return false;
    }
    bytes.remove_prefix(*count);
  }
  return true;
}

void writeEvents(HostLink::Shared& shared) {
  for (;;) {
    std::string line;
    {
      std::unique_lock lock(shared.mutex);
      shared.changed.wait(lock, [&] { return shared.stopping || !shared.queue.empty(); });
      if (shared.stopping) return;
      line = std::move(shared.queue.front());
      shared.queue.pop_front();
      shared.writing = true;
    }
    line.push_back('\n');
    const bool written = writeWhole(shared.streams, line);
    bool postEnd = false;
    {
      std::lock_guard lock(shared.mutex);
      shared.writing = false;
      // The event is lost; the host is gone, so the helper ends. Later events may still be tried.
      if (!written && !shared.endPosted) {
        shared.endPosted = true;
        postEnd = true;
      }
    }
    shared.changed.notify_all();
    if (postEnd) shared.postEnd();
  }
}

}  // namespace

HostLink::HostLink(MainLoop& loop, StandardStreams& streams, std::function<void()> endProcess)
    : shared_(std::make_unique<Shared>(loop, streams, std::move(endProcess))) {}

HostLink::~HostLink() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->changed.notify_all();
  if (shared_->writer.joinable()) shared_->writer.join();
  if (shared_->reader.joinable()) shared_->reader.join();
  // The reader, which starts the fallback, has ended.
  if (shared_->fallback.joinable()) shared_->fallback.join();
}

void HostLink::startWriter() {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->writer.joinable()) shared_->writer = std::thread(writeEvents, std::ref(*shared_));
}

void HostLink::write(std::string line) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back(std::move(line));
  }
  shared_->changed.notify_all();
}

void HostLink::startReader(CommandHandler handler, DroppedLineHandler dropped) {
  auto handlers = std::make_shared<LineHandlers>(LineHandlers{std::move(handler), std::move(dropped)});
  shared_->reader = std::thread(readUntilEndOfInput, std::ref(*shared_), std::move(handlers));
}

void HostLink::joinEndedReader() {
  std::thread ended;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->inputEnded) ended = std::move(shared_->reader);
  }
  if (ended.joinable()) ended.join();
}

void HostLink::endWithinGrace(SleeperPort& sleeper, std::int64_t graceMillis, std::function<void()> endNow) {
  shared_->sleeper = &sleeper;
  shared_->graceMillis = graceMillis;
  shared_->endNow = std::move(endNow);
}

void HostLink::flush(int timeoutMillis) {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMillis),
                            [&] { return shared_->queue.empty() && !shared_->writing; });
}

}  // namespace zorvat
