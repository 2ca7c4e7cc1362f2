/*
 * Maps one key event and the editor's current text to an effect and, for an edit, the whole new
 * text; the caller applies the result. Escape, Return and Delete are settled by key code first,
 * then Command shortcuts, and what remains is taken as typing.
 */
#include "windows/screen_action_dock_editor_keys.h"

#include "base/unicode.h"
#include "platform/key_codes.h"
#include "windows/inline_edit_filter.h"
#include "windows/screen_action_dock_state.h"

namespace zorvat {

namespace {

// An unchanged text counts as no effect, such as Delete in an empty editor.
ScreenActionDockEditorKey edited(const std::string& before, std::string after) {
  if (after == before) return {};
  return {ScreenActionDockEditorKey::Effect::edit, std::move(after)};
}

std::string withoutLastCharacter(const std::string& text) {
  const std::size_t count = graphemeCount(text);
  return count == 0 ? text : graphemePrefix(text, count - 1);
}

}  // namespace

std::string appendWithinTaskLimit(const std::string& text, const std::string& addition) {
  // The early return also keeps the unsigned subtraction from wrapping when the text is already
  // over the limit. With room for two characters, adding "abc" appends "ab".
  const std::size_t count = graphemeCount(text);
  if (count >= kScreenTaskTextLimit || addition.empty()) return text;
  return text + graphemePrefix(addition, kScreenTaskTextLimit - count);
}

ScreenActionDockEditorKey screenActionDockEditorKey(const KeyEvent& event, const std::string& text,
                                                    const std::function<std::optional<std::string>()>& pastedText) {
  using Effect = ScreenActionDockEditorKey::Effect;
  switch (event.keyCode) {
    case KeyCode::kEscape:
      return {Effect::cancel, {}};
    case KeyCode::kReturn:
    case KeyCode::kKeypadEnter:
      return {Effect::commit, {}};
    case KeyCode::kDelete:
      return edited(text, withoutLastCharacter(text));
    default:
      break;
  }
  if ((event.flags & EventFlag::kCommand) != 0) {
    // Lowercasing lets "V" through as well; other Command shortcuts do nothing.
    if (lowercaseFull(toValidUtf8(event.charactersIgnoringModifiers)) != "v") return {};
    if (graphemeCount(text) >= kScreenTaskTextLimit) return {};
    const std::optional<std::string> pasted = pastedText();
    return pasted ? edited(text, appendWithinTaskLimit(text, toValidUtf8(*pasted))) : ScreenActionDockEditorKey{};
  }
  // Only the typed characters are judged: the text may hold a line break pasted or proposed before.
  if (event.characters.empty() || !dockEditorTakesTyped(event.characters)) return {};
  return edited(text, appendWithinTaskLimit(text, event.characters));
}

}  // namespace zorvat
