/*
 * Answers window-list, screenshot and stream requests by walking the windows in the desktop model,
 * and renders pixels from copies of them. Each model access goes through the world's withModel,
 * and pointers found there are used only inside that call. A screenshot runs in order: decide the
 * outcome, let the scripted delay pass, look the window up again, copy it, then draw. A stream is
 * a set of main-loop timers, each leading to deliver, which draws the window as it is at that
 * moment. The table of streams is shared by start, stop, deliver and the destructor, and is
 * guarded by the mutex.
 */
#include "platform/sim/sim_screen_capture.h"

#include <utility>

#include "platform/accessibility_names.h"

namespace zorvat {

namespace {

// Every window of a running application, the frontmost application's first, each application's in
// its own front-to-back order.
template <class F>
void forEachWindowFrontToBack(SimDesktopModel& model, F&& visit) {
  auto visitApp = [&](SimApplication& app) {
    for (SimWindow& window : app.windows) {
      auto element = app.elements.find(window.node);
      // Only a window whose element is marked removed is skipped; one whose node has no element
      // entry is still visited.
      if (element != app.elements.end() && element->second.removed) continue;
      visit(app, window);
    }
  };
  if (model.frontmost) {
    if (SimApplication* front = model.application(*model.frontmost)) visitApp(*front);
  }
  for (SimApplication& app : model.applications) {
    // Leaves out the application already visited above. With no frontmost application the optional
    // is empty and unequal to every pid, so all running applications are visited here.
    if (app.running && app.pid != model.frontmost) visitApp(app);
  }
}

struct Located {
  SimApplication* app = nullptr;
  SimWindow* window = nullptr;
};

// A window and its application as they were when the capture looked.
struct WindowToDraw {
  SimApplication app;
  SimWindow window;
};

// The returned pointers lead into the model, so they may be used only within the withModel call
// that made them. Both are null when no visited window has the number.
Located locate(SimDesktopModel& model, std::uint32_t windowId) {
  Located found;
  forEachWindowFrontToBack(model, [&](SimApplication& app, SimWindow& window) {
    // The walk can't stop early, so the null check keeps the first match, the one nearest the
    // front, if two windows share a number. Widening the id to 64 bits means a negative or
    // oversized window number never matches by wrapping around.
    if (found.window == nullptr && window.number == static_cast<std::int64_t>(windowId)) found = {&app, &window};
  });
  return found;
}

// Moves a window and its whole tree, as dragging it on screen would.
void moveWindow(SimApplication& app, SimWindow& window, Point by) {
  // The window's own bounds and its elements' frames are stored separately and must shift by the
  // same amount: moving by (10, -5) takes an origin of (100, 200) to (110, 195) in both.
  window.bounds.x += by.x;
  window.bounds.y += by.y;
  // An explicit stack walks the tree from the window's node. It relies on each node being
  // reachable once; a node listed under two parents would be shifted twice.
  std::vector<std::uint64_t> pending = {window.node};
  while (!pending.empty()) {
    const std::uint64_t node = pending.back();
    pending.pop_back();
    auto found = app.elements.find(node);
    if (found == app.elements.end()) continue;
    auto frame = found->second.attributes.find(AXAttribute::kFrame);
    if (frame != found->second.attributes.end()) {
      if (const Rect* rect = frame->second.get<Rect>()) {
        // The new rectangle is built completely before the assignment replaces the value that rect
        // points into.
        frame->second = Rect{rect->x + by.x, rect->y + by.y, rect->width, rect->height};
      }
    }
    pending.insert(pending.end(), found->second.children.begin(), found->second.children.end());
  }
}

// Gives nothing when the element, its title attribute or a string value is absent; an empty string
// still counts as a title.
std::optional<std::string> windowTitle(const SimApplication& app, const SimWindow& window) {
  auto element = app.elements.find(window.node);
  if (element == app.elements.end()) return std::nullopt;
  auto title = element->second.attributes.find(AXAttribute::kTitle);
  if (title == element->second.attributes.end()) return std::nullopt;
  const std::string* text = title->second.get<std::string>();
  return text == nullptr ? std::nullopt : std::optional<std::string>(*text);
}

}  // namespace

std::vector<Json> SimWindowList::onScreenWindows() {
  return world_.withModel([](SimDesktopModel& model) {
    std::vector<Json> entries;
    forEachWindowFrontToBack(model, [&](SimApplication& app, SimWindow& window) {
      Json entry = {{WindowListKey::kNumber, window.number},
                    {WindowListKey::kOwnerPid, app.pid},
                    {WindowListKey::kLayer, window.layer},
                    {WindowListKey::kBounds,
                     {{WindowListKey::kBoundsX, window.bounds.x},
                      {WindowListKey::kBoundsY, window.bounds.y},
                      {WindowListKey::kBoundsWidth, window.bounds.width},
                      {WindowListKey::kBoundsHeight, window.bounds.height}}}};
      // The name key is left out altogether for an untitled window, so readers must expect it to
      // be missing.
      if (auto title = windowTitle(app, window)) entry[WindowListKey::kName] = *title;
      entries.push_back(std::move(entry));
    });
    return entries;
  });
}

// The timer callbacks hold a bare pointer to this object, so those of streams never stopped are
// cancelled before it goes away.
SimScreenCapture::~SimScreenCapture() {
  std::lock_guard lock(mutex_);
  for (auto& [id, stream] : streams_) {
    for (MainLoop::TimerId timer : stream.timers) world_.loop().cancel(timer);
  }
}

bool SimScreenCapture::supportsWindowScreenshot() {
  return world_.withModel([](SimDesktopModel& model) { return model.osMajor >= kFirstScreenshotMajor; });
}

CaptureResult<std::vector<ShareableWindow>> SimScreenCapture::shareableWindows() {
  return world_.withModel([](SimDesktopModel& model) -> CaptureResult<std::vector<ShareableWindow>> {
    if (model.shareableContentError)
      return Failure(ScreenCaptureError{"shareable_content", *model.shareableContentError});
    std::vector<ShareableWindow> windows;
    forEachWindowFrontToBack(model, [&](SimApplication& app, SimWindow& window) {
      // The range check comes before the cast below, which would otherwise turn 4294967296 into
      // window 0.
      if (!window.pixels.capture.shareable || window.number < 0 || window.number > UINT32_MAX) return;
      windows.push_back(ShareableWindow{static_cast<std::uint32_t>(window.number), app.pid, window.bounds});
    });
    return windows;
  });
}

CaptureResult<PixelImage> SimScreenCapture::windowScreenshot(std::uint32_t windowId,
                                                             const CaptureConfiguration& configuration) {
  // Carries the decision out of the model call, so the trace and the delay happen after that call
  // has ended.
  struct Plan {
    std::optional<ScreenCaptureError> error;
    std::int64_t delayMs = 0;
  };
  const bool granted = world_.permissions().isScreenCapturePreflightGranted();
  const Plan plan = world_.withModel([&](SimDesktopModel& model) -> Plan {
    // The checks run from general to specific and the first failure wins: an old system reports
    // unsupported even when permission is missing too, and a missing window is reported only once
    // permission is granted.
    if (model.osMajor < kFirstScreenshotMajor) return {ScreenCaptureError{"window_screenshot", kErrorUnsupported}};
    if (!granted) return {ScreenCaptureError{"window_screenshot", kErrorUserDeclined}};
    const Located found = locate(model, windowId);
    if (found.window == nullptr) return {ScreenCaptureError{"window_screenshot", kErrorNoWindow}};
    const SimCaptureScript& script = found.window->pixels.capture;
    if (script.screenshotError) return {ScreenCaptureError{"window_screenshot", *script.screenshotError}};
    return {std::nullopt, script.screenshotDelayMs};
  });
  // Traced before the outcome is returned, so refused requests appear in the trace as well.
  world_.trace(SimCaptureTrace::kScreenshot,
               {{"window", windowId}, {"width", configuration.width}, {"height", configuration.height}});
  if (plan.error) return Failure(*plan.error);
  // Milliseconds become nanoseconds: a delay of 5 gives 5,000,000. The model may change meanwhile,
  // which is why the window is located again below and can now be missing.
  world_.passTime(plan.delayMs * 1'000'000);
  // The window is copied under the lock and drawn outside it, so a slow drawing never holds up
  // the other ports (an application's reads go on while its window is captured).
  std::optional<WindowToDraw> toDraw = world_.withModel([&](SimDesktopModel& model) -> std::optional<WindowToDraw> {
    const Located found = locate(model, windowId);
    if (found.window == nullptr) return std::nullopt;
    // Copied before the scripted move and retitle, so the image shows the old state while later
    // queries see the new one. The script stays in place, so a move of 10 has shifted the window
    // by 20 after two screenshots.
    WindowToDraw copy{*found.app, *found.window};
    const SimCaptureScript& script = found.window->pixels.capture;
    moveWindow(*found.app, *found.window, script.moveDuringScreenshot);
    if (script.retitleDuringScreenshot) {
      // The window list and the window element both show the new title from now on.
      found.app->elements.at(found.window->node).attributes[std::string(AXAttribute::kTitle)] =
          *script.retitleDuringScreenshot;
    }
    return copy;
  });
  if (!toDraw) return Failure(ScreenCaptureError{"window_screenshot", kErrorNoWindow});
  PixelImage image = renderWindowPixels(toDraw->app, toDraw->window, configuration.width, configuration.height);
  // An empty image is how a failed rendering shows itself; the scripted move and title have
  // already been applied by then.
  if (image.bytes.empty()) return Failure(ScreenCaptureError{"window_screenshot", kErrorBadSize});
  return image;
}

CaptureResult<ScreenCapturePort::StreamId> SimScreenCapture::startWindowStream(
    std::uint32_t windowId, const CaptureConfiguration& configuration, SampleHandler handler) {
  if (!world_.permissions().isScreenCapturePreflightGranted()) {
    return Failure(ScreenCaptureError{"start_capture", kErrorUserDeclined});
  }
  const auto script = world_.withModel([&](SimDesktopModel& model) -> CaptureResult<std::vector<SimStreamSample>> {
    const Located found = locate(model, windowId);
    if (found.window == nullptr) return Failure(ScreenCaptureError{"start_capture", kErrorNoWindow});
    const SimCaptureScript& capture = found.window->pixels.capture;
    if (capture.streamStartError) return Failure(ScreenCaptureError{"start_capture", *capture.streamStartError});
    // A window without scripted samples delivers one default sample, whereas a script with an
    // empty list starts a stream that delivers nothing.
    return capture.streamSamples.value_or(std::vector<SimStreamSample>{SimStreamSample{}});
  });
  if (!script) return Failure(script.error());
  // Held until all timers are recorded, so a delivery that comes due early waits in deliver and
  // finds the stream complete.
  std::lock_guard lock(mutex_);
  const StreamId id = nextStream_++;
  Stream& stream = streams_[id];
  stream.windowId = windowId;
  stream.configuration = configuration;
  stream.handler = std::move(handler);
  std::int64_t due = 0;
  for (const SimStreamSample& sample : *script) {
    // Each delay counts from the previous sample, while timers count from now: delays of 100 and
    // 50 come due at 100 and 150.
    due += sample.afterMs;
    stream.timers.push_back(world_.loop().after(due, [this, id, kind = sample.kind] { deliver(id, kind); }));
  }
  world_.trace(SimCaptureTrace::kStreamStarted, {{"window", windowId}, {"samples", script->size()}});
  return id;
}

// Stopping an unknown or already stopped stream does nothing. A stream stays in the table after
// its last sample until it is stopped here.
void SimScreenCapture::stopWindowStream(StreamId stream) {
  std::lock_guard lock(mutex_);
  auto found = streams_.find(stream);
  if (found == streams_.end()) return;
  for (MainLoop::TimerId timer : found->second.timers) world_.loop().cancel(timer);
  world_.trace(SimCaptureTrace::kStreamStopped, {{"window", found->second.windowId}});
  streams_.erase(found);
}

void SimScreenCapture::deliver(StreamId id, SimStreamSample::Kind kind) {
  SampleHandler handler;
  std::uint32_t windowId = 0;
  CaptureConfiguration configuration;
  {
    std::lock_guard lock(mutex_);
    auto found = streams_.find(id);
    if (found == streams_.end()) return;
    // Everything needed is copied out so that the lock is released before drawing and before the
    // handler runs.
    handler = found->second.handler;
    windowId = found->second.windowId;
    configuration = found->second.configuration;
  }
  StreamSample sample;
  // An invalid sample still counts as ready and a not-ready one as valid; a usable sample is both,
  // and only that kind gets as far as drawing.
  sample.valid = kind != SimStreamSample::Kind::kInvalid;
  sample.dataReady = kind != SimStreamSample::Kind::kNotReady;
  if (kind == SimStreamSample::Kind::kUsable) {
    const std::optional<WindowToDraw> toDraw =
        world_.withModel([&](SimDesktopModel& model) -> std::optional<WindowToDraw> {
          const Located found = locate(model, windowId);
          if (found.window == nullptr) return std::nullopt;
          return WindowToDraw{*found.app, *found.window};
        });
    // If the window has gone or renders to nothing, the handler still gets a valid, ready sample,
    // but without an image.
    if (toDraw) {
      PixelImage image = renderWindowPixels(toDraw->app, toDraw->window, configuration.width, configuration.height);
      if (!image.bytes.empty()) sample.image = std::move(image);
    }
  }
  // Called without the lock, so a handler may stop its own stream from here; stopWindowStream
  // takes the same mutex, which can't be locked twice by one thread.
  handler(std::move(sample));
}

}  // namespace zorvat
