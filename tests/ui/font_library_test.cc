#include "ui/font_library.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <vector>

#include "support/font_library_leaks.h"
#include "ui/display_text.h"
#include "ui/layout.h"
#include "ui/pango_text_measurer.h"
#include "ui/renderer.h"

namespace zorvat {
namespace {

struct UsedFont {
  std::string family;
  int weight = 0;
  int unknownGlyphs = 0;
};

// The fonts Pango picks for each run of `text` in `font`, through the library's own set-up.
std::vector<UsedFont> fontsUsed(FontLibrary& fonts, const std::string& text, const Font& font) {
  PangoLayout* layout = fonts.layout(text, font, std::nullopt, 0, HorizontalAlignment::leading);
  std::vector<UsedFont> used;
  for (GSList* run = pango_layout_get_line_readonly(layout, 0)->runs; run != nullptr; run = run->next) {
    PangoFontDescription* description = pango_font_describe(static_cast<PangoGlyphItem*>(run->data)->item->analysis.font);
    used.push_back({pango_font_description_get_family(description), pango_font_description_get_weight(description),
                    pango_layout_get_unknown_glyphs_count(layout)});
    pango_font_description_free(description);
  }
  return used;
}

TEST(FontLibraryTest, LoadsNothingUntilTheFirstLayout) {
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  EXPECT_FALSE(fonts.isLoaded());
  const View view = Text("Ready").font({13});
  EXPECT_FALSE(fonts.isLoaded()) << "building a tree loads no font";
  (void)layoutView(view, {}, measurer);
  EXPECT_TRUE(fonts.isLoaded());
  EXPECT_FALSE(fonts.loadProblem().has_value()) << *fonts.loadProblem();
}

TEST(FontLibraryTest, EachWeightAndDesignResolvesToItsPinnedFamily) {
  FontLibrary fonts;
  struct Case {
    Font font;
    std::string family;
    int weight;
  };
  const Case cases[] = {
      {{13, FontWeight::regular}, "Inter", PANGO_WEIGHT_NORMAL},
      {{13, FontWeight::medium}, "Inter", PANGO_WEIGHT_MEDIUM},
      {{13, FontWeight::semibold}, "Inter", PANGO_WEIGHT_SEMIBOLD},
      {{13, FontWeight::bold}, "Inter", PANGO_WEIGHT_BOLD},
      {{13, FontWeight::bold, FontDesign::rounded}, "Inter", PANGO_WEIGHT_BOLD},
      {{13, FontWeight::regular, FontDesign::monospaced}, "DejaVu Sans Mono", PANGO_WEIGHT_NORMAL},
      {{13, FontWeight::bold, FontDesign::monospaced}, "DejaVu Sans Mono", PANGO_WEIGHT_BOLD},
  };
  for (const Case& c : cases) {
    const std::vector<UsedFont> used = fontsUsed(fonts, "Review task", c.font);
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0].family, c.family);
    EXPECT_EQ(used[0].weight, c.weight) << c.family << " at weight " << static_cast<int>(c.font.weight);
  }
}

TEST(FontLibraryTest, CharactersTheUiFamilyLacksComeFromDejaVuSans) {
  FontLibrary fonts;
  for (const std::string text : {"✓  Inserted", "↗  Saved to History", "—  No speech heard", "1234 bytes · SHA-256 …"}) {
    const std::vector<UsedFont> used = fontsUsed(fonts, text, {11, FontWeight::semibold});
    ASSERT_FALSE(used.empty());
    EXPECT_EQ(used[0].unknownGlyphs, 0) << text;
    for (const UsedFont& f : used) {
      EXPECT_TRUE(f.family == "Inter" || f.family == "DejaVu Sans") << text << " used " << f.family;
    }
  }
  // The UI family has the symbols the panels write; an umbrella it lacks comes from DejaVu Sans.
  const std::vector<UsedFont> fallback = fontsUsed(fonts, "\u2602", {11});
  EXPECT_EQ(fallback.at(0).family, "DejaVu Sans");
  EXPECT_EQ(fallback.at(0).unknownGlyphs, 0);
}

TEST(FontLibraryTest, AMissingConfigurationIsReportedAndDrawsNoGlyphsWithoutFailing) {
  FontLibrary fonts("/nonexistent/zorvat-fonts.conf");
  PangoTextMeasurer measurer(fonts);
  const View view = Text("Ready").font({13}).padding(2);
  const PlacedView placed = layoutView(view, {}, measurer);
  ASSERT_TRUE(fonts.loadProblem().has_value());
  EXPECT_NE(fonts.loadProblem()->find("/nonexistent/zorvat-fonts.conf"), std::string::npos);
  const PixelImage image = renderView(placed, {}, fonts);
  EXPECT_GE(image.width, 1);
}

TEST(PangoTextMeasurerTest, TextWrapsToTheOfferedWidthAndIsCutAtItsLineLimit) {
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  const std::string text = "Friday sounds great, looking forward to catching up with you then.";
  const Font font{12};
  const TextMeasurement oneLine = measurer.measure(text, font, std::nullopt, 0);
  EXPECT_EQ(oneLine.lineCount, 1);
  EXPECT_GT(oneLine.lineHeight, 12);
  EXPECT_LT(oneLine.lineHeight, 18);
  const TextMeasurement wrapped = measurer.measure(text, font, oneLine.size.width / 3, 0);
  EXPECT_GE(wrapped.lineCount, 3);
  EXPECT_LE(wrapped.size.width, oneLine.size.width / 3);
  EXPECT_FALSE(wrapped.truncated);
  const TextMeasurement cut = measurer.measure(text, font, oneLine.size.width / 3, 2);
  EXPECT_EQ(cut.lineCount, 2);
  EXPECT_TRUE(cut.truncated);
  EXPECT_DOUBLE_EQ(cut.size.height, 2 * wrapped.lineHeight);
  // Measuring at the width a text took gives the same lines again, as the renderer relies on.
  const TextMeasurement again = measurer.measure(text, font, wrapped.size.width, 0);
  EXPECT_EQ(again.lineCount, wrapped.lineCount);
  EXPECT_EQ(again.size, wrapped.size);
}

// The text of each line of a laid-out text; a line Pango ellipsized holds what it stands for.
std::vector<std::string> linesOf(PangoLayout* layout) {
  const std::string text = pango_layout_get_text(layout);
  std::vector<std::string> lines;
  for (GSList* line = pango_layout_get_lines_readonly(layout); line != nullptr; line = line->next) {
    const auto* each = static_cast<const PangoLayoutLine*>(line->data);
    lines.push_back(text.substr(static_cast<std::size_t>(each->start_index), static_cast<std::size_t>(each->length)));
  }
  return lines;
}

// The height the first `count` lines of the text take when nothing cuts it.
double firstLinesHeight(FontLibrary& fonts, const std::string& text, const Font& font, double width, int count) {
  PangoLayoutIter* iter = pango_layout_get_iter(fonts.layout(text, font, width, 0, HorizontalAlignment::leading));
  for (int i = 1; i < count; ++i) pango_layout_iter_next_line(iter);
  PangoRectangle line;
  pango_layout_iter_get_line_extents(iter, nullptr, &line);
  pango_layout_iter_free(iter);
  return static_cast<double>(line.y + line.height) / PANGO_SCALE;
}

TEST(PangoTextMeasurerTest, ALineLimitCountsTheLinesOfTheWholeTextAndKeepsTheirLineBreaks) {
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  const Font font{11};
  const std::string sentence = "The quarterly numbers are in.";  // one line at 300 points
  std::string paragraphs;
  std::string spaced = "Hi,";
  for (int i = 0; i < 8; ++i) {
    paragraphs += (i > 0 ? "\n" : "") + sentence;
    spaced += "\n\n" + sentence;
  }
  const std::string word(12, 'w');
  const double wordWidth = measurer.measure(word, font, std::nullopt, 0).size.width;
  const std::string plan = "Plan: ship on Thursday.";
  const double planWidth = measurer.measure(plan, font, std::nullopt, 0).size.width;
  const std::string more = "\xE2\x80\xA6";
  struct Case {
    const char* name;
    std::string text;
    double width;
    int maxLines;
    std::vector<std::string> lines;  // as laid out
    bool ellipsizedByPango;          // else the ellipsis, if any, is in the lines' text
  };
  const std::vector<Case> cases = {
      {"each paragraph its line", "one\ntwo\nthree\nfour", 300, 3, {"one", "two", "three" + more}, false},
      {"the next paragraph is not joined on", plan + "\nRisks: the verification is still open.", 300, 1,
       {plan + more}, false},
      {"a blank line stays blank", "one\n\ntwo\r\nthree\xE2\x80\xA9" "four", 300, 4, {"one", "", "two", "three" + more}, false},
      {"a cut blank line shows the ellipsis", "a\n\nb", 300, 2, {"a", more}, false},
      {"six of eight paragraphs", paragraphs, 300, 6,
       {sentence, sentence, sentence, sentence, sentence, sentence + more}, false},
      {"six lines of paragraphs between blank lines", spaced, 300, 6, {"Hi,", "", sentence, "", sentence, more}, false},
      {"a paragraph cut in its middle", "first\n" + word + " " + word + "\nlast", wordWidth * 1.5, 2,
       {"first", word + " " + word}, true},
      {"a full last line makes room for the ellipsis", plan + "\nRisks", planWidth, 1, {plan + more}, true},
      {"right to left", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\n\xD7\x9E\xD7\x94 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9E\xD7\x9A\n\xD7\x9C\xD7\x94\xD7\xAA\xD7\xA8\xD7\x90\xD7\x95\xD7\xAA",
       300, 2, {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD7\x9E\xD7\x94 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9E\xD7\x9A" + more}, false},
      {"CJK and emoji", "\xE5\xA5\xBD\xE7\x9A\x84\xEF\xBC\x8C\xE5\x91\xA8\xE4\xBA\x94\xE8\xA7\x81\n"
                        "Friday \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\nbye",
       300, 2, {"\xE5\xA5\xBD\xE7\x9A\x84\xEF\xBC\x8C\xE5\x91\xA8\xE4\xBA\x94\xE8\xA7\x81", "Friday \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" + more}, false},
  };
  for (const Case& c : cases) {
    const TextMeasurement whole = measurer.measure(c.text, font, c.width, 0);
    const TextMeasurement cut = measurer.measure(c.text, font, c.width, c.maxLines);
    PangoLayout* layout = fonts.layout(c.text, font, c.width, c.maxLines, HorizontalAlignment::leading);
    EXPECT_GT(whole.lineCount, c.maxLines) << c.name;
    EXPECT_EQ(cut.lineCount, c.maxLines) << c.name;
    EXPECT_TRUE(cut.truncated) << c.name;
    // The height of those lines; the ellipsis, from the UI family, may make the last a little taller
    // than a line of another script's font.
    EXPECT_NEAR(cut.size.height, firstLinesHeight(fonts, c.text, font, c.width, c.maxLines), 1) << c.name;
    EXPECT_EQ(linesOf(layout), c.lines) << c.name;
    EXPECT_EQ(pango_layout_is_ellipsized(layout) != 0, c.ellipsizedByPango) << c.name;
  }
}

TEST(PangoTextMeasurerTest, OnlyBlankLinesCutAwayNeedNoEllipsis) {
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  for (const std::string text : {"Hi\n", "Hi\n\n \n"}) {
    const TextMeasurement cut = measurer.measure(text, {11}, 300, 1);
    PangoLayout* layout = fonts.layout(text, {11}, 300, 1, HorizontalAlignment::leading);
    EXPECT_EQ(cut.lineCount, 1);
    EXPECT_STREQ(pango_layout_get_text(layout), "Hi");
    EXPECT_FALSE(pango_layout_is_ellipsized(layout));
  }
}

TEST(DisplayTextTest, HostTextIsMadeValidAndCappedForDisplay) {
  EXPECT_EQ(displayText("ok \xff\xfe"), "ok \xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(displayText("short"), "short");
  const std::string longText(kDisplayTextClusterCap + 100, 'a');
  EXPECT_EQ(displayText(longText).size(), kDisplayTextClusterCap);
  // Clusters, not bytes: a text of many two-byte letters keeps all it may.
  std::string accented;
  for (std::size_t i = 0; i < kDisplayTextClusterCap; ++i) {
    accented += "\xC3\xA9";
  }
  EXPECT_EQ(displayText(accented), accented);
  EXPECT_EQ(std::get<TextNode>(Text(longText).content).text.size(), kDisplayTextClusterCap);
}

}  // namespace
}  // namespace zorvat
