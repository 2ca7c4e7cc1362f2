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

View iconButton(Symbol symbol, Appearance appearance, std::function<void()> action, bool hovered) {
  View button = Button(iconLabel(symbol, appearance, hovered), action);
  // The hover flag is the control's own: each restyle draws the label for the flag it kept.
  // The label is drawn again; what was set on the control itself (label, hit testing) stays.
  button.interaction.applyState = [symbol, appearance, action](View& self, const NodeState& state) {
    View fresh = iconButton(symbol, appearance, action, state.hovered);
    self.content = std::move(fresh.content);
    self.children = std::move(fresh.children);
  };
  return button;
}

}  // namespace

View ControlIcon(Symbol symbol, Appearance appearance, std::function<void()> action) {
  return iconButton(symbol, appearance, std::move(action), false);
}

}  // namespace zorvat
