#pragma once
// The local OCR a screen task's host may ask for, as the request flow takes it: the granted window
// captured and its text recognised, then written into the host's observation at the current time.
// A capture that fails gives its own code; recognised blocks the observation builder refuses give
// "observation_rejected".

#include <string_view>

#include "observation/mac_active_window_local_ocr_capture.h"
#include "shell/screen_task_capture.h"

namespace zorvat {

inline constexpr std::string_view kObservationRejected = "observation_rejected";

// The local OCR over these ports, reading the wall clock for the grant checks and the capture time.
// The captures it starts are its own: they are cancelled when the last copy of it goes.
ScreenTaskCapture::LocalOcr windowLocalOcr(MacActiveWindowLocalOcrCapture::Ports ports);

}  // namespace zorvat
