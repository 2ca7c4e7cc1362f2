#pragma once
// An overlay process on a simulated desktop with both input permissions granted and the key tap
// armed; the simulated user's keys go through the tap, the host's commands through the dispatcher,
// all in virtual time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_desktop.h"
#include "shell/event_tap.h"
#include "shell/host_command_handler.h"
#include "support/overlay_process_fixture.h"
#include "wire/overlay_command.h"

namespace zorvat::testsupport {

class KeyRoutingTest : public ::testing::Test {
 protected:
  explicit KeyRoutingTest(Environment environment = {}, SimTraceLines keepTraceLines = SimTraceLines::kDiscard)
      : overlay_(std::move(environment), keepTraceLines) {}

  void SetUp() override {
    desktop().permissions.setAccessibilityTrusted(true);
    desktop().permissions.setInputMonitoringGranted(true);
    tap().start();
    ASSERT_TRUE(tap().tapExists());
    overlay_.events.clear();
  }

  SimDesktop& desktop() { return overlay_.desktop; }
  SimWorld& world() { return overlay_.desktop.world(); }
  ManualMainLoop& loop() { return overlay_.desktop.loop; }
  EventTapService& tap() { return overlay_.process.eventTap(); }
  OverlayProcess& process() { return overlay_.process; }

  // A host line is handled in a task of the main loop of its own, as the reader posts it.
  void command(OverlayCommand::Value value) {
    loop().runAsTask([&] { dispatchHostCommand(overlay_.process, OverlayCommand{std::move(value)}); });
    loop().runUntilIdle();
  }
  // A configuration with voice input and Tavro Action on, their hotkeys and the cursor's defaulted.
  static OverlayCommand::Config voiceAndActionOn() {
    OverlayCommand::Config config;
    config.enabled = true;
    config.actionEnabled = true;
    config.voiceInputEnabled = true;
    return config;
  }

  // The simulated user's keys through the tap, waiting after each.
  void press(std::int64_t keyCode, std::int64_t thenWaitMs = 10) {
    world().pressKey(keyCode);
    loop().runUntilIdle();
    loop().advance(thenWaitMs);
  }
  void release(std::int64_t keyCode, std::int64_t thenWaitMs = 10) {
    world().releaseKey(keyCode);
    loop().runUntilIdle();
    loop().advance(thenWaitMs);
  }
  void tapKey(std::int64_t keyCode, std::int64_t thenWaitMs = 10) {
    press(keyCode);
    release(keyCode, thenWaitMs);
  }
  void doubleTap(std::int64_t keyCode) {
    tapKey(keyCode);
    press(keyCode);
    release(keyCode);
  }

  // The work a capture trigger started on workers (the screenshot, then the conversation) is let
  // finish first.
  std::vector<Json> events() {
    loop().runUntilIdle();
    while (desktop().workers.runPending() > 0) loop().runUntilIdle();
    return overlay_.events.take();
  }
  // The events of one type since the last take; the others are dropped.
  std::vector<Json> eventsOfType(const std::string& type) {
    std::vector<Json> matching;
    for (Json& event : overlay_.events.take()) {
      if (event["type"] == type) matching.push_back(std::move(event));
    }
    return matching;
  }
  // How many events of a type are in the list (a cursor trigger writes one "mouse_event", an
  // action trigger one "action_trigger").
  static int countOfType(const std::vector<Json>& events, const std::string& type) {
    int count = 0;
    for (const Json& event : events) {
      if (event.value("type", "") == type) ++count;
    }
    return count;
  }

  OverlayProcessFixture overlay_;
};

}  // namespace zorvat::testsupport
