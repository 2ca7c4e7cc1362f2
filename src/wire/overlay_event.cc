/*
 * Turns an overlay event into the one JSON object the host receives. Both toJSONObject forms visit
 * the event's variant with an ObjectBuilder, whose overload for the held case adds that case's
 * keys under the wire names from Type and Key. Small helpers decide whether an absent or empty
 * text leaves its key out or becomes null. Cases with a semantic capture go through observationOf,
 * which needs the caller's builder; without it they take a form that has no observation. Writing
 * the object as text happens elsewhere, and describeSerializeFailure words the reason when that is
 * refused.
 */
#include "wire/overlay_event.h"

#include <string>
#include <string_view>
#include <utility>

#include "base/json_writer.h"
#include "wire/host_platform_wire.h"

namespace zorvat {
namespace {

namespace Type {
// The values of the "type" key. screen_task_recaptured serves two event cases, with and without
// the indicator; final paste and dictation insert results have no entry, since their records build
// the whole object.
constexpr std::string_view kReady = "ready";
constexpr std::string_view kHotkeyCaptured = "hotkey_captured";
constexpr std::string_view kPermissionStatus = "permission_status";
constexpr std::string_view kMouseEvent = "mouse_event";
constexpr std::string_view kVisualDraftTrigger = "visual_draft_trigger";
constexpr std::string_view kFocusEvent = "focus_event";
constexpr std::string_view kPanelDismissed = "panel_dismissed";
constexpr std::string_view kPillSelected = "pill_selected";
constexpr std::string_view kDraftReviewAction = "draft_review_action";
constexpr std::string_view kDraftReviewPasteResult = "draft_review_paste_result";
constexpr std::string_view kActionTrigger = "action_trigger";
constexpr std::string_view kFlowAction = "flow_action";
constexpr std::string_view kScreenTaskAction = "screen_task_action";
constexpr std::string_view kScreenTaskRecaptured = "screen_task_recaptured";
constexpr std::string_view kScreenTaskLocalOcrCaptured = "screen_task_local_ocr_captured";
constexpr std::string_view kDictationTrigger = "dictation_trigger";
constexpr std::string_view kLog = "log";
}  // namespace Type

namespace Key {
constexpr std::string_view kType = "type";
constexpr std::string_view kVersion = "version";
constexpr std::string_view kFeature = "feature";
constexpr std::string_view kCaptureId = "capture_id";
constexpr std::string_view kHotkey = "hotkey";
constexpr std::string_view kAccessibility = "accessibility";
constexpr std::string_view kInputMonitoring = "input_monitoring";
constexpr std::string_view kVoiceInputReady = "voice_input_ready";
constexpr std::string_view kScreenCaptureReadiness = "screen_capture_readiness";
constexpr std::string_view kRequestId = "request_id";
constexpr std::string_view kBundleId = "bundle_id";
constexpr std::string_view kPid = "pid";
constexpr std::string_view kPoint = "point";
constexpr std::string_view kX = "x";
constexpr std::string_view kY = "y";
constexpr std::string_view kWidth = "width";
constexpr std::string_view kHeight = "height";
constexpr std::string_view kScreenId = "screen_id";
constexpr std::string_view kContextText = "context_text";
constexpr std::string_view kRecipientName = "recipient_name";
constexpr std::string_view kCaptureDiagnostics = "capture_diagnostics";
constexpr std::string_view kVisualContext = "visual_context";
constexpr std::string_view kRole = "role";
constexpr std::string_view kReason = "reason";
constexpr std::string_view kCandidateIndex = "candidate_index";
constexpr std::string_view kText = "text";
constexpr std::string_view kCycleId = "cycle_id";
constexpr std::string_view kCandidateSetVersion = "candidate_set_version";
constexpr std::string_view kAction = "action";
constexpr std::string_view kCandidateId = "candidate_id";
constexpr std::string_view kFinalText = "final_text";
constexpr std::string_view kPasteToken = "paste_token";
constexpr std::string_view kAttemptId = "attempt_id";
constexpr std::string_view kOutcome = "outcome";
constexpr std::string_view kFailureCode = "failure_code";
constexpr std::string_view kDestination = "destination";
constexpr std::string_view kScreenCaptureIndicatorShownAt = "screen_capture_indicator_shown_at";
constexpr std::string_view kWorkspaceObservation = "workspace_observation";
constexpr std::string_view kEditText = "edit_text";
constexpr std::string_view kObjectiveOverride = "objective_override";
constexpr std::string_view kChallengeId = "challenge_id";
constexpr std::string_view kStatus = "status";
constexpr std::string_view kGrantId = "grant_id";
constexpr std::string_view kApplicationCategory = "application_category";
constexpr std::string_view kLevel = "level";
constexpr std::string_view kMsg = "msg";

// Capture diagnostics.
constexpr std::string_view kElapsedMs = "elapsed_ms";
constexpr std::string_view kTimedOut = "timed_out";
constexpr std::string_view kVisitedNodes = "visited_nodes";
constexpr std::string_view kTextNodes = "text_nodes";
constexpr std::string_view kPositionedTextNodes = "positioned_text_nodes";
constexpr std::string_view kListNodes = "list_nodes";
constexpr std::string_view kComposeFramePresent = "compose_frame_present";
constexpr std::string_view kTreeActivationAttempted = "ax_tree_activation_attempted";
constexpr std::string_view kTreeActivationSucceeded = "ax_tree_activation_succeeded";
constexpr std::string_view kManualAccessibilityResult = "ax_manual_accessibility_result";
constexpr std::string_view kEnhancedUserInterfaceResult = "ax_enhanced_user_interface_result";
constexpr std::string_view kThreadAnchorSource = "thread_anchor_source";
constexpr std::string_view kCaptureOutcome = "capture_outcome";

// Visual context.
constexpr std::string_view kImageDataUrl = "image_data_url";
constexpr std::string_view kMimeType = "mime_type";
constexpr std::string_view kByteSize = "byte_size";
constexpr std::string_view kScaleFactor = "scale_factor";
constexpr std::string_view kHostOs = "host_os";
constexpr std::string_view kAppId = "app_id";
constexpr std::string_view kWindowId = "window_id";
constexpr std::string_view kWindowTitle = "window_title";
constexpr std::string_view kLogicalBounds = "logical_bounds";
constexpr std::string_view kCapturedAt = "captured_at";
constexpr std::string_view kFingerprint = "fingerprint";
}  // namespace Key

constexpr std::string_view kVisualContextVersion = "zorvat-visual-draft/v1";
constexpr std::string_view kHostOs = kHostPlatformName;
constexpr std::string_view kStatusCaptured = "captured";
constexpr std::string_view kStatusRejected = "rejected";
constexpr std::string_view kCaptureFailed = "capture_failed";

// The return after the switch catches a value cast from outside the enum and reports it as error,
// the highest level.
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

// For texts where empty means the same as absent: both nullopt and "" leave the key out.
void putIfNonEmpty(Json& object, std::string_view name, const std::optional<std::string>& text) {
  if (text && !text->empty()) object[name] = *text;
}

// Differs from putIfNonEmpty in keeping an empty string: nullopt leaves the key out, while "" is
// written as "".
void putIfPresent(Json& object, std::string_view name, const std::optional<std::string>& text) {
  if (text) object[name] = *text;
}

// For keys that have to be there even without a value: nullopt becomes an explicit JSON null, and
// an empty string stays an empty string.
Json textOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json typed(std::string_view eventType) { return Json::object({{Key::kType, eventType}}); }

// The keys every trigger event has.
Json triggerHead(std::string_view eventType, const OverlayEvent::TriggerHead& head) {
  // The text and recipient in head are not written here, because an action trigger with a
  // screenshot leaves them out; callers that want them call putCapturedText as well.
  Json object = typed(eventType);
  object[Key::kRequestId] = head.requestId;
  object[Key::kBundleId] = head.bundleId;
  object[Key::kPid] = static_cast<std::int64_t>(head.pid);
  object[Key::kPoint] = pointObject(head.point);
  object[Key::kScreenId] = head.screenId;
  return object;
}

// Mouse and visual draft triggers call this without condition, the action trigger only when it has
// no screenshot. The two keys are independent, so text "Hi" with an empty recipient yields
// context_text alone.
void putCapturedText(Json& object, const OverlayEvent::TriggerHead& head) {
  putIfNonEmpty(object, Key::kContextText, head.contextText);
  putIfNonEmpty(object, Key::kRecipientName, head.recipientName);
}

// Turns the event's cases into objects. The observation time is read only when a capture has to be
// turned into an observation, since that is when the host expects it to be taken.
class ObjectBuilder {
 public:
  // Keeps a pointer and a reference, not copies, so both arguments have to outlive the visit. A
  // null observationBuilder means that no observation can be made.
  ObjectBuilder(const OverlayEvent::ObservationBuilder* observationBuilder, const std::string& capturedAt)
      : observationBuilder_(observationBuilder), capturedAt_(capturedAt) {}

  // std::visit needs an overload for each case of OverlayEvent::Value, all returning Json; a case
  // added to the variant without one here does not compile.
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
    // Missing diagnostics leave the key out altogether; present ones write their full set of keys,
    // zeros and empty texts included.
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
    // Both are left out when empty as well as when absent, so an emptied final_text looks the same
    // to the host as none at all.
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
    // Unlike the optional keys of the review action, this one is always written: null when there
    // is no code.
    object[Key::kFailureCode] = textOrNull(event.failureCode);
    return object;
  }

  Json operator()(const OverlayEvent::ActionTrigger& event) const {
    Json object = triggerHead(Type::kActionTrigger, event.head);
    // Two shapes share this type. With a screenshot the object gets visual_context and drops
    // context_text, recipient_name and destination, even if the event holds them; without one,
    // each of those three is written if the event has it, the texts only when non-empty.
    if (event.screenshot) {
      // A screenshot stands for the whole destination: nothing read from the window goes with it.
      object[Key::kVisualContext] = visualContextJSONObject(*event.screenshot);
    } else {
      putCapturedText(object, event.head);
      if (event.destination) object[Key::kDestination] = event.destination->toJSONObject();
    }
    putIfPresent(object, Key::kScreenCaptureIndicatorShownAt, event.screenCaptureIndicatorShownAt);
    // Outside the branch above, so an observation can go with either shape. If observationOf gives
    // nothing, only this key is left out and the trigger still goes out, whereas a recapture is
    // then reported as rejected.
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

  // The status is captured only if the event holds a capture and observationOf turns it into an
  // object; otherwise it is rejected. Through toJSONObject() without a builder, an event with a
  // capture and no failureCode therefore gives status rejected with failure_code capture_failed.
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

  // Has the same type and head as ScreenTaskRecaptured but also accepts a screenshot, which is
  // tried first: if both are held, the observation is not even built. The indicator time goes only
  // into the two captured forms; a rejected one drops it.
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
    // The observation is a finished Json object here, so no builder is needed and both forms of
    // toJSONObject give the same result.
    if (event.workspaceObservation) {
      // A captured result always has grant_id, as null when there is none. The rejected path below
      // uses putIfPresent instead, so there a missing grant leaves the key out.
      object[Key::kGrantId] = textOrNull(event.grantId);
      object[Key::kStatus] = kStatusCaptured;
      object[Key::kWorkspaceObservation] = *event.workspaceObservation;
      return object;
    }
    putIfPresent(object, Key::kGrantId, event.grantId);
    return rejected(std::move(object), event.failureCode);
  }

  // This case, the next and the dictation insert result pass on the record's own object as it is,
  // so a change to their wire form belongs in the record's writer.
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
  // Two kinds of missing builder are caught: the null pointer of the plain toJSONObject(), and an
  // empty std::function given to the other form, whose call would throw std::bad_function_call. A
  // working builder may also return nullopt, so callers have to handle an empty result in either
  // form.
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

  // Takes the half-built object by value, adds the two rejection keys and returns it. Only a
  // missing code becomes capture_failed; an empty one is passed on as it is.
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

// Writes each field without a condition, so zero, false and empty texts appear as such.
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

// captured_at is the screenshot's own time, not the capturedAt handed to toJSONObject, which goes
// only to the observation builder. window_title is always present, as null when there is no title.
// width and height appear twice: at the top level from the screenshot, and inside logical_bounds
// from its bounds.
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

// The null builder makes observationOf return before it reads the time, so noTime is there only to
// give the reference something to bind to. Cases without a semantic capture give the same object
// as in the second form.
Json OverlayEvent::toJSONObject() const {
  const std::string noTime;
  return std::visit(ObjectBuilder(nullptr, noTime), value);
}

// builder and capturedAt are borrowed for the length of the visit, not copied. An empty builder is
// allowed and acts like the first form.
Json OverlayEvent::toJSONObject(const ObservationBuilder& builder, const std::string& capturedAt) const {
  return std::visit(ObjectBuilder(&builder, capturedAt), value);
}

std::string describeSerializeFailure(JsonWriteError error) { return describe(error); }

}  // namespace zorvat
