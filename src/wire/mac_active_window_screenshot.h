#pragma once
// One captured image of the frontmost window of an application, with the metadata the host needs to
// tell windows and captures apart.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/geometry.h"

namespace zorvat {

struct MacActiveWindowScreenshot {
  std::string imageDataUrl;   // "data:image/png;base64," and the PNG bytes
  std::string mimeType;       // "image/png"
  std::int64_t byteSize = 0;  // bytes of the PNG
  std::int64_t width = 0;     // pixels
  std::int64_t height = 0;    // pixels
  double scaleFactor = 1.0;   // pixels per point applied to the window's size
  std::string appId;          // the application's bundle identifier
  std::string windowId;       // SHA-256 hex of the window identity text
  std::optional<std::string> windowTitle;
  // The window's rectangle in points, in global display coordinates with the origin at the
  // top-left corner of the main display; width and height are non-negative extents.
  Rect logicalBounds;
  std::string capturedAt;   // wire timestamp
  std::string fingerprint;  // SHA-256 hex of the PNG bytes
};

}  // namespace zorvat
