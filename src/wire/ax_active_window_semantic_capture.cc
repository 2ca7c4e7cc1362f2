#include "wire/ax_active_window_semantic_capture.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "base/digest.h"
#include "base/json.h"
#include "base/json_writer.h"
#include "base/unicode.h"
#include "platform/accessibility_names.h"

namespace zorvat::AXWorkspaceObservationReader {
namespace {

// Identities are digests of the canonical writer's text: sorted keys, compact, "/" not escaped.
// Every number in them comes from a finite frame, so the writer cannot refuse; a refusal would be
// a bug, and an empty digest input keeps it visible without crashing.
std::string canonicalDigest(const Json& object) {
  JsonWriteResult written = writeJson(object);
  return sha256Hex(written ? *written : std::string());
}

Json frameArray(const std::optional<Rect>& rect) {
  if (!rect) return Json::array();
  return Json::array({rect->x, rect->y, rect->width, rect->height});
}

std::string pathKey(const std::vector<std::int64_t>& path) {
  std::string key;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) key += '.';
    key += std::to_string(path[i]);
  }
  return key;
}

Json optionalBool(const std::optional<bool>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

bool boundsMeetWindow(const std::optional<Rect>& bounds, const Rect& window) {
  if (!bounds) return false;
  const Rect& b = *bounds;
  if (!(b.width > 0) || !(b.height > 0) || !(window.width > 0) || !(window.height > 0)) return false;
  return b.x < window.x + window.width && window.x < b.x + b.width && b.y < window.y + window.height &&
         window.y < b.y + b.height;
}

std::string windowRef(const SemanticWindowIdentity& window) {
  return canonicalDigest(Json{{"kind", "active_window"},
                              {"bundle_id", window.bundleId},
                              {"pid", window.pid},
                              {"ax_identity", window.axIdentity},
                              {"role", window.role.value_or("")},
                              {"subrole", window.subrole.value_or("")},
                              {"identifier", window.identifier.value_or("")},
                              {"frame", frameArray(window.frame)}});
}

std::string elementIdentityToken(std::uint64_t axIdentity, const std::optional<std::string>& identifier,
                                 const std::string& role, const std::optional<std::string>& subrole,
                                 const std::optional<Rect>& bounds) {
  return canonicalDigest(Json{{"ax_identity", axIdentity},
                              {"identifier", identifier.value_or("")},
                              {"role", role},
                              {"subrole", subrole.value_or("")},
                              {"frame", frameArray(bounds)}});
}

std::string elementRef(const std::string& windowRef, const std::string& identityToken) {
  return sha256Hex(windowRef + ":" + identityToken);
}

std::optional<std::string> consume(const std::optional<std::string>& value, std::int64_t& remaining,
                                   std::int64_t maxPerValue, bool& truncated) {
  if (!value || value->empty()) return std::nullopt;
  if (remaining <= 0) {
    truncated = true;
    return std::nullopt;
  }
  const auto allowed = static_cast<std::size_t>(std::max<std::int64_t>(0, std::min(remaining, maxPerValue)));
  const std::size_t total = graphemeCount(*value);
  if (total <= allowed) {
    remaining -= static_cast<std::int64_t>(total);
    return value;
  }
  truncated = true;
  remaining -= static_cast<std::int64_t>(allowed);
  if (allowed == 0) return std::nullopt;
  return graphemePrefix(*value, allowed);
}

AXActiveWindowSemanticCapture buildCapture(const std::string& bundleId, std::int32_t pid, const std::string& windowRef,
                                           const std::optional<std::string>& title, const Rect& windowBounds,
                                           const std::vector<DraftNode>& drafts, std::int64_t maxTextCharacters,
                                           std::optional<bool> privateModeDetected, bool alreadyTruncated) {
  std::map<std::string, std::string> refByPath;
  std::vector<std::string> refs;
  refs.reserve(drafts.size());
  for (const DraftNode& draft : drafts) {
    refs.push_back(elementRef(windowRef, draft.identityToken));
    refByPath.emplace(pathKey(draft.path), refs.back());
  }

  AXActiveWindowSemanticCapture capture;
  std::int64_t remaining = maxTextCharacters;
  capture.truncated = alreadyTruncated;
  capture.title = consume(title, remaining, SemanticCaptureLimits::kNameCharacters, capture.truncated);

  Json fingerprintElements = Json::array();
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    const DraftNode& draft = drafts[i];
    AXSemanticElementSnapshot snapshot;
    snapshot.elementRef = refs[i];
    snapshot.offscreen = !boundsMeetWindow(draft.bounds, windowBounds);
    if (draft.isProtected) {
      ++capture.secureFieldsRemoved;
    } else if (!snapshot.offscreen) {
      snapshot.name = consume(draft.name, remaining, SemanticCaptureLimits::kNameCharacters, capture.truncated);
      snapshot.text = consume(draft.text, remaining, SemanticCaptureLimits::kTextCharacters, capture.truncated);
    }
    for (const std::vector<std::int64_t>& path : draft.associationPaths) {
      auto found = refByPath.find(pathKey(path));
      if (found != refByPath.end()) snapshot.associationRefs.push_back(found->second);
    }
    std::sort(snapshot.associationRefs.begin(), snapshot.associationRefs.end());
    snapshot.associationRefs.erase(std::unique(snapshot.associationRefs.begin(), snapshot.associationRefs.end()),
                                   snapshot.associationRefs.end());
    const std::string_view role = trimBlank(draft.role, BlankSet::host);
    snapshot.role =
        role.empty() ? std::string(AXRole::kUnknown) : graphemePrefix(role, SemanticCaptureLimits::kRoleCharacters);
    snapshot.confidence = draft.bounds ? 1.0 : 0.75;
    snapshot.bounds = draft.bounds;
    snapshot.enabled = draft.enabled;
    snapshot.focused = draft.focused;
    snapshot.selected = draft.selected;
    snapshot.editable = draft.editable;

    fingerprintElements.push_back(Json{{"ref", snapshot.elementRef},
                                       {"role", snapshot.role},
                                       {"name", snapshot.name.value_or("")},
                                       {"text", snapshot.text.value_or("")},
                                       {"bounds", frameArray(snapshot.bounds)},
                                       {"enabled", optionalBool(snapshot.enabled)},
                                       {"focused", snapshot.focused},
                                       {"selected", snapshot.selected},
                                       {"editable", snapshot.editable},
                                       {"offscreen", snapshot.offscreen},
                                       {"associations", snapshot.associationRefs}});
    capture.elements.push_back(std::move(snapshot));
  }

  capture.bundleId = bundleId;
  capture.pid = pid;
  capture.windowRef = windowRef;
  capture.windowBounds = windowBounds;
  capture.fingerprint = canonicalDigest(Json{
      {"window_ref", windowRef}, {"title", capture.title.value_or("")}, {"elements", std::move(fingerprintElements)}});
  capture.privateModeDetected = privateModeDetected;
  return capture;
}

}  // namespace zorvat::AXWorkspaceObservationReader
