#include "overlay/chip_bar.h"

#include <utility>

#include "ui/button.h"
#include "ui/view_states.h"

namespace zorvat {

namespace {

constexpr double kBarRadius = 12;
constexpr double kPillRadius = 8;
constexpr double kPillMaxWidth = 180;

View pillLabel(const std::string& text, bool hovered, Appearance appearance) {
  const bool dark = appearance == Appearance::dark;
  return Text(text)
      .font({13.5, FontWeight::medium})
      .foregroundColor(dark ? Color::white() : Color::rgb(0.05, 0.06, 0.08))
      .lineLimit(1)
      .padding(EdgeInsets::symmetric(14, 7))
      .frame(FlexibleFrame().maxWidth(kPillMaxWidth))
      .background(RoundedRectangle(kPillRadius).fill(pillBackground(hovered, appearance)))
      .overlay(RoundedRectangle(kPillRadius)
                   .stroke(dark ? Color::white(0.16) : Color::black(0.12), StrokeStyle{.lineWidth = 0.375}));
}

View pill(std::size_t index, const std::string& text, const ChipBarActions& actions, Appearance appearance) {
  View button = Button(pillLabel(text, false, appearance), [onSelect = actions.onSelect, index, text] {
    if (onSelect) {
      onSelect(index, text);
    }
  });
  // The fill follows the pointer; the button's own restyling (dimming) still runs first.
  button.interaction.applyState = [dim = button.interaction.applyState, text, appearance](View& self,
                                                                                          const NodeState& state) {
    dim(self, state);
    self.children[0] = pillLabel(text, state.hovered, appearance);
  };
  return std::move(button).id(std::to_string(index));
}

View bar(const std::vector<std::string>& candidates, const ChipBarActions& actions, Appearance appearance) {
  const bool dark = appearance == Appearance::dark;
  std::vector<View> pills;
  pills.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    pills.push_back(pill(i, candidates[i], actions, appearance));
  }
  View surface = RoundedRectangle(kBarRadius)
                     .fill(dark ? Color::rgb(0.06, 0.07, 0.09) : Color::rgb(0.99, 0.99, 0.99))
                     .overlay(RoundedRectangle(kBarRadius)
                                  .stroke(Color::rgb(0.85, 0.85, 0.85), StrokeStyle{.lineWidth = dark ? 0 : 0.5}));
  return HStack(Alignment::center(), 6, std::move(pills))
      .padding(8)
      .frame(FlexibleFrame().maxWidth(kUnbounded).maxHeight(kUnbounded))
      .background(std::move(surface))
      .compositingGroup()
      .clipShape(Shape::roundedRectangle(kBarRadius))
      .shadow(Color::black(dark ? 0.18 : 0.10), 5, 0, 2);
}

View closeButton(const ChipBarActions& actions) {
  return Button(Image(Symbol::xmarkCircleFill)
                    .font({14, FontWeight::regular})
                    .foregroundColor(Color::white(0.6))
                    .padding(7),
                [onClose = actions.onClose] {
                  if (onClose) {
                    onClose();
                  }
                })
      .accessibilityLabel("Close")
      .opacity(0);
}

}  // namespace

Color pillBackground(bool isHovered, Appearance appearance) {
  if (appearance == Appearance::dark) {
    return isHovered ? Color::rgb(0.20, 0.21, 0.25) : Color::rgb(0.16, 0.17, 0.20);
  }
  return isHovered ? Color::rgb(0.92, 0.92, 0.94) : Color::white();
}

View ChipBar(const std::vector<std::string>& candidates, const ChipBarActions& actions, Appearance appearance) {
  View root = ZStack(Alignment::topTrailing(), {bar(candidates, actions, appearance), closeButton(actions)}).padding(6);
  // The whole root, its margin too, watches the pointer; the close button shows while it is in.
  root.interaction.onHover = [](bool) {};
  root.interaction.applyState = [](View& self, const NodeState& state) {
    self.children[0].children[1].content = OpacityNode{state.hovered ? 1.0 : 0.0};
  };
  return root;
}

}  // namespace zorvat
