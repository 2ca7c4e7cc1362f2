#include "ui/font_library.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "platform/executable_folder.h"

namespace zorvat {

namespace {

// Layouts wider than this are treated as unbounded (Pango's widths are ints of 1/1024 point).
constexpr double kWidestLayout = 1.0e6;
// Layouts kept for later frames: more than any few panels show at once.
constexpr std::size_t kKeptLayouts = 512;
constexpr std::size_t kKeptLayoutTextBytes = 1 << 20;
// Scales with a context of their own at most (pictures, screens and measuring need three).
constexpr std::size_t kKeptContexts = 8;
// Fonts whose line metrics are kept: more than the panels use.
constexpr std::size_t kKeptLineMetrics = 64;
// The most grapheme clusters of one item in a run that cannot break: enough that no ordinary word
// is cut into items, few enough that a line of it costs little to find.
constexpr int kRunItemClusters = 64;

const char* familiesFor(FontDesign design) {
  // The rounded design has no family of its own here: it maps onto the UI family.
  return design == FontDesign::monospaced ? "DejaVu Sans Mono, DejaVu Sans" : "Inter, DejaVu Sans";
}

PangoWeight pangoWeight(FontWeight weight) {
  switch (weight) {
    case FontWeight::regular:
      return PANGO_WEIGHT_NORMAL;
    case FontWeight::medium:
      return PANGO_WEIGHT_MEDIUM;
    case FontWeight::semibold:
      return PANGO_WEIGHT_SEMIBOLD;
    case FontWeight::bold:
      return PANGO_WEIGHT_BOLD;
  }
  return PANGO_WEIGHT_NORMAL;
}

PangoAlignment pangoAlignment(HorizontalAlignment alignment) {
  switch (alignment) {
    case HorizontalAlignment::leading:
      return PANGO_ALIGN_LEFT;
    case HorizontalAlignment::center:
      return PANGO_ALIGN_CENTER;
    case HorizontalAlignment::trailing:
      return PANGO_ALIGN_RIGHT;
  }
  return PANGO_ALIGN_LEFT;
}

int pangoUnits(double points) {
  const double clamped = std::clamp(points, 0.0, kWidestLayout);
  return static_cast<int>(std::ceil(clamped * PANGO_SCALE));
}

struct DescriptionDeleter {
  void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
};
struct AttributesDeleter {
  void operator()(PangoAttrList* attributes) const { pango_attr_list_unref(attributes); }
};

// Pango fills each line of a run that has no break opportunity (a long word, a URL, a hash) by
// measuring all that is left of the item it stands in, so a run of n clusters costs n² / line.
// A run longer than kRunItemClusters is cut, between its clusters, into items no longer: each
// piece gets an attribute that starts an item and changes nothing drawn (font fallback, on by
// default), and a line then costs what its own item costs. Shorter runs stay whole, so ordinary
// words are shaped as they always were; cutting keeps every cluster whole, and Pango shapes each
// item in the context of its paragraph, so scripts that join letters still join them.
// The pieces, as byte ranges, that runs longer than kRunItemClusters are cut into; none when every
// run is shorter.
std::vector<std::pair<std::size_t, std::size_t>> unbreakableRunPieces(std::string_view text, PangoLanguage* language) {
  std::vector<std::pair<std::size_t, std::size_t>> pieces;
  if (text.size() <= static_cast<std::size_t>(kRunItemClusters) || !isValidUtf8(text)) {
    return pieces;  // a cluster takes a byte at least: no run can be too long
  }
  const auto length = static_cast<int>(text.size());
  const auto characters = static_cast<int>(g_utf8_strlen(text.data(), length));
  std::vector<PangoLogAttr> breaks(static_cast<std::size_t>(characters) + 1);
  pango_get_log_attrs(text.data(), length, -1, language, breaks.data(), characters + 1);
  std::size_t pieceStart = 0;
  int clusters = 0;
  const char* at = text.data();
  for (const PangoLogAttr& position : breaks) {
    const auto index = static_cast<std::size_t>(at - text.data());
    if (position.is_line_break || position.is_mandatory_break) {
      pieceStart = index;
      clusters = 0;
    } else if (position.is_cursor_position && clusters == kRunItemClusters) {
      pieces.emplace_back(pieceStart, index);
      pieceStart = index;
      clusters = 0;
    }
    if (index == text.size()) {
      break;
    }
    clusters += position.is_cursor_position ? 1 : 0;
    at = g_utf8_next_char(at);
  }
  return pieces;
}

void boundUnbreakableRuns(PangoAttrList* attributes, std::string_view text, PangoLanguage* language) {
  for (const auto& [start, end] : unbreakableRunPieces(text, language)) {
    PangoAttribute* piece = pango_attr_fallback_new(TRUE);
    piece->start_index = static_cast<guint>(start);
    piece->end_index = static_cast<guint>(end);
    pango_attr_list_insert(attributes, piece);
  }
}

// Bytes of the paragraph delimiter at `at` (\r\n, \r, \n or U+2029), 0 when there is none.
std::size_t paragraphDelimiter(std::string_view text, std::size_t at) {
  if (text.compare(at, 2, "\r\n") == 0) {
    return 2;
  }
  if (text[at] == '\r' || text[at] == '\n') {
    return 1;
  }
  return text.compare(at, 3, "\xE2\x80\xA9") == 0 ? 3 : 0;
}

// Outlines unhinted and positions unrounded: sizes do not depend on the scale, so a layout
// measured in points draws the same at any scale.
PangoContext* newContext(PangoFontMap* fontMap, double scale) {
  PangoContext* context = pango_font_map_create_context(fontMap);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
  PangoMatrix matrix = PANGO_MATRIX_INIT;
  pango_matrix_scale(&matrix, scale, scale);
  pango_context_set_matrix(context, &matrix);
  return context;
}

// A line that already ends in a full stop or an ellipsis (spaces after it aside) shows its own end:
// an ellipsis after it would only read as one dot too many. An ellipsis on a line of its own stays.
bool endsInStop(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text.ends_with(".") || text.ends_with("\u2026");
}

// Where Pango ended a cut line in its ellipsis right after a full stop or an ellipsis, the line
// shows the text up to that point without it.
void dropEllipsisAfterStop(PangoLayout* layout) {
  if (pango_layout_is_ellipsized(layout) == 0) {
    return;
  }
  const int count = pango_layout_get_line_count(layout);
  const PangoLayoutLine* last = pango_layout_get_line_readonly(layout, count - 1);
  for (const GSList* run = last->runs; run != nullptr; run = run->next) {
    const PangoItem* item = static_cast<const PangoGlyphItem*>(run->data)->item;
    if ((item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS) == 0) {
      continue;
    }
    // The ellipsis item stands for the text it took the place of, from its offset on.
    const std::string shown(pango_layout_get_text(layout), static_cast<std::size_t>(item->offset));
    if (endsInStop(shown)) {
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
      pango_layout_set_text(layout, shown.data(), static_cast<int>(shown.size()));
    }
    return;
  }
}

// A negative height limits the lines of each paragraph, not of the whole text. A text with more
// lines than its limit keeps its first maxLines lines as they were laid out, line breaks and all,
// held by the height they take. Pango ends a cut line in the ellipsis only where its paragraph runs
// on past it: the paragraph of the last line shown is kept whole, and a last line that ends its
// paragraph takes the ellipsis itself (on the line when it fits, else Pango cuts the line for it).
// Only blank lines cut away need no ellipsis.
void holdToFirstLines(PangoLayout* layout, std::string_view text, int maxLines) {
  const PangoLayoutLine* last = pango_layout_get_line_readonly(layout, maxLines - 1);
  const std::size_t lineEnd = std::min(text.size(), static_cast<std::size_t>(last->start_index + last->length));
  std::size_t end = lineEnd;
  while (end < text.size() && paragraphDelimiter(text, end) == 0) {
    ++end;
  }
  std::string kept(text.substr(0, end));
  if (end == lineEnd && !isBlank(text.substr(end), BlankSet::host) && !endsInStop(kept)) {
    kept += "\u2026";
  }
  pango_layout_set_text(layout, kept.data(), static_cast<int>(kept.size()));
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  for (int i = 1; i < maxLines; ++i) {
    pango_layout_iter_next_line(iter);
  }
  PangoRectangle line;
  pango_layout_iter_get_line_extents(iter, nullptr, &line);
  pango_layout_iter_free(iter);
  pango_layout_set_height(layout, line.y + line.height);
}

}  // namespace

FontLibrary::FontLibrary() : FontLibrary(configFileIn(executableFolder())) {}

FontLibrary::FontLibrary(std::string configFile, LoadProblemHandler onLoadProblem)
    : configFile_(std::move(configFile)), onLoadProblem_(std::move(onLoadProblem)) {}

FontLibrary::~FontLibrary() {
  layouts_.clear();
  for (auto& [scale, context] : contexts_) {
    g_object_unref(context);
  }
  if (metricsContext_ != nullptr) {
    g_object_unref(metricsContext_);
  }
  if (fontMap_ != nullptr) {
    g_object_unref(fontMap_);
  }
  if (config_ != nullptr) {
    FcConfigDestroy(config_);
  }
}

std::string FontLibrary::configFileIn(const std::string& folder) { return folder + "/" + ZORVAT_UI_FONTS_CONF_NAME; }

std::size_t FontLibrary::LayoutKeyHash::operator()(const LayoutKey& key) const {
  std::size_t h = std::hash<std::string_view>()(key.text);
  const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<double>()(key.font.size));
  mix(static_cast<std::size_t>(key.font.weight) * 4 + static_cast<std::size_t>(key.font.design));
  mix(key.width ? std::hash<double>()(*key.width) : 1);
  mix(static_cast<std::size_t>(key.maxLines) * 4 + static_cast<std::size_t>(key.alignment));
  mix(std::hash<double>()(key.scale));
  return h;
}

void FontLibrary::LayoutDeleter::operator()(PangoLayout* layout) const { g_object_unref(layout); }

std::size_t FontLibrary::FontHash::operator()(const Font& font) const {
  return std::hash<double>()(font.size) ^
         (static_cast<std::size_t>(font.weight) * 4 + static_cast<std::size_t>(font.design));
}

void FontLibrary::load() {
  config_ = FcConfigCreate();
  // Checked first: fontconfig would complain on standard error about a missing file.
  if (access(configFile_.c_str(), R_OK) != 0) {
    loadProblem_ = "cannot read the font configuration " + configFile_;
  } else if (FcConfigParseAndLoad(config_, reinterpret_cast<const FcChar8*>(configFile_.c_str()), FcTrue) == FcFalse) {
    loadProblem_ = "cannot read the font configuration " + configFile_;
  } else if (FcConfigBuildFonts(config_) == FcFalse) {
    loadProblem_ = "cannot build the fonts of " + configFile_;
  } else if (const FcFontSet* fonts = FcConfigGetFonts(config_, FcSetSystem); fonts == nullptr || fonts->nfont == 0) {
    loadProblem_ = "no font found through " + configFile_;
  }
  fontMap_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  // The font map takes its own reference on the configuration.
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap_), config_);
  metricsContext_ = newContext(fontMap_, 1);
  if (loadProblem_ && onLoadProblem_) {
    onLoadProblem_(*loadProblem_);
  }
}

PangoContext* FontLibrary::contextAt(double scale) {
  if (auto found = contexts_.find(scale); found != contexts_.end()) {
    return found->second;
  }
  // Bounded like the layouts: a caller drawing at ever new scales starts the contexts afresh.
  if (contexts_.size() >= kKeptContexts) {
    layouts_.clear();
    layoutTextBytes_ = 0;
    for (auto& [each, context] : contexts_) {
      g_object_unref(context);
    }
    contexts_.clear();
  }
  PangoContext* context = newContext(fontMap_, scale);
  contexts_.emplace(scale, context);
  return context;
}

PangoLayout* FontLibrary::layout(std::string_view text, const Font& font, std::optional<double> width, int maxLines,
                                 HorizontalAlignment alignment, double scale) {
  if (fontMap_ == nullptr) {
    load();
  }
  LayoutKey key{std::string(text), font, width, maxLines, alignment, scale};
  if (auto found = layouts_.find(key); found != layouts_.end()) {
    return found->second.get();
  }
  // Bounded: when full, the kept layouts are dropped and the next frames shape their texts again.
  if (layouts_.size() >= kKeptLayouts || layoutTextBytes_ + text.size() > kKeptLayoutTextBytes) {
    layouts_.clear();
    layoutTextBytes_ = 0;
  }
  std::unique_ptr<PangoLayout, LayoutDeleter> made(pango_layout_new(contextAt(scale)));
  configure(made.get(), key);
  layoutTextBytes_ += text.size();
  return layouts_.emplace(std::move(key), std::move(made)).first->second.get();
}

template <typename Value, typename Measure>
const Value& FontLibrary::keptForFont(std::unordered_map<Font, Value, FontHash>& kept, const Font& font,
                                      Measure measure) {
  if (fontMap_ == nullptr) {
    load();
  }
  if (auto found = kept.find(font); found != kept.end()) {
    return found->second;
  }
  if (kept.size() >= kKeptLineMetrics) {
    kept.clear();
  }
  // Measured apart from the kept layouts, which a caller may be holding.
  std::unique_ptr<PangoLayout, LayoutDeleter> line(pango_layout_new(metricsContext_));
  setLayoutFont(line.get(), font);
  return kept.emplace(font, measure(line.get())).first->second;
}

FontLibrary::LineMetrics FontLibrary::lineMetrics(const Font& font) {
  // A line of one space: the font's own ascent and descent (without fonts, those every line of
  // boxes gets).
  return keptForFont(lineMetrics_, font, [](PangoLayout* line) {
    pango_layout_set_text(line, " ", 1);
    PangoRectangle logical;
    pango_layout_get_extents(line, nullptr, &logical);
    return LineMetrics{pango_layout_get_baseline(line), std::max(1, logical.height)};
  });
}

const FontLibrary::AsciiAdvances& FontLibrary::asciiAdvances(const Font& font) {
  return keptForFont(asciiAdvances_, font, [](PangoLayout* line) {
    const auto width = [line](std::string_view text) {
      pango_layout_set_text(line, text.data(), static_cast<int>(text.size()));
      PangoRectangle logical;
      pango_layout_get_extents(line, nullptr, &logical);
      return logical.width;
    };
    AsciiAdvances advances;
    for (char c = ' '; c < 0x7f; ++c) {
      advances.alone[static_cast<std::size_t>(c)] = width(std::string_view(&c, 1));
    }
    const int space = advances.alone[' '];
    for (char c = ' '; c < 0x7f; ++c) {
      const char pair[] = {c, ' '};
      advances.kernedBeforeSpace[static_cast<std::size_t>(c)] =
          width(std::string_view(pair, 2)) != advances.alone[static_cast<std::size_t>(c)] + space;
    }
    return advances;
  });
}

void FontLibrary::show(cairo_t* cairo, PangoLayout* layout, const Font& font, double x, double y) {
  const LineMetrics metrics = lineMetrics(font);
  // Where Pango already stacks every line so (the common case: no character falls back to a family
  // taller than the font's own), the layout is drawn whole, as Pango places it.
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  bool stacked = true;
  for (int line = 0; stacked; ++line) {
    stacked = pango_layout_iter_get_baseline(iter) == metrics.ascent + line * metrics.height;
    if (!pango_layout_iter_next_line(iter)) {
      break;
    }
  }
  pango_layout_iter_free(iter);
  if (stacked) {
    cairo_move_to(cairo, x, y);
    pango_cairo_show_layout(cairo, layout);
    return;
  }
  iter = pango_layout_get_iter(layout);
  for (int line = 0;; ++line) {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    const int baseline = metrics.ascent + line * metrics.height;
    cairo_move_to(cairo, x + static_cast<double>(logical.x) / PANGO_SCALE,
                  y + static_cast<double>(baseline) / PANGO_SCALE);
    pango_cairo_show_layout_line(cairo, pango_layout_iter_get_line_readonly(iter));
    if (!pango_layout_iter_next_line(iter)) {
      break;
    }
  }
  pango_layout_iter_free(iter);
}

void setLayoutFont(PangoLayout* layout, const Font& font) {
  std::unique_ptr<PangoFontDescription, DescriptionDeleter> description(pango_font_description_new());
  pango_font_description_set_family_static(description.get(), familiesFor(font.design));
  pango_font_description_set_weight(description.get(), pangoWeight(font.weight));
  const double size = std::isfinite(font.size) ? std::clamp(font.size, 0.0, 1000.0) : 0.0;
  pango_font_description_set_absolute_size(description.get(), size * PANGO_SCALE);
  pango_layout_set_font_description(layout, description.get());
}

bool FontLibrary::cutsIntoItems(std::string_view text) {
  if (text.size() <= static_cast<std::size_t>(kRunItemClusters)) {
    return false;
  }
  if (fontMap_ == nullptr) {
    load();
  }
  return !unbreakableRunPieces(text, pango_context_get_language(metricsContext_)).empty();
}

bool FontLibrary::fitsWithRoom(int lineWidth, double width) { return pangoUnits(width) > lineWidth; }

void FontLibrary::configure(PangoLayout* layout, const LayoutKey& key) const {
  setLayoutFont(layout, key.font);
  pango_layout_set_alignment(layout, pangoAlignment(key.alignment));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  // Pango cuts by height only within a width, so a limited text without one gets a wide one.
  if (key.width || key.maxLines > 0) {
    pango_layout_set_width(layout, std::max(1, pangoUnits(key.width.value_or(kWidestLayout))));
  } else {
    pango_layout_set_width(layout, -1);
  }
  pango_layout_set_height(layout, key.maxLines > 0 ? -key.maxLines : -1);
  pango_layout_set_ellipsize(layout, key.maxLines > 0 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
  const std::size_t length = std::min<std::size_t>(key.text.size(), std::numeric_limits<int>::max());
  const std::string_view text = std::string_view(key.text).substr(0, length);
  // A word broken across lines reads as it is written, with no hyphen added: a URL or an
  // identifier keeps its characters.
  std::unique_ptr<PangoAttrList, AttributesDeleter> attributes(pango_attr_list_new());
  pango_attr_list_insert(attributes.get(), pango_attr_insert_hyphens_new(FALSE));
  if (key.width) {
    boundUnbreakableRuns(attributes.get(), text, pango_context_get_language(pango_layout_get_context(layout)));
  }
  pango_layout_set_attributes(layout, attributes.get());
  pango_layout_set_text(layout, text.data(), static_cast<int>(length));
  if (key.maxLines > 0 && pango_layout_get_line_count(layout) > key.maxLines) {
    holdToFirstLines(layout, text, key.maxLines);
  }
  if (key.maxLines > 0) {
    dropEllipsisAfterStop(layout);
  }
}

}  // namespace zorvat
