/*
 * Filters action triggers, fixes what was in front at that moment in a request, and captures it in
 * a later turn of the main loop. The request then goes one of two ways, screenshot or
 * accessibility, and both end in one event that is sent even when the capture failed. Only after
 * that event is the dock replaced by the bubble if there was nothing to show. The visual switch is
 * frozen in the request, while the observation switch is read again when the accessibility path
 * runs.
 */
#include "shell/tavro_action_trigger.h"

#include <algorithm>
#include <utility>

#include "base/timestamp.h"
#include "delivery/mac_final_paste_destination_adapter.h"
#include "observation/budgeted_accessibility.h"
#include "overlay/overlay_panel.h"
#include "shell/event_tap.h"
#include "shell/trigger_point.h"
#include "windows/screen_action_dock_panel.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

constexpr std::string_view kSuppressedIme = "tavro_action_suppressed_ime";
constexpr std::int64_t kNanosPerMilli = 1'000'000;

// An empty name becomes no name, so that callers can fall back to the bundle id and the recipient
// lookup is not given an empty string.
std::optional<std::string> nameOf(const RunningApplication& app) {
  if (app.name.empty()) return std::nullopt;
  return app.name;
}

}  // namespace

void TavroActionTrigger::handleActionTrigger(Point at) {
  // Also silences the host's synthesized and managed-shortcut triggers.
  if (!tap_.actionHotKey().enabled()) return;
  const std::optional<RunningApplication> app = ports_.workspaceApps.frontmostApplication();
  if (!app || !app->bundleId) return;
  const std::string& bundleId = *app->bundleId;
  const bool visual = visualSwitch();
  // An empty bundle id never counts as listed, yet such an application still passes the next test
  // when the visual switch is on.
  const bool listed = !bundleId.empty() && allowList_.admits(bundleId);
  if (!listed && !visual) return;
  // Before the throttle, so a suppressed trigger does not count.
  if (captures_.hasActiveInputComposition(app->pid)) {
    events_.emit(OverlayEvent::Log{LogLevel::info, std::string(kSuppressedIme)});
    return;
  }
  // The last gate, so triggers turned away above do not use up the interval.
  if (!throttle_.accept(ports_.clock.uptimeMillis())) return;

  // The application is copied and the head is built now, so a change of focus or a pointer move
  // before the posted task runs does not alter the request.
  Request request{.visual = visual,
                  .app = *app,
                  .head = triggerHead(ports_.screens, at, app->pid, bundleId),
                  .indicatorShownAt = std::nullopt};
  // With both switches off a listed application still gets its paste destination, but no dock and
  // no indicator time.
  if (visual || switches_.workspaceObservation) {
    // Read before the dock call, so the reported time is never later than the moment that call
    // returned.
    const std::int64_t shownAt = ports_.clock.wallMillis();
    const std::optional<std::string> name = nameOf(*app);
    dock_.showCapturing(request.head.requestId, request.head.screenId, name ? *name : bundleId);
    request.indicatorShownAt = formatTimestamp(shownAt);
  }
  // Posting lets the trigger handler return before any capture begins; the dock has already been
  // asked to show by then.
  tasks_.post([this, request = std::move(request)]() mutable { run(std::move(request)); });
}

void TavroActionTrigger::run(Request request) {
  if (!request.visual) {
    accessibilityPath(request);
    return;
  }
  // Both are copied out first: the request is moved into the callback in the same call, and the
  // order in which arguments are evaluated is not fixed.
  const Pid pid = request.head.pid;
  const std::string bundleId = request.head.bundleId;
  captures_.captureScreenshot(
      pid, bundleId, ports_.clock.wallMillis(),
      tasks_.guard([this, request = std::move(request)](std::optional<MacActiveWindowScreenshot> shot) {
        screenPath(request, std::move(shot));
      }));
}

void TavroActionTrigger::screenPath(const Request& request, std::optional<MacActiveWindowScreenshot> screenshot) {
  // Noted before the move below, so that the later test does not rest on a moved-from object.
  const bool captured = screenshot.has_value();
  events_.emit(OverlayEvent::ActionTrigger{.head = request.head,
                                           .destination = std::nullopt,
                                           .screenCaptureIndicatorShownAt = request.indicatorShownAt,
                                           .screenshot = std::move(screenshot),
                                           .workspaceObservation = std::nullopt});
  if (!captured) nothingCaptured(request);
}

void TavroActionTrigger::accessibilityPath(const Request& request) {
  const Pid pid = request.head.pid;
  const std::optional<std::string> appName = nameOf(request.app);
  // The destination and the semantic snapshot are one look: they share one budget, so that an
  // application that answers slowly holds the main loop for one budget, not for one per look.
  const std::int64_t deadline = mainThreadReadDeadline(ports_.clock);
  const AXContextReader::FinalPasteSnapshot snapshot =
      captures_.finalPasteSnapshotForApp(pid, request.head.bundleId, kMaxContextChars, deadline);
  // The window title is tried first and the header name only if the title yields nothing; with
  // neither, the event carries no recipient.
  std::optional<std::string> recipient =
      MacFinalPasteDestinationAdapter::sanitizedRecipientName(snapshot.windowTitle, appName);
  if (!recipient) recipient = MacFinalPasteDestinationAdapter::sanitizedRecipientName(snapshot.headerName, appName);
  // Has to come before the event is built, because the recipient is moved into the head there.
  std::optional<FinalPasteMacDestination> destination =
      MacFinalPasteDestinationAdapter::descriptor(snapshot, pid, request.head.bundleId, appName, recipient);
  // Read now, not at the trigger: a configuration in between decides.
  std::optional<AXActiveWindowSemanticCapture> semantic;
  if (switches_.workspaceObservation) {
    // What is left of the shared budget, in whole milliseconds and never negative. With
    // 180,500,000 ns left this is 180, and the snapshot gets min(250, 180) = 180 ms; with 400 ms
    // left it gets 250; past the deadline it gets 0.
    const std::int64_t millisLeft = std::max<std::int64_t>(deadline - ports_.clock.uptimeNanos(), 0) / kNanosPerMilli;
    semantic = captures_.captureActiveWindow(pid, request.head.bundleId, kSemanticMaxElements,
                                             kSemanticMaxTextCharacters, std::min(kSemanticMaxDurationMs, millisLeft));
  }
  // Only the semantic snapshot counts here. A paste destination or context text alone still goes
  // to the host, but the bubble is shown as well.
  const bool captured = semantic.has_value();
  events_.emit(OverlayEvent::ActionTrigger{.head = request.head.withCapture(snapshot.contextText, std::move(recipient)),
                                           .destination = std::move(destination),
                                           .screenCaptureIndicatorShownAt = request.indicatorShownAt,
                                           .screenshot = std::nullopt,
                                           .workspaceObservation = std::move(semantic)});
  if (!captured) nothingCaptured(request);
}

// Without an indicator time this request never opened the dock, so there is nothing of its own to
// take down and only the bubble appears.
void TavroActionTrigger::nothingCaptured(const Request& request) {
  // A dock another request has taken over meanwhile stays open.
  if (request.indicatorShownAt) dock_.teardownIfServing(request.head.requestId);
  overlay_.showThinking(request.head.point, request.head.requestId, true);
}

}  // namespace zorvat
