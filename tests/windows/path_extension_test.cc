#include "windows/path_extension.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvat {
namespace {

struct Case {
  std::string path;
  std::string expected;
};

TEST(PathExtensionTest, RemovesTheLastExtensionOfTheLastComponentOnly) {
  const Case cases[] = {
      {"report.md", "report"},
      {"a.tar.gz", "a.tar"},
      {"report", "report"},
      {".bashrc", ".bashrc"},  // a hidden file has no extension
      {"notes.", "notes."},    // nor has a name ending in its dot
      {"", ""},
      {".", "."},
      {"..", ".."},
      {"dir.d/report", "dir.d/report"},  // a dot in a folder is no extension
      {"dir.d/report.txt", "dir.d/report"},
      {"dir/.profile", "dir/.profile"},
      {"report.md/", "report"},  // trailing slashes go first
      {"/", "/"},
      {"Résumé final.pdf", "Résumé final"},
      {"日本語.テキスト", "日本語"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(deletingPathExtension(c.path), c.expected) << "path: \"" << c.path << "\"";
  }
}

}  // namespace
}  // namespace zorvat
