#pragma once
// The overlay's error face: the message in white on a near-black rounded bubble, at most two
// lines, the same in either appearance, with no controls.

#include <string_view>

#include "ui/view.h"

namespace zorvat {

View ErrorBubble(std::string_view message);

}  // namespace zorvat
