/*
 * Checks that keysTyping() turns UTF-8 text into one key event per code point, and that
 * elementsDepthFirst() lists a parent before its children and those before the next root.
 */
#include "platform/panel_user.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvat {
namespace {

TEST(PanelUserTest, TypesOneKeyACodePointWithItsUsKeyCode) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<KeyEvent> keys;
  };
  // Code 0 appears both for the key of "A" and for text off the keyboard, so only the text fields
  // tell these apart. The emoji case has 4 + 3 + 4 bytes and gives three keys.
  const std::vector<Case> cases = {
      {"letters, upper case on the same key", "sA", {{1, 0, "s", "s"}, {0, 0, "A", "A"}}},
      {"a line break is Return typing a carriage return", "\n", {{KeyCode::kReturn, 0, "\r", "\r"}}},
      {"space", " ", {{KeyCode::kSpace, 0, " ", " "}}},
      {"off the keyboard: code 0",
       "\xC3\xA9\xE4\xB8\xAD",
       {{0, 0, "\xC3\xA9", "\xC3\xA9"}, {0, 0, "\xE4\xB8\xAD", "\xE4\xB8\xAD"}}},
      {"an emoji sequence takes a key per code point",
       "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB",
       {{0, 0, "\xF0\x9F\x91\xA9", "\xF0\x9F\x91\xA9"},
        {0, 0, "\xE2\x80\x8D", "\xE2\x80\x8D"},
        {0, 0, "\xF0\x9F\x92\xBB", "\xF0\x9F\x92\xBB"}}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keysTyping(c.text), c.keys) << c.name;
  }
}

TEST(PanelUserTest, CountsElementsDepthFirstParentsFirst) {
  PanelAccessibilityNode leaf;
  leaf.identifier = "a1";
  PanelAccessibilityNode a;
  a.identifier = "a";
  a.children = {leaf};
  PanelAccessibilityNode b;
  b.identifier = "b";
  // Holds the nodes that the returned pointers refer to, so it must outlive the walk below.
  const std::vector<PanelAccessibilityNode> roots = {a, b};
  std::vector<std::string> order;
  for (const PanelAccessibilityNode* node : elementsDepthFirst(roots)) order.push_back(node->identifier);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "a1", "b"}));
}

}  // namespace
}  // namespace zorvat
