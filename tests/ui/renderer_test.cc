/*
 * Lays out small views, draws them into a pixel buffer and checks single pixels or the largest
 * alpha in a region. The fixture's render() does layout and then drawing, and keeps the placed
 * tree so that a test can work out device pixels from its frames. Text is measured and drawn with
 * one shared font library, so frames and glyphs agree. Outside the picture test the background is
 * clear, so an alpha of 0 means that nothing was drawn there.
 */
#include "ui/renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/png_encoder.h"
#include "probe/font_library_leaks.h"
#include "support/reference_card.h"
#include "ui/layout.h"
#include "ui/pango_text_measurer.h"

namespace zorvat {
namespace {

// One pixel's channels, 0 to 255. Colour is already scaled by alpha, so white at half opacity
// reads about 128 in all four.
struct Argb {
  int a = 0, r = 0, g = 0, b = 0;  // premultiplied
};

Argb pixel(const PixelImage& image, int x, int y) {
  // Rows lie stride bytes apart, which may be more than width * 4, so the row offset must not be
  // worked out from the width.
  const std::uint8_t* p = &image.bytes.at(static_cast<std::size_t>(y) * image.stride + static_cast<std::size_t>(x) * 4);
  return {p[3], p[2], p[1], p[0]};  // Cairo's native-endian ARGB32 on a little-endian machine
}

// Largest alpha inside a rectangle of device pixels.
int maxAlpha(const PixelImage& image, int x0, int y0, int x1, int y1) {
  // The right and bottom bounds are exclusive. An empty rectangle gives 0, the same answer as a
  // region where nothing was drawn.
  int most = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      most = std::max(most, pixel(image, x, y).a);
    }
  }
  return most;
}

class RendererTest : public ::testing::Test {
 protected:
  // Replaces placed_, so frames read from it afterwards belong to the latest call. The proposal is
  // in points; the image is in device pixels, points times scale.
  PixelImage render(const View& view, double scale = 1, ProposedSize proposal = {}) {
    placed_ = layoutView(view, proposal, measurer_);
    return renderView(
        placed_, RenderOptions{.scale = scale, .appearance = Appearance::dark, .background = Color::clear()}, fonts_);
  }

  FontLibrary fonts_;
  // Must stay below fonts_: members are built in the order of declaration, and this one is built
  // from the library.
  PangoTextMeasurer measurer_{fonts_};
  PlacedView placed_;
};

TEST_F(RendererTest, StrokeIsCentredOnTheShapesEdge) {
  // A 4-point line on the left edge at x = 10 covers x 8 to 12: half outside, half inside.
  const View view = Rectangle().stroke(Color::white(), StrokeStyle{.lineWidth = 4}).frame(20, 20).padding(10);
  const PixelImage image = render(view);
  // 20 points of frame plus 10 of padding on both sides, at scale 1.
  ASSERT_EQ(image.width, 40);
  EXPECT_EQ(pixel(image, 7, 20).a, 0);
  EXPECT_EQ(pixel(image, 8, 20).a, 255);
  EXPECT_EQ(pixel(image, 11, 20).a, 255);
  EXPECT_EQ(pixel(image, 12, 20).a, 0);
  EXPECT_EQ(pixel(image, 20, 20).a, 0) << "a stroke leaves the inside empty";
}

TEST_F(RendererTest, LinearGradientRunsFromItsFirstColourToItsSecond) {
  const View view =
      Rectangle().fill(LinearGradient{Color::rgb(1, 0, 0), Color::rgb(0, 0, 1), {0, 0.5}, {1, 0.5}}).frame(100, 4);
  const PixelImage image = render(view);
  const Argb first = pixel(image, 0, 2);
  const Argb last = pixel(image, 99, 2);
  const Argb middle = pixel(image, 50, 2);
  EXPECT_GE(first.r, 250);
  EXPECT_LE(first.b, 5);
  EXPECT_LE(last.r, 5);
  EXPECT_GE(last.b, 250);
  // Pixel 50 has its centre at 50.5 of 100, so red has fallen to 255 * 0.495, about 126, and blue
  // has risen to 255 * 0.505, about 129.
  EXPECT_NEAR(middle.r, 125, 4);
  EXPECT_NEAR(middle.b, 129, 4);
}

TEST_F(RendererTest, ClipShapeCutsTheContentAtEveryScale) {
  const View view = ColorView(Color::white()).frame(40, 40).clipShape(Shape::circle());
  for (double scale : {1.0, 2.0}) {
    const PixelImage image = render(view, scale);
    const int s = static_cast<int>(scale);
    EXPECT_EQ(image.width, 40 * s);
    // The circle has radius 20 around (20, 20). The point (2, 2) is about 25 points from that
    // centre and so outside, while (20, 1) is 19 points away and inside. Multiplying by s keeps
    // the same points at both scales.
    EXPECT_EQ(pixel(image, 2 * s, 2 * s).a, 0) << "corner outside the circle, scale " << scale;
    EXPECT_EQ(pixel(image, 20 * s, 20 * s).a, 255);
    EXPECT_EQ(pixel(image, 20 * s, 1 * s).a, 255) << "inside near the top of the circle";
  }
}

TEST_F(RendererTest, OpacityAppliesToTheGroupAsAWhole) {
  // Two overlapping opaque squares at opacity 0.5: the overlap is as translucent as each alone.
  const View grouped = ZStack(Alignment::topLeading(),
                              {ColorView(Color::white()).frame(20, 20), ColorView(Color::white()).frame(10, 10)})
                           .opacity(0.5);
  const PixelImage image = render(grouped);
  // Both squares cover (5, 5), only the larger one (15, 15). The group is combined before its
  // opacity applies, so both pixels come to 255 * 0.5, about 128.
  EXPECT_NEAR(pixel(image, 5, 5).a, 128, 1);
  EXPECT_NEAR(pixel(image, 15, 15).a, 128, 1);
  // Translucent colours drawn one over the other do add up.
  const View layered = ZStack(Alignment::topLeading(),
                              {ColorView(Color::white(0.5)).frame(20, 20), ColorView(Color::white(0.5)).frame(10, 10)});
  // The upper layer covers half and the lower one half of the rest: 0.5 + 0.5 * 0.5 = 0.75, and
  // 255 * 0.75 is about 191.
  EXPECT_NEAR(pixel(render(layered), 5, 5).a, 191, 1);
}

TEST_F(RendererTest, ShadowIsABlurredOffsetCopyUnderTheContent) {
  const View view = ColorView(Color::white()).frame(20, 20).shadow(Color::black(), 6, 0, 6).padding(20);
  const PixelImage image = render(view);
  EXPECT_EQ(pixel(image, 30, 30).a, 255);
  EXPECT_EQ(pixel(image, 30, 30).r, 255) << "the content lies over its shadow";
  // The padding puts the square at 20 to 40, so row 43 lies just below it and row 17 just above.
  // Without the offset, row 17 would not be the fainter one, as it is a pixel nearer to its edge.
  const int below = pixel(image, 30, 43).a;
  const int above = pixel(image, 30, 17).a;
  EXPECT_GT(below, 60);
  EXPECT_LT(below, 255) << "blurred, not a hard edge";
  EXPECT_LT(above, below) << "the offset moves the shadow down";
  EXPECT_EQ(pixel(image, 2, 2).a, 0);
}

TEST_F(RendererTest, TextIsDrawnInsideItsFrameInItsColour) {
  const View view = Text("Approve").font({12, FontWeight::bold}).foregroundColor(Color::rgb(1, 0, 0)).padding(4);
  const PixelImage image = render(view, 2);
  // The padding is the root and the text its child. The frame is in points, hence the factor 2
  // below, and the reference holds only until the next render() replaces placed_.
  const Rect& text = placed_.children[0].frame;
  EXPECT_GT(maxAlpha(image, static_cast<int>(text.x * 2), static_cast<int>(text.y * 2),
                     static_cast<int>((text.x + text.width) * 2), static_cast<int>((text.y + text.height) * 2)),
            200);
  EXPECT_EQ(maxAlpha(image, 0, 0, image.width, 4), 0) << "nothing in the padding above";
  bool anyRed = false;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Argb p = pixel(image, x, y);
      // Soft glyph edges have a lower alpha and, being premultiplied, a lower red, so only a fully
      // covered pixel matches. One is enough.
      anyRed = anyRed || (p.a == 255 && p.r == 255 && p.g == 0 && p.b == 0);
    }
  }
  EXPECT_TRUE(anyRed);
}

TEST_F(RendererTest, CutTextDrawsNoLineBelowItsFrame) {
  // The sentence is far wider than 120 points, so it would wrap without the line limit. The spacer
  // leaves 30 points of empty image below, where a stray second line would show.
  const View view =
      VStack(Alignment::leading(), 0,
             {Text("Friday sounds great, looking forward to catching up then").font({12}).lineLimit(1), Spacer(30)})
          .frame(120, std::nullopt, Alignment::topLeading());
  const PixelImage image = render(view, 2, {120, std::nullopt});
  const Rect& text = placed_.children[0].children[0].frame;
  EXPECT_EQ(placed_.children[0].children[0].maxLines, 1);
  EXPECT_GT(maxAlpha(image, 0, 0, image.width, static_cast<int>(text.height * 2)), 200);
  // Rounding up and skipping one more row keeps the first line's partly covered last row from
  // counting as a second line.
  EXPECT_EQ(maxAlpha(image, 0, static_cast<int>(std::ceil(text.height * 2)) + 1, image.width, image.height), 0)
      << "no second line under the first";
}

TEST_F(RendererTest, HostTextIsPlainTextNeverMarkup) {
  // Eleven characters against four: parsed as markup, the tags would add no characters and the
  // widths would be close.
  const double plain = measureView(Text("<b>bold</b>").font({12}), {}, measurer_).width;
  const double word = measureView(Text("bold").font({12}), {}, measurer_).width;
  EXPECT_GT(plain, word * 2) << "the tags are shown as characters";
  // Markup that Pango would reject is drawn as it is, too.
  const PixelImage image = render(Text("<span foo='1'>&amp; <i").font({12}));
  EXPECT_GT(maxAlpha(image, 0, 0, image.width, image.height), 0);
}

TEST_F(RendererTest, SameTreeRendersToIdenticalBytesAlsoWithAnotherFontLibrary) {
  const View card = testsupport::referenceCard();
  const PixelImage first = render(card, 2, {400, std::nullopt});
  const PixelImage second = render(card, 2, {400, std::nullopt});
  EXPECT_EQ(first.bytes, second.bytes);
  // A new library and a new measurer, so equal bytes cannot come from anything cached in the
  // fixture's own.
  FontLibrary otherFonts;
  PangoTextMeasurer otherMeasurer(otherFonts);
  const PlacedView placed = layoutView(card, {400, std::nullopt}, otherMeasurer);
  const PixelImage third = renderView(
      placed, RenderOptions{.scale = 2, .appearance = Appearance::dark, .background = Color::clear()}, otherFonts);
  EXPECT_EQ(first.bytes, third.bytes);
}

TEST_F(RendererTest, ReferenceCardFillsItsFrameAtTheBackingScale) {
  const View card = testsupport::referenceCard();
  const PixelImage image = render(card, 2, {400, std::nullopt});
  // A fraction of a pixel rounds up, so the card's edge is not cut off.
  EXPECT_EQ(image.width, static_cast<int>(std::ceil(placed_.frame.width * 2)));
  EXPECT_EQ(placed_.frame.width, 384);
  // Inside the card the glass covers every pixel, translucent; the 12-point margin around it holds
  // only the shadow.
  EXPECT_GT(pixel(image, image.width / 2, image.height / 2).a, 200);
  EXPECT_EQ(pixel(image, 0, 0).a, 0);
}

// Set ZORVAT_VIEW_PICTURES to a folder to look at the reference card and the symbols as PNGs.
TEST_F(RendererTest, PicturesForAPersonToLookAt) {
  const char* folder = std::getenv("ZORVAT_VIEW_PICTURES");
  if (folder == nullptr) {
    GTEST_SKIP() << "ZORVAT_VIEW_PICTURES names no folder";
  }
  // A failed ASSERT_TRUE returns from this lambda only, so the remaining pictures are still
  // attempted. The folder must exist already, as std::ofstream creates none.
  const auto write = [&](const std::string& name, const View& view, Appearance appearance) {
    const PlacedView placed = layoutView(view, {400, std::nullopt}, measurer_);
    const Color page = appearance == Appearance::dark ? Color::rgb(0.2, 0.22, 0.25) : Color::rgb(0.85, 0.87, 0.9);
    const PixelImage picture =
        renderView(placed, RenderOptions{.scale = 2, .appearance = appearance, .background = page}, fonts_);
    const auto png = encodePng(picture.view());
    ASSERT_TRUE(png.ok());
    std::ofstream(std::string(folder) + "/" + name + ".png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  };
  const View dark = testsupport::referenceCard(Appearance::dark);
  const View light = testsupport::referenceCard(Appearance::light);
  write("reference_card_dark", dark, Appearance::dark);
  write("reference_card_light", light, Appearance::light);
  std::vector<View> rows;
  for (FontWeight weight : {FontWeight::regular, FontWeight::semibold, FontWeight::bold}) {
    std::vector<View> symbols;
    // Relies on the symbols being numbered from 0 without gaps and on textCursor being the last;
    // one added after it would be left out here and in the next test.
    for (int i = 0; i <= static_cast<int>(Symbol::textCursor); ++i) {
      symbols.push_back(Image(static_cast<Symbol>(i)).font({16, weight}));
    }
    rows.push_back(HStack(Alignment::center(), 8, std::move(symbols)));
  }
  const View sheet = VStack(Alignment::leading(), 8, std::move(rows)).foregroundColor(Color::white()).padding(8);
  write("symbols", sheet, Appearance::dark);
}

TEST_F(RendererTest, EverySymbolDrawsInsideItsBoxOnly) {
  for (int i = 0; i <= static_cast<int>(Symbol::textCursor); ++i) {
    const Symbol symbol = static_cast<Symbol>(i);
    const PixelImage image =
        render(Image(symbol).font({20, FontWeight::semibold}).foregroundColor(Color::white()).padding(10), 2);
    // The box is 24 points at size 20, at (10, 10): 20 to 68 device pixels.
    EXPECT_GT(maxAlpha(image, 20, 20, 68, 68), 200) << symbolName(symbol);
    // Rows 0 to 18 and, below, 69 onwards must be empty. Rows 19 and 68 touch the box and are left
    // out, which allows for a soft edge.
    EXPECT_EQ(maxAlpha(image, 0, 0, image.width, 19), 0) << symbolName(symbol);
    EXPECT_EQ(maxAlpha(image, 0, 69, image.width, image.height), 0) << symbolName(symbol);
  }
}

TEST_F(RendererTest, FilledSymbolsCutTheirMarkOutOfTheFill) {
  const PixelImage image = render(Image(Symbol::xmarkCircleFill).font({20}).foregroundColor(Color::white()), 2);
  // The cross passes through the centre of the 24-point box; the disc's rim does not.
  EXPECT_EQ(pixel(image, 24, 24).a, 0);
  // At scale 2 the box is 48 pixels wide with its centre at (24, 24). This pixel is 16 above it,
  // inside the disc but clear of the cross.
  EXPECT_EQ(pixel(image, 24, 8).a, 255);
}

TEST_F(RendererTest, NonsenseScaleAndEmptyTreesStillGiveAnImage) {
  // A tree without any area still gives one pixel, so callers get a real image.
  const PixelImage empty = render(EmptyView(), 2);
  EXPECT_EQ(empty.width, 1);
  EXPECT_EQ(empty.height, 1);
  const View square = ColorView(Color::white()).frame(10, 10);
  placed_ = layoutView(square, {}, measurer_);
  for (double scale : {0.0, -2.0, std::nan("")}) {
    const PixelImage image = renderView(
        placed_, RenderOptions{.scale = scale, .appearance = Appearance::dark, .background = Color::clear()}, fonts_);
    // Ten pixels for ten points: a zero, negative or NaN scale is treated as 1.
    EXPECT_EQ(image.width, 10);
  }
  // At scale 1 this would be a billion pixels wide; the side is cut to the limit instead.
  const PixelImage huge = render(ColorView(Color::white()).frame(1e9, 1), 1);
  EXPECT_EQ(huge.width, kMaxRenderSide);
}

}  // namespace
}  // namespace zorvat
