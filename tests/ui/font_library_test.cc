#include "ui/font_library.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "probe/font_library_leaks.h"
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
    PangoFontDescription* description =
        pango_font_describe(static_cast<PangoGlyphItem*>(run->data)->item->analysis.font);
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
  for (const std::string text :
       {"✓  Inserted", "↗  Saved to History", "—  No speech heard", "1234 bytes · SHA-256 …"}) {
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

TEST(FontLibraryTest, ChatScriptsAndEmojiComeFromTheirPinnedFamilies) {
  FontLibrary fonts;
  struct Case {
    std::string text;
    Font font;
    std::vector<std::string> families;  // in order, each once for the runs in a row it draws
  };
  const Font pill{13.5, FontWeight::medium};
  const Case cases[] = {
      {"好的，周五见", pill, {"WenQuanYi Micro Hei"}},
      {"こんにちは", pill, {"WenQuanYi Micro Hei"}},
      {"안녕하세요", pill, {"WenQuanYi Micro Hei"}},
      {"今日は", {12, FontWeight::regular, FontDesign::monospaced}, {"WenQuanYi Micro Hei"}},
      {"Friday is fine 👍", pill, {"Inter", "Noto Color Emoji"}},
      {"👋🏽", pill, {"Noto Color Emoji"}},  // with its skin tone
      {"❤️", pill, {"Noto Color Emoji"}},    // a heart the UI family has, asked for as an emoji
  };
  for (const Case& c : cases) {
    std::vector<std::string> families;
    for (const UsedFont& used : fontsUsed(fonts, c.text, c.font)) {
      if (families.empty() || families.back() != used.family) families.push_back(used.family);
      EXPECT_EQ(used.unknownGlyphs, 0) << c.text;
    }
    EXPECT_EQ(families, c.families) << c.text;
  }
}

// Letters chats style with mathematical alphanumerics (bold, script, fraktur, sans-serif italic),
// enclosed letters and numbers and symbols: drawn, in the sizes of the review card and the preview, with no
// box of hex digits.
TEST(FontLibraryTest, StyledLettersAndSymbolsDrawWithNoUnknownGlyph) {
  FontLibrary fonts;
  const std::string texts[] = {
      "\U0001D401\U0001D428\U0001D425\U0001D41D \U0001D4D7\U0001D4EE\U0001D4F5\U0001D4F5\U0001D4F8 "
      "\U0001D56F\U0001D597\U0001D586\U0001D588\U0001D59A\U0001D591\U0001D586 "
      "\U0001D610\U0001D635\U0001D622\U0001D62D\U0001D62A\U0001D624",  // 𝐁𝐨𝐥𝐝 𝓗𝓮𝓵𝓵𝓸 𝕯𝖗𝖆𝖈𝖚𝖑𝖆 𝘐𝘵𝘢𝘭𝘪𝘤
      "\U0001F177\U0001F174\U0001F17B\U0001F17B",  // 🅷🅴🅻🅻
      "\u23FB",                                    // ⏻
      "Ok \U0001D401\U0001D428\U0001D425\U0001D41D \u23FB done",
      "\u3251 \u325F \u32B1 \u32BF",  // ㉑ ㉟ ㊱ ㊿, the circled numbers of numbered lists
      "1. ok \u3251 \u4F60\u597D",    // beside Latin and the Chinese the first CJK family draws
  };
  for (const std::string& text : texts) {
    for (const Font& font : {Font{12}, Font{11}, Font{12, FontWeight::bold}}) {
      const std::vector<UsedFont> used = fontsUsed(fonts, text, font);
      ASSERT_FALSE(used.empty()) << text;
      EXPECT_EQ(used.front().unknownGlyphs, 0) << text << " at size " << font.size;
    }
  }
}

// A chat line in each script neither the UI family nor the CJK family draws, beside a Latin word
// as chats mix them, and the family its own letters come from.
struct ScriptLine {
  const char* script;
  std::string text;
  const char* family;
};
const ScriptLine kScriptLines[] = {
    {"Thai", "Ok สวัสดีครับ ไปกินข้าวกัน", "Noto Sans Thai"},
    {"Devanagari", "Ok नमस्ते, कल मिलते हैं", "Noto Sans Devanagari"},
    {"Bengali", "Ok নমস্কার, কাল দেখা হবে", "Noto Sans Bengali"},
    {"Tamil", "Ok வணக்கம், நாளை சந்திப்போம்", "Noto Sans Tamil"},
    {"Georgian", "Ok გამარჯობა, ხვალ შევხვდეთ", "DejaVu Sans"},
    {"Armenian", "Ok Բարեւ, վաղը կհանդիպենք", "DejaVu Sans"},
    {"Ethiopic", "Ok ሰላም፣ ነገ እንገናኝ", "Noto Sans Ethiopic"},
    {"Khmer", "Ok សួស្តី ជួបគ្នាថ្ងៃស្អែក", "Noto Sans Khmer"},
    {"Sinhala", "Ok ආයුබෝවන්, හෙට හමුවෙමු", "Noto Sans Sinhala"},
    {"Myanmar", "Ok မင်္ဂလာပါ မနက်ဖြန်တွေ့မယ်", "Noto Sans Myanmar"},
};

// No box of hex digits: every glyph is found, each script in its own family alone and the weight
// asked for.
TEST(FontLibraryTest, EveryScriptOfAChatDrawsFromItsFamilyInTheWeightAskedFor) {
  FontLibrary fonts;
  struct Weight {
    FontWeight asked;
    int drawn;
  };
  for (const Weight weight :
       {Weight{FontWeight::regular, PANGO_WEIGHT_NORMAL}, Weight{FontWeight::bold, PANGO_WEIGHT_BOLD}}) {
    for (const ScriptLine& line : kScriptLines) {
      const std::vector<UsedFont> used = fontsUsed(fonts, line.text, {13, weight.asked});
      ASSERT_GE(used.size(), 2u) << line.script;
      EXPECT_EQ(used.front().unknownGlyphs, 0) << line.script;
      EXPECT_EQ(used.front().family, "Inter") << line.script;
      EXPECT_TRUE(std::any_of(used.begin(), used.end(),
                              [&](const UsedFont& f) { return f.family == line.family && f.weight == weight.drawn; }))
          << line.script << " at weight " << weight.drawn;
      // A syllable drawn from two families breaks apart (a mark on a dotted circle).
      for (const UsedFont& f : used) {
        EXPECT_TRUE(f.family == "Inter" || f.family == line.family) << line.script << " used " << f.family;
      }
    }
  }
}

TEST(FontLibraryTest, AFailedLoadIsToldOnceWithWhyAndDrawsNoGlyphsWithoutFailing) {
  char folder[] = "/tmp/zorvat-font-library-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string fontless = std::string(folder) + "/fontless.conf";
  std::ofstream(fontless) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << folder << "</dir></fontconfig>\n";
  const std::string missing = std::string(folder) + "/missing.conf";
  struct Case {
    std::string config;
    std::string problem;
  };
  for (const Case& c : {Case{missing, "cannot read the font configuration " + missing},
                        Case{fontless, "no font found through " + fontless}}) {
    std::vector<std::string> told;
    FontLibrary fonts(c.config, [&told](const std::string& problem) { told.push_back(problem); });
    PangoTextMeasurer measurer(fonts);
    for (const char* text : {"Ready", "好的", "Second\nline"}) {
      const View view = Text(text).font({13}).padding(2);
      const PlacedView placed = layoutView(view, {}, measurer);
      EXPECT_GE(renderView(placed, {}, fonts).width, 1) << c.config;
    }
    EXPECT_EQ(told, std::vector<std::string>{c.problem});
    EXPECT_EQ(fonts.loadProblem(), c.problem);
  }
  std::filesystem::remove_all(folder);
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
  const double thursdayWidth = measurer.measure("Plan: ship Thursday", font, std::nullopt, 0).size.width;
  // Room for the full stop and its ellipsis, not for the next letter.
  const double stopWidth = measurer.measure("Shipped. " + more, font, std::nullopt, 0).size.width + 1;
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
      {"the next paragraph is not joined on",
       "Plan: ship Thursday\nRisks: the verification is still open.",
       300,
       1,
       {"Plan: ship Thursday" + more},
       false},
      {"a blank line stays blank",
       "one\n\ntwo\r\nthree\xE2\x80\xA9"
       "four",
       300,
       4,
       {"one", "", "two", "three" + more},
       false},
      {"a cut blank line shows the ellipsis", "a\n\nb", 300, 2, {"a", more}, false},
      // A last line that ends in a full stop or an ellipsis takes no ellipsis: no fourth dot.
      {"six of eight paragraphs",
       paragraphs,
       300,
       6,
       {sentence, sentence, sentence, sentence, sentence, sentence},
       false},
      {"a paragraph that ends in an ellipsis",
       "one\nand then" + more + "\nthree",
       300,
       2,
       {"one", "and then" + more},
       false},
      {"a full stop and spaces", "one\nMarch report.  \nthree", 300, 2, {"one", "March report.  "}, false},
      {"a question mark still takes it", "one\nReady?\nthree", 300, 2, {"one", "Ready?" + more}, false},
      {"six lines of paragraphs between blank lines", spaced, 300, 6, {"Hi,", "", sentence, "", sentence, more}, false},
      {"a paragraph cut in its middle",
       "first\n" + word + " " + word + "\nlast",
       wordWidth * 1.5,
       2,
       {"first", word + " " + word},
       true},
      {"a full last line makes room for the ellipsis",
       "Plan: ship Thursday\nRisks",
       thursdayWidth,
       1,
       {"Plan: ship Thursday" + more},
       true},
      {"a full last line that ends in a full stop", plan + "\nRisks", planWidth, 1, {plan}, false},
      {"Pango's cut right after a full stop", "Shipped. Billing fixes next", stopWidth, 1, {"Shipped. "}, false},
      {"right to left",
       "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\n\xD7\x9E\xD7\x94 "
       "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9E\xD7\x9A\n\xD7\x9C\xD7\x94\xD7\xAA\xD7\xA8\xD7\x90\xD7\x95\xD7\xAA",
       300,
       2,
       {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD7\x9E\xD7\x94 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9E\xD7\x9A" + more},
       false},
      {"CJK and emoji",
       "\xE5\xA5\xBD\xE7\x9A\x84\xEF\xBC\x8C\xE5\x91\xA8\xE4\xBA\x94\xE8\xA7\x81\n"
       "Friday \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\nbye",
       300,
       2,
       {"\xE5\xA5\xBD\xE7\x9A\x84\xEF\xBC\x8C\xE5\x91\xA8\xE4\xBA\x94\xE8\xA7\x81",
        "Friday \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" + more},
       false},
  };
  for (const Case& c : cases) {
    const TextMeasurement whole = measurer.measure(c.text, font, c.width, 0);
    const TextMeasurement cut = measurer.measure(c.text, font, c.width, c.maxLines);
    PangoLayout* layout = fonts.layout(c.text, font, c.width, c.maxLines, HorizontalAlignment::leading);
    EXPECT_GT(whole.lineCount, c.maxLines) << c.name;
    EXPECT_EQ(cut.lineCount, c.maxLines) << c.name;
    EXPECT_TRUE(cut.truncated) << c.name;
    // The height of those lines, each on the grid of the font's own line height, whatever script
    // it holds, as the whole text's lines are.
    EXPECT_DOUBLE_EQ(cut.size.height, c.maxLines * cut.lineHeight) << c.name;
    EXPECT_DOUBLE_EQ(cut.lineHeight, whole.lineHeight) << c.name;
    EXPECT_EQ(linesOf(layout), c.lines) << c.name;
    EXPECT_EQ(pango_layout_is_ellipsized(layout) != 0, c.ellipsizedByPango) << c.name;
  }
}

// Whether Pango added a hyphen to any line where it broke a word.
bool addsAHyphen(PangoLayout* layout) {
  for (GSList* line = pango_layout_get_lines_readonly(layout); line != nullptr; line = line->next) {
    for (GSList* run = static_cast<PangoLayoutLine*>(line->data)->runs; run != nullptr; run = run->next) {
      if ((static_cast<PangoGlyphItem*>(run->data)->item->analysis.flags & PANGO_ANALYSIS_FLAG_NEED_HYPHEN) != 0) {
        return true;
      }
    }
  }
  return false;
}

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += text;
  }
  return out;
}

// Lines break at word boundaries; a word longer than its line breaks between its clusters, which
// stay whole, and no hyphen is added: a URL or a hash reads as it is written.
TEST(PangoTextMeasurerTest, WordsWrapWholeAndALongerWordBreaksBetweenItsClustersWithNoHyphen) {
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  const Font mono{11, FontWeight::regular, FontDesign::monospaced};
  const Font ui{11};
  const double advance = measurer.measure(std::string(10, 'a'), mono, std::nullopt, 0).size.width / 10;
  const double forty = 40.5 * advance;  // 40 letters of the monospaced font
  const std::string letters(100, 'a');
  struct Case {
    const char* name;
    std::string text;
    Font font;
    double width;
    std::vector<std::string> lines;  // empty: only as many as `lineCount`
    int lineCount;
  };
  const std::vector<Case> cases = {
      {"a long word fills its lines",
       letters,
       mono,
       forty,
       {std::string(40, 'a'), std::string(40, 'a'), std::string(20, 'a')},
       3},
      {"a word moves to the next line whole before it is broken",
       "see " + letters,
       mono,
       forty,
       {"see ", std::string(40, 'a'), std::string(40, 'a'), std::string(20, 'a')},
       4},
      {"a URL breaks between its characters",
       "https://example.com/" + std::string(50, 'x') + "/" + std::string(20, 'y'),
       mono,
       forty,
       {},
       3},
      {"a 10,000-letter word fills every line", std::string(10000, 'a'), mono, forty, {}, 250},
      {"a combining mark stays with its letter", repeated("e\u0301", 100), mono, forty, {}, 3},
      {"an emoji family is never split",
       repeated("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", 30),
       ui,
       60,
       {},
       0},
      {"Chinese breaks between its characters", repeated("\u597D\u7684\u5468\u4E94\u89C1", 40), ui, 120, {}, 0},
      {"Thai breaks between its clusters",
       repeated("\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A", 30),
       ui,
       90,
       {},
       0},
      {"Devanagari keeps its vowel signs", repeated("\u0915\u093F\u0924\u093E\u092C", 40), ui, 90, {}, 0},
      {"right to left", repeated("\u05E9\u05DC\u05D5\u05DD", 60), ui, 90, {}, 0},
  };
  for (const Case& c : cases) {
    const TextMeasurement measured = measurer.measure(c.text, c.font, c.width, 0);
    PangoLayout* layout = fonts.layout(c.text, c.font, c.width, 0, HorizontalAlignment::leading);
    const std::vector<std::string> lines = linesOf(layout);
    EXPECT_FALSE(addsAHyphen(layout)) << c.name;
    EXPECT_EQ(measured.lineCount, static_cast<int>(lines.size())) << c.name;
    if (!c.lines.empty()) {
      EXPECT_EQ(lines, c.lines) << c.name;
    }
    if (c.lineCount > 0) {
      EXPECT_EQ(measured.lineCount, c.lineCount) << c.name;
    } else {
      EXPECT_GT(measured.lineCount, 2) << c.name;
    }
    // Nothing lost or added, and every line starts where a cluster starts.
    std::string joined;
    for (const std::string& line : lines) {
      EXPECT_EQ(graphemeCount(joined) + graphemeCount(line), graphemeCount(joined + line)) << c.name << ": " << line;
      joined += line;
    }
    EXPECT_EQ(joined, c.text) << c.name;
    EXPECT_LE(measured.size.width, c.width) << c.name;
  }
}

// Stacks rank their texts by the width each takes with no room at all; that answer is worked out
// without laying the text out where it can be, and must be the one Pango gives, in every font.
TEST(PangoTextMeasurerTest, ATextWithNoWidthTakesWhatPangoLaysItOutIn) {
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  std::string ascii;
  for (char c = ' '; c < 0x7f; ++c) {
    ascii += c;
  }
  const std::vector<std::string> texts = {
      "",
      "Step 12: copy the figures into the summary",
      ascii,
      "AVAVA To. Wa-ta, 1,000.5% ff fi -> (x)",
      std::string(300, 'm'),
      " leading",
      "trailing ",
      "trailing  ",
      "  ",
      "a  b",
      "first\nsecond ",
      "ends with a line break\n",
      "\n\nblank lines\n\n",
      "crlf\r\nline",
      "a\tb",
      "\u597D\u7684\u5468\u4E94\u89C1",
      "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35 \u0E04\u0E23\u0E31\u0E1A",
      "\u0915\u093F\u0924\u093E\u092C",
      "\U0001F468\u200D\U0001F469\u200D\U0001F467 ok \U0001F44D",
      "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD",
      "\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645",
      "caf\u00E9, e\u0301t\u00E9",
  };
  const std::vector<Font> fontsAsked = {Font{}, Font{13, FontWeight::bold}, Font{17.5, FontWeight::semibold},
                                        Font{11, FontWeight::regular, FontDesign::monospaced}, Font{0}};
  for (const Font& font : fontsAsked) {
    for (const std::string& text : texts) {
      const TextMeasurement measured = measurer.measure(text, font, 0.0, 0);
      PangoLayout* layout = fonts.layout(text, font, 0.0, 0, HorizontalAlignment::leading);
      PangoRectangle logical;
      pango_layout_get_extents(layout, nullptr, &logical);
      const int lines = pango_layout_get_line_count(layout);
      const double lineHeight = static_cast<double>(fonts.lineMetrics(font).height) / PANGO_SCALE;
      EXPECT_EQ(measured.size.width, static_cast<double>(logical.width) / PANGO_SCALE) << text << " at " << font.size;
      EXPECT_EQ(measured.lineCount, lines) << text << " at " << font.size;
      EXPECT_EQ(measured.size.height, std::max(1, lines) * lineHeight) << text << " at " << font.size;
      EXPECT_FALSE(measured.truncated) << text;
    }
  }
}

// A text measured on one line with no width is not laid out again at a width it fits in: the answer
// kept must be the one Pango gives there, at the line's own width, a hair either side and past it,
// under any line limit, and for a long run that a width cuts into items.
TEST(PangoTextMeasurerTest, ALineMeasuredWithNoWidthIsWhatPangoLaysOutWhereItFits) {
  FontLibrary fonts;
  std::string kernedRun;
  for (int i = 0; i < 60; ++i) {
    kernedRun += "AV";
  }
  const std::vector<std::string> texts = {
      "",
      "Step 12: copy the figures into the summary",
      "trailing  ",
      "a\tb",
      kernedRun,
      std::string(100, 'm') + " tail",
      "\u597D\u7684\u5468\u4E94\u89C1",
      "\U0001F468\u200D\U0001F469\u200D\U0001F467 ok",
      "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD and English",
      "\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645",
      "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35 \u0915\u093F\u0924\u093E\u092C",
      "two\nlines",
  };
  for (const Font& font : {Font{11}, Font{20, FontWeight::semibold, FontDesign::rounded}}) {
    for (const std::string& text : texts) {
      PangoTextMeasurer keeping(fonts);
      const double natural = keeping.measure(text, font, std::nullopt, 0).size.width;
      for (const double width :
           {natural - 1.0 / PANGO_SCALE, natural, natural + 1.0 / PANGO_SCALE, natural + 1, 2 * natural + 10}) {
        for (const int limit : {0, 1, 2}) {
          PangoTextMeasurer fresh(fonts);
          const TextMeasurement expected = fresh.measure(text, font, width, limit);
          const TextMeasurement kept = keeping.measure(text, font, width, limit);
          const std::string where = text.substr(0, 24) + " at " + std::to_string(width) + " in " +
                                    std::to_string(limit) + " lines, " + std::to_string(font.size) + " pt";
          EXPECT_EQ(kept.size.width, expected.size.width) << where;
          EXPECT_EQ(kept.size.height, expected.size.height) << where;
          EXPECT_EQ(kept.lineCount, expected.lineCount) << where;
          EXPECT_EQ(kept.truncated, expected.truncated) << where;
        }
        PangoTextMeasurer fresh(fonts);
        EXPECT_EQ(keeping.measure(text, font, std::nullopt, 1).size.width,
                  fresh.measure(text, font, std::nullopt, 1).size.width)
            << text;
      }
    }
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

// A line of Chinese, Japanese, Korean, emoji or any other script of a chat is as tall as a Latin
// line of its font (the fallback families have metrics of their own), and the caret and clicks
// find its lines where they are drawn.
TEST(PangoTextMeasurerTest, EveryLineIsAsTallAsALineOfItsFontWhateverItsScript) {
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  const Font sizes[] = {{13.5, FontWeight::medium}, {12}, {11, FontWeight::regular, FontDesign::monospaced}};
  for (const Font& font : sizes) {
    const double line = measurer.measure("Sounds good", font, std::nullopt, 0).size.height;
    std::vector<std::string> texts{"好的，周五见", "こんにちは", "안녕하세요 👋🏽", "Friday is fine 👍", "👍"};
    for (const ScriptLine& script : kScriptLines) texts.push_back(script.text);
    for (const std::string& text : texts) {
      const std::string lines = text + "\n" + text + "\n" + text;
      const TextMeasurement one = measurer.measure(text, font, std::nullopt, 0);
      EXPECT_EQ(one.size.height, line) << text;
      EXPECT_EQ(one.lineHeight, line) << text;
      EXPECT_EQ(measurer.measure(lines, font, std::nullopt, 0).size.height, 3 * line) << text;
      EXPECT_EQ(measurer.caretPosition(lines, font, 1000, text.size() + 1).y, line) << text;
      EXPECT_EQ(measurer.caretOffset(lines, font, 1000, {0, 1.97 * line}), text.size() + 1) << text;
    }
  }
}

// Glyphs are drawn where their lines are measured, at every scale: a line under an empty one or
// one of another script, and a character alone or beside a Latin one, stand on the same pixels.
TEST(FontLibraryTest, GlyphsStandOnTheirLinesBaselineWhateverTheScriptAroundThem) {
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  const Font font{13.5, FontWeight::medium};
  const double line = measurer.measure("Hi", font, std::nullopt, 0).size.height;
  constexpr double kScale = 2;
  const auto draw = [&](const std::string& text) {
    // Wide enough for every line to stay one line.
    const View view =
        Text(text).font(font).foregroundColor(Color::white()).frame(400, 3 * line, Alignment::topLeading());
    const PlacedView placed = layoutView(view, {}, measurer);
    return renderView(placed, {.scale = kScale}, fonts);
  };
  // The pixels from `top` points down to the bottom, `width` points from the left.
  const auto region = [](const PixelImage& image, double top, double width) {
    std::vector<std::uint8_t> bytes;
    for (int y = static_cast<int>(top * kScale); y < image.height; ++y) {
      const auto row = image.bytes.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * image.stride);
      bytes.insert(bytes.end(), row, row + static_cast<std::ptrdiff_t>(width * kScale) * 4);
    }
    return bytes;
  };
  const std::vector<std::uint8_t> underLatin = region(draw("Ab\nHi"), 1.5 * line, 160);
  ASSERT_TRUE(std::any_of(underLatin.begin(), underLatin.end(), [](std::uint8_t b) { return b != 0; }));
  std::vector<std::string> firsts{"", "好的", "こんにちは", "안녕", "👍"};
  for (const ScriptLine& script : kScriptLines) firsts.push_back(script.text);
  for (const std::string& first : firsts) {
    EXPECT_TRUE(region(draw(first + "\nHi"), 1.5 * line, 160) == underLatin) << first;
  }
  for (const std::string alone : {"好", "👍"}) {
    const double width = measurer.measure(alone, font, std::nullopt, 0).size.width * 0.9;
    EXPECT_TRUE(region(draw(alone), 0, width) == region(draw(alone + "H"), 0, width)) << alone;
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
