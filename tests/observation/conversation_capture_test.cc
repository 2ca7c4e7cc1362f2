// The conversation capture on the simulated desktop, with the shipped chat scenes: what the walk
// visits and collects, controls and protected content cut off, the element budget, the batch and
// single-read paths, the WeChat tree activation and the WeChat and WhatsApp column rules.

#include "observation/conversation_capture.h"

#include <gtest/gtest.h>

#include "support/json_edits.h"
#include "support/scene_desktop.h"
#include "support/shipped_scene.h"

namespace zorvat::AXContextReader {
namespace {

constexpr Pid kChatPid = 812;
constexpr Pid kWeChatPid = 901;
constexpr Pid kWhatsAppPid = 920;
constexpr std::int64_t kMaxChars = 4000;

using testsupport::shippedScene;

class ConversationCaptureTest : public ::testing::Test {
 protected:
  ContextCapture capture(const Json& scene, Pid pid, std::int64_t maxChars = kMaxChars) {
    testsupport::buildSceneText(desktop, scene.dump());
    return contextCaptureForApp(ReaderPorts::of(desktop.ports()), pid, maxChars);
  }

  SimDesktop desktop;
};

TEST_F(ConversationCaptureTest, TwoSidedChatGivesSpeakersHeaderAndCounts) {
  const ContextCapture got = capture(shippedScene("chat_conversation.json"), kChatPid);
  EXPECT_EQ(got.contextText,
            "Them: Alice Martin\nThem: online\nThem: Are we still on for the review tomorrow?\n"
            "You: Yes, 10am works for me.\nThem: Great, I'll book the room.\nYou: Thanks!");
  EXPECT_EQ(got.headerName, "Alice Martin");
  EXPECT_EQ(got.windowTitle, "Messages — Alice Martin");
  // Window, toolbar (its three children never read), sidebar and its two rows, header, presence,
  // thread, four lines and the photo (its subtree skipped), compose field.
  EXPECT_EQ(got.visitedNodeCount, 14);
  // The window's title, the two rows, header, presence and four lines; two list markers.
  EXPECT_EQ(got.textNodeCount, 9);
  EXPECT_EQ(got.positionedTextNodeCount, 9);
  EXPECT_EQ(got.listNodeCount, 2);
  EXPECT_TRUE(got.composeFramePresent);
  EXPECT_FALSE(got.accessibilityTreeActivationAttempted);
  EXPECT_FALSE(got.accessibilityTreeActivationSucceeded);
  EXPECT_EQ(got.manualAccessibilityResult, kNotAttempted);
  EXPECT_EQ(got.enhancedUserInterfaceResult, kNotAttempted);
  EXPECT_EQ(got.threadAnchorSource, kAnchorFocusedCompose);
  EXPECT_EQ(got.captureOutcome, kOutcomeCaptured);
}

TEST_F(ConversationCaptureTest, ElementsRefusingTheBatchGiveTheSameCaptureBySingleReads) {
  SimDesktop batched;
  testsupport::buildSceneText(batched, shippedScene("chat_conversation.json").dump());
  const ContextCapture expected = contextCaptureForApp(ReaderPorts::of(batched.ports()), kChatPid, kMaxChars);
  const Json scene = testsupport::edited(shippedScene("chat_conversation.json"), "/applications/0/faults",
                                         Json{{"batch", {{"error", -25204}}}});
  EXPECT_EQ(capture(scene, kChatPid), expected);
}

TEST_F(ConversationCaptureTest, BudgetOf180ElementsInWalkOrder) {
  const ContextCapture got = capture(shippedScene("chat_node_budget.json"), kChatPid);
  EXPECT_EQ(got.visitedNodeCount, 180);
  // Window, toolbar, thread, then messages 1 to 177; the compose field is never reached, but the
  // compose frame is read from the focus.
  EXPECT_EQ(got.textNodeCount, 178);
  ASSERT_TRUE(got.contextText);
  EXPECT_TRUE(got.contextText->starts_with("Messages — Long Thread\nMessage 1\nMessage 2\n"));
  EXPECT_TRUE(got.contextText->ends_with("\nMessage 176\nMessage 177"));
  EXPECT_TRUE(got.composeFramePresent);
  EXPECT_EQ(got.captureOutcome, kOutcomeCaptured);
}

TEST_F(ConversationCaptureTest, MaxCharsKeepsTheEndOfTheConversation) {
  const ContextCapture got = capture(shippedScene("chat_conversation.json"), kChatPid, 20);
  EXPECT_EQ(got.contextText, "e room.\nYou: Thanks!");
  EXPECT_EQ(got.headerName, "Alice Martin");
}

TEST_F(ConversationCaptureTest, NotTrustedOrNoCharactersGiveTheEmptyCapture) {
  const Json untrusted =
      testsupport::edited(shippedScene("chat_conversation.json"), "/permissions/accessibility", Json(false));
  EXPECT_EQ(capture(untrusted, kChatPid), ContextCapture{});
  SimDesktop other;
  testsupport::buildSceneText(other, shippedScene("chat_conversation.json").dump());
  EXPECT_EQ(contextCaptureForApp(ReaderPorts::of(other.ports()), kChatPid, 0), ContextCapture{});
  EXPECT_EQ(contextCaptureForApp(ReaderPorts::of(other.ports()), kChatPid, -1), ContextCapture{});
}

TEST_F(ConversationCaptureTest, NoRunningApplicationWalksTheApplicationElementOnly) {
  const ContextCapture got = capture(shippedScene("chat_conversation.json"), 4242);
  EXPECT_EQ(got.visitedNodeCount, 1);
  EXPECT_EQ(got.textNodeCount, 0);
  EXPECT_EQ(got.contextText, std::nullopt);
  EXPECT_EQ(got.windowTitle, std::nullopt);
  EXPECT_EQ(got.captureOutcome, kOutcomeNoTextNodes);
}

TEST_F(ConversationCaptureTest, WithoutAWindowTheFocusedElementIsWalked) {
  // No element names its window and the application names no focused window.
  const Json scene =
      testsupport::edited(shippedScene("chat_conversation.json"), "/applications/0/faults",
                          Json{{"AXWindow", {{"error", -25205}}}, {"AXFocusedWindow", {{"error", -25205}}}});
  const ContextCapture got = capture(scene, kChatPid);
  EXPECT_EQ(got.visitedNodeCount, 1);  // the compose field, whose placeholder is no conversation text
  EXPECT_EQ(got.windowTitle, std::nullopt);
  EXPECT_EQ(got.contextText, std::nullopt);
  EXPECT_TRUE(got.composeFramePresent);
  EXPECT_EQ(got.captureOutcome, kOutcomeNoTextNodes);
}

TEST_F(ConversationCaptureTest, WeChatTreeIsActivatedThenWalkedByVisibleChildren) {
  const ContextCapture got = capture(shippedScene("wechat_conversation.json"), kWeChatPid);
  EXPECT_TRUE(got.accessibilityTreeActivationAttempted);
  EXPECT_TRUE(got.accessibilityTreeActivationSucceeded);
  EXPECT_EQ(got.manualAccessibilityResult, "success");
  EXPECT_EQ(got.enhancedUserInterfaceResult, "attribute_unsupported");
  EXPECT_EQ(desktop.sleeper.pauses(), std::vector<std::int64_t>{kTreeActivationPauseMillis});
  // The column's text without speakers; the message scrolled out of the visible rows is not read.
  EXPECT_EQ(got.contextText, "Alice Martin\nDinner on Friday?\nSounds good, where?\nThe noodle place");
  EXPECT_EQ(got.headerName, "Alice Martin");
  EXPECT_EQ(got.windowTitle, "WeChat");
  EXPECT_EQ(got.threadAnchorSource, kAnchorFocusedCompose);
  EXPECT_EQ(got.visitedNodeCount, 11);
  EXPECT_EQ(got.listNodeCount, 2);
  EXPECT_EQ(got.captureOutcome, kOutcomeCaptured);
}

TEST_F(ConversationCaptureTest, WeChatWithTheFocusElsewhereAnchorsUnderTheMessageList) {
  const Json scene =
      testsupport::edited(shippedScene("wechat_conversation.json"), "/applications/0/focused", Json("search"));
  const ContextCapture got = capture(scene, kWeChatPid);
  EXPECT_TRUE(got.composeFramePresent);  // the search field is editable, only not under the list
  EXPECT_EQ(got.threadAnchorSource, kAnchorWeChatMessageList);
  EXPECT_EQ(got.contextText, "Alice Martin\nDinner on Friday?\nSounds good, where?\nThe noodle place");
  EXPECT_EQ(got.headerName, "Alice Martin");
}

TEST_F(ConversationCaptureTest, WeChatThatRefusesActivationShowsNothing) {
  const Json scene =
      testsupport::edited(shippedScene("wechat_conversation.json"), "/applications/0/settable", Json::array());
  const ContextCapture got = capture(scene, kWeChatPid);
  EXPECT_TRUE(got.accessibilityTreeActivationAttempted);
  EXPECT_FALSE(got.accessibilityTreeActivationSucceeded);
  EXPECT_EQ(got.manualAccessibilityResult, "attribute_unsupported");
  EXPECT_EQ(got.enhancedUserInterfaceResult, "attribute_unsupported");
  EXPECT_EQ(desktop.sleeper.pauses(), std::vector<std::int64_t>{kTreeActivationPauseMillis});
  // Only the application element is left to walk; its name is no conversation and no anchor exists.
  EXPECT_EQ(got.visitedNodeCount, 1);
  EXPECT_EQ(got.textNodeCount, 1);
  EXPECT_EQ(got.windowTitle, std::nullopt);
  EXPECT_EQ(got.contextText, std::nullopt);
  EXPECT_EQ(got.threadAnchorSource, kAnchorNone);
  EXPECT_EQ(got.captureOutcome, kOutcomeNoThreadAnchor);
}

TEST_F(ConversationCaptureTest, WhatsAppTextIsTheComposeColumnAndTheChatLabelNamesIt) {
  const ContextCapture got = capture(shippedScene("whatsapp_conversation.json"), kWhatsAppPid);
  EXPECT_EQ(got.contextText, "Carol D.\nDid you get the tickets?\nYes, two for Saturday");
  EXPECT_EQ(got.headerName, "Carol Diaz");
  EXPECT_FALSE(got.accessibilityTreeActivationAttempted);
  EXPECT_EQ(desktop.sleeper.pauses(), std::vector<std::int64_t>{});
  EXPECT_EQ(got.threadAnchorSource, kAnchorFocusedCompose);
  EXPECT_EQ(got.captureOutcome, kOutcomeCaptured);
}

TEST_F(ConversationCaptureTest, WhatsAppWithoutAFocusedComposeFieldHasNoColumn) {
  const Json scene =
      testsupport::edited(shippedScene("whatsapp_conversation.json"), "/applications/0/focused", std::nullopt);
  const ContextCapture got = capture(scene, kWhatsAppPid);
  EXPECT_EQ(got.windowTitle, "WhatsApp");  // found through the focused window
  EXPECT_GT(got.textNodeCount, 0);
  EXPECT_FALSE(got.composeFramePresent);
  EXPECT_EQ(got.contextText, std::nullopt);
  EXPECT_EQ(got.headerName, std::nullopt);
  EXPECT_EQ(got.threadAnchorSource, kAnchorNone);
  EXPECT_EQ(got.captureOutcome, kOutcomeEmptyAfterThreadScope);
}

// Protected content in the chat's thread: one element added after the first line, holding the
// words "Hidden words" itself or below it, then the thread's other lines as its siblings.
struct ProtectedShape {
  const char* name;
  Json element;
  bool isProtected;  // false: an element the rule must not catch, whose words are read
};

class ProtectedContentTest : public ConversationCaptureTest,
                             public ::testing::WithParamInterface<std::tuple<ProtectedShape, bool>> {
 protected:
  static Json chatWith(const Json& element, bool refuseBatch) {
    Json scene = shippedScene("chat_conversation.json");
    Json& thread = scene["applications"][0]["windows"][0]["children"][4];
    EXPECT_EQ(thread["id"], "thread");
    thread["children"].insert(thread["children"].begin() + 1, element);
    if (refuseBatch) scene["applications"][0]["faults"] = Json{{"batch", {{"error", -25204}}}};
    return scene;
  }
};

Json text(Json extras) {
  Json element = {{"role", "AXStaticText"}, {"value", "Hidden words"}, {"frame", {340, 170, 360, 20}}};
  for (auto& [key, value] : extras.items()) element[key] = value;
  return element;
}

TEST_P(ProtectedContentTest, ProtectedElementsAreVisitedButNothingOfThemOrBelowIsRead) {
  const auto& [shape, refuseBatch] = GetParam();
  SimDesktop plain;
  testsupport::buildSceneText(plain, chatWith(Json::object(), refuseBatch).dump());
  const ContextCapture without = contextCaptureForApp(ReaderPorts::of(plain.ports()), kChatPid, kMaxChars);
  ASSERT_TRUE(without.contextText);

  const ContextCapture got = capture(chatWith(shape.element, refuseBatch), kChatPid);
  ASSERT_TRUE(got.contextText);
  if (!shape.isProtected) {
    EXPECT_NE(got.contextText->find("Hidden words"), std::string::npos) << *got.contextText;
    EXPECT_EQ(got.protectedSubtreeCount, 0);
    return;
  }
  // The siblings give the same conversation as a thread with an empty element in its place, and
  // only the protected element itself is visited.
  EXPECT_EQ(got.contextText, without.contextText);
  EXPECT_EQ(got.textNodeCount, without.textNodeCount);
  EXPECT_EQ(got.visitedNodeCount, without.visitedNodeCount);
  EXPECT_EQ(got.protectedSubtreeCount, 1);
  EXPECT_EQ(got.captureOutcome, kOutcomeCaptured);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ProtectedContentTest,
    ::testing::Combine(
        ::testing::Values(
            ProtectedShape{"ProtectedContent", text({{"protected", true}}), true},
            ProtectedShape{"ProtectedAncestor",
                           Json{{"role", "AXGroup"},
                                {"protected", true},
                                {"frame", {340, 170, 360, 60}},
                                {"children", {text(Json::object()), text({{"value", "More hidden words"}})}}},
                           true},
            ProtectedShape{"SecureTextField",
                           Json{{"role", "AXTextField"},
                                {"subrole", "AXSecureTextField"},
                                {"title", "Hidden words"},
                                {"description", "Hidden words"},
                                {"placeholder", "Hidden words"},
                                {"value", "Hidden words"},
                                {"frame", {340, 170, 360, 20}}},
                           true},
            ProtectedShape{"PasswordInCapitals", text({{"subrole", "RevealedPASSWORD"}}), true},
            ProtectedShape{"PasswordInMixedCase", text({{"subrole", "PassWordHint"}}), true},
            ProtectedShape{"SecureInLowercase", text({{"subrole", "securenote"}}), true},
            ProtectedShape{"NotProtectedContent", text({{"protected", false}}), false},
            ProtectedShape{"OtherSubrole", text({{"subrole", "AXSearchField"}}), false},
            // A value of another kind counts as unread, as every read that fails does.
            ProtectedShape{"ProtectedContentAsText", text({{"attrs", {{"AXProtectedContent", "true"}}}}), false}),
        ::testing::Bool()),
    [](const auto& tested) {
      return std::string(std::get<0>(tested.param).name) + (std::get<1>(tested.param) ? "BySingleReads" : "Batched");
    });

TEST_F(ConversationCaptureTest, AProtectedWindowGivesNoConversation) {
  const Json scene =
      testsupport::edited(shippedScene("chat_conversation.json"), "/applications/0/windows/0/protected", Json(true));
  const ContextCapture got = capture(scene, kChatPid);
  EXPECT_EQ(got.visitedNodeCount, 1);
  EXPECT_EQ(got.protectedSubtreeCount, 1);
  EXPECT_EQ(got.textNodeCount, 0);
  EXPECT_EQ(got.contextText, std::nullopt);
  EXPECT_EQ(got.headerName, std::nullopt);
  EXPECT_EQ(got.captureOutcome, kOutcomeNoTextNodes);
}

TEST_F(ConversationCaptureTest, ShippedProtectedChatCountsEachProtectedElementOnce) {
  const ContextCapture got = capture(shippedScene("protected_chat.json"), kChatPid);
  EXPECT_EQ(got.contextText,
            "Them: Alice Martin\nThem: Are we still on for the review tomorrow?\nYou: Yes, 10am works for me.\n"
            "Them: Great, I'll book the room.\nYou: Thanks!");
  // The group, the secure field and the revealed password; the text below the group is never visited.
  EXPECT_EQ(got.protectedSubtreeCount, 3);
  EXPECT_EQ(got.visitedNodeCount, 11);
}

}  // namespace
}  // namespace zorvat::AXContextReader
