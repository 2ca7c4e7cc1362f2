#pragma once
// The semantic snapshot of the active window: the window, up to 96 of its elements and the
// identities that recognise the same window and element in a later capture. The record, its
// identities and its assembly from the elements a traversal kept are pure: nothing here reads an
// application.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace zorvat {

// One element of a capture.
struct AXSemanticElementSnapshot {
  std::string elementRef;           // 64 lowercase hex digits
  std::string role;                 // at most 128 characters; "AXUnknown" when none
  std::optional<std::string> name;  // at most 1024 characters; none for protected and off-screen elements
  std::optional<std::string> text;  // at most 8000 characters; none in the same cases
  std::optional<Rect> bounds;       // screen points, top-left origin
  std::optional<bool> enabled;
  bool focused = false;
  bool selected = false;
  bool editable = false;
  bool offscreen = false;                    // no bounds, or bounds that do not meet the window
  std::vector<std::string> associationRefs;  // unique, ascending
  double confidence = 1.0;                   // 1.0 with bounds, 0.75 without
  bool operator==(const AXSemanticElementSnapshot&) const = default;
};

struct AXActiveWindowSemanticCapture {
  std::string bundleId;
  std::int32_t pid = 0;
  std::string windowRef;             // 64 lowercase hex digits
  std::optional<std::string> title;  // trimmed, at most 1024 characters
  Rect windowBounds;                 // finite, positive size
  std::string fingerprint;           // 64 lowercase hex digits
  std::vector<AXSemanticElementSnapshot> elements;
  std::int64_t secureFieldsRemoved = 0;
  std::optional<bool> privateModeDetected;  // never set by the accessibility capture
  bool truncated = false;
  bool operator==(const AXActiveWindowSemanticCapture&) const = default;
};

// Each limit of one capture's texts, in user-perceived characters.
namespace SemanticCaptureLimits {
inline constexpr std::size_t kRoleCharacters = 128;
inline constexpr std::size_t kNameCharacters = 1024;
inline constexpr std::size_t kTextCharacters = 8000;
}  // namespace SemanticCaptureLimits

// One element the traversal kept, as the assembly takes it.
struct DraftNode {
  std::vector<std::int64_t> path;  // child indexes from the window down; empty for the window
  std::string identityToken;       // elementIdentityToken
  std::string role;
  std::optional<std::string> name;
  std::optional<std::string> text;
  std::optional<Rect> bounds;
  std::optional<bool> enabled;
  bool focused = false;
  bool selected = false;
  bool editable = false;
  bool isProtected = false;
  std::vector<std::vector<std::int64_t>> associationPaths;
};

// What identifies a window: its reference is the canonical digest of these values.
struct SemanticWindowIdentity {
  std::string bundleId;
  std::int32_t pid = 0;
  std::uint64_t axIdentity = 0;  // the platform's hash of the window element
  std::optional<std::string> role;
  std::optional<std::string> subrole;
  std::optional<std::string> identifier;
  Rect frame;
};

namespace AXWorkspaceObservationReader {

// True when the bounds exist, have a positive size and share an area with the window (rectangles
// that only touch do not): only such an element's name and text are read and kept.
bool boundsMeetWindow(const std::optional<Rect>& bounds, const Rect& window);

// The window reference.
std::string windowRef(const SemanticWindowIdentity& window);
// The element identity token, from the element's hash, identifier, role, subrole and bounds.
std::string elementIdentityToken(std::uint64_t axIdentity, const std::optional<std::string>& identifier,
                                 const std::string& role, const std::optional<std::string>& subrole,
                                 const std::optional<Rect>& bounds);
// The element reference: a digest of the window reference and the element's token.
std::string elementRef(const std::string& windowRef, const std::string& identityToken);

// Takes what fits of a text into the capture's shared character budget: at most maxPerValue
// characters and never more than remaining; marks truncated when anything was cut or dropped.
std::optional<std::string> consume(const std::optional<std::string>& value, std::int64_t& remaining,
                                   std::int64_t maxPerValue, bool& truncated);

// The record from the kept elements, with the text budget applied and the fingerprint computed.
AXActiveWindowSemanticCapture buildCapture(const std::string& bundleId, std::int32_t pid, const std::string& windowRef,
                                           const std::optional<std::string>& title, const Rect& windowBounds,
                                           const std::vector<DraftNode>& drafts, std::int64_t maxTextCharacters,
                                           std::optional<bool> privateModeDetected, bool alreadyTruncated);

}  // namespace AXWorkspaceObservationReader
}  // namespace zorvat
