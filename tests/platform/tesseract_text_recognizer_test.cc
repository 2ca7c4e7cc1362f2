/*
 * Runs the text recogniser on images drawn in memory and checks the text, the boxes, the kinds of
 * failure and the traces it leaves in the process: output streams, threads and OMP_THREAD_LIMIT. A
 * test hands over a pixel view with the screen density and gets back lines or an error value.
 * Boxes come back as fractions of the image from its bottom left, while the drawn ink is in pixels
 * from the top, so they are converted before they are compared. Captures are opened before the
 * recognition call, and the variable is saved before a test changes it.
 */
#include "platform/linux/tesseract_text_recognizer.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/descriptor_capture.h"
#include "support/rendered_text_image.h"

namespace zorvat {
namespace {

using testsupport::DescriptorCapture;
using testsupport::renderTextImage;

// The size of the drawn image and also the scale that turns normalised boxes back into pixels, so
// both uses must stay on the same constants.
constexpr int kWidth = 640;
constexpr int kHeight = 200;
constexpr int kScreenPixelsPerInch = 72;

// Results are compared with these by index, so the upper line has to stay first.
const std::vector<testsupport::TextLineToDraw> kTwoLines{
    {"Invoice 4721 shipped to Lisbon", 40, 30, 22},
    {"Quarterly revenue grew twelve percent", 60, 130, 22},
};

// A file that cannot be opened gives an empty string. That covers a thread that ends between the
// listing of its folder and the reading of its name.
std::string readFirstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// The ids of the threads that carry the process's own name: OpenMP's workers do, while the helper
// threads that GLib may start behind Pango name themselves, so they cannot be taken for the
// recogniser's. Compared as sets, so a thread that ends meanwhile changes nothing.
std::set<std::string> unnamedThreadIds() {
  // A new Linux thread inherits the name of the thread that started it, so a worker that does not
  // rename itself still matches this.
  const std::string ownName = readFirstLine("/proc/self/comm");
  std::set<std::string> ids;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      // Skips the "." and ".." entries, which are not thread ids.
      if (entry->d_name[0] == '.') continue;
      if (readFirstLine(std::string("/proc/self/task/") + entry->d_name + "/comm") == ownName) {
        ids.insert(entry->d_name);
      }
    }
    closedir(tasks);
  }
  return ids;
}

// The ids in after that were not in before.
std::vector<std::string> newIds(const std::set<std::string>& before, const std::set<std::string>& after) {
  // set_difference needs both ranges sorted alike, which std::set provides. With {10, 11} before
  // and {11, 12} after, the result is {12}; the vanished 10 is not reported.
  std::vector<std::string> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  return added;
}

// Restores a variable of the process environment when the test ends.
class ScopedVariable {
 public:
  // The value is copied because a later setenv or unsetenv may invalidate the pointer getenv
  // returned. The name is kept as a bare pointer, so it must outlive the object; a string literal
  // does.
  explicit ScopedVariable(const char* name) : name_(name) {
    if (const char* value = getenv(name)) saved_ = value;
  }
  ~ScopedVariable() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      // A variable that was absent is removed again, since setting it to an empty text would leave
      // it present.
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// The other options keep their defaults, so a failure can only come from the module path.
TesseractTextRecognizerOptions withModule(std::string path) {
  TesseractTextRecognizerOptions options;
  options.modulePath = std::move(path);
  return options;
}

TesseractTextRecognizerOptions withData(std::string folder, std::string language) {
  TesseractTextRecognizerOptions options;
  options.dataPath = std::move(folder);
  options.language = std::move(language);
  return options;
}

// The top of a normalised bottom-left box, in pixels from the image's top edge.
double topInPixels(const Rect& box) { return (1.0 - (box.y + box.height)) * kHeight; }

TEST(TesseractTextRecognizerTest, RecognisesRenderedLinesWithBoxesFromTheBottomLeftAndPrintsNothing) {
  ScopedVariable threadLimit("OMP_THREAD_LIMIT");
  unsetenv("OMP_THREAD_LIMIT");
  const auto rendered = renderTextImage(kWidth, kHeight, kTwoLines);
  TesseractTextRecognizer recognizer;
  // Taken after the drawing and the construction, so a thread started by either is not counted
  // against the recognition call.
  const std::set<std::string> threadsBefore = unnamedThreadIds();

  DescriptorCapture standardOutput(STDOUT_FILENO);
  DescriptorCapture standardError(STDERR_FILENO);
  auto lines = recognizer.recognizeTextLines(rendered.image.view(), kScreenPixelsPerInch);
  EXPECT_EQ(standardError.text(), "");
  // The helper's standard output is the host link: not a byte of the recogniser's may reach it.
  EXPECT_EQ(standardOutput.text(), "");

  ASSERT_TRUE(lines) << lines.error().detail;
  ASSERT_EQ(lines->size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const RecognizedTextLine& line = (*lines)[i];
    const Rect& ink = rendered.inkBoxes[i];
    EXPECT_EQ(line.text, kTwoLines[i].text);
    EXPECT_GT(line.confidence, 0.5);
    EXPECT_LE(line.confidence, 1.0);
    // Tesseract's box hugs the ink, within a few pixels.
    EXPECT_NEAR(line.box.x * kWidth, ink.x, 3) << i;
    // The box's y is its lower edge measured upwards: y 0.74 with height 0.11 puts the top at (1 -
    // 0.85) * 200 = 30 pixels.
    EXPECT_NEAR(topInPixels(line.box), ink.y, 3) << i;
    EXPECT_NEAR(line.box.width * kWidth, ink.width, 4) << i;
    EXPECT_NEAR(line.box.height * kHeight, ink.height, 4) << i;
  }
  // One OpenMP thread: recognition ran on the caller's thread alone and left no thread behind.
  EXPECT_STREQ(getenv("OMP_THREAD_LIMIT"), "1");
  EXPECT_EQ(newIds(threadsBefore, unnamedThreadIds()), std::vector<std::string>{});
}

// Both images go through one recogniser, so the second call also shows that the first page leaves
// nothing behind that alters the next result.
TEST(TesseractTextRecognizerTest, StaysWarmAndReadsCairoAndRgbaPixelsAlike) {
  const auto rendered = renderTextImage(kWidth, kHeight, kTwoLines);
  TesseractTextRecognizer recognizer;
  auto fromCairo = recognizer.recognizeTextLines(rendered.image.view(), kScreenPixelsPerInch);
  const PixelImage rgba = testsupport::toRgba(rendered.image);
  auto fromRgba = recognizer.recognizeTextLines(rgba.view(), kScreenPixelsPerInch);
  ASSERT_TRUE(fromCairo && fromRgba);
  EXPECT_EQ(*fromCairo, *fromRgba);
  // Without this, two equally empty results would pass the comparison above.
  EXPECT_EQ(fromCairo->size(), 2u);
}

// A blank page is a success with an empty list, which callers can tell apart from a failure.
TEST(TesseractTextRecognizerTest, APageWithoutTextGivesNoLines) {
  const auto rendered = renderTextImage(kWidth, kHeight, {});
  TesseractTextRecognizer recognizer;
  auto lines = recognizer.recognizeTextLines(rendered.image.view(), kScreenPixelsPerInch);
  ASSERT_TRUE(lines) << lines.error().detail;
  EXPECT_TRUE(lines->empty());
}

TEST(TesseractTextRecognizerTest, AMissingModuleOrLanguageDataIsAFailureValueAndPrintsNothing) {
  // mkdtemp writes the final name over the X's, so this must be a writable array, and the table
  // below may copy it only afterwards.
  char folder[] = "/tmp/zorvat-tessdata-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  struct Case {
    const char* name;
    TesseractTextRecognizerOptions options;
  };
  // The first two cases have no loadable module: one path does not exist, the other exists but is
  // no shared object. The last two lack the language: an empty folder asked for "eng", then the
  // default folder asked for a language it does not have.
  const Case cases[] = {
      {"no module", withModule("/nonexistent/zorvat_text_recognizer.so")},
      {"not a module", withModule("/dev/null")},
      {"no language data", withData(folder, "eng")},
      {"no such language", withData(TesseractTextRecognizerOptions{}.dataPath, "zz-none")},
  };
  const auto rendered = renderTextImage(kWidth, kHeight, kTwoLines);
  for (const Case& c : cases) {
    TesseractTextRecognizer recognizer(c.options);
    DescriptorCapture standardOutput(STDOUT_FILENO);
    DescriptorCapture standardError(STDERR_FILENO);
    auto first = recognizer.recognizeTextLines(rendered.image.view(), kScreenPixelsPerInch);
    // The second call on the same recogniser must fail in the same way, so a failed start may not
    // leave a half-ready state that a later call takes for a working one.
    auto again = recognizer.recognizeTextLines(rendered.image.view(), kScreenPixelsPerInch);
    EXPECT_EQ(standardError.text(), "") << c.name;
    EXPECT_EQ(standardOutput.text(), "") << c.name;
    ASSERT_FALSE(first) << c.name;
    EXPECT_EQ(first.error().kind, TextRecognitionError::Kind::unavailable) << c.name;
    ASSERT_FALSE(again) << c.name;
    EXPECT_EQ(again.error().kind, TextRecognitionError::Kind::unavailable) << c.name;
  }
  rmdir(folder);
}

TEST(TesseractTextRecognizerTest, AThreadLimitTheUserSetIsKept) {
  ScopedVariable threadLimit("OMP_THREAD_LIMIT");
  setenv("OMP_THREAD_LIMIT", "3", 1);
  // The limit is settled before the module is looked for, so a missing one shows it too.
  TesseractTextRecognizer recognizer(withModule("/nonexistent/zorvat_text_recognizer.so"));
  // One white, opaque pixel with a matching stride of 4 is a valid image, so the call fails for
  // the missing module and not for its input.
  const std::vector<std::uint8_t> pixel(4, 255);
  EXPECT_FALSE(recognizer.recognizeTextLines({pixel.data(), 1, 1, 4, PixelFormat::rgba8}, kScreenPixelsPerInch));
  EXPECT_STREQ(getenv("OMP_THREAD_LIMIT"), "3");
}

TEST(TesseractTextRecognizerTest, AMalformedImageIsRefusedBeforeAnythingLoads) {
  // Room for a full 4 by 4 image of 4-byte pixels (4 * 16 = 64), so only the views below are
  // wrong, not the buffer.
  const std::vector<std::uint8_t> pixels(64, 0);
  TesseractTextRecognizer recognizer;
  // In turn: no pixels, no rows, and a stride of 12 where four pixels of 4 bytes need 16.
  for (const PixelImageView& view : {PixelImageView{nullptr, 4, 4, 16, PixelFormat::rgba8},
                                     PixelImageView{pixels.data(), 4, 0, 16, PixelFormat::rgba8},
                                     PixelImageView{pixels.data(), 4, 4, 12, PixelFormat::cairoArgb32}}) {
    auto lines = recognizer.recognizeTextLines(view, kScreenPixelsPerInch);
    ASSERT_FALSE(lines);
    EXPECT_EQ(lines.error().kind, TextRecognitionError::Kind::invalidImage);
  }
}

}  // namespace
}  // namespace zorvat
