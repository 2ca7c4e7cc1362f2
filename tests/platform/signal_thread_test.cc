#include "platform/linux/signal_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace zorvat {
namespace {

// Each case runs in a child process (a death test): the signal thread lives as long as its process.
class SignalThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Blocks the calling thread for good, as a call into a hanging application would.
[[noreturn]] void blockForever() {
  int never[2];
  if (pipe(never) != 0) _exit(90);
  char byte = 0;
  [[maybe_unused]] const ssize_t read = ::read(never[0], &byte, 1);
  _exit(91);
}

TEST_F(SignalThreadTest, EachSignalReachesTheHandlerWhileTheStartingThreadIsHeldUp) {
  for (const int number : {SIGTERM, SIGINT}) {
    EXPECT_EXIT(
        {
          startSignalThread({SIGTERM, SIGINT}, [](int received) { _exit(received); });
          kill(getpid(), number);
          blockForever();
        },
        ::testing::ExitedWithCode(number), "")
        << number;
  }
}

TEST_F(SignalThreadTest, AThreadStartedAfterHoldsTheSignalsBlockedAndNeverTakesTheirDefaultAction) {
  EXPECT_EXIT(
      {
        startSignalThread({SIGUSR1}, [](int) { _exit(7); });
        std::thread([] {
          sigset_t mask;
          pthread_sigmask(SIG_SETMASK, nullptr, &mask);
          if (sigismember(&mask, SIGUSR1) != 1) _exit(3);
          // Sent to the whole process: only the signal thread may take it.
          kill(getpid(), SIGUSR1);
          blockForever();
        }).detach();
        blockForever();
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace zorvat
