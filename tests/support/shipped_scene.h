#pragma once
// A scene shipped in tools/scenes, read as JSON so a test can change it before building or
// running it.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/json.h"

namespace zorvat::testsupport {

// Throws when the file is missing or not JSON, which fails the test that asked for it.
inline Json shippedScene(const std::string& file) {
  const std::filesystem::path path =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "tools" / "scenes" / file;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  JsonReadResult read = readJson(text.str());
  if (!read) throw std::runtime_error("unreadable scene " + path.string());
  return *read;
}

// The element of a scene with this id, anywhere below a node of it (the scene itself, an
// application, a window); none when there is none.
inline Json* sceneElement(Json& node, const std::string& id) {
  if (node.is_object() && node.value("id", "") == id) return &node;
  if (!node.is_object() && !node.is_array()) return nullptr;
  for (Json& child : node) {
    if (Json* found = sceneElement(child, id)) return found;
  }
  return nullptr;
}

}  // namespace zorvat::testsupport
