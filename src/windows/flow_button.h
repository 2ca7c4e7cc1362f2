#pragma once
// The buttons of the flow card's button bar, in three kinds: primary (filled with the accent),
// secondary (outlined) and ghost (bare). Each shows its title on one line, cut with an ellipsis
// when too long, and a small key label after it (the keys themselves are the controller's); the
// pointer over it lays a faint fill, kept by the view toolkit as the button's hover state.

#include <functional>
#include <string_view>

#include "ui/color.h"
#include "ui/view.h"

namespace zorvat {

enum class FlowButtonKind { primary, secondary, ghost };

View FlowButton(std::string_view title, FlowButtonKind kind, std::string_view shortcut, Appearance colorScheme,
                std::function<void()> action);

}  // namespace zorvat
