#include "observation/paste_destination_identity.h"

#include <algorithm>

#include "base/digest.h"
#include "base/json_writer.h"
#include "base/unicode.h"
#include "observation/ax_attribute_reading.h"
#include "observation/ax_context_types.h"
#include "observation/protected_element.h"
#include "platform/accessibility_names.h"

namespace zorvat::AXContextReader {
namespace {

// Keys of the identity objects.
constexpr int kIdentityVersion = 1;

std::optional<std::string> trimmedPresent(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trimBlank(*text, BlankSet::host);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Json frameArray(double x, double y, double width, double height) { return Json::array({x, y, width, height}); }

}  // namespace

std::optional<std::string> digestJSONObject(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  JsonWriteResult written = writeJson(object);
  if (!written) return std::nullopt;
  return sha256Hex(*written);
}

WindowIdentityFields readWindowIdentityFields(AccessibilityPort& ax, const AXElement& window) {
  WindowIdentityFields fields;
  fields.identifier = rawStringAttribute(ax, window, AXAttribute::kIdentifier);
  fields.title = rawStringAttribute(ax, window, AXAttribute::kTitle);
  fields.document = rawStringAttribute(ax, window, AXAttribute::kDocument);
  fields.role = rawStringAttribute(ax, window, AXAttribute::kRole);
  fields.subrole = rawStringAttribute(ax, window, AXAttribute::kSubrole);
  if (const auto origin = pointAttribute(ax, window, AXAttribute::kPosition)) {
    const auto size = sizeAttribute(ax, window, AXAttribute::kSize);
    if (size && size->width > 0 && size->height > 0)
      fields.frame = Rect{origin->x, origin->y, size->width, size->height};
  }
  return fields;
}

std::optional<std::string> finalPasteWindowIdentity(std::string_view bundleId, Pid pid,
                                                    const WindowIdentityFields& fields) {
  if (!fields.frame || !(widthOf(*fields.frame) > 0) || !(heightOf(*fields.frame) > 0)) return std::nullopt;
  const auto identifier = trimmedPresent(fields.identifier);
  const auto title = trimmedPresent(fields.title);
  const auto document = trimmedPresent(fields.document);
  if (!identifier && !title && !document) return std::nullopt;
  const Rect& frame = *fields.frame;
  Json object = {
      {IdentityKey::kVersion, kIdentityVersion},
      {IdentityKey::kKind, kWindowIdentityKind},
      {IdentityKey::kBundleId, bundleId},
      {IdentityKey::kPid, pid},
      {IdentityKey::kRole, fields.role.value_or("")},
      {IdentityKey::kSubrole, fields.subrole.value_or("")},
      // The rectangle's own width and height: a frame read with a negative size keeps its origin.
      {IdentityKey::kFrame, frameArray(frame.x, frame.y, widthOf(frame), heightOf(frame))},
  };
  if (identifier) object[IdentityKey::kIdentifier] = *identifier;
  if (title) object[IdentityKey::kTitle] = *title;
  if (document) object[IdentityKey::kDocument] = *document;
  return digestJSONObject(object);
}

std::optional<std::string> uniqueWindowIdentity(const std::optional<std::string>& target,
                                                const std::vector<std::string>& candidates) {
  if (!target) return std::nullopt;
  if (std::count(candidates.begin(), candidates.end(), *target) != 1) return std::nullopt;
  return target;
}

std::optional<std::string> finalPasteWindowIdentity(AccessibilityPort& ax, const AXElement& window, Pid pid,
                                                    std::string_view bundleId) {
  const auto target = finalPasteWindowIdentity(bundleId, pid, readWindowIdentityFields(ax, window));
  std::vector<std::string> candidates;
  for (const AXElement& candidate : arrayAttribute(ax, ax.applicationElement(pid), AXAttribute::kWindows)) {
    if (auto identity = finalPasteWindowIdentity(bundleId, pid, readWindowIdentityFields(ax, candidate))) {
      candidates.push_back(std::move(*identity));
    }
  }
  return uniqueWindowIdentity(target, candidates);
}

std::optional<std::vector<std::int64_t>> accessibilityTreePath(AccessibilityPort& ax, const AXElement& element,
                                                               const AXElement& window) {
  std::vector<std::int64_t> positions;
  if (element == window) return positions;
  AXElement current = element;
  while (true) {
    const auto parent = elementAttribute(ax, current, AXAttribute::kParent);
    if (!parent) return std::nullopt;
    const std::vector<AXElement> siblings = arrayAttribute(ax, *parent, AXAttribute::kChildren);
    const auto found = std::find(siblings.begin(), siblings.end(), current);
    if (found == siblings.end()) return std::nullopt;
    positions.push_back(found - siblings.begin());
    if (positions.size() > kMaxTreePathLength) return std::nullopt;
    current = *parent;
    if (current == window) break;
  }
  std::reverse(positions.begin(), positions.end());
  return positions;
}

std::optional<ControlIdentity> finalPasteControlIdentity(AccessibilityPort& ax, const AXElement& element,
                                                         const AXElement& window) {
  const auto role = rawStringAttribute(ax, element, AXAttribute::kRole);
  if (!role || !isEditableRole(*role)) return std::nullopt;
  // A field that does not say whether it is enabled may still take the paste.
  if (boolAttribute(ax, element, AXAttribute::kEnabled) == false) return std::nullopt;
  const auto settable = ax.isAttributeSettable(element, AXAttribute::kValue);
  if (!settable || !*settable) return std::nullopt;

  const auto identifier = rawStringAttribute(ax, element, AXAttribute::kIdentifier);
  const auto subrole = rawStringAttribute(ax, element, AXAttribute::kSubrole);
  // A secure field (a password field) is never a paste destination, so it is never identified as one.
  if (isProtectedElement(boolAttribute(ax, element, AXAttribute::kProtectedContent), subrole)) return std::nullopt;
  Json object = {
      {IdentityKey::kVersion, kIdentityVersion},
      {IdentityKey::kKind, kControlIdentityKind},
      {IdentityKey::kRole, *role},
      {IdentityKey::kSubrole, subrole.value_or("")},
  };
  const auto origin = pointAttribute(ax, element, AXAttribute::kPosition);
  const auto size = sizeAttribute(ax, element, AXAttribute::kSize);
  if (origin && size) object[IdentityKey::kFrame] = frameArray(origin->x, origin->y, size->width, size->height);
  if (identifier) {
    object[IdentityKey::kIdentifier] = *identifier;
  } else {
    const auto path = accessibilityTreePath(ax, element, window);
    if (!path) return std::nullopt;
    object[IdentityKey::kTreePath] = *path;
  }
  auto digest = digestJSONObject(object);
  if (!digest) return std::nullopt;
  return ControlIdentity{std::move(*digest), *role};
}

}  // namespace zorvat::AXContextReader
