// The helper starts without its text recogniser: Tesseract, Leptonica and OpenMP are loaded on the
// first recognition, never at start, so they cost the host nothing until it asks for a local OCR.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/subprocess.h"

namespace zorvat {
namespace {

std::string mappedFiles(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str();
}

TEST(TextRecognizerLoadingTest, TheHelperIsReadyWithoutTheRecognizerLoaded) {
  testsupport::Subprocess helper(ZORVAT_HELPER_PATH, {});
  const auto ready = helper.readLine();
  ASSERT_TRUE(ready);
  EXPECT_NE(ready->find(R"("ready")"), std::string::npos) << *ready;

  const std::string maps = mappedFiles(helper.pid());
  ASSERT_NE(maps.find("ZorvatOverlayHelper"), std::string::npos) << "the helper's own mappings must be readable";
  for (const char* library : {"zorvat_text_recognizer.so", "libtesseract", "liblept", "libgomp"}) {
    EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped at start";
  }
  helper.closeStdin();
  EXPECT_EQ(helper.waitForExit(), 0);
}

}  // namespace
}  // namespace zorvat
