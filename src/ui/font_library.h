#pragma once
// The pinned fonts: a fontconfig of the project's own (fonts/fonts.conf, which the build puts beside
// the executable), never the user's, a Pango font map on it, and the text layouts of recent frames.
// Nothing is loaded until the first text is measured or drawn, so no process pays for fonts at
// start-up. One library serves the measurer and the renderer of one thread (the main thread); it
// keeps no global state.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ui/font.h"
#include "ui/layout_geometry.h"

typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _FcConfig FcConfig;
typedef struct _cairo cairo_t;

namespace zorvat {

// Sets `font` (its pinned family, weight and size) as the font of `layout`.
void setLayoutFont(PangoLayout* layout, const Font& font);

class FontLibrary {
 public:
  // Told once, when the first load fails, why (loadProblem()).
  using LoadProblemHandler = std::function<void(const std::string& problem)>;

  // The configuration beside the running executable.
  FontLibrary();
  // `configFile`: the fontconfig file to load.
  explicit FontLibrary(std::string configFile, LoadProblemHandler onLoadProblem = {});
  ~FontLibrary();
  FontLibrary(const FontLibrary&) = delete;
  FontLibrary& operator=(const FontLibrary&) = delete;

  // The configuration as the build puts it in `folder`, the executable's.
  static std::string configFileIn(const std::string& folder);

  bool isLoaded() const { return fontMap_ != nullptr; }
  // Why the configuration could not be read or holds no font, once loading was tried; the library
  // then draws no glyphs, but never fails a layout or a render.
  const std::optional<std::string>& loadProblem() const { return loadProblem_; }

  // `text` in `font` laid out by Pango, as plain text (never markup): `width` none leaves lines
  // unwrapped, else words wrap to it; `maxLines` above 0 cuts the text after that many lines with
  // an ellipsis. `scale`: the device pixels per point it is drawn at (1 to measure), so glyphs
  // are rasterised for the device. Layouts are kept for the next frames, so a text is shaped once
  // while it shows; the answer is valid until the next call.
  PangoLayout* layout(std::string_view text, const Font& font, std::optional<double> width, int maxLines,
                      HorizontalAlignment alignment, double scale = 1);

  // Where the lines of a text in `font` stand, in Pango units: each as tall as a line of the
  // font's own family, its baseline as far below its top, whatever fonts its characters fall back
  // to, so a line of Chinese or emoji sits where a Latin one would. Never invalidates a layout.
  struct LineMetrics {
    int ascent = 0;
    int height = 1;  // above 0
  };
  LineMetrics lineMetrics(const Font& font);
  // In Pango units, each printable ASCII character of `font` as wide as it stands on a line of its
  // own, and whether a space after it pulls its end in (a kerned pair): what a text of them takes
  // when it is laid out with no width, one character to a line. Never invalidates a layout; the
  // answer is valid until the next call.
  struct AsciiAdvances {
    std::array<int, 128> alone{};
    std::array<bool, 128> kernedBeforeSpace{};
  };
  const AsciiAdvances& asciiAdvances(const Font& font);
  // Whether a layout with a width cuts a run of `text` that cannot break into items of its own, so
  // it is shaped apart from a layout with none. Never invalidates a layout.
  bool cutsIntoItems(std::string_view text);
  // Whether a line of `lineWidth` Pango units fits in `width` points with room to spare.
  static bool fitsWithRoom(int lineWidth, double width);
  // Draws a layout of `font` with its top-leading corner at (x, y), its lines as lineMetrics
  // stacks them.
  void show(cairo_t* cairo, PangoLayout* layout, const Font& font, double x, double y);

 private:
  struct LayoutKey {
    std::string text;
    Font font;
    std::optional<double> width;
    int maxLines = 0;
    HorizontalAlignment alignment = HorizontalAlignment::leading;
    double scale = 1;
    bool operator==(const LayoutKey&) const = default;
  };
  struct LayoutKeyHash {
    std::size_t operator()(const LayoutKey& key) const;
  };
  struct LayoutDeleter {
    void operator()(PangoLayout* layout) const;
  };
  struct FontHash {
    std::size_t operator()(const Font& font) const;
  };

  void load();
  // What `measure` finds on a layout of `font` alone, kept per font.
  template <typename Value, typename Measure>
  const Value& keptForFont(std::unordered_map<Font, Value, FontHash>& kept, const Font& font, Measure measure);
  PangoContext* contextAt(double scale);
  void configure(PangoLayout* layout, const LayoutKey& key) const;

  std::string configFile_;
  LoadProblemHandler onLoadProblem_;
  FcConfig* config_ = nullptr;
  PangoFontMap* fontMap_ = nullptr;
  std::unordered_map<double, PangoContext*> contexts_;  // by scale
  PangoContext* metricsContext_ = nullptr;              // at scale 1, never dropped
  std::optional<std::string> loadProblem_;
  std::unordered_map<LayoutKey, std::unique_ptr<PangoLayout, LayoutDeleter>, LayoutKeyHash> layouts_;
  std::unordered_map<Font, LineMetrics, FontHash> lineMetrics_;
  std::unordered_map<Font, AsciiAdvances, FontHash> asciiAdvances_;
  std::size_t layoutTextBytes_ = 0;
};

}  // namespace zorvat
