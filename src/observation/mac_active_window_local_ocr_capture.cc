#include "observation/mac_active_window_local_ocr_capture.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/unicode.h"
#include "observation/first_frame_window_capture.h"
#include "platform/rect_geometry.h"

namespace zorvat {
namespace MacActiveWindowLocalOcrCapture {

namespace {

namespace Code = LocalOcrFailureCode;
namespace Reader = AXWorkspaceObservationReader;

bool titlesEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return !a && !b;
  return canonicallyEqual(*a, *b);
}

// A private browsing window reported by the host's own observation counts as secure content.
bool sourceReportsPrivateMode(const ActiveWindowLocalOcrCommand& command) {
  const Json* security = findKey(command.sourceObservation, ActiveWindowLocalOcrWire::kSecurity);
  if (security == nullptr) return false;
  const Json* privateMode = findKey(*security, ActiveWindowLocalOcrWire::kPrivateModeDetected);
  return privateMode != nullptr && privateMode->is_boolean() && privateMode->get<bool>();
}

std::optional<AXActiveWindowSemanticCapture> matchingSemanticCapture(const Ports& ports,
                                                                     const ActiveWindowLocalOcrCommand& command) {
  std::optional<AXActiveWindowSemanticCapture> fresh = Reader::captureActiveWindow(
      Reader::SemanticCapturePorts::of(ports), command.processId, command.appId, Reader::kCaptureMaxElements,
      Reader::kCaptureMaxTextCharacters, Reader::kCaptureMaxDurationMilliseconds);
  if (!fresh || fresh->windowRef != command.windowRef || fresh->fingerprint != command.surfaceVersion ||
      !titlesEqual(fresh->title, command.titleLabel) || !framesMatch(fresh->windowBounds, command.surfaceBounds)) {
    return std::nullopt;
  }
  return fresh;
}

bool sameWindow(const AXActiveWindowSemanticCapture& first, const AXActiveWindowSemanticCapture& second) {
  return first.bundleId == second.bundleId && first.pid == second.pid && first.windowRef == second.windowRef &&
         titlesEqual(first.title, second.title) && first.fingerprint == second.fingerprint &&
         framesMatch(first.windowBounds, second.windowBounds) && second.secureFieldsRemoved == 0 &&
         second.privateModeDetected != true;
}

// What the worker found: the image, or the window and configuration of a stream still to take, or
// the failure code.
struct StreamPlan {
  std::uint32_t windowId = 0;
  CaptureConfiguration configuration;
};
using ImageOutcome = std::variant<PixelImage, StreamPlan, std::string_view>;
using Recognition = Result<std::vector<RecognizedTextLine>, TextRecognitionError>;
// What comes back to the main loop: the recognised lines (or the recogniser's error), a stream
// still to take, or the failure code. Never the image.
using WorkerOutcome = std::variant<Recognition, StreamPlan, std::string_view>;

// The image's text; any thread (the recogniser is). An image at one pixel per point reads at 72
// pixels per inch, a reduced one at less.
Recognition recognizeImage(TextRecognizerPort& recognizer, const PixelImage& image, const Rect& surfaceBounds) {
  const double scale =
      surfaceBounds.width == 0 ? 1.0 : static_cast<double>(image.width) / std::ceil(std::fabs(surfaceBounds.width));
  const int pixelsPerInch = static_cast<int>(std::lround(kPointsPerInch * std::clamp(scale, 0.01, 1.0)));
  return recognizer.recognizeTextLines(image.view(), pixelsPerInch);
}

ImageOutcome takeImage(ScreenCapturePort& screenCapture, Pid processId, const Rect& surfaceBounds) {
  const CaptureResult<std::vector<ShareableWindow>> shareable = screenCapture.shareableWindows();
  if (!shareable) return Code::kCaptureFailed;
  std::optional<ShareableWindow> target;
  int matching = 0;
  for (const ShareableWindow& window : *shareable) {
    if (window.owningPid != processId || !framesMatch(window.frame, surfaceBounds)) continue;
    if (++matching == 1) target = window;
  }
  if (matching != 1) return Code::kWindowChanged;
  const CaptureConfiguration configuration = screenshotConfiguration(target->frame);
  if (!screenCapture.supportsWindowScreenshot()) return StreamPlan{target->windowId, configuration};
  CaptureResult<PixelImage> image = screenCapture.windowScreenshot(target->windowId, configuration);
  if (!image || image->bytes.empty()) return Code::kCaptureFailed;
  return std::move(*image);
}

}  // namespace

// One capture from its first check to its answer; each step hands it on. What runs on a worker
// takes copies and hands its outcome back through the run's own tasks, so a run that is gone is
// never touched by it.
class Captures::Run {
 public:
  using Answer = std::function<void(MacActiveWindowLocalOcrCaptureResult)>;

  Run(const Ports& ports, ActiveWindowLocalOcrCommand command, WallClock now, Answer answer)
      : ports_(ports), command_(std::move(command)), now_(std::move(now)), answer_(std::move(answer)) {}

  void start() {
    if (now_() < command_.grantedAt || now_() > command_.expiresAt) return finish(Code::kStaleGrant);
    if (command_.sourceSecureFieldsRemoved != 0 || sourceReportsPrivateMode(command_)) {
      return finish(Code::kSecureSurface);
    }
    first_ = matchingSemanticCapture(ports_, command_);
    if (!first_) return finish(Code::kWindowChanged);
    if (first_->secureFieldsRemoved != 0 || first_->privateModeDetected == true) return finish(Code::kSecureSurface);
    // The image is taken and read on a worker: a large window's text can take seconds, and the
    // main loop answers the host meanwhile.
    ports_.workers.submitAs(
        WorkerPool::Kind::textRecognition,
        [&screenCapture = ports_.screenCapture, &recognizer = ports_.textRecognizer, &loop = ports_.loop,
         pid = command_.processId, bounds = command_.surfaceBounds,
         read = tasks_.guard([this](WorkerOutcome outcome) { imageRead(std::move(outcome)); })]() mutable {
          WorkerOutcome outcome = std::visit(
              [&](auto&& taken) -> WorkerOutcome {
                if constexpr (std::is_same_v<std::decay_t<decltype(taken)>, PixelImage>) {
                  return recognizeImage(recognizer, taken, bounds);
                } else {
                  return taken;
                }
              },
              takeImage(screenCapture, pid, bounds));
          loop.post([read = std::move(read), outcome = std::move(outcome)]() mutable { read(std::move(outcome)); });
        });
  }

 private:
  void imageRead(WorkerOutcome outcome) {
    if (auto* code = std::get_if<std::string_view>(&outcome)) return finish(*code);
    if (auto* lines = std::get_if<Recognition>(&outcome)) return recognized(std::move(*lines));
    const StreamPlan plan = std::get<StreamPlan>(outcome);
    firstFrame_.emplace(ports_.screenCapture, ports_.loop, plan.windowId, plan.configuration,
                        [this](CaptureResult<std::optional<PixelImage>> frame) {
                          if (!frame || !frame->has_value() || (*frame)->bytes.empty()) {
                            return finish(Code::kCaptureFailed);
                          }
                          readFrame(std::move(**frame));
                        });
  }

  void readFrame(PixelImage image) {
    ports_.workers.submitAs(
        WorkerPool::Kind::textRecognition,
        [&recognizer = ports_.textRecognizer, &loop = ports_.loop, bounds = command_.surfaceBounds,
         image = std::move(image),
         read = tasks_.guard([this](Recognition lines) { recognized(std::move(lines)); })]() mutable {
          Recognition lines = recognizeImage(recognizer, image, bounds);
          loop.post([read = std::move(read), lines = std::move(lines)]() mutable { read(std::move(lines)); });
        });
  }

  // Main thread: the checks that follow the recognition.
  void recognized(Recognition lines) {
    if (!lines) return finish(Code::kOcrFailed);
    std::vector<ActiveWindowLocalOcrBlock> blocks = blocksFromLines(*lines, command_.surfaceBounds);
    if (blocks.empty()) return finish(Code::kEmptyOcr);
    if (now_() > command_.expiresAt) return finish(Code::kStaleGrant);
    const std::optional<AXActiveWindowSemanticCapture> second = matchingSemanticCapture(ports_, command_);
    if (!second || !sameWindow(*first_, *second)) return finish(Code::kWindowChanged);
    answer(MacActiveWindowLocalOcrCaptureResult::captured(std::move(blocks)));
  }

  void finish(std::string_view code) { answer(MacActiveWindowLocalOcrCaptureResult::failed(code)); }

  void answer(MacActiveWindowLocalOcrCaptureResult result) {
    if (Answer answer = std::exchange(answer_, nullptr)) answer(std::move(result));
  }

  Ports ports_;
  ActiveWindowLocalOcrCommand command_;
  WallClock now_;
  Answer answer_;
  std::optional<AXActiveWindowSemanticCapture> first_;
  std::optional<FirstFrameCapture> firstFrame_;  // on older systems, once the window is found
  OwnedTasks tasks_{ports_.loop};
};

Captures::Captures(Ports ports) : ports_(ports), tasks_(ports.loop) {}

Captures::~Captures() = default;

void Captures::capture(const ActiveWindowLocalOcrCommand& command, WallClock now, Done done) {
  const auto run = runs_.insert(runs_.end(), nullptr);
  *run = std::make_unique<Run>(ports_, command, std::move(now),
                               [this, run, done = std::move(done)](MacActiveWindowLocalOcrCaptureResult result) {
                                 // Answered on the next turn, when the run has returned; it goes then.
                                 tasks_.post([this, run, done, result = std::move(result)]() mutable {
                                   runs_.erase(run);
                                   done(std::move(result));
                                 });
                               });
  (*run)->start();
}

bool framesMatch(const Rect& a, const Rect& b) { return rectsMatchWithin(a, b, kGeometryTolerance); }

CaptureConfiguration screenshotConfiguration(const Rect& windowFrame) {
  const double pointWidth = std::max(1.0, std::ceil(std::fabs(windowFrame.width)));
  const double pointHeight = std::max(1.0, std::ceil(std::fabs(windowFrame.height)));
  const double scale = std::min(1.0, kMaxImageSide / std::max(pointWidth, pointHeight));
  auto pixels = [scale](double points) {
    const double value = std::trunc(points * scale);
    // A frame that is not finite gives the smallest image rather than an undefined conversion.
    return std::isfinite(value) && value >= 1 && value <= kMaxImageSide ? static_cast<std::int64_t>(value) : 1;
  };
  CaptureConfiguration configuration;
  configuration.width = pixels(pointWidth);
  configuration.height = pixels(pointHeight);
  configuration.showsCursor = false;
  configuration.ignoresShadows = true;
  configuration.queueDepth = 1;
  configuration.minimumFrameIntervalValue = 1;
  configuration.minimumFrameIntervalTimescale = 30;
  return configuration;
}

std::vector<ActiveWindowLocalOcrBlock> blocksFromLines(const std::vector<RecognizedTextLine>& lines,
                                                       const Rect& windowBounds) {
  const Rect window = standardizedRect(windowBounds);
  std::vector<ActiveWindowLocalOcrBlock> blocks;
  std::size_t total = 0;
  for (const RecognizedTextLine& line : lines) {
    if (std::fabs(line.box.height) < kMinimumTextHeight) continue;
    const std::string valid = toValidUtf8(line.text);
    const std::string text(trimBlank(valid, BlankSet::host));
    const std::size_t characters = graphemeCount(text);
    if (text.empty() || characters > ActiveWindowLocalOcrProtocol::kMaxBlockTextClusters) continue;
    // Texts whose boxes are dropped below still count: the total bounds the work, not the output.
    total += characters;
    if (total > ActiveWindowLocalOcrProtocol::kMaxTotalTextClusters) break;
    const Rect& box = line.box;
    const Rect placed{window.x + box.x * window.width, window.y + (1 - (box.y + box.height)) * window.height,
                      box.width * window.width, box.height * window.height};
    if (const std::optional<Rect> inside = ActiveWindowLocalOcrProtocol::fitBlockBounds(placed, windowBounds)) {
      blocks.push_back(ActiveWindowLocalOcrBlock{text, *inside, std::clamp(line.confidence, 0.0, 1.0)});
      if (blocks.size() >= ActiveWindowLocalOcrProtocol::kMaxBlocks) break;
    }
  }
  return blocks;
}

}  // namespace MacActiveWindowLocalOcrCapture
}  // namespace zorvat
