/*
 * Builds the waiting bubble as a row of icon, word and spinner, laid on a glass card. The isAction
 * flag picks the tint, the visible word and the accessibility label together, while the appearance
 * picks the ink and a card setting.
 */
#include "overlay/thinking_bubble.h"

#include "ui/button.h"
#include "ui/glass_card.h"
#include "ui/glass_palette.h"

namespace zorvat {

View ThinkingBubble(bool isAction, Appearance appearance, bool reduceTransparency) {
  const bool dark = appearance == Appearance::dark;
  const Color mark = isAction ? kActionStrokeColor : TavroActionGlassPalette::accent;
  const Color ink = dark ? Color::rgb(0.97, 0.97, 0.98) : Color::rgb(0.08, 0.09, 0.11);
  View row = HStack(Alignment::center(), 9,
                    {
                        Image(Symbol::sparkles).font({12, FontWeight::semibold}).foregroundColor(mark).frame(18, 18),
                        Text(isAction ? "Thinking" : "Drafting").font({12, FontWeight::semibold}).foregroundColor(ink),
                        Spacer(2),
                        Spinner(mark),
                    })
                 .padding(EdgeInsets::symmetric(11, 8))
                 .frame(FlexibleFrame().maxWidth(kUnbounded).maxHeight(kUnbounded));
  return glassCard(std::move(row), appearance, dark ? 0.7 : 1.0, TavroActionGlassPalette::cornerRadius,
                   reduceTransparency)
      .clipShape(Shape::roundedRectangle(TavroActionGlassPalette::cornerRadius))
      .accessibilityLabel(isAction ? "Generating action" : "Generating reply");
}

}  // namespace zorvat
