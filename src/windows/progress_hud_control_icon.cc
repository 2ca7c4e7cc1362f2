#include "windows/progress_hud_control_icon.h"

#include <utility>

#include "ui/button.h"
#include "ui/view_states.h"

namespace zorvat {

namespace {

constexpr double kSide = 18;
constexpr double kCornerRadius = 5;

View iconLabel(Symbol symbol, Appearance appearance, bool hovered) {
  const bool dark = appearance == Appearance::dark;
  Color ink;
  if (hovered) {
    ink = dark ? Color::rgb(0.95, 0.95, 0.97) : Color::rgb(0.10, 0.11, 0.13);
  } else {
    ink = dark ? Color::rgb(0.60, 0.62, 0.66) : Color::rgb(0.44, 0.46, 0.50);
  }
  const Color background = !hovered ? Color::clear() : dark ? Color::white(0.10) : Color::black(0.06);
  return Image(symbol)
      .font({10, FontWeight::semibold})
      .foregroundColor(ink)
      .frame(kSide, kSide)
      .background(RoundedRectangle(kCornerRadius).fill(background), Alignment::center());
}

}  // namespace

View ControlIcon(Symbol symbol, Appearance appearance, std::function<void()> action) {
  View button = Button(iconLabel(symbol, appearance, false), std::move(action));
  // The hover flag is the control's own: each restyle draws the label for the flag it kept, then
  // the button restyles itself (pressed, disabled); what was set on the control (its label, hit
  // testing) stays.
  button.interaction.applyState = [symbol, appearance, restyle = button.interaction.applyState](
                                      View& self, const NodeState& state) {
    View label = Button(iconLabel(symbol, appearance, state.hovered), nullptr);
    self.children = std::move(label.children);
    if (restyle) restyle(self, state);
  };
  return button;
}

}  // namespace zorvat
