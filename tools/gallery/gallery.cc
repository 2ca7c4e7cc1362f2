/*
 * Turns panels into pictures and writes them out with a manifest and a web page. Adding a shot
 * draws it at once and keeps only the PNG bytes, the size and the accessibility text, so the panel
 * may be destroyed afterwards. Writing then goes through the kept entries in the order they were
 * added, and the page is built from the same manifest that is saved beside it.
 */
#include "gallery/gallery.h"

#include <fstream>
#include <set>
#include <system_error>

#include "base/json.h"
#include "base/json_writer.h"
#include "probe/test_display_preferences.h"
#include "probe/view_probe.h"
#include "ui/view_panel.h"

namespace zorvat::gallery {

namespace {

std::string appearanceName(Appearance appearance) { return appearance == Appearance::dark ? "dark" : "light"; }

// One pass over the characters, so the "&" of an inserted entity is not escaped again: `a<b&c`
// becomes `a&lt;b&amp;c`. Single quotes pass unchanged, which suits the double-quoted attributes
// of the index page.
std::string escapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool writeFile(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Flushing before the test brings out errors that buffering would hide until the destructor. A
  // file that failed to open also ends up here as false.
  return static_cast<bool>(out.flush());
}

std::string indexPage(const Json& manifest) {
  std::string page =
      "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Panel gallery</title>\n<style>\n"
      "body{font-family:sans-serif;background:#777;margin:16px}\n"
      ".grid{display:flex;flex-wrap:wrap;gap:16px;align-items:flex-start}\n"
      "figure{margin:0;padding:12px;border-radius:8px}\n"
      "figure.dark{background:#2b2d31;color:#eee}figure.light{background:#e8eaed;color:#222}\n"
      "figcaption{font-size:12px;margin-top:6px}\n"
      "</style></head><body>\n<h1>Panel gallery</h1>\n<div class=\"grid\">\n";
  for (const Json& entry : manifest) {
    const std::string file = escapeHtml(entry["file"].get<std::string>());
    const double width = entry["width"].get<double>();
    // The width is in points while the PNG has two pixels a point, so the browser shows the
    // picture at its panel size. Fractions are dropped.
    page += "<figure class=\"" + entry["appearance"].get<std::string>() + "\"><img src=\"" + file + "\" width=\"" +
            std::to_string(static_cast<int>(width)) + "\" alt=\"" + file + "\"><figcaption>" + file +
            "</figcaption></figure>\n";
  }
  page += "</div>\n</body></html>\n";
  return page;
}

}  // namespace

// For example "flow-plan-every-chip-dark-reduce-transparency.png"; without a variant the name ends
// after the appearance.
std::string Shot::fileName() const {
  std::string name = panel + "-" + state + "-" + appearanceName(appearance);
  if (!variant.empty()) {
    name += "-" + variant;
  }
  return name + ".png";
}

void Gallery::add(const Shot& shot, const std::function<View()>& body, std::optional<Size> size) {
  testsupport::TestDisplayPreferences display(shot.appearance);
  ViewPanel content([&body](Appearance) { return body(); }, loop_, measurer_, fonts_, display);
  // The tree must be built before it is measured: the fitting size on the next line is computed
  // even when a size was given.
  content.rebuild();
  add(shot, content, size.value_or(content.fittingSize()));
}

void Gallery::add(const Shot& shot, PanelContent& content, Size size) {
  content.setSize(size);
  testsupport::ViewProbe probe(content);
  entries_.push_back({shot, size, probe.png(2), probe.dump()});
}

std::string Gallery::write(const std::filesystem::path& folder) const {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    return "cannot create " + folder.string() + ": " + error.message();
  }
  Json manifest = Json::array();
  std::set<std::string> files;
  for (const Entry& entry : entries_) {
    const std::string file = entry.shot.fileName();
    // Checked before writing, so a repeated name is reported and does not overwrite the earlier
    // picture. Pictures written before an error stay in the folder.
    if (!files.insert(file).second) {
      return "two pictures are named " + file;
    }
    if (entry.png.empty()) {
      return "cannot encode " + file;
    }
    if (!writeFile(folder / file, entry.png.data(), entry.png.size())) {
      return "cannot write " + file;
    }
    manifest.push_back({{"file", file},
                        {"panel", entry.shot.panel},
                        {"state", entry.shot.state},
                        {"appearance", appearanceName(entry.shot.appearance)},
                        {"variant", entry.shot.variant},
                        {"width", entry.size.width},
                        {"height", entry.size.height},
                        {"accessibility", entry.accessibility}});
  }
  const JsonWriteResult written = writeJson(manifest);
  if (!written) {
    return "cannot write the manifest: a text is not UTF-8";
  }
  const std::string manifestText = *written + "\n";
  const std::string page = indexPage(manifest);
  if (!writeFile(folder / "manifest.json", manifestText.data(), manifestText.size()) ||
      !writeFile(folder / "index.html", page.data(), page.size())) {
    return "cannot write the manifest or the index";
  }
  return {};
}

}  // namespace zorvat::gallery
