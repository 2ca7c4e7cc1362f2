// The host link's reader and writer threads on real pipes, with a loop that runs posted tasks on
// the test's thread until something terminates it.

#include "shell/host_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "platform/linux/process_standard_streams.h"
#include "platform/main_loop.h"
#include "platform/sim/manual_main_loop.h"
#include "platform/sim/manual_sleeper.h"
#include "shell/host_event_sink.h"
#include "wire/overlay_command.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

// Flushes return as soon as the writer is done; the bound only ends a test whose writer hangs, so it
// is far above what any load makes of a few hundred lines.
constexpr int kFlushBoundMillis = 60'000;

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
  void send(const std::string& bytes) const {
    ASSERT_EQ(::write(write, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int read = -1;
  int write = -1;
};

class HostLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
  // The link joins its reader when it goes, and the reader ends with the input.
  void TearDown() override { input.closeWrite(); }

  void record(const OverlayCommand& command) {
    if (command.is<OverlayCommand::Config>())
      handled.push_back("config");
    else if (command.is<OverlayCommand::Shutdown>())
      handled.push_back("shutdown");
    else if (command.is<OverlayCommand::SynthesizeProgressOpen>())
      handled.push_back("progress_open");
    else
      handled.push_back("other");
  }

  Pipe input;
  Pipe output;
  ProcessStandardStreams streams{input.read, output.write};
  BlockingLoop loop;
  std::vector<std::string> handled;
  HostLink link{loop, streams, [this] {
                  handled.push_back("terminate");
                  loop.terminate(0);
                }};
  HostEventSink events{loop.clock(), [this](std::string line) { link.write(std::move(line)); }, nullptr};
};

TEST_F(HostLinkTest, ReaderPostsDecodedCommandsInOrderThenTerminationAtEndOfInput) {
  input.send(
      "{\"type\":\"config\",\"allowlist\":[],\"enabled\":true}\n"
      "not json\n\n[1]\n"
      "{\"type\":\"synthesize_progress_open\"}\r\n"
      "{\"type\":\"shutdown\"}\n"
      "{\"type\":\"config\",\"allowlist\":[],\"enabled\":true}");  // never finished
  input.closeWrite();
  link.startReader([this](const OverlayCommand& command) { record(command); });
  loop.run();
  EXPECT_EQ(handled, (std::vector<std::string>{"config", "progress_open", "shutdown", "terminate"}));
}

TEST_F(HostLinkTest, AReadErrorEndsTheInputLikeEndOfFile) {
  const int directory = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // read() fails with EISDIR
  ASSERT_GE(directory, 0);
  {
    ProcessStandardStreams fromDirectory(directory, output.write);
    HostLink directoryLink(loop, fromDirectory, [this] {
      handled.push_back("terminate");
      loop.terminate(0);
    });
    directoryLink.startReader([this](const OverlayCommand& command) { record(command); });
    loop.run();
  }
  EXPECT_EQ(handled, (std::vector<std::string>{"terminate"}));
  close(directory);
}

TEST_F(HostLinkTest, ANonBlockingInputWithNoDataYetIsNotTheEndOfInput) {
  ASSERT_EQ(fcntl(input.read, F_SETFL, O_NONBLOCK), 0);
  link.startReader([this](const OverlayCommand& command) { record(command); });
  // The reader finds the pipe empty first; the command and the end of input come later.
  std::thread host([this] {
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
  link.startWriter();
  constexpr int kThreads = 4;
  constexpr int kEach = 50;
  std::vector<std::thread> emitters;
  for (int t = 0; t < kThreads; ++t) {
    emitters.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) {
        events.emit(OverlayEvent::Log{LogLevel::info, std::to_string(t) + ":" + std::to_string(i)});
      }
    });
  }
  for (std::thread& emitter : emitters) {
    emitter.join();
  }
  link.flush(kFlushBoundMillis);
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
  output.closeRead();
  link.startWriter();
  events.emit(OverlayEvent::Log{LogLevel::info, "lost"});
  events.emit(OverlayEvent::Log{LogLevel::info, "also lost"});
  loop.run();
  link.flush(kFlushBoundMillis);
  EXPECT_EQ(handled, (std::vector<std::string>{"terminate"}));
}

TEST_F(HostLinkTest, ANonBlockingOutputWithASlowHostLosesNoEvent) {
  ASSERT_EQ(fcntl(output.write, F_SETFL, O_NONBLOCK), 0);
  link.startWriter();
  // Far more than a pipe holds: the writer meets EAGAIN many times while the host reads slowly.
  constexpr int kEvents = 5001;
  for (int i = 0; i < kEvents; ++i) {
    events.emit(OverlayEvent::Log{LogLevel::info, std::to_string(i) + std::string(200, 'x')});
  }
  std::string bytes;
  std::thread host([&] {
    char chunk[512];
    while (std::count(bytes.begin(), bytes.end(), '\n') < kEvents) {
      const ssize_t count = ::read(output.read, chunk, sizeof chunk);
      if (count <= 0) break;
      bytes.append(chunk, static_cast<std::size_t>(count));
    }
  });
  host.join();
  link.flush(kFlushBoundMillis);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), kEvents);
  EXPECT_TRUE(handled.empty()) << "a full pipe is not a failed write";
}

TEST_F(HostLinkTest, FlushWithoutPendingEventsReturnsAtOnce) {
  link.startWriter();
  link.flush(60'000);  // would hang the test if it waited for nothing
  EXPECT_TRUE(readAvailableLines(output.read).empty());
}

// A link that goes has joined its threads: the reader has handed over the end of input, the
// fallback end it armed has run, and the writer takes nothing more.
TEST_F(HostLinkTest, ALinkThatGoesHasJoinedItsThreads) {
  ManualClock clock;
  ManualSleeper sleeper(clock);
  std::atomic<int> endedNow{0};
  auto owned = std::make_unique<HostLink>(loop, streams, [] {});
  owned->endWithinGrace(sleeper, 500, [&] { ++endedNow; });
  owned->startWriter();
  input.closeWrite();
  owned->startReader([this](const OverlayCommand& command) { record(command); });
  owned.reset();
  EXPECT_EQ(endedNow.load(), 1) << "the fallback end ran before the link was gone";
  EXPECT_EQ(sleeper.pauses(), std::vector<std::int64_t>{500});
}

// The main thread is held up elsewhere (its loop is not running) when the host asks for the end:
// the link ends the process itself once the grace has passed.
TEST_F(HostLinkTest, WhenTheHostAsksForTheEndAHeldLoopDoesNotHoldItBack) {
  struct Case {
    const char* name;
    const char* input;
    bool inputEnds;
    std::vector<std::string> posted;  // what the loop runs once it is free again
  };
  const Case cases[] = {
      {"shutdown line", "{\"type\":\"shutdown\"}\n", false, {"shutdown", "terminate"}},
      {"end of input", "", true, {"terminate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handled.clear();
    BlockingLoop held;
    ManualClock clock;
    ManualSleeper sleeper(clock);
    auto ended = std::make_shared<std::promise<void>>();
    Pipe hostInput;
    ProcessStandardStreams heldStreams(hostInput.read, output.write);
    HostLink heldLink(held, heldStreams, [&] {
      handled.push_back("terminate");
      held.terminate(0);
    });
    heldLink.endWithinGrace(sleeper, 500, [ended] { ended->set_value(); });
    hostInput.send(c.input);
    if (c.inputEnds) hostInput.closeWrite();
    heldLink.startReader([this](const OverlayCommand& command) { record(command); });
    ASSERT_EQ(ended->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(sleeper.pauses(), std::vector<std::int64_t>{500}) << "the loop had its grace first";
    hostInput.closeWrite();
    held.run();  // the reader has let go of the loop once the end is posted
    EXPECT_EQ(handled, c.posted);
  }
}

}  // namespace
}  // namespace zorvat
