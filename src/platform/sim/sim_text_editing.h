#pragma once
// What the simulated user and applications do with text outside the accessibility interface: the
// user typing at a caret and copying, and an application pasting the pasteboard into its focused
// element after Command-V. Texts are UTF-8; selections count UTF-16 code units. Secure text fields
// take text but never show it: the trace gives only its length.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "platform/pasteboard.h"
#include "platform/sim/sim_desktop_model.h"
#include "platform/sim/sim_world.h"

namespace zorvat {

namespace SimTextTraceEvent {
inline constexpr std::string_view kPaste = "paste";
inline constexpr std::string_view kPasteboardCleared = "pasteboard_cleared";
inline constexpr std::string_view kPasteboardWritten = "pasteboard_written";
inline constexpr std::string_view kPasteboardRefused = "pasteboard_refused";
inline constexpr std::string_view kKeysPosted = "keys_posted";
inline constexpr std::string_view kKeysRefused = "keys_refused";
}  // namespace SimTextTraceEvent

// The element write rule key that says what an application does with a paste.
inline constexpr std::string_view kPasteWriteRule = "paste";

// Whether the element is a secure text field (by role or subrole), which never gives its text.
bool isSecureTextElement(const SimElement& element);

// Replaces the element's selection (without one: puts the text at the end) and leaves the caret
// after the inserted text. False, changing nothing, when the element holds no text value or its
// selection does not lie within it.
bool replaceSelection(SimElement& element, std::string_view text);

// Items in the scene's form: a list per item of {"type", "text"} (UTF-8 data) or {"type", "base64"}.
Json pasteboardItemsJson(const std::vector<PasteboardItem>& items);
// {"change_count", "items"}, as the final trace state shows the pasteboard.
Json pasteboardStateJson(const SimPasteboardModel& pasteboard);

// Whether a key's characters are a command to the text field rather than text: a control
// character (Escape, Return, Tab, Delete, ...) or one of the platform's function-key characters
// (arrows, F1..F35, Home, ...; U+F700 to U+F8FF). A text field inserts none of them as text.
bool isKeyCommandCharacters(std::string_view characters);

// The user types at the caret of an element, replacing its selection. The reason when it cannot.
std::optional<std::string> simTypeText(SimWorld& world, Pid pid, std::uint64_t node, const std::string& text);
// The user copies a text: the pasteboard is cleared (the change count goes up by one) and then
// holds one plain-text item.
void simCopyText(SimWorld& world, const std::string& text);
// The frontmost application pastes the pasteboard into its focused element, under the element's
// "paste" write rule: plain text replaces the selection, file URLs are attached to the element.
// Items with a file URL count as files, the others give their plain text. Traced as "paste".
void simPasteIntoFocusedElement(SimWorld& world);

}  // namespace zorvat
