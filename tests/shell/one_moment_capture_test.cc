// A chat that turns from Alice's conversation to Bob's (the window retitled, the header and every
// line rewritten; the same window and compose field) right after the helper's N-th read of it, for
// every N from the first read to past the last. Whatever the moment, each answer of a trigger
// speaks of one conversation: Alice's throughout, Bob's throughout, or none. A chat that turns once
// more (to Carol) while the helper reads it again is answered without its conversation.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "observation/paste_destination_snapshot.h"
#include "shell/host_command_handler.h"
#include "support/overlay_process_fixture.h"
#include "support/scene_desktop.h"
#include "support/shipped_scene.h"

namespace zorvat {
namespace {

using C = OverlayCommand;

constexpr Pid kChat = 812;

struct Person {
  const char* first;
  const char* full;
};
constexpr Person kAlice{"Alice", "Alice Martin"};
constexpr Person kBob{"Bob", "Bob Stone"};
constexpr Person kCarol{"Carol", "Carol Diaz"};
constexpr int kLines = 5;

std::string title(const Person& person) { return std::string("Messages — ") + person.full; }
std::string line(const Person& person, int index) {
  return std::string(person.first) + " wrote line " + std::to_string(index + 1);
}

// The conversation scene without screen recording (so the cursor request reads the conversation),
// without its sidebar (which names other people), its thread lines named line0..line4 and spoken
// by the person given.
Json chatOf(const Person& person) {
  Json scene = testsupport::shippedScene("chat_conversation.json");
  scene["permissions"]["screen_recording"] = false;
  scene["script"] = Json::array();
  Json& window = scene["applications"][0]["windows"][0];
  window["title"] = title(person);
  Json children = Json::array();
  for (Json& child : window["children"]) {
    const std::string id = child.value("id", "");
    if (id == "sidebar" || id == "presence") continue;
    if (id == "header") child["value"] = person.full;
    if (id == "thread") {
      Json lines = Json::array();
      for (int i = 0; i < kLines; ++i) {
        const Json& model = child["children"][i % 2 == 0 ? 0 : 2];
        Json text = model;
        text["id"] = "line" + std::to_string(i);
        text["value"] = line(person, i);
        text["frame"] = Json::array({i % 2 == 0 ? 340 : 1040, 140 + 60 * i, 360, 20});
        lines.push_back(std::move(text));
      }
      child["children"] = std::move(lines);
    }
    children.push_back(std::move(child));
  }
  window["children"] = std::move(children);
  return scene;
}

Json stepAfterReads(int reads, const char* action, Json body) {
  return Json{{"after_reads", {{"pid", kChat}, {"reads", reads}}}, {action, std::move(body)}};
}

// The steps that turn the chat to the person's conversation right after the helper's N-th read.
void turnTo(Json& scene, const Person& person, int reads) {
  Json& script = scene["script"];
  script.push_back(
      stepAfterReads(reads, "retitle_window", {{"pid", kChat}, {"window", "main"}, {"title", title(person)}}));
  auto set = [&](const std::string& element, const std::string& value) {
    script.push_back(stepAfterReads(
        reads, "set_attribute", {{"pid", kChat}, {"element", element}, {"attribute", "AXValue"}, {"value", value}}));
  };
  set("header", person.full);
  for (int i = 0; i < kLines; ++i) set("line" + std::to_string(i), line(person, i));
}

// The window identity a paste destination gets for the person's conversation.
std::string windowIdentityOf(const Person& person) {
  SimDesktop desktop;
  testsupport::buildSceneText(desktop, chatOf(person).dump());
  desktop.permissions.setAccessibilityTrusted(true);
  const AXContextReader::FinalPasteSnapshot snapshot = AXContextReader::finalPasteSnapshotForApp(
      AXContextReader::ReaderPorts::of(desktop.ports()), kChat, "com.apple.MobileSMS", 4000);
  return snapshot.windowIdentity.value_or("");
}

enum class Trigger { cursor, action };

// The answer of one trigger on the scene: the "mouse_event" or "action_trigger".
Json answerOf(const Json& scene, Trigger trigger) {
  testsupport::OverlayProcessFixture overlay;
  SimDesktop& desktop = overlay.desktop;
  testsupport::buildSceneText(desktop, scene.dump());
  C::Config config;
  config.enabled = true;
  config.actionEnabled = true;
  config.allowlist = {"com.apple.MobileSMS"};
  dispatchHostCommand(overlay.process, OverlayCommand{config});
  desktop.loop.runUntilIdle();
  if (trigger == Trigger::cursor) {
    dispatchHostCommand(overlay.process, OverlayCommand{C::SynthesizeCursorTrigger{}});
  } else {
    dispatchHostCommand(overlay.process, OverlayCommand{C::SynthesizeActionTrigger{}});
  }
  desktop.loop.runUntilIdle();
  while (desktop.workers.runPending() > 0) desktop.loop.runUntilIdle();
  const char* type = trigger == Trigger::cursor ? "mouse_event" : "action_trigger";
  for (const Json& event : overlay.events.all()) {
    if (event["type"] == type) return event;
  }
  return Json();
}

class OneMomentTest : public ::testing::TestWithParam<Trigger> {
 protected:
  // The people an answer speaks of, by every field that names a conversation.
  std::set<std::string> peopleIn(const Json& answer) {
    std::set<std::string> people;
    auto look = [&](const Json* value) {
      if (value == nullptr || !value->is_string()) return;
      for (const Person& person : {kAlice, kBob, kCarol}) {
        if (value->get<std::string>().find(person.first) != std::string::npos) people.insert(person.first);
      }
    };
    look(findKey(answer, "recipient_name"));
    look(findKey(answer, "context_text"));
    if (const Json* destination = findKey(answer, "destination")) {
      look(findKey(*destination, "display_label"));
      look(findKey(*destination, "recipient_label"));
      const Json* window = findKey(*destination, "window");
      if (const std::string* identity = stringValue(window == nullptr ? nullptr : findKey(*window, "identity"))) {
        if (*identity == aliceIdentity_) people.insert(kAlice.first);
        if (*identity == bobIdentity_) people.insert(kBob.first);
        if (*identity == carolIdentity_) people.insert(kCarol.first);
      }
    }
    return people;
  }
  // The answer is one person's throughout: all five lines in order, and their name.
  void expectWhole(const Json& answer, const Person& person) {
    const std::string context = answer.value("context_text", "");
    for (int i = 0; i < kLines; ++i) EXPECT_NE(context.find(line(person, i)), std::string::npos) << context;
    EXPECT_EQ(answer.value("recipient_name", ""), person.full);
  }

  const std::string aliceIdentity_ = windowIdentityOf(kAlice);
  const std::string bobIdentity_ = windowIdentityOf(kBob);
  const std::string carolIdentity_ = windowIdentityOf(kCarol);
};

TEST_P(OneMomentTest, ASwitchAfterAnyReadGivesAnAnswerOfOneConversation) {
  ASSERT_NE(aliceIdentity_, bobIdentity_);
  int alice = 0;
  int bob = 0;
  for (int reads = 1; reads <= 90; ++reads) {
    SCOPED_TRACE("switched after read " + std::to_string(reads));
    Json scene = chatOf(kAlice);
    turnTo(scene, kBob, reads);
    const Json answer = answerOf(scene, GetParam());
    ASSERT_TRUE(answer.is_object());
    const std::set<std::string> people = peopleIn(answer);
    ASSERT_EQ(people.size(), 1u) << answer.dump();
    if (people.contains(kAlice.first)) {
      ++alice;
      expectWhole(answer, kAlice);
    } else {
      ++bob;
      expectWhole(answer, kBob);
    }
  }
  EXPECT_GT(alice, 0);
  EXPECT_GT(bob, 0);
}

TEST_P(OneMomentTest, AChatThatTurnsAgainWhileReadOnceMoreIsAnsweredWithoutItsConversation) {
  // The cursor request's overlay reads the chat too, before the conversation capture does.
  int without = 0;
  for (int first : {8, 60, 100}) {
    for (int later = 1; later <= 60; later += 3) {
      SCOPED_TRACE("turned after read " + std::to_string(first) + " and again " + std::to_string(later) +
                   " reads later");
      Json scene = chatOf(kAlice);
      turnTo(scene, kBob, first);
      turnTo(scene, kCarol, first + later);
      const Json answer = answerOf(scene, GetParam());
      ASSERT_TRUE(answer.is_object());
      const std::set<std::string> people = peopleIn(answer);
      ASSERT_LE(people.size(), 1u) << answer.dump();
      if (people.empty()) {
        ++without;
        EXPECT_FALSE(answer.contains("context_text"));
        EXPECT_FALSE(answer.contains("recipient_name"));
      }
    }
  }
  EXPECT_GT(without, 0);
}

INSTANTIATE_TEST_SUITE_P(Triggers, OneMomentTest, ::testing::Values(Trigger::cursor, Trigger::action),
                         [](const ::testing::TestParamInfo<Trigger>& tested) {
                           return std::string(tested.param == Trigger::cursor ? "MouseEvent" : "ActionTrigger");
                         });

}  // namespace
}  // namespace zorvat
