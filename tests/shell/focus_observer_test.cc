#include "shell/focus_observer.h"

#include <gtest/gtest.h>

#include "support/key_routing_fixture.h"
#include "platform/sim/sim_trace.h"
#include "support/unanswering_application.h"

namespace zorvat {
namespace {

using testsupport::logEvent;

constexpr Pid kMessages = 501;
constexpr Pid kTextEdit = 502;
constexpr Pid kSlack = 503;
constexpr Pid kChrome = 504;

Json focusEvent(const char* bundleId, Pid pid, const char* role) {
  return Json::object({{"type", "focus_event"}, {"bundle_id", bundleId}, {"pid", pid}, {"role", role}});
}

class FocusObserverTest : public testsupport::KeyRoutingTest {
 protected:
  FocusObserverTest() : KeyRoutingTest({}, SimTraceLines::kKeep) {}

  void SetUp() override {
    KeyRoutingTest::SetUp();
    messagesField_ = addApplicationWithField(kMessages, "com.apple.MobileSMS", "Messages");
    addApplicationWithField(kTextEdit, "com.apple.TextEdit", "TextEdit");
    slackField_ = addApplicationWithField(kSlack, "com.tinyspeck.slackmacgap", "Slack");
    addApplicationWithField(kChrome, "com.google.Chrome", "Chrome");
    world().activate(kTextEdit);
    loop().runUntilIdle();
  }

  std::uint64_t addApplicationWithField(Pid pid, const char* bundleId, const char* name) {
    world().addApplication(pid, std::string(bundleId), name);
    SimElement field;
    field.attributes["AXRole"] = std::string("AXTextArea");
    return world().addElement(pid, 0, field);
  }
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
  focus(kMessages, 0);
  EXPECT_TRUE(events().empty());
}

TEST_F(FocusObserverTest, AnUnreadableRoleIsReportedAsUnknown) {
  observer().start();
  activate(kMessages);
  world().withModel([&](SimDesktopModel& model) {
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
  const std::int64_t start = loop().clock().uptimeMillis();
  focus(kMessages, messagesField_);
  EXPECT_EQ(loop().clock().uptimeMillis() - start, 250);
  EXPECT_EQ(events(), (std::vector<Json>{focusEvent("com.apple.MobileSMS", kMessages, "AXUnknown")}));
}

TEST_F(FocusObserverTest, SwitchesOnTheTreeOfChromiumApplicationsOnly) {
  observer().start();
  activate(kMessages);
  activate(kSlack);
  activate(kChrome);
  EXPECT_EQ(manualAccessibilityWrites(), (std::vector<Pid>{kSlack})) << "Chrome is not on the default list";

  OverlayCommand::Config config;
  config.enabled = true;
  config.allowlist = {"com.google.Chrome"};
  command(config);
  activate(kMessages);
  EXPECT_FALSE(observer().isObserving()) << "the new list applies at the next activation";
  activate(kChrome);
  EXPECT_TRUE(observer().isObserving());
  EXPECT_EQ(manualAccessibilityWrites(), (std::vector<Pid>{kSlack, kChrome}));
}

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
    SimElement& app = model.application(kSlack)->elements.at(0);
    app.faults[SimFaultKey::kWrite].answers = {SimFault{AXError::kAttributeUnsupported}};
    app.faults[SimFaultKey::kObserverCreate].answers = {SimFault{AXError::kFailure}, SimFault{}};
    app.faults[SimFaultKey::kAddNotification].answers = {SimFault{AXError::kCannotComplete}};
  });
  observer().start();
  activate(kSlack);
  EXPECT_EQ(events(), (std::vector<Json>{
                          logEvent("warn", "FocusObserver: AXManualAccessibility flip failed for com.tinyspeck.slackmacgap: -25205"),
                          logEvent("warn", "FocusObserver: AXObserverCreate failed: -25200")}));
  EXPECT_FALSE(observer().isObserving());
  activate(kTextEdit);
  activate(kSlack);
  const std::vector<Json> second = events();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[1], logEvent("warn", "FocusObserver: AddNotification failed: -25204"));
}

TEST_F(FocusObserverTest, WithoutTrustItWarnsEachTimeAndInstallsOneActivationObserver) {
  desktop().permissions.setAccessibilityTrusted(false);
  observer().start();
  observer().start();
  EXPECT_EQ(events(), (std::vector<Json>(2, logEvent("warn", "FocusObserver: accessibility not granted; will retry on "
                                                                "permission_status flip"))));
  activate(kMessages);
  EXPECT_EQ(observer().currentBundleId(), "com.apple.MobileSMS") << "activations are followed without trust";
  EXPECT_FALSE(observer().isObserving());
  desktop().permissions.setAccessibilityTrusted(true);
  observer().start();
  EXPECT_TRUE(observer().isObserving());
  focus(kMessages, messagesField_);
  EXPECT_EQ(eventsOfType("focus_event").size(), 1u) << "one observer, one event";
}

TEST_F(FocusObserverTest, TheEventNamesTheApplicationCurrentWhenItGoesOut) {
  observer().start();
  activate(kMessages);
  world().focus(kMessages, messagesField_);
  world().activate(kTextEdit);
  loop().runUntilIdle();
  // The focus change was heard before the activation, but the event went out after it.
  const std::vector<Json> focusEvents = eventsOfType("focus_event");
  ASSERT_EQ(focusEvents.size(), 1u);
  EXPECT_EQ(focusEvents[0]["bundle_id"], "com.apple.TextEdit");
  EXPECT_EQ(focusEvents[0]["pid"], kTextEdit);
}

}  // namespace
}  // namespace zorvat
