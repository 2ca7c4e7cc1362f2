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

namespace zorvat {

namespace {

// Layouts wider than this are treated as unbounded (Pango's widths are ints of 1/1024 point).
constexpr double kWidestLayout = 1.0e6;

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

}  // namespace

FontLibrary::FontLibrary(std::string configFile) : configFile_(std::move(configFile)) {}

FontLibrary::~FontLibrary() {
  if (fontMap_ != nullptr) {
    g_object_unref(fontMap_);
  }
  if (config_ != nullptr) {
    FcConfigDestroy(config_);
  }
}

std::string FontLibrary::defaultConfigFile() { return ZORVAT_UI_FONTS_CONF; }

void FontLibrary::load() {
  config_ = FcConfigCreate();
  // Checked first: fontconfig would complain on standard error about a missing file.
  if (access(configFile_.c_str(), R_OK) != 0) {
    loadProblem_ = "cannot read the font configuration " + configFile_;
  } else if (FcConfigParseAndLoad(config_, reinterpret_cast<const FcChar8*>(configFile_.c_str()), FcTrue) == FcFalse) {
    loadProblem_ = "cannot read the font configuration " + configFile_;
  } else if (FcConfigBuildFonts(config_) == FcFalse) {
    loadProblem_ = "cannot build the fonts of " + configFile_;
  }
  fontMap_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  // The font map takes its own reference on the configuration.
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap_), config_);
}

PangoContext* FontLibrary::createContext() {
  if (fontMap_ == nullptr) {
    load();
  }
  PangoContext* context = pango_font_map_create_context(fontMap_);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
  return context;
}

void FontLibrary::configure(PangoLayout* layout, std::string_view text, const Font& font, std::optional<double> width,
                            int maxLines, HorizontalAlignment alignment) {
  std::unique_ptr<PangoFontDescription, DescriptionDeleter> description(pango_font_description_new());
  pango_font_description_set_family_static(description.get(), familiesFor(font.design));
  pango_font_description_set_weight(description.get(), pangoWeight(font.weight));
  const double size = std::isfinite(font.size) ? std::clamp(font.size, 0.0, 1000.0) : 0.0;
  pango_font_description_set_absolute_size(description.get(), size * PANGO_SCALE);
  pango_layout_set_font_description(layout, description.get());
  pango_layout_set_alignment(layout, pangoAlignment(alignment));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  // Pango cuts by height only within a width, so a limited text without one gets a wide one.
  if (width || maxLines > 0) {
    pango_layout_set_width(layout, std::max(1, pangoUnits(width.value_or(kWidestLayout))));
  } else {
    pango_layout_set_width(layout, -1);
  }
  pango_layout_set_height(layout, maxLines > 0 ? -maxLines : -1);
  pango_layout_set_ellipsize(layout, maxLines > 0 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
  const std::size_t length = std::min<std::size_t>(text.size(), std::numeric_limits<int>::max());
  pango_layout_set_text(layout, text.data(), static_cast<int>(length));
}

}  // namespace zorvat
