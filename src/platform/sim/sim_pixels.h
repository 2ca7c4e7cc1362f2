#pragma once
// Window pixels of the simulated desktop: what a window shows beyond its accessibility tree, how
// its capture behaves, and the rendering of a window into an image at any size with Cairo and
// Pango, so that screenshots, PNG encoding and OCR run on real pixels.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/pixel_image.h"

namespace zorvat {

struct SimApplication;
struct SimWindow;

// The family every simulated window is drawn with, so pictures are the same on every machine.
inline constexpr std::string_view kSimWindowFont = "DejaVu Sans";

// A text that exists only in the window's pixels, at a frame in the window list's coordinates.
struct SimPaint {
  std::string text;
  Rect frame;
  bool operator==(const SimPaint&) const = default;
};

// What a stream delivers after it starts, one sample at a time.
struct SimStreamSample {
  enum class Kind { kUsable, kNotReady, kInvalid, kNoImage };
  std::int64_t afterMs = 0;  // after the previous sample (the first: after the start)
  Kind kind = Kind::kUsable;
  bool operator==(const SimStreamSample&) const = default;
};

// How capturing a window behaves. Without a script: a screenshot answers at once, a stream
// delivers one usable frame at once.
struct SimCaptureScript {
  bool shareable = true;                               // listed among the shareable windows
  std::optional<std::int64_t> screenshotError;         // the screenshot fails with this code
  std::int64_t screenshotDelayMs = 0;                  // the screenshot takes this long
  Point moveDuringScreenshot;                          // the window moves by this while it is captured
  std::optional<std::string> retitleDuringScreenshot;  // the window takes this title while it is captured
  std::optional<std::int64_t> streamStartError;        // the stream does not start, with this code
  std::optional<std::vector<SimStreamSample>> streamSamples;
  bool operator==(const SimCaptureScript&) const = default;
};

struct SimWindowPixels {
  std::vector<SimPaint> paint;
  bool noise = false;  // incompressible noise under the texts (a PNG that does not shrink)
  SimCaptureScript capture;
  bool operator==(const SimWindowPixels&) const = default;
};

// Renders a window's pixels at width x height: a white page (or noise) with each visible
// element's text at its frame (secure fields as bullets) and the painted texts, all scaled from the
// window's bounds to the image, in Cairo's pixel format. An image without bytes when the size is
// not drawable.
PixelImage renderWindowPixels(const SimApplication& app, const SimWindow& window, std::int64_t width,
                              std::int64_t height);

}  // namespace zorvat
