#include "wire/overlay_event.h"


#include <string>
#include <string_view>
#include <utility>

#include "base/json_writer.h"
#include "wire/host_platform_wire.h"

namespace zorvat {
namespace {

namespace type {
constexpr const char* ready = "ready";
constexpr const char* hotkeyCaptured = "hotkey_captured";
constexpr const char* permissionStatus = "permission_status";
constexpr const char* mouseEvent = "mouse_event";
constexpr const char* visualDraftTrigger = "visual_draft_trigger";
constexpr const char* focusEvent = "focus_event";
constexpr const char* panelDismissed = "panel_dismissed";
constexpr const char* pillSelected = "pill_selected";
constexpr const char* draftReviewAction = "draft_review_action";
constexpr const char* draftReviewPasteResult = "draft_review_paste_result";
constexpr const char* actionTrigger = "action_trigger";
constexpr const char* flowAction = "flow_action";
constexpr const char* screenTaskAction = "screen_task_action";
constexpr const char* screenTaskRecaptured = "screen_task_recaptured";
constexpr const char* screenTaskLocalOcrCaptured = "screen_task_local_ocr_captured";
constexpr const char* dictationTrigger = "dictation_trigger";
constexpr const char* log = "log";
}  // namespace type

namespace key {
constexpr const char* type = "type";
constexpr const char* version = "version";
constexpr const char* feature = "feature";
constexpr const char* captureId = "capture_id";
constexpr const char* hotkey = "hotkey";
constexpr const char* accessibility = "accessibility";
constexpr const char* inputMonitoring = "input_monitoring";
constexpr const char* voiceInputReady = "voice_input_ready";
constexpr const char* screenCaptureReadiness = "screen_capture_readiness";
constexpr const char* requestId = "request_id";
constexpr const char* bundleId = "bundle_id";
constexpr const char* pid = "pid";
constexpr const char* point = "point";
constexpr const char* x = "x";
constexpr const char* y = "y";
constexpr const char* width = "width";
constexpr const char* height = "height";
constexpr const char* screenId = "screen_id";
constexpr const char* contextText = "context_text";
constexpr const char* recipientName = "recipient_name";
constexpr const char* captureDiagnostics = "capture_diagnostics";
constexpr const char* visualContext = "visual_context";
constexpr const char* role = "role";
constexpr const char* reason = "reason";
constexpr const char* candidateIndex = "candidate_index";
constexpr const char* text = "text";
constexpr const char* cycleId = "cycle_id";
constexpr const char* candidateSetVersion = "candidate_set_version";
constexpr const char* action = "action";
constexpr const char* candidateId = "candidate_id";
constexpr const char* finalText = "final_text";
constexpr const char* pasteToken = "paste_token";
constexpr const char* attemptId = "attempt_id";
constexpr const char* outcome = "outcome";
constexpr const char* failureCode = "failure_code";
constexpr const char* destination = "destination";
constexpr const char* screenCaptureIndicatorShownAt = "screen_capture_indicator_shown_at";
constexpr const char* workspaceObservation = "workspace_observation";
constexpr const char* editText = "edit_text";
constexpr const char* objectiveOverride = "objective_override";
constexpr const char* challengeId = "challenge_id";
constexpr const char* status = "status";
constexpr const char* grantId = "grant_id";
constexpr const char* applicationCategory = "application_category";
constexpr const char* level = "level";
constexpr const char* msg = "msg";

// Capture diagnostics.
constexpr const char* elapsedMs = "elapsed_ms";
constexpr const char* timedOut = "timed_out";
constexpr const char* visitedNodes = "visited_nodes";
constexpr const char* textNodes = "text_nodes";
constexpr const char* positionedTextNodes = "positioned_text_nodes";
constexpr const char* listNodes = "list_nodes";
constexpr const char* composeFramePresent = "compose_frame_present";
constexpr const char* treeActivationAttempted = "ax_tree_activation_attempted";
constexpr const char* treeActivationSucceeded = "ax_tree_activation_succeeded";
constexpr const char* manualAccessibilityResult = "ax_manual_accessibility_result";
constexpr const char* enhancedUserInterfaceResult = "ax_enhanced_user_interface_result";
constexpr const char* threadAnchorSource = "thread_anchor_source";
constexpr const char* captureOutcome = "capture_outcome";

// Visual context.
constexpr const char* imageDataUrl = "image_data_url";
constexpr const char* mimeType = "mime_type";
constexpr const char* byteSize = "byte_size";
constexpr const char* scaleFactor = "scale_factor";
constexpr const char* hostOs = "host_os";
constexpr const char* appId = "app_id";
constexpr const char* windowId = "window_id";
constexpr const char* windowTitle = "window_title";
constexpr const char* logicalBounds = "logical_bounds";
constexpr const char* capturedAt = "captured_at";
constexpr const char* fingerprint = "fingerprint";
}  // namespace key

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

// Installed once before the first event; read-only afterwards, so any thread may call it.
Json pointObject(const OverlayEvent::Point& point) {
  return Json::object({{key::x, point.x}, {key::y, point.y}});
}

void putIfNonEmpty(Json& object, const char* name, const std::optional<std::string>& text) {
  if (text && !text->empty()) object[name] = *text;
}

void putIfPresent(Json& object, const char* name, const std::optional<std::string>& text) {
  if (text) object[name] = *text;
}

Json textOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json typed(const char* eventType) { return Json::object({{key::type, eventType}}); }

// The head shared by the three trigger events.
template <typename Trigger>
Json triggerHead(const char* eventType, const Trigger& trigger) {
  Json object = typed(eventType);
  object[key::requestId] = trigger.requestId;
  object[key::bundleId] = trigger.bundleId;
  object[key::pid] = static_cast<std::int64_t>(trigger.pid);
  object[key::point] = pointObject(trigger.point);
  object[key::screenId] = trigger.screenId;
  return object;
}

// Turns the event's cases into objects. The observation time is read only when a capture has to be
// turned into an observation, since that is when the host expects it to be taken.
class ObjectBuilder {
 public:
  ObjectBuilder(const OverlayEvent::ObservationBuilder* observationBuilder, const std::string& capturedAt)
      : observationBuilder_(observationBuilder), capturedAt_(capturedAt) {}

  Json operator()(const OverlayEvent::Ready& event) const {
    Json object = typed(type::ready);
    object[key::version] = event.version;
    return object;
  }

  Json operator()(const OverlayEvent::HotkeyCaptured& event) const {
    Json object = typed(type::hotkeyCaptured);
    object[key::feature] = event.feature;
    object[key::captureId] = event.captureId;
    object[key::hotkey] = event.hotkey;
    return object;
  }

  Json operator()(const OverlayEvent::PermissionStatus& event) const {
    Json object = typed(type::permissionStatus);
    object[key::accessibility] = event.accessibility;
    object[key::inputMonitoring] = event.inputMonitoring;
    object[key::voiceInputReady] = event.voiceInputReady;
    object[key::screenCaptureReadiness] = event.screenCaptureReadiness;
    return object;
  }

  Json operator()(const OverlayEvent::MouseEvent& event) const {
    Json object = triggerHead(type::mouseEvent, event);
    putIfNonEmpty(object, key::contextText, event.contextText);
    putIfNonEmpty(object, key::recipientName, event.recipientName);
    if (event.captureDiagnostics) object[key::captureDiagnostics] = event.captureDiagnostics->toJSONObject();
    return object;
  }

  Json operator()(const OverlayEvent::VisualDraftTrigger& event) const {
    Json object = triggerHead(type::visualDraftTrigger, event);
    object[key::visualContext] = visualContextJSONObject(event.screenshot);
    putIfNonEmpty(object, key::contextText, event.contextText);
    putIfNonEmpty(object, key::recipientName, event.recipientName);
    return object;
  }

  Json operator()(const OverlayEvent::FocusEvent& event) const {
    Json object = typed(type::focusEvent);
    object[key::bundleId] = event.bundleId;
    object[key::pid] = static_cast<std::int64_t>(event.pid);
    object[key::role] = event.role;
    return object;
  }

  Json operator()(const OverlayEvent::PanelDismissed& event) const {
    Json object = typed(type::panelDismissed);
    object[key::reason] = event.reason;
    return object;
  }

  Json operator()(const OverlayEvent::PillSelected& event) const {
    Json object = typed(type::pillSelected);
    object[key::requestId] = event.requestId;
    object[key::candidateIndex] = event.candidateIndex;
    object[key::text] = event.text;
    return object;
  }

  Json operator()(const OverlayEvent::DraftReviewAction& event) const {
    Json object = typed(type::draftReviewAction);
    object[key::requestId] = event.requestId;
    object[key::cycleId] = event.cycleId;
    object[key::candidateSetVersion] = event.candidateSetVersion;
    object[key::action] = event.action;
    putIfNonEmpty(object, key::candidateId, event.candidateId);
    putIfNonEmpty(object, key::finalText, event.finalText);
    return object;
  }

  Json operator()(const OverlayEvent::DraftReviewPasteResult& event) const {
    Json object = typed(type::draftReviewPasteResult);
    object[key::requestId] = event.requestId;
    object[key::cycleId] = event.cycleId;
    object[key::pasteToken] = event.pasteToken;
    object[key::attemptId] = event.attemptId;
    object[key::outcome] = event.outcome;
    object[key::failureCode] = textOrNull(event.failureCode);
    return object;
  }

  Json operator()(const OverlayEvent::ActionTrigger& event) const {
    Json object = triggerHead(type::actionTrigger, event);
    if (event.screenshot) {
      // A screenshot stands for the whole destination: nothing read from the window goes with it.
      object[key::visualContext] = visualContextJSONObject(*event.screenshot);
    } else {
      putIfNonEmpty(object, key::contextText, event.contextText);
      putIfNonEmpty(object, key::recipientName, event.recipientName);
      if (event.destination) object[key::destination] = event.destination->toJSONObject();
    }
    putIfPresent(object, key::screenCaptureIndicatorShownAt, event.screenCaptureIndicatorShownAt);
    if (event.workspaceObservation) {
      if (auto observation = observationOf(*event.workspaceObservation, event.requestId)) {
        object[key::workspaceObservation] = std::move(*observation);
      }
    }
    return object;
  }

  Json operator()(const OverlayEvent::FlowAction& event) const {
    Json object = typed(type::flowAction);
    object[key::requestId] = event.requestId;
    object[key::action] = event.action;
    putIfNonEmpty(object, key::editText, event.editText);
    return object;
  }

  Json operator()(const OverlayEvent::ScreenTaskAction& event) const {
    Json object = typed(type::screenTaskAction);
    object[key::requestId] = event.requestId;
    object[key::action] = event.action;
    putIfNonEmpty(object, key::candidateId, event.candidateId);
    putIfNonEmpty(object, key::objectiveOverride, event.objectiveOverride);
    return object;
  }

  Json operator()(const OverlayEvent::ScreenTaskRecaptured& event) const {
    Json object = recaptureHead(event.requestId, event.challengeId);
    if (event.workspaceObservation) {
      if (auto observation = observationOf(*event.workspaceObservation, event.requestId)) {
        object[key::status] = kStatusCaptured;
        object[key::workspaceObservation] = std::move(*observation);
        return object;
      }
    }
    return rejected(std::move(object), event.failureCode);
  }

  Json operator()(const OverlayEvent::ScreenTaskRecapturedWithIndicator& event) const {
    Json object = recaptureHead(event.requestId, event.challengeId);
    if (event.screenshot) {
      object[key::status] = kStatusCaptured;
      object[key::screenCaptureIndicatorShownAt] = event.screenCaptureIndicatorShownAt;
      object[key::visualContext] = visualContextJSONObject(*event.screenshot);
      return object;
    }
    if (event.workspaceObservation) {
      if (auto observation = observationOf(*event.workspaceObservation, event.requestId)) {
        object[key::status] = kStatusCaptured;
        object[key::screenCaptureIndicatorShownAt] = event.screenCaptureIndicatorShownAt;
        object[key::workspaceObservation] = std::move(*observation);
        return object;
      }
    }
    return rejected(std::move(object), event.failureCode);
  }

  Json operator()(const OverlayEvent::ScreenTaskLocalOcrCaptured& event) const {
    Json object = typed(type::screenTaskLocalOcrCaptured);
    object[key::requestId] = event.requestId;
    if (event.workspaceObservation) {
      object[key::grantId] = textOrNull(event.grantId);
      object[key::status] = kStatusCaptured;
      object[key::workspaceObservation] = *event.workspaceObservation;
      return object;
    }
    putIfPresent(object, key::grantId, event.grantId);
    return rejected(std::move(object), event.failureCode);
  }

  Json operator()(const OverlayEvent::FinalPasteApprovalRequested& event) const {
    return event.event.toJSONObject();
  }

  Json operator()(const OverlayEvent::FinalPasteResult& event) const { return event.event.toJSONObject(); }

  Json operator()(const OverlayEvent::DictationTrigger& event) const {
    Json object = typed(type::dictationTrigger);
    object[key::requestId] = event.requestId;
    object[key::action] = event.action;
    object[key::applicationCategory] = event.applicationCategory;
    return object;
  }

  Json operator()(const OverlayEvent::DictationInsertResultEvent& event) const {
    return event.result.toJSONObject();
  }

  Json operator()(const OverlayEvent::Log& event) const {
    Json object = typed(type::log);
    object[key::level] = wireLevel(event.level);
    object[key::msg] = event.msg;
    return object;
  }

 private:
  std::optional<Json> observationOf(const AXActiveWindowSemanticCapture& capture,
                                    const std::string& requestId) const {
    if (observationBuilder_ == nullptr || !*observationBuilder_) return std::nullopt;
    return (*observationBuilder_)(capture, requestId, capturedAt_);
  }

  static Json recaptureHead(const std::string& requestId, const std::string& challengeId) {
    Json object = typed(type::screenTaskRecaptured);
    object[key::requestId] = requestId;
    object[key::challengeId] = challengeId;
    return object;
  }

  static Json rejected(Json object, const std::optional<std::string>& failureCode) {
    object[key::status] = kStatusRejected;
    object[key::failureCode] = failureCode ? *failureCode : std::string(kCaptureFailed);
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
      {key::elapsedMs, elapsedMs},
      {key::timedOut, timedOut},
      {key::visitedNodes, visitedNodeCount},
      {key::textNodes, textNodeCount},
      {key::positionedTextNodes, positionedTextNodeCount},
      {key::listNodes, listNodeCount},
      {key::composeFramePresent, composeFramePresent},
      {key::treeActivationAttempted, accessibilityTreeActivationAttempted},
      {key::treeActivationSucceeded, accessibilityTreeActivationSucceeded},
      {key::manualAccessibilityResult, manualAccessibilityResult},
      {key::enhancedUserInterfaceResult, enhancedUserInterfaceResult},
      {key::threadAnchorSource, threadAnchorSource},
      {key::captureOutcome, captureOutcome},
  });
}

Json visualContextJSONObject(const MacActiveWindowScreenshot& screenshot) {
  const Rect& bounds = screenshot.logicalBounds;
  return Json::object({
      {key::version, kVisualContextVersion},
      {key::imageDataUrl, screenshot.imageDataUrl},
      {key::mimeType, screenshot.mimeType},
      {key::byteSize, screenshot.byteSize},
      {key::width, screenshot.width},
      {key::height, screenshot.height},
      {key::scaleFactor, screenshot.scaleFactor},
      {key::hostOs, kHostOs},
      {key::appId, screenshot.appId},
      {key::windowId, screenshot.windowId},
      {key::windowTitle, textOrNull(screenshot.windowTitle)},
      {key::logicalBounds,
       Json::object({{key::x, bounds.x}, {key::y, bounds.y}, {key::width, bounds.width}, {key::height, bounds.height}})},
      {key::capturedAt, screenshot.capturedAt},
      {key::fingerprint, screenshot.fingerprint},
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
