// The scene keys of text delivery, decoded strictly: the pasteboard, keys posted out, an
// element's paste rule and the user's typing and copying. Each bad scene is refused whole with one
// message naming the place.

#include <gtest/gtest.h>

#include <string>

#include "support/scene_desktop.h"

namespace zorvat {
namespace {

// `rest` follows a comma that is already there, so it must be at least one key and must not begin
// with a comma, unlike the fragments given to notesScene.
std::string scene(const std::string& rest) { return R"({"scene": "zorvat-simulated-desktop/v1", )" + rest + "}"; }

// The application for rows about scripted typing. It has the elements "w" and "e", so a row that
// names "z" or pid 8 fails for that reason alone. Further keys are appended behind it with a
// leading comma.
const std::string kApp = R"("applications": [{"pid": 7, "name": "A", "windows": [{"id": "w", "number": 1,
  "bounds": [0, 0, 10, 10], "children": [{"id": "e", "role": "AXTextArea", "value": ""}]}]}])";

// `text` is the whole scene, and `message` the whole error, place included.
struct Refusal {
  const char* name;
  std::string text;
  const char* message;
};

class TextSceneRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(TextSceneRefusalTest, RefusesWithOneMessage) {
  const Refusal& c = GetParam();
  Result<SimScene, std::string> decoded = decodeScene(c.text);
  // Stops the test when a bad scene is accepted, since error() below needs a failure.
  ASSERT_FALSE(decoded.ok());
  // Compared in full, so both the wording and the path to the bad key are fixed by the table. A
  // change of either in the decoder needs the same change here.
  EXPECT_EQ(decoded.error(), c.message);
}

// Each row breaks one rule in an otherwise acceptable scene, so a single message can be expected.
// Paths count from 0: pasteboard.items[0][1] is the second piece of data in the first item.
// "dataBothForms" is refused although its text and its base64 say the same, "x". "eA" lacks the
// padding of "eA==" and is refused for that. A type may appear once within an item. For typing
// steps, the pid and the element are checked against the scene's applications while decoding, so a
// misspelt name is reported before the script starts.
INSTANTIATE_TEST_SUITE_P(
    Table, TextSceneRefusalTest,
    ::testing::Values(
        Refusal{"pasteboardKind", scene(R"("pasteboard": [])"), "pasteboard: must be an object"},
        Refusal{"pasteboardKey", scene(R"("pasteboard": {"count": 1})"), "pasteboard: unknown key \"count\""},
        Refusal{"changeCountNegative", scene(R"("pasteboard": {"change_count": -1})"),
                "pasteboard.change_count: must be an integer from 0 to 2147483647"},
        Refusal{"changeCountFraction", scene(R"("pasteboard": {"change_count": 1.5})"),
                "pasteboard.change_count: must be an integer from 0 to 2147483647"},
        Refusal{"itemsNotList", scene(R"("pasteboard": {"items": {}})"), "pasteboard.items: must be a list of items"},
        Refusal{"itemNotList", scene(R"("pasteboard": {"items": ["text"]})"),
                "pasteboard.items[0]: must be a list of typed data"},
        Refusal{"dataWithoutType", scene(R"("pasteboard": {"items": [[{"text": "x"}]]})"),
                "pasteboard.items[0][0].type: must be a non-empty text"},
        Refusal{"dataBothForms", scene(R"("pasteboard": {"items": [[{"type": "t", "text": "x", "base64": "eA=="}]]})"),
                "pasteboard.items[0][0]: needs either \"text\" or \"base64\""},
        Refusal{"dataNoBytes", scene(R"("pasteboard": {"items": [[{"type": "t"}]]})"),
                "pasteboard.items[0][0]: needs either \"text\" or \"base64\""},
        Refusal{"dataBadBase64", scene(R"("pasteboard": {"items": [[{"type": "t", "base64": "eA"}]]})"),
                "pasteboard.items[0][0].base64: must be base64 text (standard alphabet, padded)"},
        Refusal{"dataUnknownKey", scene(R"("pasteboard": {"items": [[{"type": "t", "text": "x", "url": "y"}]]})"),
                "pasteboard.items[0][0]: unknown key \"url\""},
        Refusal{"typeTwice",
                scene(R"("pasteboard": {"items": [[{"type": "t", "text": "x"}, {"type": "t", "text": "y"}]]})"),
                "pasteboard.items[0][1]: type \"t\" is used twice"},
        Refusal{"failUnknownCall", scene(R"("pasteboard": {"fail": ["paste"]})"),
                "pasteboard.fail: must name changeCount, clearContents, writeItems or readItems, not \"paste\""},
        Refusal{"keysKind", scene(R"("key_events_out": "ok")"), "key_events_out: must be an object"},
        Refusal{"keysKey", scene(R"("key_events_out": {"echo": true})"), "key_events_out: unknown key \"echo\""},
        Refusal{"keysCreate", scene(R"("key_events_out": {"create": "sometimes"})"),
                "key_events_out.create: must be \"ok\" or \"refuse\""},
        Refusal{"keysPost", scene(R"("key_events_out": {"post": "fail"})"),
                "key_events_out.post: must be \"ok\" or {\"fail_after\": n}"},
        Refusal{"keysPostCount", scene(R"("key_events_out": {"post": {"fail_after": -1}})"),
                "key_events_out.post.fail_after: must be an integer from 0 to 1000000"},
        Refusal{"onPaste", scene(R"("applications": [{"pid": 7, "name": "A", "windows": [{"number": 1,
                  "bounds": [0, 0, 1, 1], "on_paste": "later"}]}])"),
                "applications[0].windows[0].on_paste: unknown write behaviour \"later\""},
        Refusal{"typeTextElement", scene(kApp + R"(, "script": [{"at_ms": 1, "type_text": {"pid": 7, "element": "z",
                  "text": "x"}}])"),
                "script[0].type_text.element: names no element of application 7: \"z\""},
        Refusal{"typeTextPid", scene(kApp + R"(, "script": [{"at_ms": 1, "type_text": {"pid": 8, "element": "e",
                  "text": "x"}}])"),
                "script[0].type_text.pid: names no application of the scene"},
        Refusal{"typeTextNoText",
                scene(kApp + R"(, "script": [{"at_ms": 1, "type_text": {"pid": 7, "element": "e"}}])"),
                "script[0].type_text: missing key \"text\""},
        Refusal{"copyKey", scene(R"("script": [{"at_ms": 1, "copy": {"text": "x", "type": "t"}}])"),
                "script[0].copy: unknown key \"type\""},
        Refusal{"copyText", scene(R"("script": [{"at_ms": 1, "copy": {"text": 3}}])"),
                "script[0].copy.text: must be a text"}),
    [](const ::testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

TEST(TextSceneTest, DecodesEveryTextKey) {
  // The counterpart of the refusals: these keys are valid together in one scene. The values differ
  // from those in the other tests' scenes, and the rule is given to a window to show that
  // "on_paste" is not tied to text elements.
  Result<SimScene, std::string> decoded = decodeScene(scene(R"(
    "pasteboard": {"change_count": 9, "items": [[{"type": "public.utf8-plain-text", "text": "a"}]],
                   "fail": ["readItems", "clearContents"]},
    "key_events_out": {"create": "refuse", "post": {"fail_after": 3}},
    "applications": [{"pid": 7, "name": "A", "windows": [{"number": 1, "bounds": [0, 0, 1, 1],
      "on_paste": {"delay_ms": 200}}]}])"));
  // Must hold before `decoded` is dereferenced below; on failure it prints the decoder's message.
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded->pasteboard.changeCount, 9);
  EXPECT_EQ(decoded->pasteboard.items, (std::vector<PasteboardItem>{{{{"public.utf8-plain-text", "a"}}}}));
  // The failing calls are kept as a set, so the order in which the scene lists them does not
  // matter.
  EXPECT_EQ(decoded->pasteboard.failing, (std::set<std::string, std::less<>>{"clearContents", "readItems"}));
  // "refuse" becomes true and "fail_after" becomes the count 3. Both are stored, even though
  // refusing to create the events already stops a post before it begins.
  EXPECT_EQ(decoded->keyEventsOut, (SimKeyEventsOutModel{true, 3}));
  // The scene's "on_paste" is filed under the key "paste". at() throws when the rule is missing,
  // which fails the test rather than reading a default rule.
  const SimWriteRule& rule = decoded->applications[0].windows[0].element.element.writeRules.at("paste");
  EXPECT_EQ(rule.kind, SimWriteRule::Kind::kDelay);
  // The delay belongs to the kind checked just above: an object with "delay_ms" selects kDelay and
  // supplies its number.
  EXPECT_EQ(rule.delayMs, 200);
}

}  // namespace
}  // namespace zorvat
