/*
 * Turns an accepted trigger into one captured conversation for the host, one request at a time.
 * The gate sets a busy flag and posts the request; a screenshot attempt then chooses the visual or
 * the conversation path. Both paths race the same text capture against their own time-out and
 * report from its callback. That shared step is also the only place that arranges for the busy
 * flag to be cleared, so a path added here must go through it or later triggers stay refused.
 */
#include "shell/tavro_cursor_trigger.h"

#include <utility>

#include "base/unicode.h"
#include "delivery/mac_final_paste_destination_adapter.h"
#include "overlay/overlay_panel.h"
#include "overlay/overlay_sounds.h"
#include "shell/trigger_point.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

// Ends in the key of its last item, so the bundle id is appended directly.
constexpr std::string_view kSuppressedBusy = "tavro_cursor_capture_suppressed_busy bundle_id=";
constexpr std::string_view kSummaryTag = "tavro_cursor_context_capture";
constexpr std::string_view kOutcomeTimeout = "timeout";

// Written out because std::to_string would print a bool as 1 or 0.
const char* flag(bool value) { return value ? "true" : "false"; }

std::optional<std::string> nameOf(const RunningApplication& app) {
  if (app.name.empty()) return std::nullopt;
  return app.name;
}

// On a time-out the outcome is replaced by "timeout", whatever the capture holds; the counters are
// copied as they stand. The summary line applies the same rule, so log and event agree.
CursorCaptureDiagnostics diagnosticsOf(const ContextCaptureResult& result) {
  const AXContextReader::ContextCapture& c = result.capture;
  return CursorCaptureDiagnostics{
      .elapsedMs = result.elapsedMs,
      .timedOut = result.timedOut,
      .visitedNodeCount = c.visitedNodeCount,
      .textNodeCount = c.textNodeCount,
      .positionedTextNodeCount = c.positionedTextNodeCount,
      .listNodeCount = c.listNodeCount,
      .composeFramePresent = c.composeFramePresent,
      .accessibilityTreeActivationAttempted = c.accessibilityTreeActivationAttempted,
      .accessibilityTreeActivationSucceeded = c.accessibilityTreeActivationSucceeded,
      .manualAccessibilityResult = c.manualAccessibilityResult,
      .enhancedUserInterfaceResult = c.enhancedUserInterfaceResult,
      .threadAnchorSource = c.threadAnchorSource,
      .captureOutcome = result.timedOut ? std::string(kOutcomeTimeout) : c.captureOutcome,
  };
}

}  // namespace

std::string cursorCaptureSummary(const std::string& requestId, const std::string& bundleId,
                                 const ContextCaptureResult& result) {
  const AXContextReader::ContextCapture& c = result.capture;
  // Counts characters as a reader sees them, not bytes: an "e" with a combining accent is 1.
  // Missing text and empty text both give 0.
  const std::size_t contextChars = c.contextText ? graphemeCount(*c.contextText) : 0;
  std::string line = std::string(kSummaryTag);
  // Puts the space before the item, so the tag stays first and the line has no trailing space.
  // Values are not quoted; a reader that splits on spaces depends on their having none.
  auto item = [&line](const char* key, const std::string& value) {
    line += ' ';
    line += key;
    line += '=';
    line += value;
  };
  item("request_id", requestId);
  item("bundle_id", bundleId);
  item("elapsed_ms", std::to_string(result.elapsedMs));
  item("timed_out", flag(result.timedOut));
  item("context_chars", std::to_string(contextChars));
  item("window_title_present", flag(c.windowTitle.has_value()));
  item("header_present", flag(c.headerName.has_value()));
  item("visited_nodes", std::to_string(c.visitedNodeCount));
  item("text_nodes", std::to_string(c.textNodeCount));
  item("positioned_text_nodes", std::to_string(c.positionedTextNodeCount));
  item("list_nodes", std::to_string(c.listNodeCount));
  item("compose_frame_present", flag(c.composeFramePresent));
  item("ax_tree_activation_attempted", flag(c.accessibilityTreeActivationAttempted));
  item("ax_tree_activation_succeeded", flag(c.accessibilityTreeActivationSucceeded));
  item("ax_manual_accessibility_result", c.manualAccessibilityResult);
  item("ax_enhanced_user_interface_result", c.enhancedUserInterfaceResult);
  item("thread_anchor_source", c.threadAnchorSource);
  item("capture_outcome", result.timedOut ? std::string(kOutcomeTimeout) : c.captureOutcome);
  return line;
}

void TavroCursorTrigger::handleTrigger(Point at) {
  const std::optional<RunningApplication> app = ports_.workspaceApps.frontmostApplication();
  if (!app || !app->bundleId) return;
  const std::string& bundleId = *app->bundleId;
  // An unlisted application, or one with an empty bundle id, gets through only while visual drafts
  // are on.
  const bool listed = !bundleId.empty() && allowList_.admits(bundleId);
  if (!listed && !switches_.visualDraft) return;
  // The accepted time is taken before the busy test, so a trigger refused as busy still starts a
  // new interval.
  if (!throttle_.accept(ports_.clock.uptimeMillis())) return;
  if (captureInProgress_) {
    events_.emit(OverlayEvent::Log{LogLevel::warn, std::string(kSuppressedBusy) + bundleId});
    return;
  }
  // Set before posting rather than in the task, so a second trigger that arrives before the task
  // runs is already refused.
  captureInProgress_ = true;

  // The head and the name are taken now and describe the application at the trigger, even if
  // another one is in front when the task runs.
  Request request{.head = triggerHead(ports_.screens, at, app->pid, bundleId), .appName = nameOf(*app)};
  tasks_.post([this, request = std::move(request)]() mutable { run(std::move(request)); });
}

void TavroCursorTrigger::run(Request request) {
  // The screenshot is tried first, whichever switch let the trigger pass.
  const Pid pid = request.head.pid;
  // Copied, like the pid, before the request is moved into the callback of the same call.
  const std::string bundleId = request.head.bundleId;
  captures_.captureScreenshot(
      pid, bundleId, ports_.clock.wallMillis(),
      tasks_.guard([this, request = std::move(request)](std::optional<MacActiveWindowScreenshot> shot) mutable {
        if (shot) {
          visualPath(std::move(request), std::move(*shot));
        } else {
          // No screenshot is not the end of the request: the conversation text alone is sent
          // instead, with the longer time-out.
          conversationPath(std::move(request));
        }
      }));
}

// Two callbacks with separate jobs: onResult gets the result of the race, while finished marks the
// return of the capture itself. After a time-out onResult has therefore run while the flag is
// still on, and new triggers are refused until the capture comes back.
void TavroCursorTrigger::captureWithTimeout(Pid pid, std::uint64_t timeoutMs,
                                            std::function<void(ContextCaptureResult)> onResult) {
  // The flag stays on for as long as the application takes to answer, beyond the time-out.
  // Guarded here on the main thread: the worker only hands it back to the loop.
  auto finished = [&loop = ports_.loop, clear = tasks_.guard([this] { captureInProgress_ = false; })] {
    // The flag has no lock, so it is changed on the main loop and not on the worker that calls
    // this.
    loop.post(clear);
  };
  contextCaptureWithTimeout(
      contextCaptures_, ports_.clock, ports_.workers, timeoutMs, std::move(finished),
      [&captures = captures_, pid](std::int64_t deadlineNanos) {
        // Runs on a worker and so uses only the captures object and the pid, not this. The
        // captures object is held by reference and must outlive the job. The deadline is handed on
        // so that the capture can keep to it.
        return captures.contextCaptureForApp(pid, kMaxContextChars, deadlineNanos);
      },
      std::move(onResult));
}

// The title has priority over the header name; the result is empty when neither gives a usable
// name.
std::optional<std::string> TavroCursorTrigger::recipientName(const AXContextReader::ContextCapture& capture,
                                                             const std::optional<std::string>& appName) const {
  if (auto fromTitle = MacFinalPasteDestinationAdapter::sanitizedRecipientName(capture.windowTitle, appName)) {
    return fromTitle;
  }
  return MacFinalPasteDestinationAdapter::sanitizedRecipientName(capture.headerName, appName);
}

// The cue and the bubble come before the capture, since the wait can last up to 1500 ms and the
// user should see at once that the trigger was taken.
void TavroCursorTrigger::conversationPath(Request request) {
  sounds_.play(OverlaySounds::Cue::trigger);
  overlay_.showThinking(request.head.point, request.head.requestId, false);
  const Pid pid = request.head.pid;
  captureWithTimeout(
      pid, kConversationTimeoutMs, tasks_.guard([this, request = std::move(request)](ContextCaptureResult result) {
        // The summary is logged ahead of the event and as a warning on a time-out.
        events_.emit(OverlayEvent::Log{result.timedOut ? LogLevel::warn : LogLevel::info,
                                       cursorCaptureSummary(request.head.requestId, request.head.bundleId, result)});
        std::optional<std::string> recipient = recipientName(result.capture, request.appName);
        // Sent after a time-out too, with whatever context the result holds; the diagnostics tell
        // the host which case it was.
        events_.emit(
            OverlayEvent::MouseEvent{.head = request.head.withCapture(result.capture.contextText, std::move(recipient)),
                                     .captureDiagnostics = diagnosticsOf(result)});
      }));
}

// Here the cue and the bubble wait until the race is over, at most about 350 ms. The screenshot is
// already in hand, so a time-out costs only context text and recipient, and the event is still
// sent. No summary is logged on this path.
void TavroCursorTrigger::visualPath(Request request, MacActiveWindowScreenshot screenshot) {
  const Pid pid = request.head.pid;
  // The closure owns the screenshot during the race and is mutable so that it can move it into the
  // event instead of copying it.
  captureWithTimeout(pid, kVisualTimeoutMs,
                     tasks_.guard([this, request = std::move(request),
                                   screenshot = std::move(screenshot)](ContextCaptureResult result) mutable {
                       std::optional<std::string> recipient = recipientName(result.capture, request.appName);
                       sounds_.play(OverlaySounds::Cue::trigger);
                       overlay_.showThinking(request.head.point, request.head.requestId, false);
                       events_.emit(OverlayEvent::VisualDraftTrigger{
                           .head = request.head.withCapture(result.capture.contextText, std::move(recipient)),
                           .screenshot = std::move(screenshot)});
                     }));
}

}  // namespace zorvat
