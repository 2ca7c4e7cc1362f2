/*
 * Finds lines of text in an image by driving a dynamically loaded module through its table of C
 * functions. A call checks the image, then loads the module and its engine if that has not been
 * done, flattens the pixels to opaque RGBA and hands them over; the module calls back once per
 * line, and the callback gathers the lines in a collector on the caller's stack. One mutex is held
 * from loading to the end of recognition, so calls on the same recogniser take turns with its
 * single engine. The outcome of the first load, good or bad, is kept and answers later calls.
 */
#include "platform/linux/tesseract_text_recognizer.h"

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/unicode.h"
#include "platform/executable_folder.h"
#include "platform/linux/tesseract/text_recognizer_module.h"

namespace zorvat {
namespace {

using Kind = TextRecognitionError::Kind;

// Tesseract takes resolutions outside this range for a mistake and substitutes its own.
constexpr int kMinPixelsPerInch = 70;
constexpr int kMaxPixelsPerInch = 2400;

// Opaque RGBA rows for the engine: a translucent pixel is laid over white, as Tesseract does with
// a translucent PNG, and Cairo's premultiplied words are unpacked.
std::vector<std::uint8_t> opaqueRgba(const PixelImageView& image) {
  const std::size_t width = static_cast<std::size_t>(image.width);
  std::vector<std::uint8_t> out(width * 4 * static_cast<std::size_t>(image.height));
  std::uint8_t* target = out.data();
  for (int y = 0; y < image.height; ++y) {
    // Source rows are stride bytes apart and may end in padding; the output has none, so the
    // engine is later given width * 4 as its row length.
    const std::uint8_t* source = image.data + static_cast<std::size_t>(y) * image.stride;
    for (std::size_t x = 0; x < width; ++x, target += 4) {
      std::uint32_t red, green, blue, alpha;
      if (image.format == PixelFormat::rgba8) {
        alpha = source[x * 4 + 3];
        // Straight alpha: premultiply first, so both formats share the blend below.
        red = (source[x * 4] * alpha + 127) / 255;
        green = (source[x * 4 + 1] * alpha + 127) / 255;
        blue = (source[x * 4 + 2] * alpha + 127) / 255;
      } else {
        std::uint32_t word;
        // Copied rather than read through a cast pointer, since the bytes need not be aligned for
        // a 32-bit word.
        std::memcpy(&word, source + x * 4, sizeof word);
        alpha = word >> 24;
        red = (word >> 16) & 0xff;
        green = (word >> 8) & 0xff;
        blue = word & 0xff;
      }
      // What the pixel leaves uncovered shows white. Straight red 200 at alpha 128 premultiplies
      // to 100, white adds 127, and the result is 227. The cap matters for words whose colour
      // exceeds their alpha, where the sum would pass 255 and wrap in the cast.
      const std::uint32_t white = 255 - alpha;
      target[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, red + white));
      target[1] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, green + white));
      target[2] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, blue + white));
      target[3] = 255;
    }
  }
  return out;
}

struct LineCollector {
  int width = 0;
  int height = 0;
  std::vector<RecognizedTextLine> lines;
  bool outOfMemory = false;
};

// Called from inside the module: no exception may cross back into it.
void collectLine(void* context, const char* text, std::size_t textBytes, int left, int top, int width, int height,
                 float confidence) noexcept {
  auto& collector = *static_cast<LineCollector*>(context);
  // After one failure the remaining lines are skipped, as the whole result is discarded anyway.
  if (collector.outOfMemory) return;
  const double imageWidth = collector.width;
  const double imageHeight = collector.height;
  const double scaled = static_cast<double>(confidence) / 100.0;
  try {
    // Pixel boxes become fractions with y measured upwards from the bottom edge. In a 200 by 100
    // image, a box at left 20, top 10, sized 50 by 20, becomes x 0.1, y 1 - 30/100 = 0.7, width
    // 0.25, height 0.2.
    collector.lines.push_back(RecognizedTextLine{
        toValidUtf8(std::string_view(text, textBytes)),
        Rect{left / imageWidth, 1.0 - (top + height) / imageHeight, width / imageWidth, height / imageHeight},
        std::isfinite(scaled) ? std::clamp(scaled, 0.0, 1.0) : 0.0});
  } catch (...) {
    collector.outOfMemory = true;
  }
}

}  // namespace

// Created only once every loading step has succeeded, so a non-null loaded_ means that both module
// and engine can be used.
struct TesseractTextRecognizer::Loaded {
  // The library is never closed: OpenMP and Tesseract keep state that must outlive any call.
  void* library = nullptr;
  const ZorvatTextRecognizerModule* module = nullptr;
  void* engine = nullptr;
};

TesseractTextRecognizer::TesseractTextRecognizer(TesseractTextRecognizerOptions options)
    : options_(std::move(options)) {
  if (options_.modulePath.empty()) options_.modulePath = executableFolder() + "/" + std::string(kModuleFileName);
}

TesseractTextRecognizer::~TesseractTextRecognizer() {
  if (loaded_ && loaded_->engine != nullptr) loaded_->module->closeEngine(loaded_->engine);
}

Result<void, TextRecognitionError> TesseractTextRecognizer::loadLocked() {
  if (loaded_) return {};
  if (loadFailure_) return Failure(*loadFailure_);
  // Remembers the failure as well as returning it, so the next call stops at the check above.
  auto fail = [this](std::string detail) -> Result<void, TextRecognitionError> {
    loadFailure_ = TextRecognitionError{Kind::unavailable, std::move(detail)};
    return Failure(*loadFailure_);
  };
  // OpenMP reads its thread limit once, when it is loaded with the module; one thread keeps the
  // recogniser from taking every core, and a limit the user set is kept.
  setenv("OMP_THREAD_LIMIT", "1", 0);
  void* library = dlopen(options_.modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    return fail(reason != nullptr ? reason : "module could not be loaded");
  }
  auto entry = reinterpret_cast<ZorvatTextRecognizerModuleEntry>(dlsym(library, ZORVAT_TEXT_RECOGNIZER_MODULE_SYMBOL));
  const ZorvatTextRecognizerModule* module = entry != nullptr ? entry() : nullptr;
  // The version is compared before any function pointer in the table is called, because another
  // version may lay the table out differently.
  if (module == nullptr || module->abiVersion != ZORVAT_TEXT_RECOGNIZER_MODULE_ABI) {
    return fail("module of another version");
  }
  char error[256] = {};
  void* engine = module->openEngine(options_.dataPath.c_str(), options_.language.c_str(), error, sizeof error);
  if (engine == nullptr) return fail(error);
  loaded_ = std::make_unique<Loaded>(Loaded{library, module, engine});
  return {};
}

Result<std::vector<RecognizedTextLine>, TextRecognitionError> TesseractTextRecognizer::recognizeTextLines(
    const PixelImageView& image, int pixelsPerInch) {
  // The width limit keeps image.width * 4, computed as an int below, from overflowing.
  if (!image.isWellFormed() || image.width > INT_MAX / 4) {
    return Failure(TextRecognitionError{Kind::invalidImage, "no pixels, empty size or narrow stride"});
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto loaded = loadLocked(); !loaded) return Failure(loaded.error());

  const std::vector<std::uint8_t> rgba = opaqueRgba(image);
  LineCollector collector{image.width, image.height, {}};
  char error[256] = {};
  const int status = loaded_->module->recognize(
      loaded_->engine, rgba.data(), image.width, image.height, image.width * 4,
      std::clamp(pixelsPerInch, kMinPixelsPerInch, kMaxPixelsPerInch), collectLine, &collector, error, sizeof error);
  if (status != 0) return Failure(TextRecognitionError{Kind::recognition, error});
  // The callback cannot report failure to the module, so status may be 0 although lines were lost;
  // without this check a partial list would pass for a full one.
  if (collector.outOfMemory) return Failure(TextRecognitionError{Kind::recognition, "out of memory"});
  return std::move(collector.lines);
}

}  // namespace zorvat
