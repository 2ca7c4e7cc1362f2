// The main loop's own account of how long each task waits on other applications: a task whose
// calls to a slow application together pass the budget is reported, one within it is not; calls
// made off the loop's thread, or between tasks, hold no task; a click or a turn of the wheel of the
// simulated user is a task of its own. A test program fails the test that ran such a task unless
// the list of known holds allows that test as much.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/known_application_holds.h"
#include "support/scene_desktop.h"
#include "support/scene_element.h"

namespace zorvat {
namespace {

constexpr Pid kChat = 812;

// A chat whose thread answers each read of its value after 200 ms, and whose title after 20 ms.
constexpr const char* kScene = R"({
  "scene": "zorvat-simulated-desktop/v1",
  "permissions": {"accessibility": true},
  "screens": [{"frame": [0, 0, 1440, 900]}],
  "applications": [{
    "pid": 812, "bundle_id": "com.example.chat", "name": "Chat",
    "windows": [{
      "id": "main", "number": 4711, "bounds": [0, 25, 1440, 875], "title": "Chat",
      "children": [{"id": "slow", "role": "AXStaticText", "value": "late", "title": "t",
                    "faults": {"AXValue": {"delay_ms": 200}, "AXTitle": {"delay_ms": 20}}}]
    }]
  }],
  "frontmost": 812
})";

class ApplicationHoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::buildSceneText(desktop, kScene);
    desktop.loop.limitApplicationHolds(
        {SimDesktop::kHoldBudgetMillis, SimDesktop::kHoldAllowanceMillis,
         [this](const ApplicationHold& hold, const ApplicationHoldLimit&) { overruns.push_back(hold); }});
  }

  void read(const char* attribute) {
    ASSERT_TRUE(desktop.services.accessibility.copyAttributeValue(slow(), attribute).ok());
  }
  AXElement slow() { return testsupport::sceneElement(desktop, kChat, "slow"); }

  SimDesktop desktop;
  std::vector<ApplicationHold> overruns;
};

TEST_F(ApplicationHoldTest, ATaskThatCallsASlowApplicationTwiceIsReportedAndOneWithinTheBudgetIsNot) {
  struct Case {
    const char* name;
    std::vector<const char*> reads;
    std::optional<std::int64_t> reportedMillis;  // none: within the limit
  };
  const Case cases[] = {
      {"one slow read", {"AXValue"}, std::nullopt},
      {"a slow read and quick ones up to the allowance",
       {"AXValue", "AXTitle", "AXTitle", "AXTitle", "AXTitle", "AXTitle"},
       std::nullopt},
      {"two slow reads", {"AXValue", "AXValue"}, 400},
      {"past the allowance by one quick read",
       {"AXValue", "AXTitle", "AXTitle", "AXTitle", "AXTitle", "AXTitle", "AXTitle"},
       320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    overruns.clear();
    const std::int64_t start = desktop.loop.clock().uptimeNanos();
    desktop.loop.post([&] {
      for (const char* attribute : c.reads) read(attribute);
    });
    desktop.loop.runUntilIdle();
    if (!c.reportedMillis) {
      EXPECT_TRUE(overruns.empty());
      continue;
    }
    ASSERT_EQ(overruns.size(), 1u);
    EXPECT_EQ(overruns[0].heldNanos, *c.reportedMillis * 1'000'000);
    EXPECT_EQ(overruns[0].calls, static_cast<int>(c.reads.size()));
    EXPECT_EQ(overruns[0].taskStartUptimeNanos, start);
  }
}

TEST_F(ApplicationHoldTest, EachTaskHasItsOwnAccountAndATimerIsATask) {
  for (int i = 0; i < 3; ++i) desktop.loop.post([this] { read("AXValue"); });
  desktop.loop.after(1000, [this] { read("AXValue"); });
  desktop.loop.advance(1000);
  EXPECT_TRUE(overruns.empty()) << "four tasks of one slow read each";
  EXPECT_EQ(desktop.loop.longestApplicationHoldNanos(), 200'000'000);

  desktop.loop.after(10, [this] {
    read("AXValue");
    read("AXValue");
  });
  desktop.loop.advance(10);
  ASSERT_EQ(overruns.size(), 1u);
  EXPECT_EQ(overruns[0].heldNanos, 400'000'000) << "the wait until the timer was due is no application's";
}

TEST_F(ApplicationHoldTest, CallsOffTheLoopThreadOrBetweenTasksHoldNoTask) {
  read("AXValue");
  read("AXValue");  // the test's own reads, outside any task
  desktop.loop.post([this] {
    // A worker reads the slow application while this task runs; the task itself reads once.
    std::thread worker([this] {
      for (int i = 0; i < 3; ++i) read("AXValue");
    });
    worker.join();
    read("AXValue");
  });
  desktop.loop.runUntilIdle();
  EXPECT_TRUE(overruns.empty());
  EXPECT_EQ(desktop.loop.longestApplicationHoldNanos(), 200'000'000);
}

TEST_F(ApplicationHoldTest, ATaskThatRunsTheLoopKeepsItsOwnAccountApartFromTheInnerTasks) {
  desktop.loop.post([this] {
    read("AXValue");
    desktop.loop.post([this] { read("AXValue"); });
    desktop.loop.runUntilIdle();
    read("AXValue");
  });
  desktop.loop.runUntilIdle();
  ASSERT_EQ(overruns.size(), 1u) << "the outer task read twice, the inner once";
  EXPECT_EQ(overruns[0].heldNanos, 400'000'000);
}

// A panel whose click and wheel run what the test says.
class ReadingContent final : public PanelContent {
 public:
  explicit ReadingContent(std::function<void()> onEvent) : onEvent_(std::move(onEvent)) {}
  Size fittingSize() override { return {200, 100}; }
  void setSize(Size) override {}
  PixelImage render(double) override { return {}; }
  PanelMouseDownResponse mouseDown(Point, const MouseDownDetails&) override {
    onEvent_();
    return PanelMouseDownResponse::kHandled;
  }
  void mouseDragged(Point) override {}
  void mouseUp(Point) override {}
  void pointerMoved(std::optional<Point>) override {}
  bool scrollWheel(Point, double) override {
    onEvent_();
    return true;
  }
  bool keyDown(const KeyEvent&) override { return false; }
  std::vector<PanelAccessibilityNode> accessibilityNodes() override { return {}; }

 private:
  std::function<void()> onEvent_;
};

TEST_F(ApplicationHoldTest, AClickOrAWheelTurnOfTheUserIsATaskOfItsOwn) {
  int reads = 0;
  ReadingContent content([&] {
    for (int i = 0; i < reads; ++i) read("AXValue");
  });
  std::unique_ptr<Panel> panel = desktop.services.panels.createPanel("card", {100, 100, 200, 100}, PanelStyle{});
  panel->setContent(&content);
  panel->orderFrontRegardless();
  desktop.loop.runUntilIdle();
  const Point inside{200, 150};
  for (const bool wheel : {false, true}) {
    SCOPED_TRACE(wheel ? "wheel" : "click");
    for (const int n : {1, 2}) {
      overruns.clear();
      reads = n;
      Json fields = Json::object();
      if (wheel) {
        desktop.services.panels.scroll(inside, 1, fields);
      } else {
        desktop.services.panels.click(inside, fields);
      }
      EXPECT_EQ(overruns.size(), n == 1 ? 0u : 1u) << n << " reads";
    }
  }
}

// What a test program does with a reported hold: the test fails, unless the list allows that test
// this long.
TEST(ApplicationHoldCheckTest, AHoldPastTheBudgetFailsTheTestThatRanIt) {
  EXPECT_NONFATAL_FAILURE(
      {
        SimDesktop desktop;
        testsupport::buildSceneText(desktop, kScene);
        const AXElement slow = testsupport::sceneElement(desktop, kChat, "slow");
        desktop.loop.post([&] {
          for (int i = 0; i < 2; ++i) (void)desktop.services.accessibility.copyAttributeValue(slow, "AXValue");
        });
        desktop.loop.runUntilIdle();
      },
      "a task of the main loop spent 400 ms in 2 calls to other applications");
}

TEST(ApplicationHoldCheckTest, TheListAllowsANamedTestUpToItsHold) {
  const testsupport::KnownApplicationHold known[] = {
      {"Chat.ReadsTwice", 500, "the thread read twice"},
      {"Scenes/Chat.Param/*", 300, "each parameter reads once and a half"},
  };
  struct Case {
    const char* test;
    std::int64_t heldMillis;
    const char* allowedBy;  // nullptr: fails
  };
  for (const Case& c : {Case{"Chat.ReadsTwice", 400, "the thread read twice"},
                        Case{"Chat.ReadsTwice", 500, "the thread read twice"}, Case{"Chat.ReadsTwice", 501, nullptr},
                        Case{"Chat.ReadsTwiceMore", 400, nullptr}, Case{"Other.ReadsTwice", 400, nullptr},
                        Case{"Scenes/Chat.Param/3", 300, "each parameter reads once and a half"},
                        Case{"Scenes/Chat.Other/3", 300, nullptr}}) {
    SCOPED_TRACE(std::string(c.test) + " " + std::to_string(c.heldMillis));
    const testsupport::KnownApplicationHold* found =
        testsupport::findKnownApplicationHold(known, c.test, c.heldMillis * 1'000'000);
    if (c.allowedBy == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->task, c.allowedBy);
    }
  }
}

}  // namespace
}  // namespace zorvat
