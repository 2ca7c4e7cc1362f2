#include "observation/mac_active_window_screenshot_capture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "base/digest.h"
#include "base/timestamp.h"
#include "base/unicode.h"
#include "platform/png_encoder.h"
#include "platform/rect_geometry.h"

namespace zorvat {
namespace MacActiveWindowScreenshotCapture {

namespace {

constexpr std::string_view kSensitiveBundleFragments[] = {
    "1password", "bitwarden", "lastpass", "keepass", "dashlane", "keychainaccess", "com.apple.passwords",
};
constexpr std::string_view kSensitiveTitleFragments[] = {
    "password manager", "credential manager", "private key", "recovery code", "one-time password", "security code",
};

std::string normalisedForMatching(std::string_view text) { return lowercaseFull(trimBlank(text, BlankSet::host)); }

std::optional<std::int64_t> integerValue(const Json* value) {
  if (value == nullptr || value->is_boolean()) return std::nullopt;
  return exactInt64(*value);
}

// The longest side in pixels stays representable: a window that is not finite or absurdly large
// gives none instead of an undefined conversion.
std::optional<std::int64_t> pixelExtent(double points, double scale) {
  const double pixels = std::trunc(std::fabs(points) * scale);
  if (!std::isfinite(pixels) || pixels > 1e9) return std::nullopt;
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(pixels));
}

bool frontmostIs(WorkspaceAppsPort& workspaceApps, Pid pid) {
  const std::optional<RunningApplication> front = workspaceApps.frontmostApplication();
  return front && front->pid == pid;
}

double backingScaleFor(ScreensPort& screens, const Rect& bounds) {
  for (const Screen& screen : screens.screens()) {
    if (rectsIntersect(screen.frame, bounds)) return screen.backingScale;
  }
  if (const std::optional<Screen> main = screens.mainScreen()) return main->backingScale;
  return 1.0;
}

std::string shortestWithFraction(double value) {
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, written.ptr);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::optional<FrontmostWindow> frontmostWindow(WindowListPort& windowList, Pid pid) {
  namespace K = WindowListKey;
  for (const Json& entry : windowList.onScreenWindows()) {
    if (!entry.is_object()) continue;
    const std::optional<std::int64_t> owner = integerValue(findKey(entry, K::kOwnerPid));
    if (!owner || *owner != pid) continue;
    const std::optional<std::int64_t> layer = integerValue(findKey(entry, K::kLayer));
    if (!layer || *layer != 0) continue;
    const Json* bounds = findKey(entry, K::kBounds);
    if (bounds == nullptr || !bounds->is_object()) continue;
    const auto x = finiteNumber(findKey(*bounds, K::kBoundsX));
    const auto y = finiteNumber(findKey(*bounds, K::kBoundsY));
    const auto width = finiteNumber(findKey(*bounds, K::kBoundsWidth));
    const auto height = finiteNumber(findKey(*bounds, K::kBoundsHeight));
    if (!x || !y || !width || !height || !(*width > 0) || !(*height > 0)) continue;
    FrontmostWindow window{Rect{*x, *y, *width, *height}, std::nullopt};
    if (const std::string* name = stringValue(findKey(entry, K::kName))) {
      const std::string valid = toValidUtf8(*name);
      const std::string_view trimmed = trimBlank(valid, BlankSet::host);
      if (!trimmed.empty()) window.title = graphemePrefix(trimmed, kMaxTitleCharacters);
    }
    return window;
  }
  return std::nullopt;
}

bool isKnownSensitiveSurface(std::string_view bundleId, const std::optional<std::string>& windowTitle) {
  const std::string bundle = normalisedForMatching(bundleId);
  for (std::string_view fragment : kSensitiveBundleFragments) {
    if (bundle.find(fragment) != std::string::npos) return true;
  }
  const std::string title = normalisedForMatching(windowTitle.value_or(""));
  for (std::string_view fragment : kSensitiveTitleFragments) {
    if (title.find(fragment) != std::string::npos) return true;
  }
  return false;
}

bool framesMatch(const Rect& a, const Rect& b) { return rectsMatchWithin(a, b, kFrameTolerance); }

double captureScale(double backingScale, const Rect& windowFrame) {
  const double scale = std::max(backingScale, 1.0);
  const double longer = std::max(std::fabs(windowFrame.width), std::fabs(windowFrame.height));
  return std::min(scale, kMaxImageSide / longer);
}

std::string windowIdentityText(std::string_view bundleId, Pid pid, const Rect& bounds) {
  const Rect whole = integralRect(bounds);
  return std::string(bundleId) + "|" + std::to_string(pid) + "|(" + shortestWithFraction(whole.x) + ", " +
         shortestWithFraction(whole.y) + ", " + shortestWithFraction(whole.width) + ", " +
         shortestWithFraction(whole.height) + ")";
}

std::optional<MacActiveWindowScreenshot> captureUnbounded(const CapturePorts& ports, Pid pid,
                                                          const std::string& bundleId, std::int64_t nowWallMillis,
                                                          const std::atomic<bool>& cancelled) {
  if (cancelled) return std::nullopt;
  if (ports.secureInput.isSecureEventInputEnabled()) return std::nullopt;
  if (!frontmostIs(ports.workspaceApps, pid)) return std::nullopt;
  const std::optional<FrontmostWindow> first = frontmostWindow(ports.windowList, pid);
  if (!first || !(first->bounds.width > 0) || !(first->bounds.height > 0)) return std::nullopt;
  if (isKnownSensitiveSurface(bundleId, first->title)) return std::nullopt;

  const CaptureResult<std::vector<ShareableWindow>> shareable = ports.screenCapture.shareableWindows();
  if (!shareable) return std::nullopt;
  if (cancelled || !frontmostIs(ports.workspaceApps, pid)) return std::nullopt;
  std::optional<ShareableWindow> target;
  int matching = 0;
  for (const ShareableWindow& window : *shareable) {
    if (window.owningPid != pid || !framesMatch(window.frame, first->bounds)) continue;
    if (++matching == 1) target = window;
  }
  // Two windows alike are as good as none: the image could show the wrong one.
  if (matching != 1) return std::nullopt;

  const double scale = captureScale(backingScaleFor(ports.screens, first->bounds), target->frame);
  const std::optional<std::int64_t> width = pixelExtent(target->frame.width, scale);
  const std::optional<std::int64_t> height = pixelExtent(target->frame.height, scale);
  if (!width || !height) return std::nullopt;
  CaptureConfiguration configuration;
  configuration.width = *width;
  configuration.height = *height;
  configuration.showsCursor = false;
  configuration.ignoresShadows = true;
  if (!ports.screenCapture.supportsWindowScreenshot()) return std::nullopt;
  const CaptureResult<PixelImage> image = ports.screenCapture.windowScreenshot(target->windowId, configuration);
  if (!image) return std::nullopt;

  if (cancelled || !frontmostIs(ports.workspaceApps, pid)) return std::nullopt;
  // The window must still be where it was when the capture began, under the same title: an image
  // of a window that moved, was replaced or turned to another document or conversation meanwhile
  // may show something else than the title the capture reports.
  const std::optional<FrontmostWindow> second = frontmostWindow(ports.windowList, pid);
  if (!second || !framesMatch(second->bounds, first->bounds) || second->title != first->title) return std::nullopt;

  PngEncodeOptions options;
  options.maxBytes = kMaxPngBytes;
  const auto png = encodePng(image->view(), options);
  if (!png || png->empty() || png->size() > kMaxPngBytes) return std::nullopt;
  const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());

  MacActiveWindowScreenshot shot;
  shot.imageDataUrl = std::string(kDataUrlPrefix) + base64Encode(bytes);
  shot.mimeType = std::string(kMimeType);
  shot.byteSize = static_cast<std::int64_t>(png->size());
  shot.width = image->width;
  shot.height = image->height;
  shot.scaleFactor = scale;
  shot.appId = bundleId;
  shot.windowId = sha256Hex(windowIdentityText(bundleId, pid, first->bounds));
  shot.windowTitle = first->title;
  shot.logicalBounds =
      Rect{first->bounds.x, first->bounds.y, std::fabs(first->bounds.width), std::fabs(first->bounds.height)};
  shot.capturedAt = formatTimestamp(nowWallMillis);
  shot.fingerprint = sha256Hex(bytes);
  return shot;
}

void capture(const CapturePorts& ports, Races& races, Pid pid, const std::string& bundleId, std::int64_t nowWallMillis,
             Done done) {
  const Races::Answerer answerer = races.start(
      kTimeLimitMillis, [] { return std::optional<MacActiveWindowScreenshot>(); }, std::move(done));
  ports.workers.submitAs(WorkerPool::Kind::screenshot, [ports, pid, bundleId, nowWallMillis, answerer] {
    // Once the time limit has won, the capture stops at its next check.
    answerer.offer(captureUnbounded(ports, pid, bundleId, nowWallMillis, answerer.settledFlag()));
  });
}

}  // namespace MacActiveWindowScreenshotCapture
}  // namespace zorvat
