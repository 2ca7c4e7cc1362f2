// The text recogniser module: Tesseract behind the plain C interface of text_recognizer_module.h.
// Built as a shared library of its own so that the helper's start never pays for loading
// Tesseract, Leptonica and OpenMP; the helper loads it on the first recognition.

#include "platform/linux/tesseract/text_recognizer_module.h"

#include <allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

// Tesseract and Leptonica print diagnostics on standard error by default; the helper's standard
// error must stay silent, so Tesseract's sink is the null device and Leptonica is told to be quiet.
constexpr std::string_view kSilentDebugFile = "/dev/null";

void setError(char* error, std::size_t errorSize, const char* message) {
  if (error == nullptr || errorSize == 0) return;
  std::snprintf(error, errorSize, "%s", message);
}

struct Engine {
  tesseract::TessBaseAPI api;
};

void* openEngine(const char* dataPath, const char* language, char* error, std::size_t errorSize) {
  try {
    setMsgSeverity(L_SEVERITY_NONE);
    auto engine = std::make_unique<Engine>();
    // Before Init, so that its own messages (a missing language file) go to the null device too,
    // and again as an Init variable, so that no configuration read during Init brings it back.
    engine->api.SetVariable("debug_file", kSilentDebugFile.data());
    const std::vector<std::string> names{"debug_file"};
    const std::vector<std::string> values{std::string(kSilentDebugFile)};
    if (engine->api.Init(dataPath, language, tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
      setError(error, errorSize, "language data could not be loaded");
      return nullptr;
    }
    engine->api.SetPageSegMode(tesseract::PSM_AUTO);
    return engine.release();
  } catch (const std::exception& failure) {
    setError(error, errorSize, failure.what());
  } catch (...) {
    setError(error, errorSize, "initialisation failed");
  }
  return nullptr;
}

void emitLines(tesseract::TessBaseAPI& api, ZorvatTextLineSink sink, void* context) {
  std::unique_ptr<tesseract::ResultIterator> lines(api.GetIterator());
  if (!lines) return;
  constexpr auto kLine = tesseract::RIL_TEXTLINE;
  do {
    std::unique_ptr<char[]> text(lines->GetUTF8Text(kLine));
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!text || !lines->BoundingBox(kLine, &left, &top, &right, &bottom)) continue;
    std::string line(text.get());
    // Tesseract ends every line with a line break; it is not part of the line.
    while (!line.empty() && line.back() == '\n') line.pop_back();
    sink(context, line.data(), line.size(), left, top, right - left, bottom - top, lines->Confidence(kLine));
  } while (lines->Next(kLine));
}

int recognize(void* opaque, const std::uint8_t* rgba, int width, int height, int bytesPerLine, int pixelsPerInch,
              ZorvatTextLineSink sink, void* context, char* error, std::size_t errorSize) {
  auto* engine = static_cast<Engine*>(opaque);
  try {
    engine->api.SetImage(rgba, width, height, 4, bytesPerLine);
    engine->api.SetSourceResolution(pixelsPerInch);
    if (engine->api.Recognize(nullptr) != 0) {
      engine->api.Clear();
      setError(error, errorSize, "recognition failed");
      return 1;
    }
    emitLines(engine->api, sink, context);
    // The image and the results go; the model stays loaded for the next call.
    engine->api.Clear();
    return 0;
  } catch (const std::exception& failure) {
    setError(error, errorSize, failure.what());
  } catch (...) {
    setError(error, errorSize, "recognition failed");
  }
  engine->api.Clear();
  return 1;
}

void closeEngine(void* engine) { delete static_cast<Engine*>(engine); }

const ZorvatTextRecognizerModule kModule{ZORVAT_TEXT_RECOGNIZER_MODULE_ABI, openEngine, recognize, closeEngine};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ZorvatTextRecognizerModule* zorvat_text_recognizer_module() {
  return &kModule;
}
