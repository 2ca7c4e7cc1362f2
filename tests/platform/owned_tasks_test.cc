#include "platform/owned_tasks.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/manual_main_loop.h"

namespace zorvat {
namespace {

TEST(OwnedTasksTest, RunsWhileTheOwnerLivesAndDropsWhatIsLeftWhenItGoes) {
  ManualMainLoop loop;
  std::vector<std::string> ran;
  auto tasks = std::make_unique<OwnedTasks>(loop);
  tasks->post([&] { ran.push_back("posted"); });
  tasks->after(10, [&] { ran.push_back("delayed"); });
  tasks->after(50, [&] { ran.push_back("delayed past the owner"); });
  std::function<void(const std::string&)> callback =
      tasks->guard([&](const std::string& what) { ran.push_back(what); });
  loop.runUntilIdle();
  loop.advance(20);
  callback("called");
  tasks->post([&] { ran.push_back("posted past the owner"); });
  tasks.reset();
  callback("called past the owner");
  loop.advance(100);
  EXPECT_EQ(ran, (std::vector<std::string>{"posted", "delayed", "called"}));
}

TEST(OwnedTasksTest, AGuardedQuestionAnswersNothingOnceTheOwnerIsGone) {
  int asked = 0;
  auto owner = std::make_unique<OwnedCallbacks>();
  std::function<bool()> mayAct = owner->guard([&] {
    ++asked;
    return true;
  });
  std::function<std::optional<std::string>(int)> name =
      owner->guard([&](int n) { return std::optional<std::string>(std::to_string(n)); });
  EXPECT_TRUE(mayAct());
  EXPECT_EQ(name(7), "7");
  owner.reset();
  EXPECT_FALSE(mayAct());
  EXPECT_EQ(name(7), std::nullopt);
  EXPECT_EQ(asked, 1);
}

TEST(OwnedTasksTest, OnceRunsOncePerTurnUnlessAnsweredAndNeverPastTheOwner) {
  ManualMainLoop loop;
  int runs = 0;
  auto tasks = std::make_unique<OwnedTasks>(loop);
  auto once = std::make_unique<OwnedTasks::Once>(*tasks, [&] { ++runs; });

  // A burst of asks costs one run, and the next turn may ask again.
  once->post();
  once->post();
  EXPECT_TRUE(once->pending());
  loop.runUntilIdle();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(once->pending());
  once->post();
  loop.runUntilIdle();
  EXPECT_EQ(runs, 2);

  // The caller did the work at once: the run already posted does nothing, and asking again after
  // the answer still runs once.
  once->post();
  once->answer();
  EXPECT_FALSE(once->pending());
  loop.runUntilIdle();
  EXPECT_EQ(runs, 2);
  once->post();
  once->answer();
  once->post();
  loop.runUntilIdle();
  EXPECT_EQ(runs, 3);

  // Work that asks for itself again while it runs is posted again.
  int again = 0;
  OwnedTasks::Once* self = nullptr;
  OwnedTasks::Once reposting(*tasks, [&] {
    if (++again < 3) self->post();
  });
  self = &reposting;
  reposting.post();
  loop.runUntilIdle();
  EXPECT_EQ(again, 3);

  once->post();
  tasks.reset();
  loop.runUntilIdle();
  EXPECT_EQ(runs, 3);
}

}  // namespace
}  // namespace zorvat
