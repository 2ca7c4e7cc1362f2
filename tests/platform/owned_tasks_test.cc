#include "platform/owned_tasks.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
  std::function<void(const std::string&)> callback = tasks->guard([&](const std::string& what) { ran.push_back(what); });
  loop.runUntilIdle();
  loop.advance(20);
  callback("called");
  tasks->post([&] { ran.push_back("posted past the owner"); });
  tasks.reset();
  callback("called past the owner");
  loop.advance(100);
  EXPECT_EQ(ran, (std::vector<std::string>{"posted", "delayed", "called"}));
}

}  // namespace
}  // namespace zorvat
