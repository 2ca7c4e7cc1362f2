#pragma once
// The local OCR capture's ports out of a platform's whole set, as a test or a bench of the capture
// wires it over a simulated desktop.

#include "observation/mac_active_window_local_ocr_capture.h"
#include "platform/platform_ports.h"

namespace zorvat::testsupport {

inline MacActiveWindowLocalOcrCapture::Ports localOcrPorts(const PlatformPorts& ports) {
  return {.permissions = ports.permissions,
          .workspaceApps = ports.workspaceApps,
          .accessibility = ports.accessibility,
          .clock = ports.clock,
          .screenCapture = ports.screenCapture,
          .textRecognizer = ports.textRecognizer,
          .workers = ports.workers,
          .loop = ports.loop};
}

}  // namespace zorvat::testsupport
