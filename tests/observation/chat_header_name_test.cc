// The chat header name: which texts read as a name, and which node of the anchored column is the
// header, with WhatsApp's chat label and WeChat's message-list evidence.

#include "observation/chat_header_name.h"

#include <gtest/gtest.h>

#include "support/table_case_name.h"

namespace zorvat::AXContextReader {
namespace {

TextNode text(const std::string& value, double x, double y, double width = 150) {
  return TextNode{value, Rect{x, y, width, 20}, std::string("AXStaticText")};
}

const std::optional<std::string> kChat = std::string("com.example.chat");
const std::optional<std::string> kWeChat = std::string("com.tencent.WeChat");
const std::optional<std::string> kWhatsApp = std::string("net.whatsapp.WhatsApp");
const Rect kCompose{300, 800, 600, 40};  // width limit 420

struct NameCase {
  const char* name;
  std::string text;
  bool accepted;
};

class LooksLikeHeaderNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(LooksLikeHeaderNameTest, Decides) { EXPECT_EQ(looksLikeHeaderName(GetParam().text), GetParam().accepted); }

INSTANTIATE_TEST_SUITE_P(
    Table, LooksLikeHeaderNameTest,
    ::testing::Values(
        NameCase{"plainName", "Alice Martin", true}, NameCase{"fortyCharacters", std::string(40, 'n'), true},
        NameCase{"fortyOneCharacters", std::string(41, 'n'), false},
        // Characters are user-perceived: forty accented letters of two scalars each still pass.
        NameCase{"fortyClusters",
                 [] {
                   std::string s;
                   for (int i = 0; i < 40; ++i) s += "e\u0301";
                   return s;
                 }(),
                 true},
        NameCase{"oneCharacter", "A", false}, NameCase{"twoCharacters", "Al", true},
        NameCase{"twoLines", "Alice\nMartin", false}, NameCase{"presenceOnline", "Online", false},
        NameCase{"presenceLastSeen", "last seen today at 9:41", false}, NameCase{"typing", "Alice is typing…", false},
        NameCase{"activeNow", "Active now", false}, NameCase{"link", "www.example.com//x", false},
        NameCase{"time", "12:30", false}, NameCase{"today", "Today", false}, NameCase{"yesterday", "YESTERDAY", false},
        NameCase{"todayInAName", "Today Show", true}, NameCase{"weekdayDate", "Tuesday, 5 March", false},
        NameCase{"weekdayFullSpace", "Wednesday 6 March", false}, NameCase{"weekdayShortComma", "Sat, 9 March", false},
        NameCase{"weekdayAlone", "Sunday", true}, NameCase{"nameStartingLikeAWeekday", "Monique Dupont", true},
        NameCase{"phoneNumber", "+1 555 123 4567", false}, NameCase{"nameWithOneDigit", "Alice 2", true},
        NameCase{"halfDigits", "ab12", true}, NameCase{"fullWidthDigits", "１２３ab", false},
        NameCase{"ideographicNumerals", "三四五a", false}),
    testsupport::caseName);

TEST(HeaderName, NameAbovePresenceLine) {
  const std::vector<TextNode> nodes = {text("Alice Martin", 300, 40), text("online", 300, 58),
                                       text("See you soon", 320, 200)};
  EXPECT_EQ(extractHeaderName(nodes, kCompose, kChat), "Alice Martin");
  const std::vector<TextNode> lastSeen = {text("  Bob  ", 300, 40), text("last seen 5 min ago", 300, 58)};
  EXPECT_EQ(extractHeaderName(lastSeen, kCompose, kChat), "Bob");
}

TEST(HeaderName, DateSeparatorAboveTheNameIsRefused) {
  const std::vector<TextNode> today = {text("Today", 500, 30), text("Alice Martin", 300, 50)};
  EXPECT_EQ(extractHeaderName(today, kCompose, kChat), "Alice Martin");
  const std::vector<TextNode> weekday = {text("Tuesday, 5 March", 500, 30), text("Alice Martin", 300, 50)};
  EXPECT_EQ(extractHeaderName(weekday, kCompose, kChat), "Alice Martin");
}

TEST(HeaderName, BandReachesEightyPointsBelowTheTopmostNode) {
  // The topmost node is not a name; the name 80 points lower is in the band, 81 is not.
  EXPECT_EQ(extractHeaderName({text("12:30", 300, 40), text("Alice Martin", 300, 120)}, kCompose, kChat),
            "Alice Martin");
  EXPECT_EQ(extractHeaderName({text("12:30", 300, 40), text("Alice Martin", 300, 121)}, kCompose, kChat), std::nullopt);
}

struct WidthCase {
  const char* name;
  double anchorWidth;
  double nameWidth;
  bool found;
};

class HeaderWidthTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(HeaderWidthTest, WiderThanTheLimitIsIgnored) {
  const WidthCase& c = GetParam();
  const std::vector<TextNode> nodes = {text("Alice Martin", 300, 40, c.nameWidth), text("hello", 300, 300)};
  const std::optional<std::string> expected = c.found ? std::optional<std::string>("Alice Martin") : std::nullopt;
  EXPECT_EQ(extractHeaderName(nodes, Rect{300, 800, c.anchorWidth, 40}, kChat), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeaderWidthTest,
    ::testing::Values(WidthCase{"share225", 300, 225, true}, WidthCase{"share226", 300, 226, false},
                      WidthCase{"raised160", 100, 160, true}, WidthCase{"raised161", 100, 161, false},
                      WidthCase{"lowered420", 1000, 420, true}, WidthCase{"lowered421", 1000, 421, false}),
    testsupport::caseName);

TEST(HeaderName, SameTopTheEarlierWinsAndSidebarIsNeverConsidered) {
  EXPECT_EQ(extractHeaderName({text("First Name", 500, 40), text("Second Name", 300, 40)}, kCompose, kChat),
            "First Name");
  // The sidebar entry ends 9 points left of the anchor: not in the column, so not the topmost.
  const std::vector<TextNode> withSidebar = {text("Sidebar Person", 141, 10), text("Within Slack", 142, 60),
                                             text("Alice Martin", 300, 70)};
  EXPECT_EQ(extractHeaderName(withSidebar, kCompose, kChat), "Within Slack");
}

TEST(HeaderName, NeedsTwoPositionedLinesAndAnAnchor) {
  const std::vector<TextNode> nodes = {text("Alice Martin", 300, 40), TextNode{"no frame", std::nullopt, std::nullopt},
                                       TextNode{"Messages", Rect{300, 30, 600, 700}, std::string("AXList")}};
  EXPECT_EQ(extractHeaderName(nodes, kCompose, kChat), std::nullopt);
  EXPECT_EQ(extractHeaderName({text("Alice Martin", 300, 40), text("hello", 300, 300)}, std::nullopt, kChat),
            std::nullopt);
}

TEST(WhatsAppHeader, TheChatLabelWinsOverTheBand) {
  const std::vector<TextNode> nodes = {text("Band Name", 300, 40), text("hello", 300, 300),
                                       TextNode{"\u200EMESSAGES IN CHAT WITH  Carol Diaz\u200F\nsecond line",
                                                Rect{0, 0, 10, 10}, std::string("AXList")}};
  EXPECT_EQ(extractWhatsAppSemanticChatName(nodes), "Carol Diaz");
  EXPECT_EQ(extractHeaderName(nodes, kCompose, kWhatsApp), "Carol Diaz");
  // Without a focused compose field there is no header, label or not.
  EXPECT_EQ(extractHeaderName(nodes, std::nullopt, kWhatsApp), std::nullopt);
  // A label whose name is not a name falls through to the band.
  const std::vector<TextNode> phone = {text("Band Name", 300, 40), text("hello", 300, 300),
                                       TextNode{"Messages in chat with +1 555 123 4567", std::nullopt, std::nullopt}};
  EXPECT_EQ(extractHeaderName(phone, kCompose, kWhatsApp), "Band Name");
  // Other applications never read the label.
  EXPECT_EQ(extractHeaderName(nodes, kCompose, kChat), "Band Name");
}

TEST(WeChatHeader, OnlyWhenTheMessageListLiesInTheColumn) {
  const Rect anchor{300, 800, 600, 40};
  auto window = [](double listX) {
    return std::vector<TextNode>{TextNode{"messages", Rect{listX, 30, 600, 700}, std::string("AXList")},
                                 text("Alice Martin", 300, 40), text("hello", 320, 300), text("Far Right", 1000, 35)};
  };
  EXPECT_EQ(extractHeaderName(window(300), anchor, kWeChat), "Alice Martin");
  // 8 points beyond the column's right edge still counts; 9 does not.
  EXPECT_EQ(extractHeaderName(window(908), anchor, kWeChat), "Alice Martin");
  EXPECT_EQ(extractHeaderName(window(909), anchor, kWeChat), std::nullopt);
  EXPECT_EQ(extractHeaderName(window(-309), anchor, kWeChat), std::nullopt);
  // WeChat's column is bounded on the right too: "Far Right" (x 1000) is never a candidate.
  const std::vector<TextNode> farRightOnTop = {TextNode{"Messages", Rect{300, 30, 600, 700}, std::string("AXList")},
                                               text("Far Right", 1000, 10), text("Alice Martin", 300, 40)};
  EXPECT_EQ(extractHeaderName(farRightOnTop, anchor, kWeChat), "Alice Martin");
  EXPECT_EQ(extractHeaderName(farRightOnTop, anchor, kChat), "Far Right");
}

}  // namespace
}  // namespace zorvat::AXContextReader
