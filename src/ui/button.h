#pragma once
// Buttons and the indeterminate progress spinner.
//
// A button takes clicks (hit_test.h) and runs its action on each one it is enabled for; disabled,
// it is dimmed and swallows the click. The plain and borderless styles draw the label as it is; the
// prominent style is a filled push button whose fill is its tint, its label in white. A title
// button may show a small key label after the title (the keys themselves are its panel's business).
// The tooltip is the view's help (View::help).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/color.h"
#include "ui/view.h"

namespace zorvat {

enum class ButtonStyle { plain, borderless, prominent };

struct ButtonOptions {
  ButtonStyle style = ButtonStyle::plain;
  std::optional<Color> tint;            // prominent: the fill; none: the accent of the appearance drawn in
  std::optional<std::string> shortcut;  // a title button: the key label shown after the title
};

// Opacity of a disabled control, as the platform dims one.
inline constexpr double kDisabledOpacity = 0.4;
// Opacity of a button while the mouse is down on it: the platform's own pressed feedback.
inline constexpr double kPressedOpacity = 0.7;

View Button(std::string_view title, std::function<void()> action, ButtonOptions options = {});
View Button(View label, std::function<void()> action, ButtonOptions options = {});

// The platform's indeterminate progress spinner: eight spokes fading round a circle of `side`
// points (16 at the small control size) in `tint`.
View Spinner(Color tint, double side = 16);

}  // namespace zorvat
