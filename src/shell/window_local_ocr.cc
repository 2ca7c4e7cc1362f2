/*
 * Wraps the window OCR capture as a function that runs one command, turns the recognised blocks
 * into the host's observation, and hands on either that or a failure code, not both.
 */
#include "shell/window_local_ocr.h"

#include <memory>
#include <utility>

#include "wire/active_window_local_ocr_observation.h"

namespace zorvat {

ScreenTaskCapture::LocalOcr windowLocalOcr(MacActiveWindowLocalOcrCapture::Ports ports) {
  auto captures = std::make_shared<MacActiveWindowLocalOcrCapture::Captures>(ports);
  // The clock is held by reference, so it must outlive this function and its captures.
  return [captures, &clock = ports.clock](const ActiveWindowLocalOcrCommand& command,
                                          ScreenTaskCapture::LocalOcrDone done) {
    captures->capture(
        command, [&clock] { return clock.wallMillis(); },
        [&clock, command, done = std::move(done)](MacActiveWindowLocalOcrCaptureResult result) {
          if (result.failureCode) return done(std::nullopt, result.failureCode);
          std::optional<Json> observation =
              ActiveWindowLocalOcrProtocol::buildObservation(command, result.blocks, clock.wallMillis());
          // An empty observation is reported under a code of its own, apart from capture failures.
          if (!observation) return done(std::nullopt, std::string(kObservationRejected));
          done(std::move(observation), std::nullopt);
        });
  };
}

}  // namespace zorvat
