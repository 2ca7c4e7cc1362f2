#pragma once
// Everything the overlay process tells the host: one closed set of events, each turned into one JSON
// object whose "type" names it and handed to an EventSink (event_sink.h).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "base/json.h"
#include "base/json_writer.h"
#include "platform/geometry.h"
#include "wire/ax_active_window_semantic_capture.h"
#include "wire/dictation_insert_protocol.h"
#include "wire/final_paste_protocol.h"
#include "wire/mac_active_window_screenshot.h"

namespace zorvat {

// The counters and outcomes of one conversation capture of a Tavro Cursor trigger.
struct CursorCaptureDiagnostics {
  std::int64_t elapsedMs = 0;
  bool timedOut = false;
  std::int64_t visitedNodeCount = 0;
  std::int64_t textNodeCount = 0;
  std::int64_t positionedTextNodeCount = 0;
  std::int64_t listNodeCount = 0;
  bool composeFramePresent = false;
  bool accessibilityTreeActivationAttempted = false;
  bool accessibilityTreeActivationSucceeded = false;
  std::string manualAccessibilityResult;
  std::string enhancedUserInterfaceResult;
  std::string threadAnchorSource;
  std::string captureOutcome;

  // All thirteen keys, always.
  Json toJSONObject() const;
};

// The visual context object ("zorvat-visual-draft/v1") of a window screenshot, as the events that
// carry a screenshot embed it.
Json visualContextJSONObject(const MacActiveWindowScreenshot& screenshot);

enum class LogLevel { info, warn, error };

struct OverlayEvent {
  // Event points are in screen points, origin at the top-left of the main screen.
  using Point = zorvat::Point;

  struct Ready {
    std::string version;
  };
  struct HotkeyCaptured {
    std::string feature;
    std::string captureId;
    std::string hotkey;  // the hotkey's raw value
  };
  struct PermissionStatus {
    bool accessibility = false;
    bool inputMonitoring = false;
    bool voiceInputReady = false;
    std::string screenCaptureReadiness;
  };
  // What the three trigger events start with: the request, the application and where the pointer
  // was; the text and recipient its capture read, each written only when non-empty.
  struct TriggerHead {
    std::string requestId;
    std::string bundleId;
    std::int32_t pid = 0;
    Point point;
    std::int64_t screenId = 0;
    std::optional<std::string> contextText;
    std::optional<std::string> recipientName;

    // This head with what the capture read.
    TriggerHead withCapture(std::optional<std::string> text, std::optional<std::string> recipient) const {
      TriggerHead head = *this;
      head.contextText = std::move(text);
      head.recipientName = std::move(recipient);
      return head;
    }
  };
  struct MouseEvent {
    TriggerHead head;
    std::optional<CursorCaptureDiagnostics> captureDiagnostics;
  };
  struct VisualDraftTrigger {
    TriggerHead head;
    MacActiveWindowScreenshot screenshot;
  };
  struct FocusEvent {
    std::string bundleId;
    std::int32_t pid = 0;
    std::string role;
  };
  struct PanelDismissed {
    std::string reason;
  };
  struct PillSelected {
    std::string requestId;
    std::int64_t candidateIndex = 0;
    std::string text;
  };
  struct DraftReviewAction {
    std::string requestId;
    std::string cycleId;
    std::int64_t candidateSetVersion = 0;
    std::string action;
    std::optional<std::string> candidateId;
    std::optional<std::string> finalText;
  };
  struct DraftReviewPasteResult {
    std::string requestId;
    std::string cycleId;
    std::string pasteToken;
    std::string attemptId;
    std::string outcome;
    std::optional<std::string> failureCode;
  };
  struct ActionTrigger {
    TriggerHead head;  // its text and recipient are left out when a screenshot stands for the window
    std::optional<FinalPasteMacDestination> destination;
    std::optional<std::string> screenCaptureIndicatorShownAt;
    std::optional<MacActiveWindowScreenshot> screenshot;
    std::optional<AXActiveWindowSemanticCapture> workspaceObservation;
  };
  struct FlowAction {
    std::string requestId;
    std::string action;
    std::optional<std::string> editText;
  };
  struct ScreenTaskAction {
    std::string requestId;
    std::string action;
    std::optional<std::string> candidateId;
    std::optional<std::string> objectiveOverride;
  };
  struct ScreenTaskRecaptured {
    std::string requestId;
    std::string challengeId;
    std::optional<AXActiveWindowSemanticCapture> workspaceObservation;
    std::optional<std::string> failureCode;
  };
  struct ScreenTaskRecapturedWithIndicator {
    std::string requestId;
    std::string challengeId;
    std::string screenCaptureIndicatorShownAt;
    std::optional<AXActiveWindowSemanticCapture> workspaceObservation;
    std::optional<MacActiveWindowScreenshot> screenshot;
    std::optional<std::string> failureCode;
  };
  struct ScreenTaskLocalOcrCaptured {
    std::string requestId;
    std::optional<std::string> grantId;
    std::optional<Json> workspaceObservation;  // the ready-made local OCR observation object
    std::optional<std::string> failureCode;
  };
  // The next three carry records whose own writers build the whole object, "type" included.
  struct FinalPasteApprovalRequested {
    FinalPasteApprovalRequestedEvent event;
  };
  struct FinalPasteResult {
    FinalPasteResultEvent event;
  };
  struct DictationTrigger {
    std::string requestId;
    std::string action;
    std::string applicationCategory;
  };
  // Named with the suffix so that it does not hide the result record of the same name.
  struct DictationInsertResultEvent {
    DictationInsertResult result;
  };
  struct Log {
    LogLevel level = LogLevel::info;
    std::string msg;
  };

  using Value =
      std::variant<Ready, HotkeyCaptured, PermissionStatus, MouseEvent, VisualDraftTrigger, FocusEvent, PanelDismissed,
                   PillSelected, DraftReviewAction, DraftReviewPasteResult, ActionTrigger, FlowAction, ScreenTaskAction,
                   ScreenTaskRecaptured, ScreenTaskRecapturedWithIndicator, ScreenTaskLocalOcrCaptured,
                   FinalPasteApprovalRequested, FinalPasteResult, DictationTrigger, DictationInsertResultEvent, Log>;

  // Makes the workspace observation object of a semantic capture: (capture, trigger id, capture time).
  using ObservationBuilder =
      std::function<std::optional<Json>(const AXActiveWindowSemanticCapture&, const std::string&, const std::string&)>;

  Value value;

  // Any case converts to an event, so callers write events.emit(OverlayEvent::Log{...}).
  template <typename Case>
  requires std::is_constructible_v<Value, Case&&> &&
      (!std::is_same_v<std::remove_cvref_t<Case>, OverlayEvent>)OverlayEvent(Case&& eventCase)
      : value(std::forward<Case>(eventCase)) {}

  // The event's JSON object, not yet serialised. A semantic capture becomes its workspace
  // observation through the builder, stamped with capturedAt (a wire timestamp); without a builder
  // (first form) the event goes out in its no-observation form.
  Json toJSONObject() const;
  Json toJSONObject(const ObservationBuilder& builder, const std::string& capturedAt) const;
};

// The reason written after "emit serialize failure: " for an event the writer refuses.
std::string describeSerializeFailure(JsonWriteError error);

}  // namespace zorvat
