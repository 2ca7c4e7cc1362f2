/*
 * Composes buttons and the spinner out of plain views. The title overload lays out its texts and
 * hands the row to the label overload, which applies the style, wraps the result in an opacity
 * node and records the action, role and key label on it. State changes reach the button through
 * applyState, which replaces that node's opacity.
 */
#include "ui/button.h"

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "platform/accessibility_names.h"
#include "ui/view_states.h"

namespace zorvat {

namespace {

View styled(View label, const ButtonOptions& options) {
  if (options.style != ButtonStyle::prominent) {
    return label;
  }
  const Paint fill = options.tint ? Paint{*options.tint} : Paint{AccentColor{}};
  // Padding goes on before the background, so the fill also covers the space around the label.
  return std::move(label)
      .foregroundColor(Color::white())
      .padding(EdgeInsets::symmetric(10, 3))
      .background(RoundedRectangle(6).fill(fill));
}

}  // namespace

View Button(View label, std::function<void()> action, ButtonOptions options) {
  View button(OpacityNode{}, {styled(std::move(label), options)});
  button.interaction.role = InteractionInfo::Role::button;
  button.interaction.action = std::move(action);
  button.interaction.shortcut = std::move(options.shortcut);
  button.interaction.applyState = [](View& self, const NodeState& state) {
    // Disabled wins over pressed: a button that is both shows 0.4, not 0.7.
    self.content = OpacityNode{state.disabled ? kDisabledOpacity : state.pressed ? kPressedOpacity : 1};
  };
  button.accessibility.role = AXRole::kButton;
  return button;
}

View Button(std::string_view title, std::function<void()> action, ButtonOptions options) {
  std::vector<View> parts;
  parts.push_back(Text(title).lineLimit(1));
  if (options.shortcut) {
    parts.push_back(Text(*options.shortcut).font({9, FontWeight::medium, FontDesign::rounded}).opacity(0.7));
  }
  View button = Button(HStack(Alignment::center(), 5, std::move(parts)), std::move(action), std::move(options));
  // Names the button by its title alone, which keeps the key label out of its accessible name.
  return std::move(button).accessibilityLabel(std::string(title));
}

View Spinner(Color tint, double side) {
  constexpr int kSpokes = 8;
  constexpr double kBox = 16;
  std::vector<View> spokes;
  for (int i = 0; i < kSpokes; ++i) {
    // Starts at the top and steps 45 degrees clockwise, y running downward: i = 2 gives a spoke
    // from (12, 8) to (15, 8) at opacity 0.8, and the last one has 0.3.
    const double angle = -std::numbers::pi / 2 + 2 * std::numbers::pi * i / kSpokes;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    Path spoke{kBox, {}};
    spoke.moveTo(8 + 4 * c, 8 + 4 * s).lineTo(8 + 7 * c, 8 + 7 * s);
    StrokeStyle style;
    style.lineWidth = 1.6;
    style.cap = LineCap::round;
    spokes.push_back(PathView(std::move(spoke)).stroke(tint.opacity(1 - 0.1 * i), style));
  }
  View spinner = ZStack(Alignment::center(), std::move(spokes)).frame(side, side);
  spinner.accessibility.role = AXRole::kProgressIndicator;
  return spinner;
}

}  // namespace zorvat
