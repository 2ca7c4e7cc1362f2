#pragma once
// The one rule by which every reader of another application's tree decides that an element
// withholds its text: the element says its content is protected, or it is a secure or password
// field. Nothing protected, nor anything below it, is read for its words.

#include <optional>
#include <string>

namespace zorvat {

// True when "AXProtectedContent" is true, or the subrole contains "secure" or "password" in any
// letter case. A value that could not be read counts as not protected.
bool isProtectedElement(const std::optional<bool>& protectedContent, const std::optional<std::string>& subrole);

}  // namespace zorvat
