/*
 * Draws the glass card and the brand mark straight from view trees, without a window state or
 * panel of their own. No size is passed, so each picture takes the size its view asks for.
 */
#include <string>

#include "gallery/gallery_entries.h"
#include "ui/brand_mark.h"
#include "ui/glass_card.h"
#include "ui/glass_palette.h"

namespace zorvat::gallery {

namespace {

constexpr Appearance kAppearances[] = {Appearance::dark, Appearance::light};

// The ink follows the appearance, light on dark and dark on light, and the fixed 300 by 72 frame
// keeps the content equal across radii and variants.
View sampleCard(Appearance appearance, double cornerRadius, bool reduceTransparency) {
  const Color ink = appearance == Appearance::dark ? Color::white(0.92) : Color::black(0.85);
  View content =
      VStack(Alignment::leading(), 4,
             {
                 Text("Glass card").font({13, FontWeight::semibold}).foregroundColor(ink),
                 Text("A translucent surface with a gradient outline.").font({11}).foregroundColor(ink.opacity(0.7)),
             })
          .padding(EdgeInsets::symmetric(16, 14))
          .frame(300, 72, Alignment::leading());
  return glassCard(std::move(content), appearance, 1, cornerRadius, reduceTransparency);
}

}  // namespace

void addGlassGallery(Gallery& gallery) {
  for (Appearance appearance : kAppearances) {
    for (bool reduce : {false, true}) {
      // The same flag names the variant and reaches the card, so file name and drawing cannot
      // disagree.
      const std::string variant = reduce ? "reduce-transparency" : "";
      gallery.add({"glass-card", "default", appearance, variant},
                  [=] { return sampleCard(appearance, TavroActionGlassPalette::cornerRadius, reduce); });
      gallery.add({"glass-card", "radius-22", appearance, variant}, [=] { return sampleCard(appearance, 22, reduce); });
    }
    for (double side : {18.0, 26.0, 64.0}) {
      // The whole number keeps the name short: 18.0 gives "size-18". Two sides differing only in
      // their fraction would collide.
      const std::string state = "size-" + std::to_string(static_cast<int>(side));
      gallery.add({"brand-mark", state, appearance, ""}, [=] { return ZorvatProgressBrandMark(appearance, side); });
    }
    gallery.add({"brand-mark", "frame-96x48", appearance, ""}, [=] { return brandMarkCanvas(appearance, 96, 48); });
  }
}

}  // namespace zorvat::gallery
