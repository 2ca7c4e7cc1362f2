// What each key does to the dock's open editor: a table over the key, the text before it and the
// pasteboard.

#include "windows/screen_action_dock_editor_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_codes.h"

namespace zorvat {
namespace {

using Effect = ScreenActionDockEditorKey::Effect;

// Eight bytes of UTF-8 that count as a single character. A delete or a limit that worked in bytes
// or in scalars would give a different result in the cases that use it.
const std::string kThumbsUp = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // one cluster of two scalars
// Exactly at the character limit. The text is plain ASCII, so its 4000 bytes are also 4000
// characters.
const std::string kFull(4000, 'a');

// One row of the table. A pasteboard of nullopt stands for one that holds no plain text, which is
// different from a key that never asks for it.
struct EditorKeyCase {
  const char* name;
  KeyEvent event;
  std::string text;
  std::optional<std::string> pasteboard;
  // For an edit, the text here is the editor's whole new text, not the piece that was added. For
  // the other effects it is empty: Escape on "abc" expects cancel with "", so a caller must look
  // at the effect before it uses the text.
  ScreenActionDockEditorKey expected;
};

// The key code stays 0 and no flag is set, so typed cases differ in their characters alone.
KeyEvent typed(std::string characters) { return {0, 0, characters, characters}; }
// The key code is kV whatever the characters are. The "V" case therefore differs from "v" in its
// characters, with no shift flag set.
KeyEvent command(std::string characters) { return {KeyCode::kV, EventFlag::kCommand, characters, characters}; }

class EditorKeyTest : public ::testing::TestWithParam<EditorKeyCase> {};

TEST_P(EditorKeyTest, WhatTheKeyDoes) {
  const EditorKeyCase& c = GetParam();
  int reads = 0;
  // The pasteboard is passed as a callable, not as a value, so the test can count how often it is
  // read.
  const ScreenActionDockEditorKey result = screenActionDockEditorKey(c.event, c.text, [&] {
    ++reads;
    return c.pasteboard;
  });
  EXPECT_EQ(result.effect, c.expected.effect);
  EXPECT_EQ(result.text, c.expected.text);
  // This bound has to hold for keys that paste and keys that don't, so it can't tell zero reads
  // from one. The test after the table checks the case where no read may happen.
  EXPECT_LE(reads, 1);
}

// Limits are counted in characters: 3999 letters plus the thumbs-up make 4007 bytes but 4000
// characters, so the key is accepted. A paste is cut to fit (3998 letters leave room for "xy" of
// "xyz"), while a typed key with one refused scalar is refused whole. The names become test name
// suffixes, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditorKeyTest,
    ::testing::Values(
        EditorKeyCase{"EscapeCancels", {KeyCode::kEscape, 0, "\x1b", "\x1b"}, "abc", "x", {Effect::cancel, ""}},
        EditorKeyCase{"ReturnCommits", {KeyCode::kReturn, 0, "\r", "\r"}, "abc", "x", {Effect::commit, ""}},
        EditorKeyCase{"KeypadEnterCommits", {76, 0, "\x03", "\x03"}, "", std::nullopt, {Effect::commit, ""}},
        EditorKeyCase{"DeleteRemovesTheLastCluster",
                      {KeyCode::kDelete, 0, "\x7f", "\x7f"},
                      "ab" + kThumbsUp,
                      "x",
                      {Effect::edit, "ab"}},
        EditorKeyCase{"DeleteOnNothing", {KeyCode::kDelete, 0, "\x7f", "\x7f"}, "", "x", {Effect::none, ""}},
        EditorKeyCase{"TypingAppendsAtTheEnd", typed("z"), "ab", std::nullopt, {Effect::edit, "abz"}},
        EditorKeyCase{"TypingAfterAPastedLineBreak", typed("z"), "a\nb", std::nullopt, {Effect::edit, "a\nbz"}},
        EditorKeyCase{"AClusterIsOneCharacter",
                      typed(kThumbsUp),
                      std::string(3999, 'a'),
                      std::nullopt,
                      {Effect::edit, std::string(3999, 'a') + kThumbsUp}},
        EditorKeyCase{"NothingPastTheLimit", typed("z"), kFull, std::nullopt, {Effect::none, ""}},
        EditorKeyCase{"TabIsAControlCharacter", typed("\t"), "ab", std::nullopt, {Effect::none, ""}},
        EditorKeyCase{
            "ZeroWidthSpaceIsAFormatCharacter", typed("\xE2\x80\x8B"), "ab", std::nullopt, {Effect::none, ""}},
        EditorKeyCase{"AnArrowTypesAPrivateUseCharacter",
                      {123, 0, "\xEF\x9C\x82", "\xEF\x9C\x82"},
                      "ab",
                      std::nullopt,
                      {Effect::none, ""}},
        EditorKeyCase{"OneRefusedScalarRefusesTheKey", typed("a\x01"), "ab", std::nullopt, {Effect::none, ""}},
        EditorKeyCase{"AKeyThatTypesNothing", typed(""), "ab", std::nullopt, {Effect::none, ""}},
        EditorKeyCase{"CommandVPastesAtTheEnd", command("v"), "ab", "cd\nef", {Effect::edit, "abcd\nef"}},
        EditorKeyCase{"CommandShiftVPastesToo", command("V"), "ab", "cd", {Effect::edit, "abcd"}},
        EditorKeyCase{"APasteStopsAtTheLimit",
                      command("v"),
                      std::string(3998, 'a'),
                      "xyz",
                      {Effect::edit, std::string(3998, 'a') + "xy"}},
        EditorKeyCase{"APasteOfFiveThousandKeepsFourThousand",
                      command("v"),
                      "",
                      std::string(5000, 'p'),
                      {Effect::edit, std::string(4000, 'p')}},
        EditorKeyCase{"NoPlainTextToPaste", command("v"), "ab", std::nullopt, {Effect::none, ""}},
        EditorKeyCase{
            "OtherCommandKeysDoNothing", {KeyCode::kC, EventFlag::kCommand, "c", "c"}, "ab", "x", {Effect::none, ""}},
        EditorKeyCase{"InvalidUtf8IsRefused", typed("\xFF"), "ab", std::nullopt, {Effect::none, ""}}),
    [](const auto& keyCase) { return std::string(keyCase.param.name); });

// With 4000 characters in the editor nothing could be added, so the key must be answered before
// the pasteboard is touched. The callable would return "x", which shows that the result doesn't
// come from an empty pasteboard.
TEST(EditorKeyPasteTest, AFullEditorDoesNotReadThePasteboard) {
  int reads = 0;
  const ScreenActionDockEditorKey result = screenActionDockEditorKey(command("v"), kFull, [&] {
    ++reads;
    return std::optional<std::string>("x");
  });
  EXPECT_EQ(result.effect, Effect::none);
  EXPECT_EQ(reads, 0);
}

}  // namespace
}  // namespace zorvat
