/*
 * Takes the kernel's link to the running executable and cuts off the file name.
 */
#include "platform/executable_folder.h"

#include <unistd.h>

#include <climits>
#include <vector>

namespace zorvat {

std::string executableFolder() {
  std::vector<char> path(PATH_MAX + 1);
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return {};
  // readlink writes no terminating null, so the returned length bounds the text.
  const std::string executable(path.data(), static_cast<std::size_t>(length));
  const std::size_t slash = executable.rfind('/');
  // For example, /opt/app/tool gives /opt/app, without a trailing slash.
  return slash == std::string::npos ? std::string() : executable.substr(0, slash);
}

}  // namespace zorvat
