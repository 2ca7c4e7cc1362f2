#pragma once
// The pinned fonts: a fontconfig of the project's own (fonts/fonts.conf), never the user's, and a
// Pango font map on it. Nothing is loaded until the first text is measured or drawn, so no
// process pays for fonts at start-up. One library serves the measurer and the renderer of one
// thread (the main thread); it keeps no global state.

#include <optional>
#include <string>
#include <string_view>

#include "ui/font.h"
#include "ui/layout_geometry.h"

typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _FcConfig FcConfig;

namespace zorvat {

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

  // A new Pango context on the pinned fonts with outlines unhinted and positions unrounded, so
  // sizes do not depend on the backing scale. The caller unrefs it (g_object_unref).
  PangoContext* createContext();

  // Sets `layout` up for `text` in `font`: `width` none leaves lines unwrapped; `maxLines` above 0
  // cuts the text after that many lines with an ellipsis. Text is set as plain text, never markup.
  static void configure(PangoLayout* layout, std::string_view text, const Font& font, std::optional<double> width,
                        int maxLines, HorizontalAlignment alignment);

 private:
  void load();

  std::string configFile_;
  FcConfig* config_ = nullptr;
  PangoFontMap* fontMap_ = nullptr;
  std::optional<std::string> loadProblem_;
};

}  // namespace zorvat
