#pragma once
// One PNG image of the frontmost window of an application, or nothing. Refused, without a reason,
// while secure event input is on, for password managers and windows that show a credential, when
// the window is not exactly one unambiguous shareable window, when it moved, changed or took another
// title between the two looks at the window list, when the PNG would exceed 4,194,304 bytes, on systems without
// one-shot window screenshots, and when the whole capture takes longer than two seconds.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/first_answer.h"
#include "platform/main_loop.h"
#include "platform/screen_capture.h"
#include "platform/screens.h"
#include "platform/secure_input.h"
#include "platform/window_list.h"
#include "platform/worker_pool.h"
#include "platform/workspace_apps.h"
#include "wire/mac_active_window_screenshot.h"

namespace zorvat {

namespace MacActiveWindowScreenshotCapture {

inline constexpr std::string_view kMimeType = "image/png";
inline constexpr std::string_view kDataUrlPrefix = "data:image/png;base64,";
inline constexpr std::int64_t kTimeLimitMillis = 2000;
inline constexpr std::size_t kMaxPngBytes = 4'194'304;
// Two looks at the window list, and the window list against the shareable window, agree when
// every edge and extent differs by at most this many points.
inline constexpr double kFrameTolerance = 2.0;
inline constexpr double kMaxImageSide = 4096;
inline constexpr std::size_t kMaxTitleCharacters = 512;

using Done = std::function<void(std::optional<MacActiveWindowScreenshot>)>;
// The captures an owner has under way.
using Races = FirstAnswers<std::optional<MacActiveWindowScreenshot>>;

// What a capture reads: the main loop and a worker it runs on, secure input, the frontmost
// application, the window list, the window images and the screens' densities.
struct CapturePorts {
  // The ports of this name in a wider record (the platform's, a caller's own).
  template <typename Ports>
  static CapturePorts of(const Ports& ports) {
    return {
        .loop = ports.loop,
        .workers = ports.workers,
        .secureInput = ports.secureInput,
        .workspaceApps = ports.workspaceApps,
        .windowList = ports.windowList,
        .screenCapture = ports.screenCapture,
        .screens = ports.screens,
    };
  }

  MainLoop& loop;
  WorkerPool& workers;
  SecureInputPort& secureInput;
  WorkspaceAppsPort& workspaceApps;
  WindowListPort& windowList;
  ScreenCapturePort& screenCapture;
  ScreensPort& screens;
};

// Takes the screenshot on a worker, racing a two-second timer on the main loop; done runs exactly
// once, on the main loop, with whichever comes first, unless races goes first. A capture that loses
// the race, or whose races went, stops at its next check of cancellation and its result is dropped.
// Main thread. nowWallMillis becomes capturedAt.
void capture(const CapturePorts& ports, Races& races, Pid pid, const std::string& bundleId, std::int64_t nowWallMillis,
             Done done);

// The capture itself, without the time limit; blocking, any thread. cancelled is read before the
// first check, after the shareable-content query and after the screenshot.
std::optional<MacActiveWindowScreenshot> captureUnbounded(const CapturePorts& ports, Pid pid,
                                                          const std::string& bundleId, std::int64_t nowWallMillis,
                                                          const std::atomic<bool>& cancelled);

struct FrontmostWindow {
  Rect bounds;                       // as the window list reports it
  std::optional<std::string> title;  // trimmed, at most 512 characters; none when blank or absent
  bool operator==(const FrontmostWindow&) const = default;
};

// The first window-list entry of the process on layer 0 with positive bounds; malformed entries
// are passed over.
std::optional<FrontmostWindow> frontmostWindow(WindowListPort& windowList, Pid pid);
// Password managers by bundle identifier, credential windows by title.
bool isKnownSensitiveSurface(std::string_view bundleId, const std::optional<std::string>& windowTitle);
bool framesMatch(const Rect& a, const Rect& b);
// The pixels per point an image of the window gets: the screen's density, at least 1, reduced so
// that the longer side stays within 4096 pixels.
double captureScale(double backingScale, const Rect& windowFrame);
// "bundle|pid|(x, y, width, height)" of the integral rectangle, numbers in the shortest form that
// reads back, always with a fractional part ("1440.0").
std::string windowIdentityText(std::string_view bundleId, Pid pid, const Rect& bounds);

}  // namespace MacActiveWindowScreenshotCapture

}  // namespace zorvat
