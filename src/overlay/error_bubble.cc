/*
 * Builds the error face as one text view, padded and then framed, so the dark fill covers the
 * whole frame and not just the words.
 */
#include "overlay/error_bubble.h"

namespace zorvat {

namespace {

// Shared by fill and clip, so both follow one curve.
constexpr double kCornerRadius = 14;

}  // namespace

View ErrorBubble(std::string_view message) {
  return Text(message)
      .font({13, FontWeight::semibold, FontDesign::rounded})
      .foregroundColor(Color::white())
      .lineLimit(2)
      .multilineTextAlignment(HorizontalAlignment::leading)
      .padding(EdgeInsets::symmetric(14, 10))
      .frame(FlexibleFrame().minWidth(220).minHeight(48).alignment(Alignment::leading()))
      .background(RoundedRectangle(kCornerRadius).fill(Color::black(0.86)))
      .clipShape(Shape::roundedRectangle(kCornerRadius));
}

}  // namespace zorvat
