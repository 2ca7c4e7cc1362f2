/*
 * Builds a button whose chrome can be replaced without building the rest again. FlowButton() lays
 * the title and key label over an unhovered chrome, then leaves an applyState closure that swaps
 * in a new chrome and opacity on each restyle. The colours follow the kind and appearance given at
 * build time, so a change of appearance needs a new button.
 */
#include "windows/flow_button.h"

#include <utility>

#include "ui/button.h"
#include "ui/glass_palette.h"
#include "ui/view_states.h"

namespace zorvat {

namespace {

struct KindStyle {
  double horizontalInset;
  double verticalInset;
  double cornerRadius;
  double outlineWidth;
  Font titleFont;
};

// Secondary and ghost differ only in outline width, 1 against 0, so their labels get the same
// insets and font.
KindStyle styleOf(FlowButtonKind kind) {
  switch (kind) {
    case FlowButtonKind::primary:
      return {18, 9, 10, 0, {13, FontWeight::semibold}};
    case FlowButtonKind::secondary:
      return {10, 7, 8, 1, {11, FontWeight::medium}};
    case FlowButtonKind::ghost:
      break;
  }
  return {10, 7, 8, 0, {11, FontWeight::medium}};
}

Color textColor(FlowButtonKind kind, Appearance colorScheme) {
  const bool dark = colorScheme == Appearance::dark;
  switch (kind) {
    case FlowButtonKind::primary:
      return Color::rgb(0.03, 0.12, 0.09);
    case FlowButtonKind::secondary:
      return dark ? Color::rgb(0.92, 0.93, 0.96) : Color::rgb(0.12, 0.14, 0.18);
    case FlowButtonKind::ghost:
      break;
  }
  return dark ? Color::rgb(0.7, 0.72, 0.78) : Color::rgb(0.4, 0.42, 0.48);
}

// Only primary has a fill at rest. Under the pointer its accent goes to opacity 0.88, while the
// others gain a faint white in dark and black in light.
Color fillColor(FlowButtonKind kind, Appearance colorScheme, bool hovered) {
  const bool dark = colorScheme == Appearance::dark;
  switch (kind) {
    case FlowButtonKind::primary:
      return hovered ? TavroActionGlassPalette::accent.opacity(0.88) : TavroActionGlassPalette::accent;
    case FlowButtonKind::secondary:
      return !hovered ? Color::clear() : dark ? Color::white(0.1) : Color::black(0.05);
    case FlowButtonKind::ghost:
      break;
  }
  return !hovered ? Color::clear() : dark ? Color::white(0.07) : Color::black(0.04);
}

// The rounded fill behind the label and, for an outlined kind, its outline over the fill.
View chrome(FlowButtonKind kind, Appearance colorScheme, bool hovered) {
  const KindStyle style = styleOf(kind);
  std::vector<View> layers;
  layers.push_back(RoundedRectangle(style.cornerRadius).fill(fillColor(kind, colorScheme, hovered)));
  // The stroke is added after the fill so that it draws over it. Width 0, as for primary and
  // ghost, leaves a single layer.
  if (style.outlineWidth > 0) {
    const Color outline = colorScheme == Appearance::dark ? Color::white(0.18) : Color::black(0.14);
    layers.push_back(
        RoundedRectangle(style.cornerRadius).stroke(outline, StrokeStyle{.lineWidth = style.outlineWidth}));
  }
  return ZStack(Alignment::center(), std::move(layers));
}

}  // namespace

View FlowButton(std::string_view title, FlowButtonKind kind, std::string_view shortcut, Appearance colorScheme,
                std::function<void()> action) {
  const KindStyle style = styleOf(kind);
  const Color ink = textColor(kind, colorScheme);
  // Padding comes before the background so that the fill covers the insets as well as the text.
  View label =
      HStack(Alignment::center(), 5,
             {
                 Text(title).font(style.titleFont).lineLimit(1),
                 Text(shortcut).font({9, FontWeight::medium, FontDesign::rounded}).foregroundColor(ink.opacity(0.7)),
             })
          .foregroundColor(ink)
          .padding(EdgeInsets::symmetric(style.horizontalInset, style.verticalInset))
          .background(chrome(kind, colorScheme, false));
  View button = Button(std::move(label), std::move(action));
  // The label's background (children[0].children[1]) follows the hover the toolkit keeps.
  button.interaction.applyState = [kind, colorScheme](View& self, const NodeState& state) {
    // Written on both outcomes, so a button enabled again returns to opacity 1.
    self.content = OpacityNode{state.disabled ? kDisabledOpacity : 1};
    // Relies on .background() being the label's last modifier; another after it could change this
    // path.
    self.children[0].children[1] = chrome(kind, colorScheme, state.hovered);
  };
  return button;
}

}  // namespace zorvat
