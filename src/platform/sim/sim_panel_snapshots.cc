/*
 * Draws panels that are due into numbered PNG files and reports the result as trace fields. Taking
 * a picture clears the panel's mark, reads the scale from the desktop model, builds the file name
 * and writes the rendered image; a failure in encoding or writing becomes an error text beside the
 * file name. The folder check stands apart and is not repeated when a picture is taken.
 */
#include "platform/sim/sim_panel_snapshots.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/png_encoder.h"

namespace zorvat {

namespace {

// Sequence 7 of panel "main bar" at 1250 ms gives "0007-main_bar-1250ms.png". The padding keeps
// names in order up to 9999.
std::string fileName(std::int64_t sequence, const std::string& panel, std::int64_t uptimeMs) {
  std::string name;
  for (char c : panel) name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%04lld", static_cast<long long>(sequence));
  return std::string(prefix) + "-" + name + "-" + std::to_string(uptimeMs) + "ms.png";
}

// The reason when the picture could not be written.
std::optional<std::string> writePng(const PixelImage& image, const std::string& path) {
  auto png = encodePng(image.view());
  if (!png) return png.error().detail.empty() ? "the image cannot be encoded" : png.error().detail;
  std::FILE* out = std::fopen(path.c_str(), "wbe");
  if (out == nullptr) return std::strerror(errno);
  const bool written = std::fwrite(png->data(), 1, png->size(), out) == png->size();
  // fclose comes first in the test, so the file is closed after a short write too, and its result
  // catches data that fails when flushed.
  if (std::fclose(out) != 0 || !written) return "cannot be written";
  return std::nullopt;
}

}  // namespace

Result<void, std::string> SimPanelSnapshots::checkFolder(const std::string& folder) {
  const std::string prefix = "cannot write into " + folder + ": ";
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) return Failure(prefix + std::strerror(errno));
  if (!S_ISDIR(status.st_mode)) return Failure(prefix + std::strerror(ENOTDIR));
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return Failure(prefix + std::strerror(errno));
  return {};
}

std::optional<Json> SimPanelSnapshots::take(SimPanelRecord& panel) {
  if (!panel.changed || !panel.visible || panel.content == nullptr) return std::nullopt;
  // Cleared before the write, so a failed picture is not tried again until the panel is marked
  // anew.
  panel.changed = false;
  const double scale = world_.withModel(
      [](SimDesktopModel& model) { return model.screens.empty() ? 1.0 : model.screens.front().backingScale; });
  const std::string file = fileName(++count_, panel.name, world_.clock().uptimeMillis());
  Json fields = {{"file", file}};
  if (auto failure = writePng(panel.content->render(scale), folder_ + "/" + file)) fields["error"] = *failure;
  return fields;
}

}  // namespace zorvat
