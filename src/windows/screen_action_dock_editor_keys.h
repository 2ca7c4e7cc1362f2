#pragma once
// What a key does while the dock's editor is open. The dock's key monitor takes every key then,
// so the editor's text changes only here: typing and pasting append at the end and stop at the
// task limit, Delete removes the last character, Return submits and Escape leaves. Typed keys pass
// the dock editor's rule (inline_edit_filter.h): one that types a control or format character, or
// a function key's private-use character (arrows, F-keys), adds nothing. Pure.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/key_event.h"

namespace zorvat {

struct ScreenActionDockEditorKey {
  enum class Effect { none, cancel, commit, edit };
  Effect effect = Effect::none;
  std::string text;  // the editor's text after an edit
  bool operator==(const ScreenActionDockEditorKey&) const = default;
};

// `pastedText` reads the pasteboard's plain text (none when it holds none); it is called only for
// Command-V below the limit.
ScreenActionDockEditorKey screenActionDockEditorKey(const KeyEvent& event, const std::string& text,
                                                    const std::function<std::optional<std::string>()>& pastedText);

// `text` with as many user-perceived characters of `addition` as the task limit leaves room for.
std::string appendWithinTaskLimit(const std::string& text, const std::string& addition);

}  // namespace zorvat
