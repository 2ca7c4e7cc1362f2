#include "windows/screen_action_dock_editor_keys.h"

#include <unicode/uchar.h>

#include "base/unicode.h"
#include "platform/key_codes.h"
#include "windows/screen_action_dock_state.h"

namespace zorvat {

namespace {

constexpr std::int64_t kKeypadEnter = 76;

ScreenActionDockEditorKey edited(const std::string& before, std::string after) {
  if (after == before) return {};
  return {ScreenActionDockEditorKey::Effect::edit, std::move(after)};
}

std::string withoutLastCharacter(const std::string& text) {
  const std::size_t count = graphemeCount(text);
  return count == 0 ? text : graphemePrefix(text, count - 1);
}

}  // namespace

bool typesTaskText(const std::string& characters) {
  for (char32_t scalar : toUtf32(characters)) {
    const auto category = u_charType(static_cast<UChar32>(scalar));
    if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR || (scalar >= 0xF700 && scalar <= 0xF8FF)) {
      return false;
    }
  }
  return true;
}

std::string appendWithinTaskLimit(const std::string& text, const std::string& addition) {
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
    case kKeypadEnter:
      return {Effect::commit, {}};
    case KeyCode::kDelete:
      return edited(text, withoutLastCharacter(text));
    default:
      break;
  }
  if ((event.flags & EventFlag::kCommand) != 0) {
    if (lowercaseFull(toValidUtf8(event.charactersIgnoringModifiers)) != "v") return {};
    if (graphemeCount(text) >= kScreenTaskTextLimit) return {};
    const std::optional<std::string> pasted = pastedText();
    return pasted ? edited(text, appendWithinTaskLimit(text, toValidUtf8(*pasted))) : ScreenActionDockEditorKey{};
  }
  const std::string characters = toValidUtf8(event.characters);
  if (characters.empty() || !typesTaskText(characters)) return {};
  return edited(text, appendWithinTaskLimit(text, characters));
}

}  // namespace zorvat
