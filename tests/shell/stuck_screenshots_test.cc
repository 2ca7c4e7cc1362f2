// Notes takes 5 s for each screenshot; two visual action triggers on it 150 ms apart leave two
// screenshots stuck in the system; the user switches to Messages and asks for a cursor request.
// The helper runs on its production worker pool here, with real threads, while time stays virtual:
// an application's latency waits for the test to move the clock, so the stuck screenshots stay
// stuck for as long as the test keeps the clock still. The request's own screenshot and its
// conversation capture must not queue behind them: with the clock standing still, the conversation
// is captured within its budget (no virtual time passes at all).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/executable_folder.h"
#include "platform/linux/lane_worker_pool.h"
#include "platform/linux/posix_file_system.h"
#include "platform/sim/manual_main_loop.h"
#include "platform/sim/manual_sleeper.h"
#include "platform/sim/scripted_text_recognizer.h"
#include "platform/sim/sim_desktop_services.h"
#include "platform/sim/sim_scene.h"
#include "shell/host_command_handler.h"
#include "shell/overlay_process.h"
#include "support/overlay_process_fixture.h"
#include "support/shipped_scene.h"

namespace zorvat {
namespace {

using C = OverlayCommand;

constexpr Pid kMessages = 812;
constexpr Pid kNotes = 900;

// The simulated desktop with real worker threads: work on them that takes an application's time
// ends when the test has moved the clock that far.
struct ThreadedDesktop {
  ManualMainLoop loop;
  SimPermissions permissions;
  ManualSleeper sleeper{loop.manualClock()};
  SystemRandomBytes random;
  ScriptedTextRecognizer textRecognizer;
  SimDesktopServices services{
      loop, permissions,
      [this](std::int64_t nanos) { loop.manualClock().waitUntilUptimeNanos(loop.clock().uptimeNanos() + nanos); },
      SimTraceLines::kKeep};
  LaneWorkerPool workers;

  // Whatever the test left waiting ends before the pool joins its threads.
  ~ThreadedDesktop() { loop.manualClock().advanceNanos(kADayNanos); }
  static constexpr std::int64_t kADayNanos = 86'400'000'000'000;

  PlatformPorts ports() { return services.ports(loop, loop.clock(), workers, sleeper, random, textRecognizer); }
};

Json sceneWithSlowNotes() {
  Json scene = testsupport::shippedScene("chat_conversation.json");
  scene["script"] = Json::array();
  Json& messages = scene["applications"][0];
  messages["windows"][0]["capture"] = Json{{"shareable", false}};  // its request reads the conversation
  Json notes = {{"pid", kNotes},
                {"bundle_id", "com.apple.Notes"},
                {"name", "Notes"},
                {"windows", Json::array({Json{{"id", "notes"},
                                              {"number", 5100},
                                              {"bounds", Json::array({200, 100, 800, 600})},
                                              {"title", "Groceries"},
                                              {"capture", {{"screenshot", {{"delay_ms", 5000}}}}}}})}};
  scene["applications"].push_back(notes);
  scene["frontmost"] = kNotes;
  return scene;
}

// Whether done() came true before a bound that only a fault reaches: the work it waits for needs
// no virtual time, only threads to run it.
bool within(const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::size_t screenshotsTaken(ThreadedDesktop& desktop) {
  std::size_t taken = 0;
  for (const Json& line : desktop.services.world.traceLines()) {
    if (line.value("event", "") == "window_screenshot") ++taken;
  }
  return taken;
}

TEST(StuckScreenshotsTest, ACursorRequestOnAnotherApplicationIsCapturedWithinItsBudget) {
  ThreadedDesktop desktop;
  {
    Result<SimScene, std::string> scene = decodeScene(sceneWithSlowNotes().dump());
    ASSERT_TRUE(scene.ok()) << scene.error();
    buildScene(*scene, desktop.services);
  }
  testsupport::CapturedEvents events(desktop.loop.clock());
  {
    OverlayProcess process(desktop.ports(), {posixFileSystem(), {}, executableFolder()}, {}, events.sink());
    C::Config config;
    config.enabled = true;
    config.actionEnabled = true;
    config.screenVisualObservationEnabled = true;
    config.allowlist = {"com.apple.MobileSMS"};
    dispatchHostCommand(process, OverlayCommand{config});
    desktop.loop.runUntilIdle();

    const std::int64_t start = desktop.loop.clock().uptimeMillis();
    dispatchHostCommand(process, OverlayCommand{C::SynthesizeActionTrigger{}});
    desktop.loop.runUntilIdle();
    desktop.loop.advance(150);
    dispatchHostCommand(process, OverlayCommand{C::SynthesizeActionTrigger{}});
    desktop.loop.runUntilIdle();
    // Both screenshots have reached the system (and wait there) before the user switches.
    ASSERT_TRUE(within([&] { return screenshotsTaken(desktop) == 2; }));
    ASSERT_TRUE(desktop.services.world.activate(kMessages));
    desktop.loop.runUntilIdle();
    const std::int64_t asked = desktop.loop.clock().uptimeMillis();
    dispatchHostCommand(process, OverlayCommand{C::SynthesizeCursorTrigger{}});

    // The clock stands still: only work that needs no time can answer.
    std::vector<Json> mouse;
    within([&] {
      desktop.loop.runUntilIdle();
      for (const Json& event : events.all()) {
        if (event["type"] == "mouse_event") mouse.push_back(event);
      }
      return !mouse.empty();
    });
    EXPECT_EQ(desktop.loop.clock().uptimeMillis(), asked);
    for (const Json& event : events.all()) {
      EXPECT_NE(event["type"], "action_trigger") << "the screenshots of Notes are stuck: " << event.dump();
    }
    ASSERT_EQ(mouse.size(), 1u) << "the request waited behind the stuck screenshots";
    EXPECT_EQ(mouse[0]["pid"], kMessages);
    EXPECT_EQ(mouse[0]["capture_diagnostics"]["timed_out"], false);
    EXPECT_EQ(mouse[0]["capture_diagnostics"]["elapsed_ms"], 0);
    EXPECT_NE(mouse[0].value("context_text", "").find("Thanks!"), std::string::npos);

    // The stuck screenshots end when their time has passed; the triggers that took them had
    // answered at their 2 s limit.
    desktop.loop.advance(5000 - (asked - start));
    desktop.loop.runUntilIdle();
    int actionTriggers = 0;
    for (const Json& event : events.all()) {
      if (event["type"] == "action_trigger") {
        ++actionTriggers;
        EXPECT_FALSE(event.contains("screenshot"));
      }
    }
    EXPECT_EQ(actionTriggers, 2);
  }
  // The process is gone; the pool joins its threads before the clock they wait on goes.
}

}  // namespace
}  // namespace zorvat
