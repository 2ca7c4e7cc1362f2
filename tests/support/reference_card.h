/*
 * Builds a fixed sample card as a single View value, with the appearance as its only input.
 * referenceCard turns its rows into views through referenceRow, composes header and footer around
 * them, and puts the result of glassCardBackground behind the stack. The buttons are plain text
 * and images with no action attached. Nothing is kept between calls, and texts, sizes and
 * opacities are literals or palette values, so editing one changes what the card's users draw or
 * measure.
 */
#pragma once
// The reference card of the view tests and benchmarks: a glass card as the panels draw one, with
// a header (symbol, title, summary, two icon buttons), three rows of text (one selected) and a
// footer with two buttons.

#include <string>
#include <vector>

#include "ui/glass_palette.h"
#include "ui/system_colors.h"
#include "ui/view.h"

namespace zorvat::testsupport {

// The glass background: the material as a flat translucent fill, the tint over it and a centred
// outline in a two-stop gradient from the bottom-leading to the top-trailing corner.
inline View glassCardBackground(Appearance appearance, double strokeWidth, double radius) {
  const bool dark = appearance == Appearance::dark;
  using Palette = TavroActionGlassPalette;
  const LinearGradient outline{Palette::stroke.opacity(dark ? 0.82 : 0.72),
                               Palette::strokeMuted.opacity(dark ? 0.42 : 0.30), UnitPoint::bottomLeading(),
                               UnitPoint::topTrailing()};
  // Later children of the stack lie over earlier ones, so the tint has to follow the material.
  // Both fills and the outline take the same radius, which keeps their edges together.
  return ZStack(Alignment::center(), {RoundedRectangle(radius).fill(systemColors(appearance).hudMaterial),
                                      RoundedRectangle(radius).fill(Palette::tint.opacity(dark ? 0.20 : 0.10))})
      .overlay(RoundedRectangle(radius).stroke(outline, StrokeStyle{.lineWidth = strokeWidth}));
}

struct ReferenceRow {
  // Shown in the capsule and also used as the row's id and accessibility label, so rows of one
  // card need distinct labels.
  std::string label;
  std::string text;
  bool selected = false;
};

inline View referenceRow(const ReferenceRow& row, Appearance appearance) {
  const bool dark = appearance == Appearance::dark;
  using Palette = TavroActionGlassPalette;
  // Text colour of a selected row in both appearances; only unselected text switches between
  // near-white and near-black.
  const Color ink = Color::rgb(0.06, 0.12, 0.12);
  const Color primary = dark ? Color::white(0.96) : Color::black(0.88);
  std::vector<View> items;
  items.push_back(Text(row.label)
                      .font({11, FontWeight::bold, FontDesign::rounded})
                      .foregroundColor(row.selected ? Color::black() : Palette::accent)
                      .padding(EdgeInsets::symmetric(9, 5))
                      .background(Capsule().fill(row.selected ? Palette::accent : Palette::accent.opacity(0.13))));
  // The width follows the layout while the height may grow with the wrapped text, up to five
  // lines. The unbounded maximum width lets the text take the free space of the row.
  items.push_back(Text(row.text)
                      .font({12})
                      .foregroundColor(row.selected ? ink : primary)
                      .lineLimit(5)
                      .fixedSize(false, true)
                      .frame(FlexibleFrame().maxWidth(kUnbounded).alignment(Alignment::leading())));
  items.push_back(Spacer(0));
  // A selected row has four children instead of three, so its text gets less width than that of an
  // unselected row.
  if (row.selected) {
    items.push_back(Image(Symbol::checkmarkCircleFill).foregroundColor(Palette::accent));
  }
  const Color fill = row.selected ? Palette::activeStage.opacity(dark ? 0.72 : 0.68)
                                  : (dark ? Color::black(0.24) : Color::white(0.34));
  const Paint outline = row.selected ? Palette::accent.opacity(0.78) : (dark ? Color::white(0.14) : Color::black(0.13));
  return HStack(Alignment::top(), 10, std::move(items))
      .padding(11)
      .frame(FlexibleFrame().maxWidth(kUnbounded).alignment(Alignment::leading()))
      .background(RoundedRectangle(12).fill(fill))
      .overlay(RoundedRectangle(12).stroke(outline, StrokeStyle{.lineWidth = row.selected ? 1.4 : 1.0}))
      .id(row.label)
      .accessibilityLabel(row.label);
}

inline View referenceCard(Appearance appearance = Appearance::dark) {
  const bool dark = appearance == Appearance::dark;
  using Palette = TavroActionGlassPalette;
  // The same values as primary in referenceRow; change both together to keep title and row text
  // alike.
  const Color primary = dark ? Color::white(0.96) : Color::black(0.88);
  const Color secondary = dark ? Color::white(0.62) : Color::black(0.56);
  const Color divider = dark ? Color::white(0.10) : Color::black(0.10);
  // One selected and two unselected rows take both branches of referenceRow. The texts differ in
  // length, and the last contains a non-ASCII dash.
  const std::vector<ReferenceRow> rows = {
      {"Direct", "Thanks, Friday at 10 works for me. I'll bring the draft so we can go through it together.", true},
      {"Warm", "Friday sounds great! Looking forward to catching up, and thank you for making the time.", false},
      {"Brief", "Friday 10:00 — confirmed.", false},
  };
  std::vector<View> rowViews;
  for (const ReferenceRow& row : rows) {
    rowViews.push_back(referenceRow(row, appearance));
  }
  // The icons have font sizes 15, 12 and 10 but equal 24 by 24 frames, so they occupy equal boxes.
  // The spacer keeps the last two at the trailing side.
  View header =
      HStack(
          Alignment::top(), 12,
          {Image(Symbol::sparkles).font({15, FontWeight::semibold}).foregroundColor(Palette::accent).frame(24, 24),
           VStack(
               Alignment::leading(), 4,
               {Text("Choose how to reply").font({15, FontWeight::bold, FontDesign::rounded}).foregroundColor(primary),
                Text("Dana asks whether Friday at 10 still works for the review of the quarterly plan.")
                    .font({10})
                    .foregroundColor(secondary)
                    .lineLimit(2)
                    .fixedSize(false, true)}),
           Spacer(8),
           Image(Symbol::arrowClockwise)
               .font({12, FontWeight::semibold})
               .foregroundColor(Palette::accent)
               .frame(24, 24),
           Image(Symbol::xmark).font({10, FontWeight::semibold}).foregroundColor(secondary).frame(24, 24)})
          .padding(EdgeInsets::symmetric(16, 14));
  View footer =
      HStack(Alignment::center(), 8,
             {Text("Edit").font({13}).foregroundColor(secondary).padding(EdgeInsets::symmetric(10, 7)), Spacer(0),
              Text("Approve")
                  .font({12, FontWeight::bold})
                  .foregroundColor(Color::black())
                  .padding(EdgeInsets::symmetric(15, 8))
                  .background(Capsule().fill(Palette::accent))})
          .padding(EdgeInsets::symmetric(16, 12));
  // The order of the modifiers matters. The width is fixed at 360 and the height follows the
  // content; rows inset by 12 on both sides get 360 - 24 = 336. Clipping uses the background's
  // radius, so the outer half of the centred outline is cut off. The shadow comes after the clip,
  // which would otherwise remove it, and the last padding leaves room around it, making the whole
  // view 360 + 24 = 384 wide.
  return VStack(Alignment::leading(), 0,
                {std::move(header), Divider(divider), VStack(Alignment::center(), 8, std::move(rowViews)).padding(12),
                 Divider(divider), std::move(footer)})
      .frame(360, std::nullopt)
      .background(glassCardBackground(appearance, dark ? 1.25 : 1.75, Palette::cornerRadius))
      .clipShape(Shape::roundedRectangle(Palette::cornerRadius))
      .compositingGroup()
      .shadow(Color::black(dark ? 0.18 : 0.10), 5, 0, 2)
      .padding(12);
}

}  // namespace zorvat::testsupport
