// The overlay's worker pool with jobs that stay stuck until the test lets them go, as a screenshot
// the system never finishes does: a job of another kind runs beside them, one of the same kind
// gets a thread of its own while fewer than the most are stuck, and only beyond that waits for
// one to end. Each wait for a job that must run is bounded only so that a fault fails instead of
// hanging.

#include "platform/linux/lane_worker_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace zorvat {
namespace {

constexpr auto kMustRunWithin = std::chrono::seconds(60);

// Holds every job that waits on it until it is opened.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

class LaneWorkerPoolTest : public ::testing::Test {
 protected:
  ~LaneWorkerPoolTest() override { gate_.open(); }

  // A job that says it started, then stays stuck until the gate opens.
  std::future<void> submitStuck(WorkerPool::Kind kind) {
    auto started = std::make_shared<std::promise<void>>();
    std::future<void> future = started->get_future();
    pool_.submitAs(kind, [this, started] {
      started->set_value();
      gate_.wait();
    });
    return future;
  }
  std::future<void> submitQuick(WorkerPool::Kind kind) {
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> future = ran->get_future();
    pool_.submitAs(kind, [ran] { ran->set_value(); });
    return future;
  }
  static bool runs(std::future<void>& job) { return job.wait_for(kMustRunWithin) == std::future_status::ready; }

  Gate gate_;
  LaneWorkerPool pool_;  // after the gate: joined before the gate goes
};

TEST_F(LaneWorkerPoolTest, AJobOfAnotherKindRunsWhileTwoScreenshotsAreStuck) {
  std::vector<std::future<void>> stuck;
  for (int i = 0; i < 2; ++i) stuck.push_back(submitStuck(WorkerPool::Kind::screenshot));
  for (auto& job : stuck) ASSERT_TRUE(runs(job));
  for (WorkerPool::Kind kind :
       {WorkerPool::Kind::accessibilityRead, WorkerPool::Kind::textRecognition, WorkerPool::Kind::general}) {
    std::future<void> other = submitQuick(kind);
    EXPECT_TRUE(runs(other)) << static_cast<int>(kind);
  }
  auto ran = std::make_shared<std::promise<void>>();
  std::future<void> kindless = ran->get_future();
  pool_.submit([ran] { ran->set_value(); });
  EXPECT_TRUE(runs(kindless)) << "a job without a kind is a general one";
}

TEST_F(LaneWorkerPoolTest, AJobOfTheSameKindWaitsOnlyWhenTheMostAreStuck) {
  std::vector<std::future<void>> stuck;
  for (std::size_t i = 0; i + 1 < LaneWorkerPool::kMaxThreadsPerKind; ++i) {
    stuck.push_back(submitStuck(WorkerPool::Kind::screenshot));
  }
  for (auto& job : stuck) ASSERT_TRUE(runs(job));
  std::future<void> last = submitStuck(WorkerPool::Kind::screenshot);
  ASSERT_TRUE(runs(last)) << "room for one more while the others run out";

  std::future<void> beyond = submitQuick(WorkerPool::Kind::screenshot);
  EXPECT_EQ(beyond.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  gate_.open();
  EXPECT_TRUE(runs(beyond));
}

}  // namespace
}  // namespace zorvat
