#pragma once
// The host's request for a local OCR of the active window: the source observation the helper
// itself produced for the window, and a visual-capture grant that must belong to this very
// observation, request and window, with times that follow one another within 30 seconds.
// Text limits count extended grapheme clusters. The parser is pure and runs on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "platform/geometry.h"

namespace zorvat {

namespace ActiveWindowLocalOcrWire {
inline constexpr std::string_view kCommandType = "capture_screen_task_local_ocr";
inline constexpr std::string_view kObservationVersion = "zorvat-workspace-observation/v1";
inline constexpr std::string_view kGrantVersion = "zorvat-active-window-visual-capture-grant/v1";
inline constexpr std::string_view kPresentationModeScreen = "screen";
inline constexpr std::string_view kScopeKindActiveWindow = "active_window";
inline constexpr std::string_view kSurfaceKindWindow = "window";
inline constexpr std::string_view kGrantPurpose = "local_ocr_after_semantic_gap";

// command
inline constexpr std::string_view kType = "type";
inline constexpr std::string_view kRequestId = "request_id";
inline constexpr std::string_view kSourceObservation = "source_observation";
inline constexpr std::string_view kVisualGrant = "visual_grant";
// source observation (and, where shared, the grant)
inline constexpr std::string_view kVersion = "version";
inline constexpr std::string_view kObservationId = "observationId";
inline constexpr std::string_view kTriggerId = "triggerId";
inline constexpr std::string_view kCapturedAt = "capturedAt";
inline constexpr std::string_view kExecutionOs = "executionOs";
inline constexpr std::string_view kScope = "scope";
inline constexpr std::string_view kPresentationMode = "presentationMode";
inline constexpr std::string_view kExplicitUserInstruction = "explicitUserInstruction";
inline constexpr std::string_view kSurfaces = "surfaces";
inline constexpr std::string_view kEvidence = "evidence";
inline constexpr std::string_view kSecurity = "security";
inline constexpr std::string_view kDestination = "destination";
inline constexpr std::string_view kObservationFingerprint = "observationFingerprint";
// grant
inline constexpr std::string_view kGrantId = "grantId";
inline constexpr std::string_view kSourceObservationId = "sourceObservationId";
inline constexpr std::string_view kSourceObservationFingerprint = "sourceObservationFingerprint";
inline constexpr std::string_view kPurpose = "purpose";
inline constexpr std::string_view kIndicatorShownAt = "indicatorShownAt";
inline constexpr std::string_view kGrantedAt = "grantedAt";
inline constexpr std::string_view kExpiresAt = "expiresAt";
inline constexpr std::string_view kRawPixelUploadAllowed = "rawPixelUploadAllowed";
// scope
inline constexpr std::string_view kKind = "kind";
inline constexpr std::string_view kAppId = "appId";
inline constexpr std::string_view kWindowRef = "windowRef";
// surface
inline constexpr std::string_view kSurfaceId = "surfaceId";
inline constexpr std::string_view kBrowserContext = "browserContext";
inline constexpr std::string_view kProcessId = "processId";
inline constexpr std::string_view kTabRef = "tabRef";
inline constexpr std::string_view kDisplayId = "displayId";
inline constexpr std::string_view kTitleLabel = "titleLabel";
inline constexpr std::string_view kOrigin = "origin";
inline constexpr std::string_view kBounds = "bounds";
// security
inline constexpr std::string_view kSecureFieldsRemoved = "secureFieldsRemoved";
inline constexpr std::string_view kRedactionsApplied = "redactionsApplied";
inline constexpr std::string_view kPrivateModeDetected = "privateModeDetected";
inline constexpr std::string_view kRawPixelsUploaded = "rawPixelsUploaded";
inline constexpr std::string_view kPolicyWarnings = "policyWarnings";
// rectangle
inline constexpr std::string_view kX = "x";
inline constexpr std::string_view kY = "y";
inline constexpr std::string_view kWidth = "width";
inline constexpr std::string_view kHeight = "height";
}  // namespace ActiveWindowLocalOcrWire

// An accepted local OCR command. Times are milliseconds since the Unix epoch.
struct ActiveWindowLocalOcrCommand {
  std::string requestId;
  std::string grantId;
  std::string appId;
  std::int32_t processId = 0;  // at least 1
  std::string windowRef;
  std::string surfaceId;
  std::string surfaceVersion;
  Rect surfaceBounds;                     // screen points; width and height may be negative but never zero
  std::optional<std::string> titleLabel;  // none when the surface's title was null
  std::string sourceObservationFingerprint;
  std::int64_t sourceSecureFieldsRemoved = 0;  // at least 0
  std::int64_t grantedAt = 0;
  std::int64_t expiresAt = 0;
  Json sourceObservation;  // the whole "source_observation" object exactly as received

  bool operator==(const ActiveWindowLocalOcrCommand&) const = default;
};

namespace ActiveWindowLocalOcrProtocol {

inline constexpr std::size_t kMaxIdClusters = 512;
inline constexpr std::size_t kMaxInstructionClusters = 4000;
inline constexpr std::size_t kMaxTitleClusters = 1024;
inline constexpr std::int64_t kMaxStepMillis = 30'000;

// The whole command object, "type" included, and the operating system the observation and the
// grant must name; none when any rule fails. Reads nothing but its arguments (not the clock).
std::optional<ActiveWindowLocalOcrCommand> parseCommand(const Json& object, const std::string& expectedOs);

}  // namespace ActiveWindowLocalOcrProtocol
}  // namespace zorvat
