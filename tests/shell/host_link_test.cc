// The host link's reader and writer threads on real pipes, with a loop that runs posted tasks on
// the test's thread until something terminates it.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "platform/main_loop.h"
#include "platform/sim/manual_main_loop.h"
#include "shell/application.h"
#include "shell/json_rpc.h"
#include "shell/overlay_command.h"
#include "shell/overlay_event.h"

namespace zorvat {
namespace {

// Runs posted tasks as they arrive, blocking between them, until terminate(). Timers are not used
// by the link.
class BlockingLoop final : public MainLoop {
 public:
  void post(Task task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    changed_.notify_all();
  }
  TimerId after(std::int64_t, Task) override { return 0; }
  TimerId every(std::int64_t, Task) override { return 0; }
  void cancel(TimerId) override {}
  int run() override {
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return terminated_ || !tasks_.empty(); });
        if (terminated_) {
          return 0;
        }
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }
  void terminate(int) override {
    std::lock_guard lock(mutex_);
    terminated_ = true;
    changed_.notify_all();
  }
  const Clock& clock() const override { return clock_; }

 private:
  ManualClock clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> tasks_;
  bool terminated_ = false;
};

struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (read >= 0) close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) close(write);
    write = -1;
  }
  void send(const std::string& bytes) const { ASSERT_EQ(::write(write, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  int read = -1;
  int write = -1;
};

class HostLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    Application::setTerminator([this] {
      handled.push_back("terminate");
      loop.terminate(0);
    });
  }
  void TearDown() override {
    Application::setTerminator(nullptr);
    // Later tests in this executable must not reach this test's pipe or loop.
    JSONRPC::setEventWriter([](std::string) {});
  }

  void record(const OverlayCommand& command) {
    if (command.is<OverlayCommand::Config>()) handled.push_back("config");
    else if (command.is<OverlayCommand::Shutdown>()) handled.push_back("shutdown");
    else if (command.is<OverlayCommand::SynthesizeProgressOpen>()) handled.push_back("progress_open");
    else handled.push_back("other");
  }

  BlockingLoop loop;
  std::vector<std::string> handled;
};

TEST_F(HostLinkTest, ReaderPostsDecodedCommandsInOrderThenTerminationAtEndOfInput) {
  Pipe input;
  input.send("{\"type\":\"config\",\"allowlist\":[],\"enabled\":true}\n"
             "not json\n\n[1]\n"
             "{\"type\":\"synthesize_progress_open\"}\r\n"
             "{\"type\":\"shutdown\"}\n"
             "{\"type\":\"config\",\"allowlist\":[],\"enabled\":true}");  // never finished
  input.closeWrite();
  JSONRPC::start(input.read, loop, [this](const OverlayCommand& command) { record(command); });
  loop.run();
  EXPECT_EQ(handled, (std::vector<std::string>{"config", "progress_open", "shutdown", "terminate"}));
}

TEST_F(HostLinkTest, AReadErrorEndsTheInputLikeEndOfFile) {
  const int directory = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // read() fails with EISDIR
  ASSERT_GE(directory, 0);
  JSONRPC::start(directory, loop, [this](const OverlayCommand& command) { record(command); });
  loop.run();
  EXPECT_EQ(handled, (std::vector<std::string>{"terminate"}));
  close(directory);
}

TEST_F(HostLinkTest, ANonBlockingInputWithNoDataYetIsNotTheEndOfInput) {
  Pipe input;
  ASSERT_EQ(fcntl(input.read, F_SETFL, O_NONBLOCK), 0);
  JSONRPC::start(input.read, loop, [this](const OverlayCommand& command) { record(command); });
  // The reader finds the pipe empty first; the command and the end of input come later.
  std::thread host([&input] {
    input.send("{\"type\":\"shutdown\"}\n");
    input.closeWrite();
  });
  loop.run();
  host.join();
  EXPECT_EQ(handled, (std::vector<std::string>{"shutdown", "terminate"}));
}

std::vector<std::string> readAvailableLines(int fd) {
  fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string bytes;
  char chunk[4096];
  ssize_t count = 0;
  while ((count = ::read(fd, chunk, sizeof chunk)) > 0) {
    bytes.append(chunk, static_cast<std::size_t>(count));
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t newline; (newline = bytes.find('\n', start)) != std::string::npos; start = newline + 1) {
    lines.push_back(bytes.substr(start, newline - start));
  }
  EXPECT_EQ(start, bytes.size()) << "output ends inside a line";
  return lines;
}

TEST_F(HostLinkTest, WriterPutsEachEventOnOneWholeLineAndFlushWaitsForThem) {
  Pipe output;
  JSONRPC::startWriter(output.write, loop);
  constexpr int kThreads = 4;
  constexpr int kEach = 50;
  std::vector<std::thread> emitters;
  for (int t = 0; t < kThreads; ++t) {
    emitters.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        JSONRPC::emit(OverlayEvent::Log{LogLevel::info, std::to_string(t) + ":" + std::to_string(i)});
      }
    });
  }
  for (std::thread& emitter : emitters) {
    emitter.join();
  }
  JSONRPC::flushWriter(10'000);
  const std::vector<std::string> lines = readAvailableLines(output.read);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
  std::set<std::string> messages;
  std::vector<int> lastIndex(kThreads, -1);
  for (const std::string& line : lines) {
    JsonReadResult event = readJson(line);
    ASSERT_TRUE(event) << line;
    const std::string msg = (*event)["msg"].get<std::string>();
    messages.insert(msg);
    // Events of one thread keep that thread's order.
    const int thread = std::stoi(msg.substr(0, msg.find(':')));
    const int index = std::stoi(msg.substr(msg.find(':') + 1));
    EXPECT_GT(index, lastIndex[static_cast<std::size_t>(thread)]);
    lastIndex[static_cast<std::size_t>(thread)] = index;
  }
  EXPECT_EQ(messages.size(), lines.size());
}

TEST_F(HostLinkTest, AFailedWriteTerminatesOnceAndLaterEventsAreStillTried) {
  Pipe output;
  output.closeRead();
  JSONRPC::startWriter(output.write, loop);
  JSONRPC::emit(OverlayEvent::Log{LogLevel::info, "lost"});
  JSONRPC::emit(OverlayEvent::Log{LogLevel::info, "also lost"});
  loop.run();
  JSONRPC::flushWriter(10'000);
  EXPECT_EQ(handled, (std::vector<std::string>{"terminate"}));
}

TEST_F(HostLinkTest, FlushWithoutPendingEventsReturnsAtOnce) {
  Pipe output;
  JSONRPC::startWriter(output.write, loop);
  JSONRPC::flushWriter(60'000);  // would hang the test if it waited for nothing
  EXPECT_TRUE(readAvailableLines(output.read).empty());
}

}  // namespace
}  // namespace zorvat
