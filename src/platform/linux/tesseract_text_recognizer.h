#pragma once
// The text recogniser on Tesseract: the module (zorvat_text_recognizer.so, our own shared library
// that links Tesseract) is loaded on the first recognition and kept, with its model, for the life
// of the process, so the helper starts without it and later recognitions skip the set-up.
// English LSTM model, automatic page segmentation, one OpenMP thread, silent on standard error.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text_recognizer.h"

namespace zorvat {

struct TesseractTextRecognizerOptions {
  // The module; empty: zorvat_text_recognizer.so in the folder of the running executable.
  std::string modulePath;
  std::string dataPath = "/usr/share/tesseract-ocr/5/tessdata";
  std::string language = "eng";
};

class TesseractTextRecognizer final : public TextRecognizerPort {
 public:
  static constexpr std::string_view kModuleFileName = "zorvat_text_recognizer.so";

  explicit TesseractTextRecognizer(TesseractTextRecognizerOptions options = {});
  // Releases the model. A recogniser that lives until the process ends is best never destroyed:
  // at exit the module's own statics, created when it loaded, are destroyed before it.
  ~TesseractTextRecognizer() override;
  TesseractTextRecognizer(const TesseractTextRecognizer&) = delete;
  TesseractTextRecognizer& operator=(const TesseractTextRecognizer&) = delete;

  // Boxes come from Tesseract in pixels from the top-left and are turned into the port's
  // normalised bottom-left boxes; confidences of 0 to 100 become 0 to 1.
  Result<std::vector<RecognizedTextLine>, TextRecognitionError> recognizeTextLines(const PixelImageView& image,
                                                                                   int pixelsPerInch) override;

 private:
  struct Loaded;
  Result<void, TextRecognitionError> loadLocked();

  TesseractTextRecognizerOptions options_;
  std::mutex mutex_;
  std::unique_ptr<Loaded> loaded_;
  // A failed load is not retried: neither the module nor the data appears while the helper runs.
  std::optional<TextRecognitionError> loadFailure_;
};

}  // namespace zorvat
