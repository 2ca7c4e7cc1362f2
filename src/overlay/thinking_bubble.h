#pragma once
// The overlay's waiting face: a glass bubble with a sparkle, "Drafting" for a reply request or
// "Thinking" for a Tavro Action request, and a spinner, filling the panel it is given.

#include "ui/color.h"
#include "ui/view.h"

namespace zorvat {

// The violet that marks a Tavro Action request's sparkle and spinner.
inline constexpr Color kActionStrokeColor = Color::rgb(0.659, 0.545, 0.98);

View ThinkingBubble(bool isAction, Appearance appearance, bool reduceTransparency);

}  // namespace zorvat
