#include "shell/host_link.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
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
  Shared(MainLoop& mainLoop, std::function<void()> end) : loop(mainLoop), endProcess(std::move(end)) {}

  MainLoop& loop;
  std::function<void()> endProcess;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;
  bool writing = false;
  bool writerStarted = false;
  bool endPosted = false;
  int outFd = -1;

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
    std::thread([sleeper = sleeper, grace = graceMillis, end = endNow] {
      sleeper->sleepMillis(grace);
      end();
    }).detach();
  }
};

namespace {

constexpr std::size_t kReadChunkBytes = 64 * 1024;

// Waits until the descriptor is ready for the events; an error or hang-up is left for the next
// read or write to report.
void waitFor(int fd, short events) {
  pollfd ready{.fd = fd, .events = events, .revents = 0};
  while (poll(&ready, 1, -1) < 0 && errno == EINTR) {
  }
}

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

void readUntilEndOfInput(int inFd, std::shared_ptr<HostLink::Shared> shared, std::shared_ptr<LineHandlers> handlers) {
  HostLineSplitter splitter;
  std::vector<char> chunk(kReadChunkBytes);
  const auto onLine = [&](std::string_view line) { handleLine(line, *shared, handlers); };
  for (;;) {
    const ssize_t count = read(inFd, chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A host may hand over a non-blocking descriptor: no data yet is not the end of input.
      waitFor(inFd, POLLIN);
      continue;
    }
    if (count <= 0) break;  // end of input; any other read error ends the input the same way
    splitter.feed(std::string_view(chunk.data(), static_cast<std::size_t>(count)), onLine);
  }
  // The unfinished last line, if any, is discarded with the splitter.
  shared->postEnd();
  shared->armEndFallback();
}

// --- writer ---

bool writeWhole(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A non-blocking output whose reader is slow: wait until it drains, lose nothing.
        waitFor(fd, POLLOUT);
        continue;
      }
      return false;
    }
    written += static_cast<std::size_t>(count);
  }
  return true;
}

[[noreturn]] void writeEvents(std::shared_ptr<HostLink::Shared> shared) {
  for (;;) {
    std::string line;
    int fd = -1;
    {
      std::unique_lock lock(shared->mutex);
      shared->changed.wait(lock, [&] { return !shared->queue.empty(); });
      line = std::move(shared->queue.front());
      shared->queue.pop_front();
      shared->writing = true;
      fd = shared->outFd;
    }
    line.push_back('\n');
    const bool written = writeWhole(fd, line);
    bool postEnd = false;
    {
      std::lock_guard lock(shared->mutex);
      shared->writing = false;
      // The event is lost; the host is gone, so the helper ends. Later events may still be tried.
      if (!written && !shared->endPosted) {
        shared->endPosted = true;
        postEnd = true;
      }
    }
    shared->changed.notify_all();
    if (postEnd) shared->postEnd();
  }
}

}  // namespace

HostLink::HostLink(MainLoop& loop, std::function<void()> endProcess)
    : shared_(std::make_shared<Shared>(loop, std::move(endProcess))) {}

void HostLink::startWriter(int outFd) {
  std::lock_guard lock(shared_->mutex);
  shared_->outFd = outFd;
  if (!shared_->writerStarted) {
    std::thread(writeEvents, shared_).detach();
    shared_->writerStarted = true;
  }
}

void HostLink::write(std::string line) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back(std::move(line));
  }
  shared_->changed.notify_all();
}

void HostLink::startReader(int inFd, CommandHandler handler, DroppedLineHandler dropped) {
  auto handlers = std::make_shared<LineHandlers>(LineHandlers{std::move(handler), std::move(dropped)});
  std::thread(readUntilEndOfInput, inFd, shared_, std::move(handlers)).detach();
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
