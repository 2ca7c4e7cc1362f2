/*
 * Checks which application the focus observer follows and what it reports when that application is
 * slow, silent, failing or left at an awkward moment. A test activates an application or moves its
 * focus in the simulated desktop, runs the main loop until idle, then reads the focus events and
 * warnings written since the last read. Failures are scripted as faults on the model's elements,
 * and the virtual clock shows how long a look held the loop. Parameterised suites repeat a
 * scenario for each place a call can hang, each moment the user can leave and each kind of last
 * application.
 */
#include "shell/focus_observer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>

#include "observation/budgeted_accessibility.h"
#include "platform/sim/sim_trace.h"
#include "support/key_routing_fixture.h"
#include "support/table_case_name.h"
#include "support/unanswering_application.h"

namespace zorvat {
namespace {

using testsupport::logEvent;

// Messages and Slack are on the default allow list, TextEdit and Chrome are not. Most tests rely
// on that difference instead of sending a configuration.
constexpr Pid kMessages = 501;
constexpr Pid kTextEdit = 502;
constexpr Pid kSlack = 503;
constexpr Pid kChrome = 504;

Json focusEvent(const char* bundleId, Pid pid, const char* role) {
  return Json::object({{"type", "focus_event"}, {"bundle_id", bundleId}, {"pid", pid}, {"role", role}});
}

class FocusObserverTest : public testsupport::KeyRoutingTest {
 protected:
  // Keeps the desktop's trace lines, which manualAccessibilityWrites() reads back.
  FocusObserverTest() : KeyRoutingTest({}, SimTraceLines::kKeep) {}

  // Leaves TextEdit in front. It is unlisted, so a test that calls start() right after this begins
  // with no watch and no scripted answer used up.
  void SetUp() override {
    KeyRoutingTest::SetUp();
    messagesField_ = addApplicationWithField(kMessages, "com.apple.MobileSMS", "Messages");
    addApplicationWithField(kTextEdit, "com.apple.TextEdit", "TextEdit");
    slackField_ = addApplicationWithField(kSlack, "com.tinyspeck.slackmacgap", "Slack");
    addApplicationWithField(kChrome, "com.google.Chrome", "Chrome");
    world().activate(kTextEdit);
    loop().runUntilIdle();
  }

  // Adds one text area below node 0, the application's own element, and returns its node id for
  // later calls to focus(). The role set here is the one a successful focus event reports.
  std::uint64_t addApplicationWithField(Pid pid, const char* bundleId, const char* name) {
    world().addApplication(pid, std::string(bundleId), name);
    SimElement field;
    field.attributes["AXRole"] = std::string("AXTextArea");
    return world().addElement(pid, 0, field);
  }
  // Runs the loop after the switch, so the observer has dealt with it on return. Tests that need
  // several things to happen before the observer's turn call world() directly instead.
  void activate(Pid pid) {
    world().activate(pid);
    loop().runUntilIdle();
  }
  void focus(Pid pid, std::uint64_t node) {
    world().focus(pid, node);
    loop().runUntilIdle();
  }
  // The attribute writes that switched an application's tree on, by pid.
  std::vector<Pid> manualAccessibilityWrites() {
    std::vector<Pid> pids;
    for (const Json& line : world().traceLines()) {
      if (line["event"] == SimTraceEvent::kTreeActivation && line["attribute"] == "AXManualAccessibility") {
        pids.push_back(line["pid"].get<Pid>());
      }
    }
    return pids;
  }

  FocusObserverService& observer() { return process().focusObserver(); }
  std::uint64_t messagesField_ = 0;
  std::uint64_t slackField_ = 0;
};

// Leaving Messages must end its watch, so a later focus change in it writes nothing, although the
// observer still knows which application is in front.
TEST_F(FocusObserverTest, FollowsAnAllowListedApplicationOnlyWhileItIsFront) {
  observer().start();
  EXPECT_FALSE(observer().isObserving()) << "TextEdit is not on the default list";
  activate(kMessages);
  ASSERT_TRUE(observer().isObserving());
  focus(kMessages, messagesField_);
  EXPECT_EQ(events(), (std::vector<Json>{focusEvent("com.apple.MobileSMS", kMessages, "AXTextArea")}));

  activate(kTextEdit);
  EXPECT_FALSE(observer().isObserving());
  EXPECT_EQ(observer().currentBundleId(), "com.apple.TextEdit");
  // Messages is in the background by now. An event here would mean that its watch outlived its
  // turn in front.
  focus(kMessages, 0);
  EXPECT_TRUE(events().empty());
}

TEST_F(FocusObserverTest, AnUnreadableRoleIsReportedAsUnknown) {
  observer().start();
  activate(kMessages);
  world().withModel([&](SimDesktopModel& model) {
    // The fault sits on the field's role alone. The notification still arrives, and the event goes
    // out with AXUnknown in place of the role instead of being dropped.
    model.application(kMessages)->elements.at(messagesField_).faults["AXRole"].answers = {
        SimFault{AXError::kCannotComplete}};
  });
  focus(kMessages, messagesField_);
  EXPECT_EQ(events(), (std::vector<Json>{focusEvent("com.apple.MobileSMS", kMessages, "AXUnknown")}));
}

TEST_F(FocusObserverTest, ARoleNotAnsweredInTimeIsUnknownAndHoldsTheLoopForOneLook) {
  observer().start();
  activate(kMessages);
  testsupport::stopAnswering(desktop(), kMessages);
  // The clock is virtual, so the cost of the look can be compared exactly: 250 ms, whatever the
  // speed of the machine.
  const std::int64_t start = loop().clock().uptimeMillis();
  focus(kMessages, messagesField_);
  EXPECT_EQ(loop().clock().uptimeMillis() - start, 250);
  EXPECT_EQ(events(), (std::vector<Json>{focusEvent("com.apple.MobileSMS", kMessages, "AXUnknown")}));
}

// Messages is listed but gets no write, since its tree needs no switching on. Chrome needs one but
// gets none until a list names it.
TEST_F(FocusObserverTest, SwitchesOnTheTreeOfChromiumApplicationsOnly) {
  observer().start();
  activate(kMessages);
  activate(kSlack);
  activate(kChrome);
  EXPECT_EQ(manualAccessibilityWrites(), (std::vector<Pid>{kSlack})) << "Chrome is not on the default list";

  OverlayCommand::Config config;
  config.enabled = true;
  // Replaces the default list as a whole, so Messages is no longer followed after this.
  config.allowlist = {"com.google.Chrome"};
  command(config);
  activate(kMessages);
  EXPECT_FALSE(observer().isObserving()) << "the new list applies at the next activation";
  activate(kChrome);
  EXPECT_TRUE(observer().isObserving());
  EXPECT_EQ(manualAccessibilityWrites(), (std::vector<Pid>{kSlack, kChrome}));
}

// The write runs out after 250 ms and is reported as -25204, the code for a call that could not
// complete. That failure does not decide whether focus is followed.
TEST_F(FocusObserverTest, AChromiumApplicationThatDoesNotAnswerHoldsItsActivationForOneLook) {
  observer().start();
  testsupport::stopAnswering(desktop(), kSlack);
  const std::int64_t start = loop().clock().uptimeMillis();
  activate(kSlack);
  EXPECT_EQ(loop().clock().uptimeMillis() - start, 250);
  EXPECT_TRUE(observer().isObserving()) << "the watch starts all the same";
  EXPECT_EQ(events(),
            (std::vector<Json>{logEvent(
                "warn", "FocusObserver: AXManualAccessibility flip failed for com.tinyspeck.slackmacgap: -25204")}));
}

// Messages is named in the new list, but enabled is false and that wins. The watch already running
// is left alone until the user switches away; coming back does not start it again.
TEST_F(FocusObserverTest, ADisabledListKeepsTheCurrentWatchUntilTheNextActivation) {
  observer().start();
  activate(kMessages);
  OverlayCommand::Config config;
  config.enabled = false;
  config.allowlist = {"com.apple.MobileSMS"};
  command(config);
  EXPECT_TRUE(observer().isObserving());
  activate(kTextEdit);
  activate(kMessages);
  EXPECT_FALSE(observer().isObserving());
}

TEST_F(FocusObserverTest, FailuresAreWarnedAndTheNextActivationStartsAgain) {
  world().withModel([&](SimDesktopModel& model) {
    // Node 0 stands for the application itself. Faults for writes, observer creation and
    // registration are all scripted there.
    SimElement& app = model.application(kSlack)->elements.at(0);
    app.faults[std::string(SimFaultKey::kWrite)].answers = {SimFault{AXError::kAttributeUnsupported}};
    // Answers are used in order: the first creation fails and the second succeeds. That lets the
    // second activation get as far as AddNotification, whose own fault then shows.
    app.faults[std::string(SimFaultKey::kObserverCreate)].answers = {SimFault{AXError::kFailure}, SimFault{}};
    app.faults[std::string(SimFaultKey::kAddNotification)].answers = {SimFault{AXError::kCannotComplete}};
  });
  observer().start();
  activate(kSlack);
  // Both warnings come from one activation: a failed write does not stop the attempt to create the
  // observer, while a failed creation leaves nothing to register.
  EXPECT_EQ(
      events(),
      (std::vector<Json>{
          logEvent("warn", "FocusObserver: AXManualAccessibility flip failed for com.tinyspeck.slackmacgap: -25205"),
          logEvent("warn", "FocusObserver: AXObserverCreate failed: -25200")}));
  EXPECT_FALSE(observer().isObserving());
  activate(kTextEdit);
  activate(kSlack);
  const std::vector<Json> second = events();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[1], logEvent("warn", "FocusObserver: AddNotification failed: -25204"));
}

// Where the allow-listed application stops answering, and when the watch is set up: at start in
// front of it, or when the user activates it. Each look at it holds the main loop for one budget at
// most (the application would let a call wait 20 s), a registration that ran out is warned of once
// and tried again at every activation, and once the application answers again the watch works.
enum class HangsAt { observerCreate, addNotification, roleRead };
// With start, Messages is already in front when the observer starts; with activation, the observer
// is running and the user switches to Messages.
enum class WatchFrom { start, activation };

struct HungCase {
  HangsAt where;
  WatchFrom when;
};

class FocusObserverHungTest : public FocusObserverTest, public ::testing::WithParamInterface<HungCase> {
 protected:
  // Sets or clears the hang at one place. Passing false assigns an empty sequence, which replaces
  // the fault so that the application answers normally again.
  void hang(HangsAt where, bool hung) {
    world().withModel([&](SimDesktopModel& model) {
      SimApplication& app = *model.application(kMessages);
      // 20 s in nanoseconds. With the application's own limit this far away, a step that ends
      // within the budget must have been cut short by the observer.
      app.defaultMessagingTimeoutNanos = 20'000'000'000;
      SimFaultSequence answers;
      if (hung) answers.answers = {SimFault{.error = std::nullopt, .delayMs = 0, .hang = true}};
      switch (where) {
        case HangsAt::observerCreate:
          app.elements.at(0).faults[std::string(SimFaultKey::kObserverCreate)] = answers;
          break;
        case HangsAt::addNotification:
          app.elements.at(0).faults[std::string(SimFaultKey::kAddNotification)] = answers;
          break;
        case HangsAt::roleRead:
          // The role belongs to the text field, so this fault goes on the field. The watch itself
          // can be set up, and the hang shows when focus moves.
          app.elements.at(messagesField_).faults["AXRole"] = answers;
          break;
      }
    });
  }
  // How long the step held the main loop, in virtual time.
  template <typename Step>
  std::int64_t held(Step step) {
    const std::int64_t start = loop().clock().uptimeMillis();
    step();
    return loop().clock().uptimeMillis() - start;
  }
};

// Runs set-up, a second activation and a focus change, each under its own budget, then lets the
// application answer and expects full recovery.
TEST_P(FocusObserverHungTest, EachLookHoldsTheLoopForOneBudgetAtMost) {
  const HungCase c = GetParam();
  hang(c.where, true);
  if (c.when == WatchFrom::start) {
    // Nothing listens yet, so this just puts Messages in front; the look at it falls inside
    // start(), which is what gets timed.
    activate(kMessages);
    EXPECT_LE(held([&] { observer().start(); }), kMainThreadReadBudgetMillis);
  } else {
    observer().start();
    EXPECT_LE(held([&] { activate(kMessages); }), kMainThreadReadBudgetMillis);
  }
  activate(kTextEdit);
  EXPECT_LE(held([&] { activate(kMessages); }), kMainThreadReadBudgetMillis) << "tried again, bounded again";
  EXPECT_LE(held([&] { focus(kMessages, messagesField_); }), kMainThreadReadBudgetMillis);

  switch (c.where) {
    case HangsAt::observerCreate:
      // Creation ran out twice by now, at set-up and at the second activation, but one warning is
      // expected for the two.
      EXPECT_EQ(events(), (std::vector<Json>{logEvent("warn", "FocusObserver: AXObserverCreate failed: -25204")}));
      EXPECT_FALSE(observer().isObserving());
      break;
    case HangsAt::addNotification:
      EXPECT_EQ(events(), (std::vector<Json>{logEvent("warn", "FocusObserver: AddNotification failed: -25204")}));
      break;
    case HangsAt::roleRead:
      // Registration worked in this case, so there is no warning, just the event with the role
      // that could not be read.
      EXPECT_EQ(events(), (std::vector<Json>{focusEvent("com.apple.MobileSMS", kMessages, "AXUnknown")}));
      break;
  }

  hang(c.where, false);
  // Clearing the fault is not enough, because a failed watch is tried again on activation. The
  // user therefore leaves and comes back.
  activate(kTextEdit);
  activate(kMessages);
  EXPECT_TRUE(observer().isObserving());
  focus(kMessages, messagesField_);
  EXPECT_EQ(events(), (std::vector<Json>{focusEvent("com.apple.MobileSMS", kMessages, "AXTextArea")}));
}

INSTANTIATE_TEST_SUITE_P(Cases, FocusObserverHungTest,
                         ::testing::Values(HungCase{HangsAt::observerCreate, WatchFrom::start},
                                           HungCase{HangsAt::observerCreate, WatchFrom::activation},
                                           HungCase{HangsAt::addNotification, WatchFrom::start},
                                           HungCase{HangsAt::addNotification, WatchFrom::activation},
                                           HungCase{HangsAt::roleRead, WatchFrom::start},
                                           HungCase{HangsAt::roleRead, WatchFrom::activation}));

TEST_F(FocusObserverTest, ARegistrationThatRanOutIsWarnedOfAgainAfterOneThatWorked) {
  world().withModel([&](SimDesktopModel& model) {
    SimApplication& app = *model.application(kMessages);
    const SimFault hung{.error = std::nullopt, .delayMs = 0, .hang = true};
    // One answer for each of the three activations below: it hangs, works, hangs. The success in
    // the middle ends the silence about repeats, so the third is warned of again.
    app.elements.at(0).faults[std::string(SimFaultKey::kObserverCreate)].answers = {hung, SimFault{}, hung};
  });
  observer().start();
  for (int i = 0; i < 3; ++i) {
    activate(kMessages);
    activate(kTextEdit);
  }
  // The round brackets matter: they build two copies of the same line, for the first and third
  // activations.
  EXPECT_EQ(events(), (std::vector<Json>(2, logEvent("warn", "FocusObserver: AXObserverCreate failed: -25204"))));
}

// The application that ran out quits, and the next one given its process id runs out as well: it is
// warned of, since it is another application.
TEST_F(FocusObserverTest, AnApplicationThatQuitIsForgottenWithItsRegistrationThatRanOut) {
  // Called twice, because the application added later under the same pid has new elements without
  // the fault.
  const auto hangOnCreate = [&] {
    world().withModel([&](SimDesktopModel& model) {
      SimApplication& app = *model.application(kMessages);
      app.elements.at(0).faults[std::string(SimFaultKey::kObserverCreate)].answers = {
          SimFault{.error = std::nullopt, .delayMs = 0, .hang = true}};
    });
  };
  hangOnCreate();
  observer().start();
  activate(kMessages);
  activate(kTextEdit);
  world().withModel([&](SimDesktopModel& model) {
    // Takes the application out of the model, as when it quits. The switch to Slack that follows
    // gives the observer a turn before the pid is in use again.
    std::erase_if(model.applications, [](const SimApplication& app) { return app.pid == kMessages; });
  });
  activate(kSlack);
  addApplicationWithField(kMessages, "com.apple.MobileSMS", "Messages");
  hangOnCreate();
  activate(kMessages);
  const Json ranOut = logEvent("warn", "FocusObserver: AXObserverCreate failed: -25204");
  const std::vector<Json> seen = events();
  // Two warnings for the same pid show that the memory of the first application did not silence
  // the second. Other lines are ignored by counting just this one.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), ranOut), 2) << Json(seen).dump();
}

// Shows that start() may be repeated. Each refused call warns, activations are followed from then
// on, and the call made once trust is granted watches the application already in front.
TEST_F(FocusObserverTest, WithoutTrustItWarnsEachTimeAndInstallsOneActivationObserver) {
  desktop().permissions.setAccessibilityTrusted(false);
  observer().start();
  observer().start();
  EXPECT_EQ(events(), (std::vector<Json>(2, logEvent("warn",
                                                     "FocusObserver: accessibility not granted; will retry on "
                                                     "permission_status flip"))));
  activate(kMessages);
  EXPECT_EQ(observer().currentBundleId(), "com.apple.MobileSMS") << "activations are followed without trust";
  EXPECT_FALSE(observer().isObserving());
  desktop().permissions.setAccessibilityTrusted(true);
  observer().start();
  EXPECT_TRUE(observer().isObserving());
  focus(kMessages, messagesField_);
  // A leftover from one of the earlier start() calls could report this focus change a second time.
  EXPECT_EQ(eventsOfType("focus_event").size(), 1u) << "one observer, one event";
}

// The user leaves Messages, whose focus just moved, for TextEdit (not listed) or Slack (listed): before
// the helper has read the notification, or right after it read the element's role and before the
// event goes out. No event names one application with another's element, and none speaks of
// Messages once it is no longer in front; back in Messages, its focus is reported again.
enum class LeavesWhen { beforeTheRead, afterTheRead };

struct LeaveCase {
  const char* name;
  Pid to;
  LeavesWhen when;
};

class FocusObserverLeaveTest : public FocusObserverTest, public ::testing::WithParamInterface<LeaveCase> {};

// Makes the focus change and the switch overlap, expects no focus event from that, then checks
// that both applications are reported properly afterwards.
TEST_P(FocusObserverLeaveTest, NoEventNamesAnotherApplicationsElement) {
  const LeaveCase c = GetParam();
  observer().start();
  activate(kMessages);
  std::atomic<bool> armed{false};
  world().setReadObserver([&, to = c.to](Pid pid, std::int64_t) {
    // The exchange makes this fire once: the first read from Messages triggers the switch, and
    // later reads leave the front application alone.
    if (pid == kMessages && armed.exchange(false)) world().activate(to);
  });
  // Armed before the focus moves, so the read caused by that move is the one that triggers the
  // switch.
  if (c.when == LeavesWhen::afterTheRead) armed = true;
  // Calls world() and not the fixture's focus(), which would run the loop and let the observer
  // finish before the user leaves.
  world().focus(kMessages, messagesField_);
  if (c.when == LeavesWhen::beforeTheRead) world().activate(c.to);
  loop().runUntilIdle();
  // The callback holds a reference to the local flag, so it is removed before the test goes on.
  world().setReadObserver(nullptr);
  EXPECT_TRUE(eventsOfType("focus_event").empty());
  EXPECT_EQ(observer().currentPid(), c.to);

  focus(c.to == kSlack ? kSlack : kTextEdit, c.to == kSlack ? slackField_ : 0);
  activate(kMessages);
  // Moving focus to node 0 writes no event of its own: the list below holds a single entry for
  // Messages, from the move back to the field.
  focus(kMessages, 0);
  focus(kMessages, messagesField_);
  std::vector<Json> expected;
  // TextEdit is not listed, so its focus change adds nothing and the Messages event stands alone.
  if (c.to == kSlack) expected.push_back(focusEvent("com.tinyspeck.slackmacgap", kSlack, "AXTextArea"));
  expected.push_back(focusEvent("com.apple.MobileSMS", kMessages, "AXTextArea"));
  EXPECT_EQ(eventsOfType("focus_event"), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FocusObserverLeaveTest,
                         ::testing::Values(LeaveCase{"TextEditBeforeTheRead", kTextEdit, LeavesWhen::beforeTheRead},
                                           LeaveCase{"TextEditAfterTheRead", kTextEdit, LeavesWhen::afterTheRead},
                                           LeaveCase{"SlackBeforeTheRead", kSlack, LeavesWhen::beforeTheRead},
                                           LeaveCase{"SlackAfterTheRead", kSlack, LeavesWhen::afterTheRead}),
                         testsupport::caseName);

// Six listed applications, three that do not answer at all (observer creation and notifications
// included), two that answer each call in 20 ms and one that answers at once; the user switches
// among them 200 times, 10 ms apart, while the helper's looks hold its main loop (virtual time:
// switches that fall due during a look reach the helper together when it ends). The helper follows
// only the application in front when its turn comes, so it settles on the last one within about a
// second of the last switch instead of working through every switch.
struct SwitchCase {
  const char* name;
  bool lastAnswers;  // the last application switched to answers at once, else it does not answer
};

class FocusObserverSwitchingTest : public FocusObserverTest, public ::testing::WithParamInterface<SwitchCase> {
 protected:
  static constexpr Pid kDiscord = 505;
  static constexpr Pid kTelegram = 506;
  static constexpr Pid kSignal = 507;
  static constexpr Pid kOutlook = 508;

  // The base setup comes first because it creates Slack and Messages; answerAfter() looks an
  // application up and needs it to exist. Messages gets no fault and answers at once.
  void SetUp() override {
    FocusObserverTest::SetUp();
    addApplicationWithField(kDiscord, "com.hnc.Discord", "Discord");
    addApplicationWithField(kTelegram, "ru.keepcoder.Telegram", "Telegram");
    addApplicationWithField(kSignal, "org.whispersystems.signal-desktop", "Signal");
    addApplicationWithField(kOutlook, "com.microsoft.Outlook", "Outlook");
    for (Pid hung : {kSlack, kDiscord, kTelegram}) answerAfter(hung, std::nullopt);
    for (Pid slow : {kSignal, kOutlook}) answerAfter(slow, 20);
  }
  // Every call to the application waits delayMs, or hangs without one.
  void answerAfter(Pid pid, std::optional<std::int64_t> delayMs) {
    world().withModel([&](SimDesktopModel& model) {
      SimApplication& app = *model.application(pid);
      app.defaultMessagingTimeoutNanos = 20'000'000'000;
      // The test is for an absent delay, not for zero: a delay of 0 answers at once, and an empty
      // optional hangs.
      const SimFault fault{.error = std::nullopt, .delayMs = delayMs.value_or(0), .hang = !delayMs};
      // Covers attribute reads, writes, observer creation and registration on the application's
      // element, so no step of setting up a watch escapes the delay.
      for (std::string_view key : {SimFaultKey::kEveryAttribute, SimFaultKey::kWrite, SimFaultKey::kObserverCreate,
                                   SimFaultKey::kAddNotification}) {
        app.elements.at(0).faults[std::string(key)] = SimFaultSequence{{fault}};
      }
    });
  }
};

TEST_P(FocusObserverSwitchingTest, SettlesOnTheLastApplicationSoonAfterTheLastSwitch) {
  const SwitchCase c = GetParam();
  // The 200th switch (index 199) goes to the application at 199 % 6 == 1.
  const std::vector<Pid> order = c.lastAnswers
                                     ? std::vector<Pid>{kSlack, kMessages, kSignal, kDiscord, kOutlook, kTelegram}
                                     : std::vector<Pid>{kMessages, kTelegram, kSlack, kSignal, kDiscord, kOutlook};
  observer().start();
  const std::int64_t start = loop().clock().uptimeMillis();
  constexpr int kSwitches = 200;
  constexpr std::int64_t kApartMs = 10;
  for (int i = 0; i < kSwitches; ++i) {
    const std::int64_t due = start + i * kApartMs;
    // Advances just when the next switch is still in the future. If a look has held the clock for
    // 250 ms, the twenty or so switches that fell due meanwhile are made here one after another,
    // with no turn of the loop between them.
    if (loop().clock().uptimeMillis() < due) loop().advance(due - loop().clock().uptimeMillis());
    world().activate(order[static_cast<std::size_t>(i) % order.size()]);
  }
  loop().runUntilIdle();
  const std::int64_t lastSwitch = start + (kSwitches - 1) * kApartMs;
  const Pid last = order[1];
  // Each order switches to a hung application 100 times. At 250 ms a look, working through them
  // all would take 25 s, far beyond this limit of 1 s.
  EXPECT_LE(loop().clock().uptimeMillis() - lastSwitch, 1000) << "the helper lags the user";
  EXPECT_EQ(observer().currentPid(), last);
  // Telegram hangs on observer creation as well, so the observer can settle on it without being
  // able to watch it.
  EXPECT_EQ(observer().isObserving(), c.lastAnswers);
  if (c.lastAnswers) {
    // Discards focus events from the switching phase, so that the comparison sees the one caused
    // below.
    eventsOfType("focus_event");
    focus(kMessages, messagesField_);
    EXPECT_EQ(eventsOfType("focus_event"),
              (std::vector<Json>{focusEvent("com.apple.MobileSMS", kMessages, "AXTextArea")}));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FocusObserverSwitchingTest,
                         ::testing::Values(SwitchCase{"LastAnswers", true}, SwitchCase{"LastHung", false}),
                         testsupport::caseName);

}  // namespace
}  // namespace zorvat
