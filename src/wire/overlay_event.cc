#include "wire/overlay_event.h"

#include <string>
#include <string_view>
#include <utility>

#include "base/json_writer.h"
#include "wire/host_platform_wire.h"

namespace zorvat {
namespace {

namespace Type {
constexpr const char* kReady = "ready";
constexpr const char* kHotkeyCaptured = "hotkey_captured";
constexpr const char* kPermissionStatus = "permission_status";
constexpr const char* kMouseEvent = "mouse_event";
constexpr const char* kVisualDraftTrigger = "visual_draft_trigger";
constexpr const char* kFocusEvent = "focus_event";
constexpr const char* kPanelDismissed = "panel_dismissed";
constexpr const char* kPillSelected = "pill_selected";
constexpr const char* kDraftReviewAction = "draft_review_action";
constexpr const char* kDraftReviewPasteResult = "draft_review_paste_result";
constexpr const char* kActionTrigger = "action_trigger";
constexpr const char* kFlowAction = "flow_action";
constexpr const char* kScreenTaskAction = "screen_task_action";
constexpr const char* kScreenTaskRecaptured = "screen_task_recaptured";
constexpr const char* kScreenTaskLocalOcrCaptured = "screen_task_local_ocr_captured";
constexpr const char* kDictationTrigger = "dictation_trigger";
constexpr const char* kLog = "log";
}  // namespace Type

namespace Key {
constexpr const char* kType = "type";
constexpr const char* kVersion = "version";
constexpr const char* kFeature = "feature";
constexpr const char* kCaptureId = "capture_id";
constexpr const char* kHotkey = "hotkey";
constexpr const char* kAccessibility = "accessibility";
constexpr const char* kInputMonitoring = "input_monitoring";
constexpr const char* kVoiceInputReady = "voice_input_ready";
constexpr const char* kScreenCaptureReadiness = "screen_capture_readiness";
constexpr const char* kRequestId = "request_id";
constexpr const char* kBundleId = "bundle_id";
constexpr const char* kPid = "pid";
constexpr const char* kPoint = "point";
constexpr const char* kX = "x";
constexpr const char* kY = "y";
constexpr const char* kWidth = "width";
constexpr const char* kHeight = "height";
constexpr const char* kScreenId = "screen_id";
constexpr const char* kContextText = "context_text";
constexpr const char* kRecipientName = "recipient_name";
constexpr const char* kCaptureDiagnostics = "capture_diagnostics";
constexpr const char* kVisualContext = "visual_context";
constexpr const char* kRole = "role";
constexpr const char* kReason = "reason";
constexpr const char* kCandidateIndex = "candidate_index";
constexpr const char* kText = "text";
constexpr const char* kCycleId = "cycle_id";
constexpr const char* kCandidateSetVersion = "candidate_set_version";
constexpr const char* kAction = "action";
constexpr const char* kCandidateId = "candidate_id";
constexpr const char* kFinalText = "final_text";
constexpr const char* kPasteToken = "paste_token";
constexpr const char* kAttemptId = "attempt_id";
constexpr const char* kOutcome = "outcome";
constexpr const char* kFailureCode = "failure_code";
constexpr const char* kDestination = "destination";
constexpr const char* kScreenCaptureIndicatorShownAt = "screen_capture_indicator_shown_at";
constexpr const char* kWorkspaceObservation = "workspace_observation";
constexpr const char* kEditText = "edit_text";
constexpr const char* kObjectiveOverride = "objective_override";
constexpr const char* kChallengeId = "challenge_id";
constexpr const char* kStatus = "status";
constexpr const char* kGrantId = "grant_id";
constexpr const char* kApplicationCategory = "application_category";
constexpr const char* kLevel = "level";
constexpr const char* kMsg = "msg";

// Capture diagnostics.
constexpr const char* kElapsedMs = "elapsed_ms";
constexpr const char* kTimedOut = "timed_out";
constexpr const char* kVisitedNodes = "visited_nodes";
constexpr const char* kTextNodes = "text_nodes";
constexpr const char* kPositionedTextNodes = "positioned_text_nodes";
constexpr const char* kListNodes = "list_nodes";
constexpr const char* kComposeFramePresent = "compose_frame_present";
constexpr const char* kTreeActivationAttempted = "ax_tree_activation_attempted";
constexpr const char* kTreeActivationSucceeded = "ax_tree_activation_succeeded";
constexpr const char* kManualAccessibilityResult = "ax_manual_accessibility_result";
constexpr const char* kEnhancedUserInterfaceResult = "ax_enhanced_user_interface_result";
constexpr const char* kThreadAnchorSource = "thread_anchor_source";
constexpr const char* kCaptureOutcome = "capture_outcome";

// Visual context.
constexpr const char* kImageDataUrl = "image_data_url";
constexpr const char* kMimeType = "mime_type";
constexpr const char* kByteSize = "byte_size";
constexpr const char* kScaleFactor = "scale_factor";
constexpr const char* kHostOs = "host_os";
constexpr const char* kAppId = "app_id";
constexpr const char* kWindowId = "window_id";
constexpr const char* kWindowTitle = "window_title";
constexpr const char* kLogicalBounds = "logical_bounds";
constexpr const char* kCapturedAt = "captured_at";
constexpr const char* kFingerprint = "fingerprint";
}  // namespace Key

constexpr const char* kVisualContextVersion = "zorvat-visual-draft/v1";
constexpr std::string_view kHostOs = kHostPlatformName;
constexpr const char* kStatusCaptured = "captured";
constexpr const char* kStatusRejected = "rejected";
constexpr const char* kCaptureFailed = "capture_failed";

const char* wireLevel(LogLevel level) {
  switch (level) {
    case LogLevel::info:
      return "info";
    case LogLevel::warn:
      return "warn";
    case LogLevel::error:
      return "error";
  }
  return "error";
}

Json pointObject(const OverlayEvent::Point& point) { return Json::object({{Key::kX, point.x}, {Key::kY, point.y}}); }

void putIfNonEmpty(Json& object, const char* name, const std::optional<std::string>& text) {
  if (text && !text->empty()) object[name] = *text;
}

void putIfPresent(Json& object, const char* name, const std::optional<std::string>& text) {
  if (text) object[name] = *text;
}

Json textOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json typed(const char* eventType) { return Json::object({{Key::kType, eventType}}); }

// The keys every trigger event has.
Json triggerHead(const char* eventType, const OverlayEvent::TriggerHead& head) {
  Json object = typed(eventType);
  object[Key::kRequestId] = head.requestId;
  object[Key::kBundleId] = head.bundleId;
  object[Key::kPid] = static_cast<std::int64_t>(head.pid);
  object[Key::kPoint] = pointObject(head.point);
  object[Key::kScreenId] = head.screenId;
  return object;
}

void putCapturedText(Json& object, const OverlayEvent::TriggerHead& head) {
  putIfNonEmpty(object, Key::kContextText, head.contextText);
  putIfNonEmpty(object, Key::kRecipientName, head.recipientName);
}

// Turns the event's cases into objects. The observation time is read only when a capture has to be
// turned into an observation, since that is when the host expects it to be taken.
class ObjectBuilder {
 public:
  ObjectBuilder(const OverlayEvent::ObservationBuilder* observationBuilder, const std::string& capturedAt)
      : observationBuilder_(observationBuilder), capturedAt_(capturedAt) {}

  Json operator()(const OverlayEvent::Ready& event) const {
    Json object = typed(Type::kReady);
    object[Key::kVersion] = event.version;
    return object;
  }

  Json operator()(const OverlayEvent::HotkeyCaptured& event) const {
    Json object = typed(Type::kHotkeyCaptured);
    object[Key::kFeature] = event.feature;
    object[Key::kCaptureId] = event.captureId;
    object[Key::kHotkey] = event.hotkey;
    return object;
  }

  Json operator()(const OverlayEvent::PermissionStatus& event) const {
    Json object = typed(Type::kPermissionStatus);
    object[Key::kAccessibility] = event.accessibility;
    object[Key::kInputMonitoring] = event.inputMonitoring;
    object[Key::kVoiceInputReady] = event.voiceInputReady;
    object[Key::kScreenCaptureReadiness] = event.screenCaptureReadiness;
    return object;
  }

  Json operator()(const OverlayEvent::MouseEvent& event) const {
    Json object = triggerHead(Type::kMouseEvent, event.head);
    putCapturedText(object, event.head);
    if (event.captureDiagnostics) object[Key::kCaptureDiagnostics] = event.captureDiagnostics->toJSONObject();
    return object;
  }

  Json operator()(const OverlayEvent::VisualDraftTrigger& event) const {
    Json object = triggerHead(Type::kVisualDraftTrigger, event.head);
    object[Key::kVisualContext] = visualContextJSONObject(event.screenshot);
    putCapturedText(object, event.head);
    return object;
  }

  Json operator()(const OverlayEvent::FocusEvent& event) const {
    Json object = typed(Type::kFocusEvent);
    object[Key::kBundleId] = event.bundleId;
    object[Key::kPid] = static_cast<std::int64_t>(event.pid);
    object[Key::kRole] = event.role;
    return object;
  }

  Json operator()(const OverlayEvent::PanelDismissed& event) const {
    Json object = typed(Type::kPanelDismissed);
    object[Key::kReason] = event.reason;
    return object;
  }

  Json operator()(const OverlayEvent::PillSelected& event) const {
    Json object = typed(Type::kPillSelected);
    object[Key::kRequestId] = event.requestId;
    object[Key::kCandidateIndex] = event.candidateIndex;
    object[Key::kText] = event.text;
    return object;
  }

  Json operator()(const OverlayEvent::DraftReviewAction& event) const {
    Json object = typed(Type::kDraftReviewAction);
    object[Key::kRequestId] = event.requestId;
    object[Key::kCycleId] = event.cycleId;
    object[Key::kCandidateSetVersion] = event.candidateSetVersion;
    object[Key::kAction] = event.action;
    putIfNonEmpty(object, Key::kCandidateId, event.candidateId);
    putIfNonEmpty(object, Key::kFinalText, event.finalText);
    return object;
  }

  Json operator()(const OverlayEvent::DraftReviewPasteResult& event) const {
    Json object = typed(Type::kDraftReviewPasteResult);
    object[Key::kRequestId] = event.requestId;
    object[Key::kCycleId] = event.cycleId;
    object[Key::kPasteToken] = event.pasteToken;
    object[Key::kAttemptId] = event.attemptId;
    object[Key::kOutcome] = event.outcome;
    object[Key::kFailureCode] = textOrNull(event.failureCode);
    return object;
  }

  Json operator()(const OverlayEvent::ActionTrigger& event) const {
    Json object = triggerHead(Type::kActionTrigger, event.head);
    if (event.screenshot) {
      // A screenshot stands for the whole destination: nothing read from the window goes with it.
      object[Key::kVisualContext] = visualContextJSONObject(*event.screenshot);
    } else {
      putCapturedText(object, event.head);
      if (event.destination) object[Key::kDestination] = event.destination->toJSONObject();
    }
    putIfPresent(object, Key::kScreenCaptureIndicatorShownAt, event.screenCaptureIndicatorShownAt);
    if (event.workspaceObservation) {
      if (auto observation = observationOf(*event.workspaceObservation, event.head.requestId)) {
        object[Key::kWorkspaceObservation] = std::move(*observation);
      }
    }
    return object;
  }

  Json operator()(const OverlayEvent::FlowAction& event) const {
    Json object = typed(Type::kFlowAction);
    object[Key::kRequestId] = event.requestId;
    object[Key::kAction] = event.action;
    putIfNonEmpty(object, Key::kEditText, event.editText);
    return object;
  }

  Json operator()(const OverlayEvent::ScreenTaskAction& event) const {
    Json object = typed(Type::kScreenTaskAction);
    object[Key::kRequestId] = event.requestId;
    object[Key::kAction] = event.action;
    putIfNonEmpty(object, Key::kCandidateId, event.candidateId);
    putIfNonEmpty(object, Key::kObjectiveOverride, event.objectiveOverride);
    return object;
  }

  Json operator()(const OverlayEvent::ScreenTaskRecaptured& event) const {
    Json object = recaptureHead(event.requestId, event.challengeId);
    if (event.workspaceObservation) {
      if (auto observation = observationOf(*event.workspaceObservation, event.requestId)) {
        object[Key::kStatus] = kStatusCaptured;
        object[Key::kWorkspaceObservation] = std::move(*observation);
        return object;
      }
    }
    return rejected(std::move(object), event.failureCode);
  }

  Json operator()(const OverlayEvent::ScreenTaskRecapturedWithIndicator& event) const {
    Json object = recaptureHead(event.requestId, event.challengeId);
    if (event.screenshot) {
      object[Key::kStatus] = kStatusCaptured;
      object[Key::kScreenCaptureIndicatorShownAt] = event.screenCaptureIndicatorShownAt;
      object[Key::kVisualContext] = visualContextJSONObject(*event.screenshot);
      return object;
    }
    if (event.workspaceObservation) {
      if (auto observation = observationOf(*event.workspaceObservation, event.requestId)) {
        object[Key::kStatus] = kStatusCaptured;
        object[Key::kScreenCaptureIndicatorShownAt] = event.screenCaptureIndicatorShownAt;
        object[Key::kWorkspaceObservation] = std::move(*observation);
        return object;
      }
    }
    return rejected(std::move(object), event.failureCode);
  }

  Json operator()(const OverlayEvent::ScreenTaskLocalOcrCaptured& event) const {
    Json object = typed(Type::kScreenTaskLocalOcrCaptured);
    object[Key::kRequestId] = event.requestId;
    if (event.workspaceObservation) {
      object[Key::kGrantId] = textOrNull(event.grantId);
      object[Key::kStatus] = kStatusCaptured;
      object[Key::kWorkspaceObservation] = *event.workspaceObservation;
      return object;
    }
    putIfPresent(object, Key::kGrantId, event.grantId);
    return rejected(std::move(object), event.failureCode);
  }

  Json operator()(const OverlayEvent::FinalPasteApprovalRequested& event) const { return event.event.toJSONObject(); }

  Json operator()(const OverlayEvent::FinalPasteResult& event) const { return event.event.toJSONObject(); }

  Json operator()(const OverlayEvent::DictationTrigger& event) const {
    Json object = typed(Type::kDictationTrigger);
    object[Key::kRequestId] = event.requestId;
    object[Key::kAction] = event.action;
    object[Key::kApplicationCategory] = event.applicationCategory;
    return object;
  }

  Json operator()(const OverlayEvent::DictationInsertResultEvent& event) const { return event.result.toJSONObject(); }

  Json operator()(const OverlayEvent::Log& event) const {
    Json object = typed(Type::kLog);
    object[Key::kLevel] = wireLevel(event.level);
    object[Key::kMsg] = event.msg;
    return object;
  }

 private:
  std::optional<Json> observationOf(const AXActiveWindowSemanticCapture& capture, const std::string& requestId) const {
    if (observationBuilder_ == nullptr || !*observationBuilder_) return std::nullopt;
    return (*observationBuilder_)(capture, requestId, capturedAt_);
  }

  static Json recaptureHead(const std::string& requestId, const std::string& challengeId) {
    Json object = typed(Type::kScreenTaskRecaptured);
    object[Key::kRequestId] = requestId;
    object[Key::kChallengeId] = challengeId;
    return object;
  }

  static Json rejected(Json object, const std::optional<std::string>& failureCode) {
    object[Key::kStatus] = kStatusRejected;
    object[Key::kFailureCode] = failureCode ? *failureCode : std::string(kCaptureFailed);
    return object;
  }

  const OverlayEvent::ObservationBuilder* observationBuilder_;
  const std::string& capturedAt_;
};

std::string describe(JsonWriteError error) {
  switch (error) {
    case JsonWriteError::nonFiniteNumber:
      return "a number is not finite";
    case JsonWriteError::invalidUtf8:
      return "a text is not valid UTF-8";
  }
  return "the event cannot be written as JSON";
}

}  // namespace

Json CursorCaptureDiagnostics::toJSONObject() const {
  return Json::object({
      {Key::kElapsedMs, elapsedMs},
      {Key::kTimedOut, timedOut},
      {Key::kVisitedNodes, visitedNodeCount},
      {Key::kTextNodes, textNodeCount},
      {Key::kPositionedTextNodes, positionedTextNodeCount},
      {Key::kListNodes, listNodeCount},
      {Key::kComposeFramePresent, composeFramePresent},
      {Key::kTreeActivationAttempted, accessibilityTreeActivationAttempted},
      {Key::kTreeActivationSucceeded, accessibilityTreeActivationSucceeded},
      {Key::kManualAccessibilityResult, manualAccessibilityResult},
      {Key::kEnhancedUserInterfaceResult, enhancedUserInterfaceResult},
      {Key::kThreadAnchorSource, threadAnchorSource},
      {Key::kCaptureOutcome, captureOutcome},
  });
}

Json visualContextJSONObject(const MacActiveWindowScreenshot& screenshot) {
  const Rect& bounds = screenshot.logicalBounds;
  return Json::object({
      {Key::kVersion, kVisualContextVersion},
      {Key::kImageDataUrl, screenshot.imageDataUrl},
      {Key::kMimeType, screenshot.mimeType},
      {Key::kByteSize, screenshot.byteSize},
      {Key::kWidth, screenshot.width},
      {Key::kHeight, screenshot.height},
      {Key::kScaleFactor, screenshot.scaleFactor},
      {Key::kHostOs, kHostOs},
      {Key::kAppId, screenshot.appId},
      {Key::kWindowId, screenshot.windowId},
      {Key::kWindowTitle, textOrNull(screenshot.windowTitle)},
      {Key::kLogicalBounds,
       Json::object(
           {{Key::kX, bounds.x}, {Key::kY, bounds.y}, {Key::kWidth, bounds.width}, {Key::kHeight, bounds.height}})},
      {Key::kCapturedAt, screenshot.capturedAt},
      {Key::kFingerprint, screenshot.fingerprint},
  });
}

Json OverlayEvent::toJSONObject() const {
  const std::string noTime;
  return std::visit(ObjectBuilder(nullptr, noTime), value);
}

Json OverlayEvent::toJSONObject(const ObservationBuilder& builder, const std::string& capturedAt) const {
  return std::visit(ObjectBuilder(&builder, capturedAt), value);
}

std::string describeSerializeFailure(JsonWriteError error) { return describe(error); }

}  // namespace zorvat
