/*
 * Builds the view of one stage row and picks its colours from the stage's state and the
 * appearance. The row is drawn once without hover, then its content is built anew from copied
 * inputs whenever its state is applied, which is how the dismiss control appears and disappears.
 * Inside, a line of dot, title, mark and dismiss control sits above an optional bar, all of it
 * laid over a button that opens the task. The stage predicates decide which of these parts exist.
 */
#include "windows/progress_hud_row.h"

#include <optional>
#include <utility>
#include <vector>

#include "ui/button.h"
#include "ui/glass_palette.h"
#include "ui/view_states.h"
#include "windows/progress_hud_control_icon.h"
#include "windows/progress_hud_stage.h"

namespace zorvat {

namespace {

using Palette = TavroActionGlassPalette;

constexpr double kCornerRadius = 12;
constexpr double kBarHeight = 6;
constexpr std::string_view kDismissLabel = "Dismiss stage";
constexpr std::string_view kBarLabel = "Task stage progress";

Color byAppearance(Appearance appearance, Color dark, Color light) {
  return appearance == Appearance::dark ? dark : light;
}

// The check, the spinner or the percentage after the title; none for the other stages.
std::optional<View> statusMark(const FlowProgressItem& item, const ProgressRowColors& colors) {
  if (item.state == FlowProgressState::kSucceeded) {
    return Image(Symbol::checkmarkCircleFill).font({16, FontWeight::semibold}).foregroundColor(Palette::accentStrong);
  }
  if (item.state == FlowProgressState::kAwaiting) {
    return Spinner(Palette::accentStrong);  // the small control size
  }
  // The predicate holds only for a running stage that has a progress value, which is what makes
  // the dereference below valid.
  if (showsProgress(item)) {
    return Text(percentText(*item.progress))
        .font({12, FontWeight::medium, FontDesign::monospaced})
        .foregroundColor(colors.secondaryText);
  }
  return std::nullopt;
}

// Builds the row's top line. The title takes all the spare width, which pushes the mark and the
// dismiss control to the trailing end.
View line(const FlowProgressItem& item, Appearance appearance, const ProgressRowColors& colors,
          const std::function<void()>& onDismiss, bool hovering) {
  std::vector<View> parts;
  parts.push_back(Circle().fill(progressDotColor(item.state)).frame(8, 8));
  // The row's button carries the title for accessibility.
  parts.push_back(Text(item.title)
                      .font({16, isActiveStage(item) ? FontWeight::medium : FontWeight::regular})
                      .foregroundColor(colors.primaryText)
                      .lineLimit(1)
                      .accessibilityHidden()
                      .frame(FlexibleFrame().maxWidth(kUnbounded).alignment(Alignment::leading())));
  if (std::optional<View> mark = statusMark(item, colors)) parts.push_back(std::move(*mark));
  if (!isReviewableStage(item)) {
    // The control is faded out, not left out, when the pointer is elsewhere, so the title keeps
    // its width on hover. Hit testing goes off with it, or an invisible control could take clicks
    // meant for the open button.
    parts.push_back(ControlIcon(Symbol::xmark, appearance, onDismiss)
                        .accessibilityLabel(std::string(kDismissLabel))
                        .opacity(hovering ? 1 : 0)
                        .allowsHitTesting(hovering));
  }
  return HStack(Alignment::center(), 10, std::move(parts));
}

View rowBody(const FlowProgressItem& item, Appearance appearance, double barWidth,
             const std::function<void()>& onDismiss, const std::function<void()>& onOpen, bool hovering) {
  const ProgressRowColors colors = ProgressRowColors::of(item, appearance);
  // One flag governs the bar, the spacing above it and the vertical padding, so these stay in
  // step: 8 and 10 with a bar, 0 and 11 without.
  const bool withBar = showsProgress(item);
  std::vector<View> label;
  label.push_back(line(item, appearance, colors, onDismiss, hovering));
  if (withBar) {
    label.push_back(progressCapsules(barWidth, *item.progress, colors.progressTrack)
                        .frame(FlexibleFrame().maxWidth(kUnbounded))
                        .frame(std::nullopt, kBarHeight)
                        .accessibilityLabel(std::string(kBarLabel))
                        .accessibilityValue(percentAccessibilityValue(*item.progress)));
  }
  const StrokeStyle outline{
      .lineWidth = isActiveStage(item) ? 1.0 : 0.6, .cap = LineCap::butt, .join = LineJoin::miter, .miterLimit = 10};
  // The button lies under the row's content, so the dismiss control in it takes its own clicks.
  View open = Button(ColorView(Color::clear()), onOpen).accessibilityLabel(item.title);
  // Order matters here: the first background puts the open button right behind the content, and
  // the second puts the fill behind that button. Fill and outline both refuse hits; the outline
  // lies on top of everything and could otherwise keep clicks from the controls below.
  return VStack(Alignment::leading(), withBar ? 8 : 0, std::move(label))
      .padding(EdgeInsets::symmetric(12, withBar ? 10 : 11))
      .background(std::move(open), Alignment::center())
      .background(RoundedRectangle(kCornerRadius).fill(colors.background).allowsHitTesting(false), Alignment::center())
      .overlay(RoundedRectangle(kCornerRadius).stroke(colors.stroke, outline).allowsHitTesting(false),
               Alignment::center());
}

}  // namespace

View ProgressRow(const FlowProgressItem& item, Appearance appearance, double barWidth, std::function<void()> onDismiss,
                 std::function<void()> onOpen) {
  View row = rowBody(item, appearance, barWidth, onDismiss, onOpen, false);
  row.interaction.onHover = [](bool) {};  // the row watches the pointer for its dismiss control
  // Drawn again for the hover flag the row kept; its key and handlers stay.
  row.interaction.applyState = [item, appearance, barWidth, onDismiss, onOpen](View& self, const NodeState& state) {
    // The lambda holds its own copies of the item and callbacks, since it runs after the
    // references passed to `rowBody` may be gone. Only content and children are taken from the
    // fresh row; taking its interaction as well would lose this handler.
    View fresh = rowBody(item, appearance, barWidth, onDismiss, onOpen, state.hovered);
    self.content = std::move(fresh.content);
    self.children = std::move(fresh.children);
  };
  return std::move(row).id(item.id);
}

// An active stage uses the same dark text in both appearances, because its accent-tinted
// background hardly changes between them (opacity 0.72 or 0.76). Other stages take a neutral set
// per appearance.
ProgressRowColors ProgressRowColors::of(const FlowProgressItem& item, Appearance appearance) {
  const Appearance a = appearance;
  if (isActiveStage(item)) {
    const Color text = Color::rgb(0.035, 0.12, 0.09);
    return {
        .primaryText = text,
        .secondaryText = Color::rgb(0.10, 0.34, 0.27),
        .progressTrack = Color::black(0.18),
        .background = Palette::activeStage.opacity(a == Appearance::dark ? 0.72 : 0.76),
        .stroke = Palette::accent.opacity(0.72),
    };
  }
  // Success only strengthens the title's contrast: lighter on dark, darker on light. Queued and
  // failed rows share every colour here, so the dot is what tells them apart.
  const bool succeeded = item.state == FlowProgressState::kSucceeded;
  return {
      .primaryText = succeeded ? byAppearance(a, Color::rgb(0.70, 0.72, 0.75), Color::rgb(0.30, 0.32, 0.35))
                               : byAppearance(a, Color::rgb(0.58, 0.60, 0.63), Color::rgb(0.38, 0.40, 0.43)),
      .secondaryText = byAppearance(a, Color::rgb(0.62, 0.64, 0.68), Color::rgb(0.42, 0.44, 0.48)),
      .progressTrack = byAppearance(a, Color::white(0.18), Color::black(0.14)),
      .background =
          byAppearance(a, Color::rgb(0.16, 0.18, 0.20).opacity(0.6), Color::rgb(0.90, 0.92, 0.93).opacity(0.6)),
      .stroke = byAppearance(a, Color::white(0.055), Color::black(0.06)),
  };
}

// A state string that matches none of the known names also falls through to the queued grey.
Color progressDotColor(const std::string& state) {
  if (state == FlowProgressState::kSucceeded || state == FlowProgressState::kAwaiting) return Palette::accentStrong;
  if (state == FlowProgressState::kRunning) return Palette::accent;
  if (state == FlowProgressState::kFailed) return Color::rgb(0.86, 0.28, 0.30);
  return Color::rgb(0.55, 0.58, 0.58);  // queued
}

View progressCapsules(double width, double progress, Color track) {
  // With a width of 200, progress 0.25 fills 50 points, 1.4 is clamped to the full 200, and a NaN
  // fills nothing.
  return ZStack(
      Alignment::leading(),
      {
          Capsule().fill(track),
          Capsule().fill(TavroActionGlassPalette::accent).frame(width * clampedProgress(progress), std::nullopt),
      });
}

}  // namespace zorvat
