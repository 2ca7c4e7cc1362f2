#pragma once
// The text of docs/host-link.md, the host link's reference, for the tests that hold it to the
// helper.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zorvat::testsupport {

inline std::string hostLinkReference() {
  const std::filesystem::path path =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "docs" / "host-link.md";
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace zorvat::testsupport
