// The host link's two threads: the reader cuts standard input into lines and posts each decoded
// command to the main loop in arrival order; the writer puts each event on standard output as one
// line. Both end the process only by posting Application::terminate() to the main loop.

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/main_loop.h"
#include "shell/application.h"
#include "shell/host_line_splitter.h"
#include "shell/json_rpc.h"
#include "shell/overlay_command.h"

namespace zorvat::JSONRPC {

namespace {

constexpr std::size_t kReadChunkBytes = 64 * 1024;

void postTermination(MainLoop& loop) {
  loop.post([] { Application::terminate(); });
}

// --- reader ---

void handleLine(std::string_view line, MainLoop& loop, const std::shared_ptr<CommandHandler>& handler) {
  if (line.empty()) {
    return;
  }
  std::optional<OverlayCommand> command;
  try {
    command = decodeLine(line);
  } catch (const std::exception&) {
    // A line the decoder cannot cope with (memory) is dropped like any rejected line.
    return;
  }
  if (!command) {
    return;
  }
  loop.post([handler, decoded = std::move(*command)] { (*handler)(decoded); });
}

void readUntilEndOfInput(int inFd, MainLoop& loop, const std::shared_ptr<CommandHandler>& handler) {
  HostLineSplitter splitter;
  std::vector<char> chunk(kReadChunkBytes);
  const auto onLine = [&](std::string_view line) { handleLine(line, loop, handler); };
  for (;;) {
    const ssize_t count = read(inFd, chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A host may hand over a non-blocking descriptor: no data yet is not the end of input.
      pollfd readable{.fd = inFd, .events = POLLIN, .revents = 0};
      poll(&readable, 1, -1);
      continue;
    }
    if (count <= 0) {
      break;  // end of input; any other read error ends the input the same way
    }
    splitter.feed(std::string_view(chunk.data(), static_cast<std::size_t>(count)), onLine);
  }
  // The unfinished last line, if any, is discarded with the splitter.
  postTermination(loop);
}

// --- writer ---

struct Writer {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;
  bool writing = false;
  bool threadStarted = false;
  bool terminationPosted = false;
  int fd = -1;
  MainLoop* loop = nullptr;
};

// Never destroyed: its thread may still wait on it while the process ends.
Writer& writer() {
  static Writer& instance = *new Writer;
  return instance;
}

bool writeWhole(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    written += static_cast<std::size_t>(count);
  }
  return true;
}

[[noreturn]] void writeEvents() {
  Writer& state = writer();
  for (;;) {
    std::string line;
    int fd = -1;
    {
      std::unique_lock lock(state.mutex);
      state.changed.wait(lock, [&] { return !state.queue.empty(); });
      line = std::move(state.queue.front());
      state.queue.pop_front();
      state.writing = true;
      fd = state.fd;
    }
    line.push_back('\n');
    const bool written = writeWhole(fd, line);
    MainLoop* terminateOn = nullptr;
    {
      std::lock_guard lock(state.mutex);
      state.writing = false;
      // The event is lost; the host is gone, so the helper ends. Later events may still be tried.
      if (!written && !state.terminationPosted) {
        state.terminationPosted = true;
        terminateOn = state.loop;
      }
    }
    state.changed.notify_all();
    if (terminateOn != nullptr) {
      postTermination(*terminateOn);
    }
  }
}

void enqueue(std::string bytes) {
  Writer& state = writer();
  {
    std::lock_guard lock(state.mutex);
    state.queue.push_back(std::move(bytes));
  }
  state.changed.notify_all();
}

}  // namespace

void startWriter(int outFd, MainLoop& loop) {
  Writer& state = writer();
  {
    std::lock_guard lock(state.mutex);
    state.fd = outFd;
    state.loop = &loop;
    state.terminationPosted = false;
    if (!state.threadStarted) {
      std::thread(writeEvents).detach();
      state.threadStarted = true;
    }
  }
  setEventWriter(enqueue);
}

void start(int inFd, MainLoop& loop, CommandHandler handler) {
  auto shared = std::make_shared<CommandHandler>(std::move(handler));
  std::thread(readUntilEndOfInput, inFd, std::ref(loop), std::move(shared)).detach();
}

void flushWriter(int timeoutMillis) {
  Writer& state = writer();
  std::unique_lock lock(state.mutex);
  state.changed.wait_for(lock, std::chrono::milliseconds(timeoutMillis),
                         [&] { return state.queue.empty() && !state.writing; });
}

}  // namespace zorvat::JSONRPC
