// Text on the simulated desktop: Command-V pastes the pasteboard into the frontmost application's
// focused element under its "paste" write rule, the user types at the caret, selections count
// UTF-16 units, secure fields take text but never show it, and posting keys fails where the
// scene says.

#include "platform/sim/sim_text_editing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_codes.h"
#include "support/scene_desktop.h"

namespace zorvat {
namespace {

using testsupport::buildSceneText;
using testsupport::traceOf;

// The scenes below spell this pid out as 40 in their JSON; change both together.
constexpr Pid kPid = 40;
// Valid for notesScene, where nodes are numbered in document order. A scene with another tree
// gives node 2 to another element, as the one with the protected container does.
const AXElement kBody{kPid, 2};  // the window is node 1, the text area node 2

// The full chord in posting order. The second event, V down with the Command flag, is the one that
// pastes; the last carries no flags because Command is then up. The "fail_after" rows of
// KeyPostTest count positions in this list.
const std::vector<KeyEventOut> kCommandV = {{KeyCode::kLeftCommand, true, EventFlag::kCommand},
                                            {KeyCode::kV, true, EventFlag::kCommand},
                                            {KeyCode::kV, false, EventFlag::kCommand},
                                            {KeyCode::kLeftCommand, false, 0}};

// A notes application in front whose focused text area holds "Hello world" with "world" selected;
// `body` adds keys to the text area, `top` keys to the scene.
std::string notesScene(const std::string& body, const std::string& top = "") {
  // `body` and `top` are spliced in behind existing keys, so a non-empty one must begin with a
  // comma. The selection [6, 5] is a location and a length: "world" after the six units of "Hello
  // ". The change count starts at 5, which lets tests tell a paste (still 5) from a copy (6).
  return R"({"scene": "zorvat-simulated-desktop/v1", "permissions": {"accessibility": true},
    "pasteboard": {"change_count": 5, "items": [[{"type": "public.utf8-plain-text", "text": "PASTE"}]]},
    "applications": [{"pid": 40, "name": "Notes", "focused": "body", "windows": [{"id": "w", "number": 1,
      "bounds": [0, 0, 800, 600], "children": [{"id": "body", "role": "AXTextArea", "value": "Hello world",
      "selection": [6, 5], "settable": ["AXValue", "AXSelectedText"])" +
         body + R"(}]}]}], "frontmost": 40)" + top + "}";
}

class SimTextEditingTest : public ::testing::Test {
 protected:
  void load(const std::string& scene) { buildSceneText(desktop, scene); }
  // The result tells how posting went, not what the application made of the keys. Run the loop
  // afterwards to see the effect of the paste.
  Result<void, KeyPostError> pressCommandV() { return desktop.services.keyEventsOut.post(kCommandV); }
  // Reads through the accessibility port, as a client would. A failed read or a value of another
  // type becomes a marker text, so the comparison fails with a readable message instead of
  // dereferencing nothing.
  std::string value(const AXElement& element = kBody) {
    Result<AXValue, AXError> read = desktop.services.accessibility.copyAttributeValue(element, "AXValue");
    return read && read->get<std::string>() ? *read->get<std::string>() : "(unreadable)";
  }
  // {-1, -1} stands for a failed read; no expected selection in these tests has negative numbers.
  AXTextRange selection(const AXElement& element = kBody) {
    Result<AXValue, AXError> read = desktop.services.accessibility.copyAttributeValue(element, "AXSelectedTextRange");
    return read && read->get<AXTextRange>() ? *read->get<AXTextRange>() : AXTextRange{-1, -1};
  }
  // Finishing the trace writes the final state, so call this after the last change a test wants to
  // see in it. It gives a null Json when no such line exists.
  Json finalState() {
    desktop.world().finishTrace();
    const std::vector<Json> lines = traceOf(desktop, SimTraceEvent::kFinalState);
    return lines.empty() ? Json() : lines.back();
  }
  SimDesktop desktop{SimTraceLines::kKeep};
};

// One row is checked at two moments, so a rule that acts at once and one that acts later can share
// the same test body.
struct PasteRule {
  const char* name;
  std::string rule;         // the element's "on_paste", empty for none
  std::string valueAtOnce;  // right after the application handled the keys
  std::string valueLater;   // 250 ms later
  AXTextRange selectionLater;
  std::vector<std::string> results;  // the "paste" trace lines' results, in order
  // The code expected on the first "paste" line. It is independent of the result: a paste can be
  // applied and still report an error.
  std::optional<std::int64_t> error;
};

class PasteRuleTest : public SimTextEditingTest, public ::testing::WithParamInterface<PasteRule> {};

TEST_P(PasteRuleTest, CommandVFollowsTheElementsPasteRule) {
  const PasteRule& c = GetParam();
  // Without a rule the "on_paste" key is left out altogether, which checks the default rather than
  // an empty rule.
  load(notesScene(c.rule.empty() ? "" : R"(, "on_paste": )" + c.rule));
  // Posting succeeds even for the rows whose element rejects or ignores the paste: the poster does
  // not learn of it.
  ASSERT_TRUE(pressCommandV().ok());
  EXPECT_EQ(value(), "Hello world") << "the application reads its keys after the poster moved on";
  // Lets the application handle its keys without moving the clock, so a paste delayed by 200 ms is
  // still outstanding at the next check.
  desktop.loop.runUntilIdle();
  EXPECT_EQ(value(), c.valueAtOnce);
  desktop.loop.advance(250);
  EXPECT_EQ(value(), c.valueLater);
  EXPECT_EQ(selection(), c.selectionLater);
  const std::vector<Json> pastes = traceOf(desktop, SimTextTraceEvent::kPaste);
  // This must stop the test on a mismatch: the loop indexes `results` by the number of lines, and
  // front() below needs at least one line. Each row therefore expects at least one result.
  ASSERT_EQ(pastes.size(), c.results.size());
  for (std::size_t i = 0; i < pastes.size(); ++i) {
    EXPECT_EQ(pastes[i]["result"], c.results[i]);
    EXPECT_EQ(pastes[i]["text"], "PASTE");
    EXPECT_EQ(pastes[i]["id"], "body");
  }
  EXPECT_EQ(pastes.front().contains("error"), c.error.has_value());
  if (c.error) {
    EXPECT_EQ(pastes.front()["error"], *c.error);
  }
  // The pasteboard is read, never changed, by a paste.
  EXPECT_EQ(*desktop.services.pasteboard.changeCount(), 5);
}

// An applied paste replaces "world" at 6 with the five units of "PASTE", leaving the caret at 6 +
// 5 = 11; the appended "!" makes it 12. Rejected and ignored pastes keep the selection {6, 5}. A
// plain "reject" reports -25204, while the object form chooses its own code. The delayed row
// leaves two trace lines, one when the keys are handled and one when the text lands.
// "applyThenError" changes the text and reports an error as well, so an error alone does not prove
// that nothing was pasted.
INSTANTIATE_TEST_SUITE_P(
    Table, PasteRuleTest,
    ::testing::Values(
        PasteRule{"noRule", "", "Hello PASTE", "Hello PASTE", {11, 0}, {"applied"}, std::nullopt},
        PasteRule{"apply", R"("apply")", "Hello PASTE", "Hello PASTE", {11, 0}, {"applied"}, std::nullopt},
        PasteRule{"reject", R"("reject")", "Hello world", "Hello world", {6, 5}, {"rejected"}, -25204},
        PasteRule{
            "rejectWithCode", R"({"reject": -25200})", "Hello world", "Hello world", {6, 5}, {"rejected"}, -25200},
        PasteRule{"ignore", R"("ignore")", "Hello world", "Hello world", {6, 5}, {"ignored"}, std::nullopt},
        PasteRule{"delay",
                  R"({"delay_ms": 200})",
                  "Hello world",
                  "Hello PASTE",
                  {11, 0},
                  {"delayed", "applied"},
                  std::nullopt},
        PasteRule{"autocorrect",
                  R"({"transform": "append", "text": "!"})",
                  "Hello PASTE!",
                  "Hello PASTE!",
                  {12, 0},
                  {"applied"},
                  std::nullopt},
        PasteRule{"applyThenError",
                  R"({"apply_then_error": -25204})",
                  "Hello PASTE",
                  "Hello PASTE",
                  {11, 0},
                  {"applied"},
                  -25204}),
    [](const ::testing::TestParamInfo<PasteRule>& param) { return std::string(param.param.name); });

TEST_F(SimTextEditingTest, ADelayedPasteLandsAtTheSelectionOfItsMoment) {
  load(notesScene(R"(, "on_paste": {"delay_ms": 200})"));
  ASSERT_TRUE(pressCommandV().ok());
  desktop.loop.runUntilIdle();
  // The user moves the caret to the start before the application gets round to the paste.
  desktop.world().withModel([](SimDesktopModel& model) {
    // Had the paste remembered the selection {6, 5} from the key press, the text would become
    // "Hello PASTE". With the caret now at 0 and nothing selected, "PASTE" goes in front and the
    // caret ends at 5.
    model.application(kPid)->elements.at(kBody.node).attributes["AXSelectedTextRange"] = AXTextRange{0, 0};
  });
  desktop.loop.advance(200);
  EXPECT_EQ(value(), "PASTEHello world");
  EXPECT_EQ(selection(), (AXTextRange{5, 0}));
}

TEST_F(SimTextEditingTest, FileUrlsAreAttachedAndTextItemsReplaceTheSelection) {
  load(notesScene("", R"(, "script": [])"));
  desktop.world().withModel([](SimDesktopModel& model) {
    // The first item offers both a file URL and a text, and the URL wins. The file items lie
    // between the text items to show that the texts are still joined in order: "and " + "more"
    // replaces "world".
    model.pasteboard.items = {
        PasteboardItem{{{"public.file-url", "file:///tmp/a.txt"}, {"public.utf8-plain-text", "a.txt"}}},
        PasteboardItem{{{"public.utf8-plain-text", "and "}}},
        PasteboardItem{{{"public.file-url", "file:///tmp/b%20c.txt"}}},
        PasteboardItem{{{"public.utf8-plain-text", "more"}}},
    };
  });
  ASSERT_TRUE(pressCommandV().ok());
  desktop.loop.runUntilIdle();
  EXPECT_EQ(value(), "Hello and more") << "a file item gives its URL, not its name";
  const Json state = finalState();
  // A reference into `state`, which is a named local for that reason: the Json returned by
  // finalState() would be gone after the statement.
  const Json& changed = state["applications"][0]["changed_elements"][0];
  // URLs are attached as they stand on the pasteboard, with the percent escape kept.
  EXPECT_EQ(changed["attachments"], Json::array({"file:///tmp/a.txt", "file:///tmp/b%20c.txt"}));
  EXPECT_EQ(changed["value"], "Hello and more");
  // Six units of "Hello " plus the eight of "and more"; the attachments take no room in the text.
  EXPECT_EQ(changed["selection"], Json::array({14, 0}));
}

TEST_F(SimTextEditingTest, APasteWithoutAFocusedEditableTargetChangesNothing) {
  // No focused element; then a focused element that holds no text.
  load(notesScene(""));
  // A focused element of 0 means none, since node 0 is the application itself.
  desktop.world().withModel([](SimDesktopModel& model) { model.application(kPid)->focusedElement = 0; });
  ASSERT_TRUE(pressCommandV().ok());
  desktop.loop.runUntilIdle();
  // Node 1 is the window: it exists and has the focus, but holds no text to edit.
  desktop.world().withModel([](SimDesktopModel& model) { model.application(kPid)->focusedElement = 1; });
  ASSERT_TRUE(pressCommandV().ok());
  desktop.loop.runUntilIdle();
  EXPECT_EQ(value(), "Hello world");
  const std::vector<Json> pastes = traceOf(desktop, SimTextTraceEvent::kPaste);
  ASSERT_EQ(pastes.size(), 2u);
  // The whole line is compared: with no target there is no element to name, and the pasted text is
  // not given either.
  EXPECT_EQ(pastes[0], (Json{{"result", "no_target"}}));
  EXPECT_EQ(pastes[1]["result"], "not_editable");
}

// A row separates what the poster is told (`error`) from what reached the application
// (`postedInTrace`, `pastes`), because the two can disagree when posting stops half way.
struct KeyPost {
  const char* name;
  std::string keyEventsOut;  // the scene's "key_events_out"
  std::vector<KeyEventOut> events;
  std::optional<KeyPostError> error;
  std::size_t postedInTrace;
  bool pastes;
};

class KeyPostTest : public SimTextEditingTest, public ::testing::WithParamInterface<KeyPost> {};

TEST_P(KeyPostTest, PostsWhatTheSystemLetsThroughAndPastesOnlyOnCommandVDown) {
  const KeyPost& c = GetParam();
  load(notesScene("", R"(, "key_events_out": )" + c.keyEventsOut));
  const Result<void, KeyPostError> posted = desktop.services.keyEventsOut.post(c.events);
  EXPECT_EQ(posted.ok(), !c.error.has_value());
  // The second condition keeps error() from being called on a success when the expectation above
  // has already failed.
  if (c.error && !posted.ok()) {
    EXPECT_EQ(posted.error(), *c.error);
  }
  desktop.loop.runUntilIdle();
  EXPECT_EQ(value(), c.pastes ? "Hello PASTE" : "Hello world");
  const std::vector<Json> lines = traceOf(desktop, SimTextTraceEvent::kKeysPosted);
  // Failure at the creating stage comes before anything is posted. Failure at the posting stage
  // comes part way, so the events that got through still have their line.
  if (c.error && c.error->stage == KeyPostError::Stage::creating) {
    EXPECT_TRUE(lines.empty()) << "nothing is posted when an event cannot be made";
  } else {
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["events"].size(), c.postedInTrace);
  }
  // A refusal has its own trace line, beside the posted line when some events went out before it.
  EXPECT_EQ(traceOf(desktop, SimTextTraceEvent::kKeysRefused).size(), c.error ? 1u : 0u);
}

// "fail_after": 1 lets just the Command press through, so nothing is pasted. With 2 the V press
// has gone out too: the post reports an error and the text is pasted all the same, so a caller
// cannot take a posting error to mean that nothing happened. The last two rows show that V needs
// the Command flag and that its release alone does not paste.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyPostTest,
    ::testing::Values(
        KeyPost{"posted", R"({"create": "ok", "post": "ok"})", kCommandV, std::nullopt, 4, true},
        KeyPost{"createRefused", R"({"create": "refuse"})", kCommandV, KeyPostError{KeyPostError::Stage::creating, 0},
                0, false},
        KeyPost{"postStopsBeforeV", R"({"post": {"fail_after": 1}})", kCommandV,
                KeyPostError{KeyPostError::Stage::posting, 1}, 1, false},
        KeyPost{"postStopsAfterVDown", R"({"post": {"fail_after": 2}})", kCommandV,
                KeyPostError{KeyPostError::Stage::posting, 2}, 2, true},
        KeyPost{"vWithoutCommand", R"({})", {{KeyCode::kV, true, 0}, {KeyCode::kV, false, 0}}, std::nullopt, 2, false},
        KeyPost{"commandVUpOnly", R"({})", {{KeyCode::kV, false, EventFlag::kCommand}}, std::nullopt, 1, false}),
    [](const ::testing::TestParamInfo<KeyPost>& param) { return std::string(param.param.name); });

// The selection and the caret count UTF-16 units while the strings are UTF-8, so their numbers
// differ from byte offsets wherever the text is not ASCII.
struct Typing {
  const char* name;
  std::string value;  // UTF-8
  AXTextRange selection;
  std::string typed;
  std::optional<std::string> after;  // none: refused, nothing changes
  // Not read for a refused row, where the original selection is expected to stay.
  AXTextRange caret;
};

class TypingTest : public SimTextEditingTest, public ::testing::WithParamInterface<Typing> {};

// Typing and pasting share the splice; both are checked against the same table.
TEST_P(TypingTest, ReplacesTheUtf16SelectionAndLeavesTheCaretAfterTheText) {
  const Typing& c = GetParam();
  for (const bool paste : {false, true}) {
    SCOPED_TRACE(paste ? "paste" : "type");
    // A new desktop for each way, so the paste starts from the row's text and not from what the
    // typing left behind.
    SimDesktop fresh;
    buildSceneText(fresh, notesScene(""));
    // The row's text and selection replace those of the scene directly in the model. The
    // pasteboard is filled in both rounds, but typing takes its text from the argument.
    fresh.world().withModel([&](SimDesktopModel& model) {
      SimElement& body = model.application(kPid)->elements.at(kBody.node);
      body.attributes["AXValue"] = c.value;
      body.attributes["AXSelectedTextRange"] = c.selection;
      model.pasteboard.items = {PasteboardItem{{{"public.utf8-plain-text", c.typed}}}};
    });
    if (paste) {
      ASSERT_TRUE(fresh.services.keyEventsOut.post(kCommandV).ok());
      fresh.loop.runUntilIdle();
    } else {
      // simTypeText returns a failure or nothing, so a present value means refused. The paste
      // branch has no such answer: a post succeeds even when the splice is refused, and the
      // unchanged text below is what shows it.
      EXPECT_EQ(simTypeText(fresh.world(), kPid, kBody.node, c.typed).has_value(), !c.after.has_value());
    }
    AccessibilityPort& ax = fresh.services.accessibility;
    EXPECT_EQ(*ax.copyAttributeValue(kBody, "AXValue"), AXValue(c.after.value_or(c.value)));
    EXPECT_EQ(*ax.copyAttributeValue(kBody, "AXSelectedTextRange"), AXValue(c.after ? c.caret : c.selection));
  }
}

// The emoji takes two UTF-16 units, so {1, 2} covers it whole in "a", emoji, "b", and inserting it
// at 1 puts the caret at 3. An "e" with a combining accent is also two units, but replacing them
// with the single precomposed letter leaves the caret at 1 + 1 = 2. "selectionPastTheEnd" reaches
// 1 + 2 = 3 in a text of 2 units and is refused. The literals are split before "b" because a hex
// escape takes in all hex digits that follow it, and "b" is one.
INSTANTIATE_TEST_SUITE_P(
    Table, TypingTest,
    ::testing::Values(
        Typing{"replacesASurrogatePair",
               "a\xF0\x9F\x98\x80"
               "b",
               {1, 2},
               "x",
               "axb",
               {2, 0}},
        Typing{"insertsASurrogatePair",
               "ab",
               {1, 0},
               "\xF0\x9F\x98\x80",
               "a\xF0\x9F\x98\x80"
               "b",
               {3, 0}},
        Typing{"afterACombiningMark", "e\xCC\x81t", {2, 0}, "!", "e\xCC\x81!t", {3, 0}},
        Typing{"replacesACombiningSequence", "xe\xCC\x81y", {1, 2}, "\xC3\xA9", "x\xC3\xA9y", {2, 0}},
        Typing{"emptyFieldAtZero", "", {0, 0}, "hi", "hi", {2, 0}},
        Typing{"replacesEverything", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", {0, 4}, "z", "z", {1, 0}},
        // A caret inside a surrogate pair keeps each half as U+FFFD, as the platform's lone surrogates would.
        Typing{"caretInsideASurrogatePair",
               "a\xF0\x9F\x98\x80"
               "b",
               {2, 0},
               "x",
               "a\xEF\xBF\xBDx\xEF\xBF\xBD"
               "b",
               {3, 0}},
        Typing{"selectionPastTheEnd", "ab", {1, 2}, "x", std::nullopt, {}}),
    [](const ::testing::TestParamInfo<Typing>& param) { return std::string(param.param.name); });

TEST_F(SimTextEditingTest, Utf16CountsAndRangesOfAnEditedField) {
  load(notesScene(""));
  // A false result means no failure: the typed emoji has replaced "world".
  ASSERT_FALSE(simTypeText(desktop.world(), kPid, kBody.node, "\xF0\x9F\x98\x80"));
  AccessibilityPort& ax = desktop.services.accessibility;
  EXPECT_EQ(value(), "Hello \xF0\x9F\x98\x80");
  // Six units of "Hello " and two for the emoji, though a reader sees seven characters.
  EXPECT_EQ(*ax.copyAttributeValue(kBody, "AXNumberOfCharacters"), AXValue(std::int64_t{8}));
  EXPECT_EQ(*ax.copyParameterizedAttributeValue(kBody, "AXStringForRange", AXValue(AXTextRange{6, 2})),
            AXValue("\xF0\x9F\x98\x80"));
  // 6 + 3 = 9 reaches past the length of 8. The range is refused as a whole, not cut down to what
  // exists.
  EXPECT_EQ(ax.copyParameterizedAttributeValue(kBody, "AXStringForRange", AXValue(AXTextRange{6, 3})).error(),
            AXError::kIllegalArgument);
}

TEST_F(SimTextEditingTest, AFieldsParentChainEndsAtItsApplicationAndShowsAProtectedContainer) {
  // The text field sits inside a group that carries the protected flag, while the field itself
  // does not. Client code that looks at the field alone would miss the flag, so the walk up the
  // parents is what finds it.
  load(R"({"scene": "zorvat-simulated-desktop/v1", "permissions": {"accessibility": true},
    "applications": [{"pid": 40, "name": "Vault", "focused": "field", "windows": [{"number": 1, "bounds": [0, 0, 9, 9],
      "children": [{"id": "box", "role": "AXGroup", "protected": true, "children": [
        {"id": "field", "role": "AXTextField", "value": "x"}]}]}]}], "frontmost": 40})");
  AccessibilityPort& ax = desktop.services.accessibility;
  // The role and protected flag of each element up the chain, "-" for a flag it does not have.
  std::vector<std::string> chain;
  Result<AXValue, AXError> at = ax.copyAttributeValue(ax.applicationElement(kPid), "AXFocusedUIElement");
  // The walk ends at the first failed read of a parent. The limit of 32 steps keeps a parent chain
  // that loops from hanging the test; such a walk would then fail at the check that `at` is an
  // error.
  for (int steps = 0; steps < 32 && at; ++steps) {
    const AXElement* element = at->get<AXElement>();
    ASSERT_NE(element, nullptr);
    const Result<AXValue, AXError> role = ax.copyAttributeValue(*element, "AXRole");
    // A failed read here is an expected outcome and becomes "-", whereas the role must be readable
    // for each element.
    const Result<AXValue, AXError> flag = ax.copyAttributeValue(*element, "AXProtectedContent");
    ASSERT_TRUE(role && role->get<std::string>());
    chain.push_back(*role->get<std::string>() + (flag ? (*flag == AXValue(true) ? " protected" : " open") : " -"));
    at = ax.copyAttributeValue(*element, "AXParent");
  }
  ASSERT_FALSE(at.ok());
  EXPECT_EQ(at.error(), AXError::kNoValue) << "the application element has no parent";
  EXPECT_EQ(chain, (std::vector<std::string>{"AXTextField -", "AXGroup protected", "AXWindow -", "AXApplication -"}));
}

class SecureFieldTest : public SimTextEditingTest, public ::testing::WithParamInterface<const char*> {};

// Each parameter is a JSON fragment for the text area, starting with a comma as notesScene needs.
// The test writes in both ways, then tries each way of reading the text back.
TEST_P(SecureFieldTest, TakesTextButNeverGivesIt) {
  load(notesScene(GetParam()));
  ASSERT_TRUE(pressCommandV().ok());
  desktop.loop.runUntilIdle();
  // Typing follows the paste: "Hello PASTE" has 11 units, and the "!" at its caret makes the 12
  // expected below.
  ASSERT_FALSE(simTypeText(desktop.world(), kPid, kBody.node, "!"));
  AccessibilityPort& ax = desktop.services.accessibility;
  EXPECT_EQ(ax.copyAttributeValue(kBody, "AXValue").error(), AXError::kAttributeUnsupported);
  EXPECT_EQ(ax.copyAttributeValue(kBody, "AXSelectedText").error(), AXError::kAttributeUnsupported);
  EXPECT_EQ(ax.copyParameterizedAttributeValue(kBody, "AXStringForRange", AXValue(AXTextRange{0, 3})).error(),
            AXError::kAttributeUnsupported);
  // The batch call succeeds as a whole and puts each attribute's error in that attribute's place,
  // so a caller has to look at every entry and not just at the result.
  const Result<std::vector<AXValue>, AXError> batch =
      ax.copyMultipleAttributeValues(kBody, {"AXValue", "AXSelectedText", "AXNumberOfCharacters"});
  ASSERT_TRUE(batch.ok());
  EXPECT_EQ((*batch)[0], AXValue(AXError::kAttributeUnsupported));
  EXPECT_EQ((*batch)[1], AXValue(AXError::kAttributeUnsupported));
  EXPECT_EQ((*batch)[2], AXValue(std::int64_t{12})) << "the length is no secret";
  // Neither the paste's trace line nor the final state echoes the text.
  const std::vector<Json> pastes = traceOf(desktop, SimTextTraceEvent::kPaste);
  ASSERT_EQ(pastes.size(), 1u);
  EXPECT_FALSE(pastes[0].contains("text"));
  // The trace gives the length of the pasted text, five units, in place of the text.
  EXPECT_EQ(pastes[0]["text_units"], 5);
  // Copied by value, because a reference would point into the temporary that finalState() returns.
  const Json changed = finalState()["applications"][0]["changed_elements"][0];
  EXPECT_FALSE(changed.contains("value"));
  EXPECT_EQ(changed["value_units"], 12);
  EXPECT_EQ(changed["selection"], Json::array({12, 0}));
}

// A field counts as secure by its subrole or by a role set through "attrs"; both forms must hide
// the text in the same way.
INSTANTIATE_TEST_SUITE_P(Forms, SecureFieldTest,
                         ::testing::Values(R"(, "subrole": "AXSecureTextField")",
                                           R"(, "attrs": {"AXRole": "AXSecureTextField"})"));

TEST_F(SimTextEditingTest, ScriptedTypingAndCopyingShowInTheTraceAndTheFinalState) {
  // The third step aims at the window. The decoder accepts it since "w" names an element of the
  // application, and it fails when it runs because a window holds no text.
  load(notesScene("", R"(, "script": [
      {"at_ms": 10, "type_text": {"pid": 40, "element": "body", "text": "there"}},
      {"at_ms": 20, "copy": {"text": "clip"}},
      {"at_ms": 30, "type_text": {"pid": 40, "element": "w", "text": "nowhere"}}])"));
  desktop.loop.advance(30);
  // The complete list of steps that ran: the failed third step is missing here and appears under
  // kStepFailed instead.
  EXPECT_EQ(
      traceOf(desktop, SimTraceEvent::kStepRun),
      (std::vector<Json>{{{"step", 0}, {"action", "type_text"}, {"pid", 40}, {"element", "body"}, {"text", "there"}},
                         {{"step", 1}, {"action", "copy"}, {"text", "clip"}}}));
  const std::vector<Json> failed = traceOf(desktop, SimTraceEvent::kStepFailed);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["reason"], "no text, or the selection lies outside it");
  const Json state = finalState();
  // "there" replaces the selected "world", and the caret ends at 6 + 5 = 11. The window is not
  // listed, as the failed step changed nothing in it.
  EXPECT_EQ(state["applications"][0]["changed_elements"],
            Json::array({{{"node", 2}, {"id", "body"}, {"value", "Hello there"}, {"selection", {11, 0}}}}));
  // The copy replaces the pasteboard's former items and raises the change count from 5 to 6.
  EXPECT_EQ(state["pasteboard"],
            (Json{{"change_count", 6},
                  {"items", Json::array({Json::array({{{"type", "public.utf8-plain-text"}, {"text", "clip"}}})})}}));
}

}  // namespace
}  // namespace zorvat
