#pragma once
// A text recogniser for tests: answers what the test scripted, in order, and records what it was
// asked. With nothing scripted it finds no text. Called on a worker: a test reads what it was asked
// once the worker is done.

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/text_recognizer.h"

namespace zorvat {

class ScriptedTextRecognizer final : public TextRecognizerPort {
 public:
  using Answer = Result<std::vector<RecognizedTextLine>, TextRecognitionError>;

  // What one call was given.
  struct Request {
    PixelImage image;  // a copy of the pixels
    int pixelsPerInch = 0;
  };

  // Answers for the next calls, one each, in order; once they are used up the last one repeats.
  void answer(Answer next) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(next));
  }
  // Runs inside each call before it answers (a test lets time pass while the text is read).
  void duringRecognition(std::function<void()> hook) { during_ = std::move(hook); }

  const std::vector<Request>& requests() const { return requests_; }

  Answer recognizeTextLines(const PixelImageView& image, int pixelsPerInch) override;

 private:
  std::mutex mutex_;
  std::deque<Answer> answers_;
  std::function<void()> during_;
  std::vector<Request> requests_;
};

}  // namespace zorvat
