// The pieces of the overlay start-up that run inside one process: the evidence-mode switch and
// handler, the normal handler's shutdown, and the permission-granted callbacks.

#include "shell/zorvat_overlay_helper_main.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/sim/manual_main_loop.h"
#include "platform/sim/sim_permissions.h"
#include "shell/event_tap.h"
#include "shell/host_command_handler.h"
#include "shell/hud_evidence_mode.h"
#include "shell/permission_monitor.h"
#include "support/overlay_process_fixture.h"

namespace zorvat {
namespace {

// Builds a complete expected event; the tests compare whole objects, so an added or missing field
// fails.
Json log(const char* level, const char* msg) { return Json{{"type", "log"}, {"level", level}, {"msg", msg}}; }

// Screen capture readiness is fixed because no test here grants that permission.
Json status(bool accessibility, bool inputMonitoring, bool voiceReady) {
  return Json{{"type", "permission_status"},
              {"accessibility", accessibility},
              {"input_monitoring", inputMonitoring},
              {"voice_input_ready", voiceReady},
              {"screen_capture_readiness", "permission_required"}};
}

class StartUpPiecesTest : public ::testing::Test {
 protected:
  // Must stay the first member: loop and permissions below are references into it, and members are
  // initialized in the order of their declaration.
  testsupport::OverlayProcessFixture overlay;
  ManualMainLoop& loop = overlay.desktop.loop;
  SimPermissions& permissions = overlay.desktop.permissions;
  std::vector<Json> events() { return overlay.events.all(); }
  void clearEvents() { overlay.events.clear(); }
  int terminations() const { return overlay.terminations; }
};

// Every case of OverlayCommand, default-built.
std::vector<OverlayCommand> everyCommandCase() {
  std::vector<OverlayCommand> commands;
  // The index sequence expands to one push_back per alternative of the variant, in_place_index<0>,
  // <1> and so on, in order. A case added to the variant therefore joins the sweeps below by
  // itself, provided it can be default-built.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (commands.push_back(OverlayCommand{OverlayCommand::Value(std::in_place_index<I>)}), ...);
  }
  (std::make_index_sequence<std::variant_size_v<OverlayCommand::Value>>());
  return commands;
}

TEST_F(StartUpPiecesTest, EvidenceModeAllowsExactlyProgressOpenAndShutdown) {
  std::size_t allowed = 0;
  for (const OverlayCommand& command : everyCommandCase()) {
    // The expectation is written out here and not taken from the mode, so a newly added command
    // counts as disallowed until this list says otherwise.
    const bool expected = command.is<OverlayCommand::FlowProgress>() ||
                          command.is<OverlayCommand::SynthesizeProgressOpen>() ||
                          command.is<OverlayCommand::Shutdown>();
    EXPECT_EQ(HudEvidenceMode::allows(command), expected) << "case " << command.value.index();
    allowed += expected ? 1 : 0;
  }
  // Proves that the sweep really met the three allowed cases, and met each of them once.
  EXPECT_EQ(allowed, 3u);
}

TEST_F(StartUpPiecesTest, EvidenceModeWarnsOncePerDisallowedCommandAndTerminatesOnShutdown) {
  const Json disallowed = log("warn", "HUD evidence mode ignored a disallowed command");
  for (const OverlayCommand& command : everyCommandCase()) {
    // Cleared for each command, so that the comparisons below see the events of that command
    // alone.
    clearEvents();
    handleEvidenceModeCommand(overlay.process, command);
    // This command gets through the filter and then finds no progress HUD, so its warning differs
    // from the one for a disallowed command.
    if (command.is<OverlayCommand::SynthesizeProgressOpen>()) {
      EXPECT_EQ(events(), std::vector<Json>{log("warn", "synthesize_progress_open ignored: no progress HUD visible")});
    } else if (command.is<OverlayCommand::FlowProgress>() || command.is<OverlayCommand::Shutdown>()) {
      EXPECT_TRUE(events().empty()) << "case " << command.value.index();
    } else {
      EXPECT_EQ(events(), std::vector<Json>{disallowed}) << "case " << command.value.index();
    }
  }
  // Termination is only counted by the fixture, so the sweep goes on after Shutdown, and the total
  // shows that no other command asked for it.
  EXPECT_EQ(terminations(), 1);
}

TEST_F(StartUpPiecesTest, NormalHandlerTerminatesOnlyOnShutdown) {
  // Only the terminations are judged here; what the default-built commands report is left
  // unchecked.
  for (const OverlayCommand& command : everyCommandCase()) {
    dispatchHostCommand(overlay.process, command);
  }
  EXPECT_EQ(terminations(), 1);
}

TEST_F(StartUpPiecesTest, TheEvidenceModeStartsNothingEvenWithEveryPermission) {
  // With both permissions granted, a missing tap can only come from the evidence mode flag passed
  // to startUp.
  permissions.setAccessibilityTrusted(true);
  permissions.setInputMonitoringGranted(true);
  ZorvatOverlayHelperMain::startUp(overlay.process, true);
  // Five times the wait that lets the poll show itself in the tests below.
  loop.advance(10'000);
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(overlay.process.eventTap().tapExists());
  EXPECT_EQ(loop.activeTimerCount(), 0u) << "no permission poll";
}

TEST(EvidenceModeSwitchTest, OnOnlyForExactlyOne) {
  const char* name = "ZORVAT_OVERLAY_HELPER_HUD_EVIDENCE";
  EXPECT_TRUE(ZorvatOverlayHelperMain::isEvidenceModeOn({{name, "1"}}));
  // Near misses: the value is neither trimmed nor read as a number or a truth word, so "01" and
  // "1\n" both leave the mode off.
  for (const char* value : {"", "true", "01", " 1", "1 ", "1\n", "yes"}) {
    EXPECT_FALSE(ZorvatOverlayHelperMain::isEvidenceModeOn({{name, value}})) << "'" << value << "'";
  }
  EXPECT_FALSE(ZorvatOverlayHelperMain::isEvidenceModeOn({}));
  // The variable's name is matched with its case.
  EXPECT_FALSE(ZorvatOverlayHelperMain::isEvidenceModeOn({{"zorvat_overlay_helper_hud_evidence", "1"}}));
}

TEST_F(StartUpPiecesTest, AccessibilityGrantedWhileRunningArmsTheTapThenReportsAgain) {
  // Granted before the start, so that accessibility is the only permission that changes while
  // running.
  permissions.setInputMonitoringGranted(true);
  ZorvatOverlayHelperMain::startUp(overlay.process, false);
  permissions.setAccessibilityTrusted(true);
  loop.advance(2000);
  // The order is the point. Start-up warns twice and reports, the poll reports the new permission
  // while voice_input_ready is still false, and only after the tap has started does a second
  // status say true. Without that last report the host would go on believing voice input is not
  // ready.
  EXPECT_EQ(events(), (std::vector<Json>{
                          log("warn", "EventTap: accessibility not granted; will retry on permission_status flip"),
                          log("warn", "FocusObserver: accessibility not granted; will retry on permission_status flip"),
                          status(false, true, false),
                          status(true, true, false),  // the poll, before the tap exists
                          log("info", "Accessibility granted \xE2\x80\x94 arming EventTap + FocusObserver"),
                          log("info", "EventTap started"),
                          status(true, true, true),
                      }));
}

TEST_F(StartUpPiecesTest, InputMonitoringGrantedWhileRunningRetriesTheTap) {
  permissions.setAccessibilityTrusted(true);
  ZorvatOverlayHelperMain::startUp(overlay.process, false);
  // The system refuses a listening tap without input monitoring.
  EXPECT_EQ(events(), (std::vector<Json>{
                          log("error", "EventTap: CGEvent.tapCreate returned nil"),
                          status(true, false, false),
                      }));
  // Drops the start-up events, so the next list holds only what the poll set off.
  clearEvents();
  permissions.setInputMonitoringGranted(true);
  loop.advance(2000);
  // Only the tap is armed this time, since accessibility was there from the start and the focus
  // observer had no need to retry.
  EXPECT_EQ(events(), (std::vector<Json>{
                          status(true, true, false),  // the poll, before the tap exists
                          log("info", "Input Monitoring granted \xE2\x80\x94 arming EventTap"),
                          log("info", "EventTap started"),
                          status(true, true, true),
                      }));
}

}  // namespace
}  // namespace zorvat
