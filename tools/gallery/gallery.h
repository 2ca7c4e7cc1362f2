#pragma once
// The panel gallery: every state of every panel drawn at scale 2, in dark and light and in the
// display-setting variants a panel reads, with a manifest and a page that shows them. Each panel
// adds its states in its own file (gallery_entries.h); the same build always writes the same bytes.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/main_loop.h"
#include "platform/panel_content.h"
#include "ui/color.h"
#include "ui/font_library.h"
#include "ui/text_measurer.h"
#include "ui/view.h"

namespace zorvat::gallery {

// Names a picture: <panel>-<state>-<dark|light>[-<variant>].png. Variants name the display settings
// the picture was drawn with ("reduce-transparency", "reduce-motion", "increase-contrast") or
// anything else that tells two pictures of one state apart.
struct Shot {
  std::string panel;
  std::string state;
  Appearance appearance = Appearance::dark;
  std::string variant;

  std::string fileName() const;
};

class Gallery {
 public:
  Gallery(MainLoop& loop, TextMeasurer& measurer, FontLibrary& fonts)
      : loop_(loop), measurer_(measurer), fonts_(fonts) {}

  MainLoop& loop() { return loop_; }
  TextMeasurer& measurer() { return measurer_; }
  FontLibrary& fonts() { return fonts_; }

  // Draws a view tree at `size` in points, or at the size it takes on its own; the body builds it
  // in the shot's appearance, which the display settings it is drawn with give too.
  void add(const Shot& shot, const std::function<View()>& body, std::optional<Size> size = std::nullopt);
  // Draws a panel's content laid out at `size`, as it stands (hover, focus, caret and all).
  void add(const Shot& shot, PanelContent& content, Size size);

  // Writes the pictures, manifest.json and index.html into `folder` (created if missing).
  // Answers an error text, empty on success.
  std::string write(const std::filesystem::path& folder) const;

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    Shot shot;
    Size size;
    std::vector<std::uint8_t> png;
    std::string accessibility;
  };

  MainLoop& loop_;
  TextMeasurer& measurer_;
  FontLibrary& fonts_;
  std::vector<Entry> entries_;
};

}  // namespace zorvat::gallery
