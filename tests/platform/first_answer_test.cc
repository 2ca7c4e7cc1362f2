// The race of an answer against its deadline, on virtual time: one winner, the clock deciding
// between an answer and the deadline, an answer kept until it is waited for, and an owner that
// cancels the race when it goes.

#include "platform/first_answer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/manual_main_loop.h"

namespace zorvat {
namespace {

class FirstAnswerTest : public ::testing::Test {
 protected:
  // Waits with a 100 ms deadline whose fallback is "late".
  void waitWithDeadline() {
    race.then(
        loop, 100, [] { return std::string("late"); },
        [this](std::string answer) {
          answers.push_back(std::move(answer));
          atMs.push_back(loop.clock().uptimeMillis() - startMs);
        });
  }

  ManualMainLoop loop;
  const std::int64_t startMs = loop.clock().uptimeMillis();
  FirstAnswer<std::string> race;
  FirstAnswer<std::string>::Answerer answerer = race.answerer();
  std::vector<std::string> answers;
  std::vector<std::int64_t> atMs;
};

// When the answer comes (ms after the wait began, by the clock at which it is offered) against the
// 100 ms deadline; the loop's timer has not fired yet when the answer is offered.
struct Timing {
  std::int64_t offeredAtMs;
  bool answerWins;
};

class FirstAnswerTimingTest : public FirstAnswerTest, public ::testing::WithParamInterface<Timing> {};

TEST_P(FirstAnswerTimingTest, TheClockDecidesAndExactlyOneAnswerRuns) {
  const Timing timing = GetParam();
  waitWithDeadline();
  loop.manualClock().advanceNanos(timing.offeredAtMs * 1'000'000);
  EXPECT_EQ(answerer.offer("worker"), timing.answerWins);
  EXPECT_TRUE(answerer.settled() || !timing.answerWins);
  loop.advance(1000);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], timing.answerWins ? "worker" : "late");
  EXPECT_EQ(loop.activeTimerCount(), 0u);
  EXPECT_FALSE(answerer.offer("again"));
  loop.advance(1000);
  EXPECT_EQ(answers.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Timings, FirstAnswerTimingTest,
                         ::testing::Values(Timing{0, true}, Timing{99, true}, Timing{100, false}, Timing{250, false}));

TEST_F(FirstAnswerTest, TheDeadlineRunsTheFallbackFromTheTimer) {
  waitWithDeadline();
  loop.advance(99);
  EXPECT_TRUE(answers.empty());
  EXPECT_FALSE(answerer.settled());
  loop.advance(1);
  EXPECT_EQ(answers, std::vector<std::string>{"late"});
  EXPECT_EQ(atMs, std::vector<std::int64_t>{100});
  EXPECT_TRUE(answerer.settled()) << "work still running may stop";
}

TEST_F(FirstAnswerTest, AnAnswerBeforeTheWaitIsKeptAndHandedOverOnTheNextTurn) {
  EXPECT_TRUE(answerer.offer("early"));
  EXPECT_FALSE(answerer.offer("second"));
  waitWithDeadline();
  EXPECT_TRUE(answers.empty()) << "never inside then()";
  EXPECT_EQ(loop.activeTimerCount(), 0u);
  loop.runUntilIdle();
  EXPECT_EQ(answers, std::vector<std::string>{"early"});
}

TEST_F(FirstAnswerTest, WithoutADeadlineOnlyAnAnswerEndsTheWait) {
  race.then(loop, [this](std::string answer) { answers.push_back(std::move(answer)); });
  loop.advance(1'000'000);
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(answerer.offer("eventually"));
  EXPECT_TRUE(answers.empty()) << "delivered on the loop, not on the answering thread";
  loop.runUntilIdle();
  EXPECT_EQ(answers, std::vector<std::string>{"eventually"});
}

// Where the race is when its owner goes: nothing runs afterwards, and the timer is gone.
enum class OwnerGoes { whileWaiting, afterTheAnswerWasPosted };

class FirstAnswerOwnerTest : public FirstAnswerTest, public ::testing::WithParamInterface<OwnerGoes> {};

TEST_P(FirstAnswerOwnerTest, DestroyingTheOwnerCancelsTheContinuation) {
  {
    FirstAnswer<std::string> owned;
    answerer = owned.answerer();
    owned.then(
        loop, 100, [] { return std::string("late"); },
        [this](std::string answer) { answers.push_back(std::move(answer)); });
    if (GetParam() == OwnerGoes::afterTheAnswerWasPosted) {
      EXPECT_TRUE(answerer.offer("posted"));
    }
  }
  EXPECT_EQ(loop.activeTimerCount(), 0u);
  EXPECT_TRUE(answerer.settled());
  EXPECT_FALSE(answerer.offer("after"));
  loop.advance(1000);
  EXPECT_TRUE(answers.empty());
}

INSTANTIATE_TEST_SUITE_P(Moments, FirstAnswerOwnerTest,
                         ::testing::Values(OwnerGoes::whileWaiting, OwnerGoes::afterTheAnswerWasPosted));

// Races held by a set end on their own, each leaving the set once its continuation has run; the
// set going cancels those still running, answered or not, and a late answer finds them settled.
TEST_F(FirstAnswerTest, RacesHeldBySetEndOnTheirOwnAndGoWithIt) {
  auto held = std::make_unique<FirstAnswers<std::string>>(loop);
  auto start = [&] {
    return held->start(
        100, [] { return std::string("late"); }, [this](std::string answer) { answers.push_back(std::move(answer)); });
  };
  const FirstAnswers<std::string>::Answerer answered = start();
  start();
  EXPECT_EQ(held->running(), 2u);
  EXPECT_TRUE(answered.offer("worker"));
  loop.advance(1000);
  EXPECT_EQ(answers, (std::vector<std::string>{"worker", "late"}));
  EXPECT_EQ(held->running(), 0u);
  EXPECT_EQ(loop.activeTimerCount(), 0u);

  answers.clear();
  const FirstAnswers<std::string>::Answerer waiting = start();
  const FirstAnswers<std::string>::Answerer posted = start();
  EXPECT_TRUE(posted.offer("posted"));
  held.reset();
  EXPECT_EQ(loop.activeTimerCount(), 0u);
  EXPECT_TRUE(waiting.settled());
  EXPECT_FALSE(waiting.offer("after"));
  loop.advance(1000);
  EXPECT_TRUE(answers.empty());
}

// Answers from two threads at once and the deadline: one of them, once.
TEST_F(FirstAnswerTest, AnswersFromOtherThreadsRacingTheDeadlineRunOnce) {
  for (int round = 0; round < 100; ++round) {
    FirstAnswer<std::string> each;
    const FirstAnswer<std::string>::Answerer answering = each.answerer();
    std::vector<std::string> got;
    each.then(
        loop, 0, [] { return std::string("deadline"); }, [&got](std::string answer) { got.push_back(answer); });
    std::atomic<bool> go{false};
    std::atomic<int> won{0};
    auto answer = [&](const char* text) {
      while (!go) {
      }
      if (answering.offer(text, loop.clock().uptimeNanos() - 1)) ++won;
    };
    std::thread first(answer, "first");
    std::thread second(answer, "second");
    go = true;
    loop.runUntilIdle();
    first.join();
    second.join();
    loop.runUntilIdle();
    ASSERT_EQ(got.size(), 1u) << "round " << round;
    EXPECT_LE(won.load(), 1) << "round " << round;
  }
}

}  // namespace
}  // namespace zorvat
