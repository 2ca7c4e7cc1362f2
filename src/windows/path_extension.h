#pragma once
// Path-extension removal as the platform's string paths do it: the last "." of the last path
// component and what follows it go, unless that "." starts the component (a hidden file such as
// ".bashrc" has no extension) or ends it ("notes." has none either). Trailing slashes are dropped
// first, as the platform does before it looks for the component. Pure, any thread.

#include <string>
#include <string_view>

namespace zorvat {

std::string deletingPathExtension(std::string_view path);

}  // namespace zorvat
