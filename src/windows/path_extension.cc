/*
 * Cuts a path at its last dot when that dot lies inside the last component: "/a/b.tar.gz" gives
 * "/a/b.tar".
 */
#include "windows/path_extension.h"

namespace zorvat {

std::string deletingPathExtension(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  const std::size_t slash = path.rfind('/');
  const std::size_t componentStart = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  // In "a/.rc" the dot and the component both start at 2, so nothing is cut.
  if (dot == std::string_view::npos || dot <= componentStart || dot + 1 == path.size() ||
      (slash != std::string_view::npos && dot < slash)) {
    return std::string(path);
  }
  return std::string(path.substr(0, dot));
}

}  // namespace zorvat
