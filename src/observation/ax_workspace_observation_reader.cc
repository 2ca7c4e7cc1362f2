#include "observation/ax_workspace_observation_reader.h"

#include <cmath>

#include "base/timestamp.h"
#include "base/unicode.h"

namespace zorvat::AXWorkspaceObservationReader {
namespace {

constexpr std::size_t kMaxTriggerIdCharacters = 512;
constexpr std::string_view kVersion = "zorvat-workspace-observation/v1";
constexpr std::string_view kObservationIdPrefix = "observation-";
constexpr std::string_view kSurfaceIdPrefix = "surface-";
constexpr std::string_view kEvidenceIdPrefix = "evidence-";
constexpr std::string_view kSecureTextFieldRedaction = "secure_text_field";
constexpr std::string_view kCaptureTruncatedWarning = "capture_truncated";

// The window rectangle holds the element's, edges included.
bool contains(const Rect& outer, const Rect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

Json nullable(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }
Json nullable(const std::optional<bool>& flag) { return flag ? Json(*flag) : Json(nullptr); }

Json elementObject(const AXSemanticElementSnapshot& element, const Rect& bounds) {
  return Json{{"elementRef", element.elementRef},
              {"source", "ax"},
              {"role", element.role},
              {"name", nullable(element.name)},
              {"text", nullable(element.text)},
              {"bounds", rectJSONObject(bounds)},
              {"enabled", nullable(element.enabled)},
              {"focused", element.focused},
              {"selected", element.selected},
              {"editable", element.editable},
              {"offscreen", false},
              {"associationRefs", element.associationRefs},
              {"confidence", element.confidence}};
}

}  // namespace

bool validBounds(const Rect& rect) {
  return std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) && std::isfinite(rect.height) &&
         rect.width > 0 && rect.height > 0;
}

Json rectJSONObject(const Rect& rect) {
  return Json{{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}};
}

std::optional<Json> workspaceObservationJSONObject(const AXActiveWindowSemanticCapture& capture,
                                                   const std::string& triggerId, const std::string& capturedAt) {
  if (isBlank(triggerId, BlankSet::host)) return std::nullopt;
  if (graphemeCount(triggerId) > kMaxTriggerIdCharacters) return std::nullopt;
  if (!parseTimestamp(capturedAt)) return std::nullopt;
  if (!validBounds(capture.windowBounds) || capture.bundleId.empty() || capture.pid <= 0) return std::nullopt;

  const std::string surfaceId = std::string(kSurfaceIdPrefix) + capture.windowRef;
  Json evidence = Json::array();
  for (const AXSemanticElementSnapshot& element : capture.elements) {
    if (element.offscreen || !element.bounds || !validBounds(*element.bounds) ||
        !contains(capture.windowBounds, *element.bounds)) {
      continue;
    }
    evidence.push_back(Json{
        {"evidenceId", std::string(kEvidenceIdPrefix) + std::to_string(evidence.size()) + "-" + element.elementRef},
        {"surfaceId", surfaceId},
        {"kind", "ui_element"},
        {"element", elementObject(element, *element.bounds)}});
  }

  const bool redacted = capture.secureFieldsRemoved > 0;
  Json surface = {{"surfaceId", surfaceId},
                  {"kind", "window"},
                  {"browserContext", false},
                  {"appId", capture.bundleId},
                  {"processId", capture.pid},
                  {"windowRef", capture.windowRef},
                  {"tabRef", nullptr},
                  {"displayId", nullptr},
                  {"titleLabel", nullable(capture.title)},
                  {"origin", nullptr},
                  {"bounds", rectJSONObject(capture.windowBounds)},
                  {"version", capture.fingerprint}};
  Json security = {{"secureFieldsRemoved", capture.secureFieldsRemoved},
                   {"redactionsApplied", redacted ? Json::array({kSecureTextFieldRedaction}) : Json::array()},
                   {"privateModeDetected", nullable(capture.privateModeDetected)},
                   {"rawPixelsUploaded", false},
                   {"policyWarnings", capture.truncated ? Json::array({kCaptureTruncatedWarning}) : Json::array()}};
  return Json{{"version", kVersion},
              {"observationId", std::string(kObservationIdPrefix) + triggerId},
              {"triggerId", triggerId},
              {"capturedAt", capturedAt},
              {"executionOs", "macos"},
              {"scope", Json{{"kind", "active_window"}, {"appId", capture.bundleId}, {"windowRef", capture.windowRef}}},
              {"presentationMode", "screen"},
              {"explicitUserInstruction", nullptr},
              {"surfaces", Json::array({std::move(surface)})},
              {"evidence", std::move(evidence)},
              {"security", std::move(security)},
              {"destination", nullptr},
              {"observationFingerprint", capture.fingerprint}};
}

}  // namespace zorvat::AXWorkspaceObservationReader
