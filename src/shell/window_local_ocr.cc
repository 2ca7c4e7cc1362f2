#include "shell/window_local_ocr.h"

#include <utility>

#include "observation/mac_active_window_local_ocr_capture.h"
#include "wire/active_window_local_ocr_observation.h"

namespace zorvat {

ScreenTaskCapture::LocalOcr windowLocalOcr(PlatformPorts ports) {
  return [ports](const ActiveWindowLocalOcrCommand& command, ScreenTaskCapture::LocalOcrDone done) {
    const Clock& clock = ports.clock;
    MacActiveWindowLocalOcrCapture::capture(
        ports, command, [&clock] { return clock.wallMillis(); },
        [&clock, command, done = std::move(done)](MacActiveWindowLocalOcrCaptureResult result) {
          if (result.failureCode) return done(std::nullopt, result.failureCode);
          std::optional<Json> observation =
              ActiveWindowLocalOcrProtocol::buildObservation(command, result.blocks, clock.wallMillis());
          if (!observation) return done(std::nullopt, std::string(kObservationRejected));
          done(std::move(observation), std::nullopt);
        });
  };
}

}  // namespace zorvat
