// zorvat_panel_gallery OUT: draws every panel state into OUT (PNGs, manifest.json, index.html).

#include <cstdio>

#include "gallery/gallery_entries.h"
#include "platform/sim/manual_main_loop.h"
#include "probe/font_library_leaks.h"
#include "ui/font_library.h"
#include "ui/pango_text_measurer.h"

// The loop, fonts and measurer are declared before the gallery because it keeps references to
// them. The order of the calls below is the order of the pictures in the manifest and on the page.
// Exit code 2 means a wrong argument count and 1 a failed write; the folder is first touched by
// write(), after everything is drawn.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT\n", argv[0]);
    return 2;
  }
  zorvat::ManualMainLoop loop;
  zorvat::FontLibrary fonts;
  zorvat::PangoTextMeasurer measurer(fonts);
  zorvat::gallery::Gallery gallery(loop, measurer, fonts);
  zorvat::gallery::addGlassGallery(gallery);
  zorvat::gallery::addOverlayGallery(gallery);
  zorvat::gallery::addDictationGallery(gallery);
  zorvat::gallery::addFlowGallery(gallery);
  zorvat::gallery::addDockGallery(gallery);
  zorvat::gallery::addHudGallery(gallery);
  zorvat::gallery::addScriptsGallery(gallery);
  zorvat::gallery::addScreenGallery(gallery);
  const std::string error = gallery.write(argv[1]);
  if (!error.empty()) {
    std::fprintf(stderr, "zorvat_panel_gallery: %s\n", error.c_str());
    return 1;
  }
  std::printf("%zu pictures in %s\n", gallery.size(), argv[1]);
  return 0;
}
