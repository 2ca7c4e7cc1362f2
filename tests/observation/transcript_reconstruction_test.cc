// The transcript made from a window's text nodes: the conversation column, who wrote each line,
// the formatted lines, the end of the text kept, and the outcome codes.

#include "observation/transcript_reconstruction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/table_case_name.h"

namespace zorvat::AXContextReader {
namespace {

// The height defaults to 20 because these tests mostly vary x and width. What decides a line's
// side is its middle, x + width / 2, so x 600 with width 300 counts as 750.
TextNode line(const std::string& text, double x, double y, double width, double height = 20) {
  return TextNode{text, Rect{x, y, width, height}, std::string("AXStaticText")};
}
// Lists are containers: they never supply a transcript line themselves, but for WeChat their
// frames locate the message column.
TextNode list(const std::string& text, Rect frame) { return TextNode{text, frame, std::string("AXList")}; }

// kChat is the app without rules of its own. The other two ids switch on the WeChat list search
// and the WhatsApp column filter, so swapping one for another changes what a test covers.
const std::optional<std::string> kChat = std::string("com.example.chat");
const std::optional<std::string> kWeChat = std::string("com.tencent.xinwechat");
const std::optional<std::string> kWhatsApp = std::string("net.WhatsApp.WhatsApp");

// A two-sided chat whose column runs from x 100 to 900: middle 500, threshold 40.
std::vector<TextNode> twoSidedChat(double probeMidX) {
  // The first two lines fix the column's edges at 100 and 900. The probe is 100 wide and starts 50
  // left of probeMidX, so its middle is exactly probeMidX and it never widens the column for the
  // values used.
  return {line("Are we still on?", 100, 100, 300), line("Yes, at ten.", 600, 130, 300),
          line("probe line", probeMidX - 50, 160, 100)};
}

TEST(SpeakerSides, LinesWithinTheThresholdOfTheMiddleAreTheOtherSide) {
  // 545 is 45 right of the middle, past the threshold of 40, so the probe is the user's.
  EXPECT_EQ(structuredTranscript(twoSidedChat(545), std::nullopt),
            "Them: Are we still on?\nYou: Yes, at ten.\nYou: probe line");
  EXPECT_EQ(structuredTranscript(twoSidedChat(535), std::nullopt),
            "Them: Are we still on?\nYou: Yes, at ten.\nThem: probe line");
  // Exactly 40 right of the middle still counts as the other side: a line must be strictly beyond
  // the threshold to become the user's.
  EXPECT_EQ(structuredTranscript(twoSidedChat(540), std::nullopt),
            "Them: Are we still on?\nYou: Yes, at ten.\nThem: probe line");
}

TEST(SpeakerSides, OneSidedOrTooFewLinesGiveNoSpeakers) {
  // The three middles are 250, 255 and 240 in a column from 100 to 400, so no line stands out to
  // the right as the user's.
  const std::vector<TextNode> oneSided = {line("first", 100, 100, 300), line("second", 110, 130, 290),
                                          line("third", 100, 160, 280)};
  EXPECT_EQ(structuredTranscript(oneSided, std::nullopt), std::nullopt);
  // These two lie clearly on opposite sides, with middles 150 and 850, so it is their number and
  // not their layout that rules out speakers.
  const std::vector<TextNode> two = {line("left side", 100, 100, 100), line("right side", 800, 130, 100)};
  EXPECT_EQ(structuredTranscript(two, std::nullopt), std::nullopt);
  // Structural roles are never lines: a list and a text area leave two lines.
  std::vector<TextNode> withContainers = two;
  // The list and the text area would bring the count to four if they were taken as lines, and a
  // transcript would then appear.
  withContainers.push_back(list("Messages", Rect{100, 50, 800, 600}));
  withContainers.push_back(TextNode{"draft", Rect{100, 700, 800, 40}, std::string("AXTextArea")});
  EXPECT_EQ(structuredTranscript(withContainers, std::nullopt), std::nullopt);
  // In a one-sided chat the flat text of every node is the context, without prefixes.
  EXPECT_EQ(visibleTextFromNodes(oneSided, std::nullopt, kChat, 4000), "first\nsecond\nthird");
}

TEST(SpeakerSides, TheAnchorNarrowsTheLinesToItsColumn) {
  // A sidebar at x 0-90 would move the middle; with the compose field at x 300-900 only the lines
  // reaching x 292 count, so the sidebar entry is not a line at all.
  const std::vector<TextNode> nodes = {line("Sidebar chat", 0, 100, 90), line("hello there", 300, 100, 200),
                                       line("hi back", 700, 130, 200), line("centre-left", 480, 160, 100)};
  // The field spans 300 to 900, as do the lines kept, so the middle is 600. "centre-left" runs
  // from 480 to 580 with its middle at 530, left of 600, and so goes to the other side.
  const Rect compose{300, 700, 600, 40};
  EXPECT_EQ(structuredTranscript(nodes, compose), "Them: hello there\nYou: hi back\nThem: centre-left");
  // Without the anchor the sidebar widens the column (0-900, middle 450): "centre-left" is the user's.
  EXPECT_EQ(structuredTranscript(nodes, std::nullopt),
            "Them: Sidebar chat\nThem: hello there\nYou: hi back\nYou: centre-left");
  // A single line in the column keeps every line.
  const std::vector<TextNode> oneInColumn = {line("left one", 0, 100, 90), line("left two", 0, 130, 100),
                                             line("far right", 700, 160, 200)};
  // Only "far right" reaches the field's column from 650 to 900. One line is too few to tell sides
  // from, so the anchor is ignored and all three lines are judged against the middle of 0 to 900.
  // With no line in the column there is no such fallback, as the last check shows.
  EXPECT_EQ(structuredTranscript(oneInColumn, Rect{650, 700, 250, 40}),
            "Them: left one\nThem: left two\nYou: far right");
  // No line reaches the column.
  EXPECT_EQ(structuredTranscript(oneInColumn, Rect{950, 700, 100, 40}), std::nullopt);
}

// The lines come with their speakers already decided, so these cases test the formatting apart
// from any frames.
struct FormatCase {
  // Used as the generated test's name, so it must be unique in its table and hold only letters,
  // digits and underscores, as GoogleTest requires.
  const char* name;
  std::vector<std::pair<Speaker, std::string>> lines;
  std::string expected;
};

class FormatTranscriptTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTranscriptTest, Formats) { EXPECT_EQ(formatTranscript(GetParam().lines), GetParam().expected); }

// A repeat is recognised by speaker and normalized text together, and need not be adjacent: in the
// second case the third line is dropped although the user's line stands between. Length is counted
// in user-perceived characters, so the thumb with its skin tone, two code points, is one character
// and is dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatTranscriptTest,
    ::testing::Values(
        FormatCase{
            "repeatFromOneSpeakerOnce", {{Speaker::them, "ok then"}, {Speaker::them, "ok then"}}, "Them: ok then"},
        FormatCase{"sameTextFromBothSides",
                   {{Speaker::them, "ok then"}, {Speaker::user, "ok then"}, {Speaker::them, " ok  then\n"}},
                   "Them: ok then\nYou: ok then"},
        FormatCase{
            "whiteSpaceRunsAndEnds", {{Speaker::user, "\n  see\t you\n\n at   noon  \r\n"}}, "You: see you at noon"},
        FormatCase{"oneCharacterDropped", {{Speaker::them, " k "}, {Speaker::user, "👍🏽"}}, ""},
        FormatCase{"twoCharactersKept", {{Speaker::them, "ok"}, {Speaker::user, "é!"}}, "Them: ok\nYou: é!"}),
    testsupport::caseName);

TEST(NormalizedLine, RunsOfAnyWhiteSpaceBecomeOneSpace) {
  // No-break, em and ideographic spaces and the next-line control are white space; a zero-width
  // space is not.
  EXPECT_EQ(normalizedLine("a\u00A0\u2003b\u3000\u0085c"), "a b c");
  EXPECT_EQ(normalizedLine("a\u200Bb"), "a\u200Bb");
  // White space at the ends is removed and not just shortened, so a blank line becomes empty
  // instead of one space.
  EXPECT_EQ(normalizedLine(" \t\n "), "");
}

TEST(Collapse, DropsShortAndRepeatedLines) {
  // "x" and the empty string are under two characters, and " Lunch? " equals the first line once
  // trimmed. Those that remain keep the order in which they first appeared.
  EXPECT_EQ(collapse({"Lunch?", "x", " Lunch? ", "Sure  thing", ""}), "Lunch?\nSure thing");
}

TEST(VisibleText, KeepsTheLastMaxCharsCharacters) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "abcd";
  text += "WXYZ!";  // 4005 characters
  // Neither a frame nor a role is needed here: without an anchor an ordinary app's text counts
  // wherever it is.
  const std::vector<TextNode> nodes = {TextNode{text, std::nullopt, std::nullopt}};
  const std::optional<std::string> kept = visibleTextFromNodes(nodes, std::nullopt, kChat, 4000);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->size(), 4000u);
  EXPECT_EQ(kept->substr(kept->size() - 5), "WXYZ!");
  // Five characters are cut from the front, "abcd" and the next "a", so the kept text begins in
  // the middle of a group, with "bcd" and then "a".
  EXPECT_EQ(kept->substr(0, 4), "bcda");
  // Characters are user-perceived: a flag of two scalars and an accent on its letter stay whole.
  const std::vector<TextNode> clusters = {TextNode{"ab🇫🇷e\u0301z", std::nullopt, std::nullopt}};
  // The text is five characters, a, b, the flag, the accented e and z, but seven code points.
  // Counting code points would split the flag off at a limit of 3.
  EXPECT_EQ(visibleTextFromNodes(clusters, std::nullopt, kChat, 3), "🇫🇷e\u0301z");
  // The limit of 6 exceeds the five characters, so nothing is cut. Counted as seven code points,
  // the text would lose its "a".
  EXPECT_EQ(visibleTextFromNodes(clusters, std::nullopt, kChat, 6), "ab🇫🇷e\u0301z");
}

TEST(VisibleText, ControlsAreNeverText) {
  // The role decides, not the wording: the button is left out, while a node with no role at all
  // still counts as text.
  const std::vector<TextNode> nodes = {TextNode{"Send now", Rect{0, 0, 50, 20}, std::string("AXButton")},
                                       TextNode{"A real line", Rect{0, 30, 50, 20}, std::nullopt}};
  EXPECT_EQ(visibleTextFromNodes(nodes, std::nullopt, kChat, 4000), "A real line");
  // When nothing is left the result is nullopt and not an empty string.
  EXPECT_EQ(visibleTextFromNodes({nodes[0]}, std::nullopt, kChat, 4000), std::nullopt);
}

TEST(WhatsAppColumn, OnlyLinesOfTheComposeColumnWithoutSpeakers) {
  // The column is 400 to 1000, widened by 8 on each side to 392 and 1008. "Within slack" ends at
  // 100 + 292 = 392 and is kept, while a line starting at 1009 is not.
  const Rect compose{400, 800, 600, 40};
  const std::vector<TextNode> nodes = {line("Sidebar: Bob", 0, 100, 380),    // ends 20 left of the column
                                       line("Within slack", 100, 140, 292),  // ends exactly 8 left of it
                                       line("Hello from them", 420, 180, 300),
                                       line("Hello from me", 690, 220, 300),
                                       line("Right of column", 1009, 260, 100),    // starts 9 right of it
                                       line("Draft over compose", 420, 810, 200),  // overlaps the compose field
                                       TextNode{"No frame", std::nullopt, std::nullopt}};
  // No "Them:" or "You:" appears although the two greetings sit on different sides. The node
  // without a frame is left out too, since it cannot be placed in the column.
  EXPECT_EQ(visibleTextFromNodes(nodes, compose, kWhatsApp, 4000), "Within slack\nHello from them\nHello from me");
  // Without a focused compose field WhatsApp has no column at all.
  EXPECT_EQ(visibleTextFromNodes(nodes, std::nullopt, kWhatsApp, 4000), std::nullopt);
  // Having no column is reported as text lost to the scope. The outcome for a missing anchor is
  // not used for WhatsApp.
  EXPECT_EQ(captureOutcome(std::nullopt, 7, kAnchorFocusedCompose, kWhatsApp), kOutcomeEmptyAfterThreadScope);
  EXPECT_EQ(resolveThreadAnchor(nodes, std::nullopt, kWhatsApp), ThreadAnchor{});
}

// A WeChat window: a sidebar list on the left and the message list beside it.
std::vector<TextNode> weChatWindow(const Rect& messages, const std::string& label = "Messages") {
  // The first list is an unlabelled sidebar and the second the message list. The two lines start
  // 20 inside its left edge and end 20 inside its right edge, so they lie over the list whatever
  // its width, provided it is wide enough to hold them.
  return {list("", Rect{0, 60, 250, 700}), list(label, messages), line("Hi there", minX(messages) + 20, 100, 200),
          line("Hello back", maxX(messages) - 220, 140, 200)};
}

struct StripCase {
  const char* name;
  // Width of the message list, from which the inset is worked out.
  double listWidth;
  // Distance from each side of the list to the strip's ends.
  double inset;
};

class WeChatStripTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(WeChatStripTest, AnchorsUnderTheListWhenTheFocusIsElsewhere) {
  const StripCase& c = GetParam();
  const Rect messages{260, 60, c.listWidth, 700};
  const ThreadAnchor anchor = resolveThreadAnchor(weChatWindow(messages), std::nullopt, kWeChat);
  EXPECT_EQ(anchor.source, kAnchorWeChatMessageList);
  // The list ends at 60 + 700 = 760 and the strip lies 2 below it, 1 high. For a list 600 wide it
  // runs from 275 with width 570, the inset of 15 being taken off both sides.
  EXPECT_EQ(anchor.frame, (Rect{260 + c.inset, 762, c.listWidth - 2 * c.inset, 1}));
}

// The inset is 0.025 of the width, held between 8 and 24: 300 gives 7.5, raised to 8; 600 gives
// 15; 1200 gives 30, lowered to 24.
INSTANTIATE_TEST_SUITE_P(Table, WeChatStripTest,
                         ::testing::Values(StripCase{"narrowRaisedTo8", 300, 8}, StripCase{"share", 600, 15},
                                           StripCase{"wideLoweredTo24", 1200, 24}),
                         testsupport::caseName);

TEST(WeChatAnchor, ComposeUnderTheListIsTheAnchor) {
  const Rect messages{260, 60, 800, 700};
  // The field's top is 10 below the list's bottom edge at 760, and its 780 points of width lie
  // wholly under the list.
  const Rect compose{270, 770, 780, 80};
  // A matching field is returned unchanged, with its own source, so later steps can tell it from
  // the strip.
  EXPECT_EQ(resolveThreadAnchor(weChatWindow(messages), compose, kWeChat),
            (ThreadAnchor{compose, std::string(kAnchorFocusedCompose)}));
  // A field elsewhere (a search box in the sidebar) is not: the strip is used.
  EXPECT_EQ(resolveThreadAnchor(weChatWindow(messages), Rect{10, 20, 200, 30}, kWeChat).source,
            kAnchorWeChatMessageList);
}

TEST(WeChatAnchor, TwoLabelledListsOrNoneThatPassesGiveNoAnchor) {
  std::vector<TextNode> nodes = weChatWindow(Rect{260, 60, 800, 700});
  // Direction marks, letter case and trailing space do not hide the label, so this is a second
  // "Messages" list. Its frame differs from the first, and with two candidates none is chosen.
  nodes.push_back(list("\u200EMESSAGES\u200F ", Rect{300, 60, 700, 700}));
  EXPECT_EQ(inferredWeChatMessageListFrame(nodes), std::nullopt);
  // The field would fit under the first list, but without a single list to check it against even a
  // focused field gives no anchor.
  EXPECT_EQ(resolveThreadAnchor(nodes, Rect{270, 770, 780, 80}, kWeChat), ThreadAnchor{});
  EXPECT_EQ(captureOutcome(std::nullopt, 4, kAnchorNone, kWeChat), kOutcomeNoThreadAnchor);
  // The same label twice on one frame (rounded) is one list.
  nodes.back().frame = Rect{260.4, 59.6, 800.2, 700.49};
  // 260.4, 59.6, 800.2 and 700.49 round to 260, 60, 800 and 700, the first list's frame, so the
  // ambiguity is gone.
  EXPECT_EQ(inferredWeChatMessageListFrame(nodes), (Rect{260, 60, 800, 700}));
}

struct MessageListCase {
  const char* name;
  Rect candidate;
  // The sidebar always starts at x 0, so its width is also its right edge.
  double sidebarWidth;
  // How many text lines are placed over the candidate; two are enough, one is not.
  int linesOver;
  bool passes;
};

class MessageListTest : public ::testing::TestWithParam<MessageListCase> {};

TEST_P(MessageListTest, UnlabelledListMustBeLargeWithASidebarAndLines) {
  const MessageListCase& c = GetParam();
  // Neither list has a label, so only size, position and the lines over them can tell the message
  // list from the sidebar.
  std::vector<TextNode> nodes = {list("", Rect{0, 60, c.sidebarWidth, 700}), list("", c.candidate)};
  // The lines are 20 high and 30 apart from y 100. Two of them end at 150, inside even the lowest
  // candidate, which ends at 219.
  for (int i = 0; i < c.linesOver; ++i)
    nodes.push_back(line("line " + std::to_string(i), minX(c.candidate), 100 + 30 * i, 100));
  const std::optional<Rect> expected = c.passes ? std::optional<Rect>(c.candidate) : std::nullopt;
  EXPECT_EQ(inferredWeChatMessageListFrame(nodes), expected);
}

// The first row passes, and each failing row breaks one condition while meeting the others, so a
// failure points at its rule. In the overlap rows the sidebar ends at 200 and the list starts at
// 192 or 191.
INSTANTIATE_TEST_SUITE_P(Table, MessageListTest,
                         ::testing::Values(MessageListCase{"smallest", Rect{250, 60, 300, 160}, 200, 2, true},
                                           MessageListCase{"narrow290", Rect{250, 60, 290, 500}, 200, 2, false},
                                           MessageListCase{"low159", Rect{250, 60, 300, 159}, 200, 2, false},
                                           MessageListCase{"oneLine", Rect{250, 60, 300, 500}, 200, 1, false},
                                           // The sidebar may reach 8 points into the list, not 9.
                                           MessageListCase{"sidebarOverlapsBy8", Rect{192, 60, 400, 500}, 200, 2, true},
                                           MessageListCase{"sidebarOverlapsBy9", Rect{191, 60, 400, 500}, 200, 2,
                                                           false},
                                           // A sidebar as wide as 0.8 of the list is not a sidebar.
                                           MessageListCase{"sidebarTooWide", Rect{400, 60, 400, 500}, 320, 2, false}),
                         testsupport::caseName);

struct ComposeCase {
  const char* name;
  Rect compose;
  bool aligned;
};

class ComposeAlignmentTest : public ::testing::TestWithParam<ComposeCase> {};

// The list is x 100-500, y 100-600: tolerance 500 * 0.08 = 40, lowered to 36.
TEST_P(ComposeAlignmentTest, Aligns) {
  EXPECT_EQ(isWeChatComposeFrame(GetParam().compose, Rect{100, 100, 400, 500}), GetParam().aligned);
}

// The lowered tolerance puts the highest allowed top at 600 - 36 = 564. The field must be at least
// half the list's width, 200 of 400. At x 320 a field 300 wide shares 320 to 500 with the list,
// 180 points or exactly 0.6 of it; at 321 it shares 179.
INSTANTIATE_TEST_SUITE_P(Table, ComposeAlignmentTest,
                         ::testing::Values(ComposeCase{"under", Rect{100, 610, 400, 60}, true},
                                           ComposeCase{"topAtTolerance", Rect{100, 564, 400, 60}, true},
                                           ComposeCase{"topAboveTolerance", Rect{100, 563.9, 400, 60}, false},
                                           ComposeCase{"halfWidth", Rect{300, 610, 200, 60}, true},
                                           ComposeCase{"underHalfWidth", Rect{300, 610, 199, 60}, false},
                                           // Overlap of 0.6 of the narrower frame (the compose field, 300 wide).
                                           ComposeCase{"overlapSixTenths", Rect{320, 610, 300, 60}, true},
                                           ComposeCase{"overlapBelowSixTenths", Rect{321, 610, 300, 60}, false},
                                           ComposeCase{"zeroWidth", Rect{100, 610, 0, 60}, false}),
                         testsupport::caseName);

TEST(UniqueFrames, RoundHalvesAwayFromZeroAndSurviveNonFiniteValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // "a" and "b" both round to (10, -3), so the second is dropped, while 10.5 rounds to 11 and "c"
  // stays. The repeated infinity and the repeated NaN each count once, and the node without a
  // frame adds nothing.
  const std::vector<TextNode> nodes = {
      line("a", 10.4, -2.5, 5), line("b", 9.6, -3.4, 5), line("c", 10.5, -2.5, 5),
      line("d", inf, 0, 5),     line("e", inf, 0, 5),    line("f", nan, 0, 5),
      line("g", nan, 0, 5),     line("h", 1e300, 0, 5),  TextNode{"none", std::nullopt, std::nullopt}};
  const std::vector<Rect> frames = uniqueFramesFromNodes(nodes);
  ASSERT_EQ(frames.size(), 5u);
  // Rounding serves only the comparison: the first frame of a group is returned with its own 10.4.
  EXPECT_EQ(frames[0].x, 10.4);
  EXPECT_EQ(frames[1].x, 10.5);
  EXPECT_TRUE(std::isinf(frames[2].x));
  // NaN is unequal even to itself, so a plain equality check could neither merge "e"-style repeats
  // of it nor be used in this expectation.
  EXPECT_TRUE(std::isnan(frames[3].x));
  // 1e300 is beyond every built-in integer type, so the rounded value must not be converted to
  // one. It also has to stay distinct from infinity.
  EXPECT_EQ(frames[4].x, 1e300);
}

TEST(CaptureFromNodes, NoNodesGiveOnlyTheTitle) {
  // Even with a compose frame supplied, an empty node list leaves every field but the title at its
  // default.
  const ContextCapture capture = contextCaptureFromNodes({}, Rect{0, 0, 100, 40}, kChat, 4000, "Chat — Bob");
  ContextCapture expected;
  expected.windowTitle = "Chat — Bob";
  EXPECT_EQ(capture, expected);
}

TEST(CaptureFromNodes, TextAndHeaderShareTheAnchor) {
  const Rect compose{300, 800, 600, 40};
  // "Sidebar Person" is higher up but ends at 200, left of the column, so "Alice Martin" is the
  // topmost line in it.
  const std::vector<TextNode> nodes = {line("Sidebar Person", 0, 20, 200), line("Alice Martin", 300, 30, 200),
                                       line("Lunch today?", 300, 100, 250), line("Sure, at noon", 650, 140, 250)};
  const ContextCapture capture = contextCaptureFromNodes(nodes, compose, kChat, 4000, std::nullopt);
  EXPECT_EQ(capture.headerName, "Alice Martin");
  // The header line is not removed from the transcript: its middle, 400, is left of 600, so it
  // becomes a line of the other side.
  EXPECT_EQ(capture.contextText, "Them: Alice Martin\nThem: Lunch today?\nYou: Sure, at noon");
  // The outcome and the visited count are not derived from the nodes here, even though four nodes
  // were passed and text was found.
  EXPECT_EQ(capture.captureOutcome, kOutcomeUnknown);
  EXPECT_EQ(capture.visitedNodeCount, 0);
}

struct OutcomeCase {
  const char* name;
  // Both nullopt and an empty string mean that no text was captured.
  std::optional<std::string> text;
  std::int64_t textNodes;
  std::string_view anchor;
  std::optional<std::string> bundleId;
  std::string_view outcome;
};

class OutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

// The checks run in order: text present, then no text nodes, then WeChat without an anchor, and
// last the general empty result. Reordering them changes the code for input that meets several.
TEST_P(OutcomeTest, FirstMatchWins) {
  const OutcomeCase& c = GetParam();
  EXPECT_EQ(captureOutcome(c.text, c.textNodes, c.anchor, c.bundleId), c.outcome);
}

// The first row also has no nodes and no anchor, and the second is also WeChat without an anchor,
// so they pin the order. The upper-case id shows that bundle ids match regardless of case and that
// WeChat has more than one.
INSTANTIATE_TEST_SUITE_P(
    Table, OutcomeTest,
    ::testing::Values(
        OutcomeCase{"captured", "hi there", 0, kAnchorNone, kWeChat, kOutcomeCaptured},
        OutcomeCase{"emptyTextNoNodes", "", 0, kAnchorNone, kWeChat, kOutcomeNoTextNodes},
        OutcomeCase{"weChatNoAnchor", std::nullopt, 3, kAnchorNone, "COM.TENCENT.WECHAT", kOutcomeNoThreadAnchor},
        OutcomeCase{"weChatAnchored", std::nullopt, 3, kAnchorWeChatMessageList, kWeChat,
                    kOutcomeEmptyAfterThreadScope},
        OutcomeCase{"otherAppNoAnchor", std::nullopt, 3, kAnchorNone, kChat, kOutcomeEmptyAfterThreadScope},
        OutcomeCase{"noBundle", std::nullopt, 3, kAnchorNone, std::nullopt, kOutcomeEmptyAfterThreadScope}),
    testsupport::caseName);

}  // namespace
}  // namespace zorvat::AXContextReader
