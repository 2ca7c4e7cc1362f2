#pragma once
// The pinned fonts: a fontconfig of the project's own (fonts/fonts.conf), never the user's, a
// Pango font map on it, and the text layouts of recent frames. Nothing is loaded until the first text is measured or drawn, so no
// process pays for fonts at start-up. One library serves the measurer and the renderer of one
// thread (the main thread); it keeps no global state.

#include <cstddef>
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

namespace zorvat {

// Sets `font` (its pinned family, weight and size) as the font of `layout`.
void setLayoutFont(PangoLayout* layout, const Font& font);

class FontLibrary {
 public:
  // `configFile`: the fontconfig file to load; the project's own by default.
  explicit FontLibrary(std::string configFile = defaultConfigFile());
  ~FontLibrary();
  FontLibrary(const FontLibrary&) = delete;
  FontLibrary& operator=(const FontLibrary&) = delete;

  static std::string defaultConfigFile();

  bool isLoaded() const { return fontMap_ != nullptr; }
  // Why the configuration could not be read, once loading was tried; the library then has no
  // fonts and draws no glyphs, but never fails a layout or a render.
  const std::optional<std::string>& loadProblem() const { return loadProblem_; }

  // `text` in `font` laid out by Pango, as plain text (never markup): `width` none leaves lines
  // unwrapped, else words wrap to it; `maxLines` above 0 cuts the text after that many lines with
  // an ellipsis. `scale`: the device pixels per point it is drawn at (1 to measure), so glyphs
  // are rasterised for the device. Layouts are kept for the next frames, so a text is shaped once
  // while it shows; the answer is valid until the next call.
  PangoLayout* layout(std::string_view text, const Font& font, std::optional<double> width, int maxLines,
                      HorizontalAlignment alignment, double scale = 1);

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

  void load();
  PangoContext* contextAt(double scale);
  void configure(PangoLayout* layout, const LayoutKey& key) const;

  std::string configFile_;
  FcConfig* config_ = nullptr;
  PangoFontMap* fontMap_ = nullptr;
  std::unordered_map<double, PangoContext*> contexts_;  // by scale
  std::optional<std::string> loadProblem_;
  std::unordered_map<LayoutKey, std::unique_ptr<PangoLayout, LayoutDeleter>, LayoutKeyHash> layouts_;
  std::size_t layoutTextBytes_ = 0;
};

}  // namespace zorvat
