#pragma once
// The identities that let a paste prove its destination is still the one the user saw: the
// window (unique among its application's windows) and the focused editable control (by
// identifier, else by its path from the window). Each is the SHA-256 of a
// small JSON object written by the project's canonical writer, as 64 lowercase hex digits; the
// form is fixed for good, since identities are only compared with identities this system made.
// Reads go through the accessibility port; an unreadable value counts as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "platform/accessibility.h"
#include "platform/geometry.h"

namespace zorvat::AXContextReader {

// The keys of the objects whose digests are identities: the window's, the control's and the
// conversation fingerprint's. A key spelt once cannot drift between the objects that share it.
namespace IdentityKey {
inline constexpr std::string_view kVersion = "v";
inline constexpr std::string_view kKind = "kind";
inline constexpr std::string_view kBundleId = "bundle_id";
inline constexpr std::string_view kPid = "pid";
inline constexpr std::string_view kRole = "role";
inline constexpr std::string_view kSubrole = "subrole";
inline constexpr std::string_view kFrame = "frame";
inline constexpr std::string_view kIdentifier = "identifier";
inline constexpr std::string_view kTitle = "title";
inline constexpr std::string_view kDocument = "document";
inline constexpr std::string_view kTreePath = "tree_path";
inline constexpr std::string_view kWindowIdentity = "window_identity";
inline constexpr std::string_view kControlFingerprint = "control_fingerprint";
inline constexpr std::string_view kControlRole = "control_role";
inline constexpr std::string_view kRecipient = "recipient";
inline constexpr std::string_view kContext = "context";
}  // namespace IdentityKey

// Key "kind" of each identity object.
inline constexpr std::string_view kWindowIdentityKind = "window";
inline constexpr std::string_view kControlIdentityKind = "control";
// A control deeper than this below its window has no path.
inline constexpr std::size_t kMaxTreePathLength = 31;

// The digest of an object; none when the writer refuses it (a non-finite number, invalid UTF-8).
std::optional<std::string> digestJSONObject(const Json& object);

// What a window is known by. Texts trimmed, empty ones absent; the frame only with a positive size.
struct WindowIdentityFields {
  std::optional<std::string> identifier;
  std::optional<std::string> title;
  std::optional<std::string> document;
  std::optional<std::string> role;
  std::optional<std::string> subrole;
  std::optional<Rect> frame;
};

WindowIdentityFields readWindowIdentityFields(AccessibilityPort& ax, const AXElement& window);

// The identity of a window from its fields; none without a frame of positive size or without any
// of identifier, title and document.
std::optional<std::string> finalPasteWindowIdentity(std::string_view bundleId, Pid pid,
                                                    const WindowIdentityFields& fields);

// The target when exactly one candidate equals it; none otherwise.
std::optional<std::string> uniqueWindowIdentity(const std::optional<std::string>& target,
                                                const std::vector<std::string>& candidates);

// The identity of a window element, present only when no other window of its application (and
// the window itself is among the application's windows) has the same one.
std::optional<std::string> finalPasteWindowIdentity(AccessibilityPort& ax, const AXElement& window, Pid pid,
                                                    std::string_view bundleId);

// The child positions from the window down to the element (empty when the element is the window);
// none when a parent cannot be read, the element is not among its parent's children, or the
// window is not reached within kMaxTreePathLength parent links.
std::optional<std::vector<std::int64_t>> accessibilityTreePath(AccessibilityPort& ax, const AXElement& element,
                                                               const AXElement& window);

struct ControlIdentity {
  std::string fingerprint;
  std::string role;
  bool operator==(const ControlIdentity&) const = default;
};

// The identity of an enabled (or not saying), editable text control whose value can be written and
// that is not a secure field (protected content, or a secure or password subrole); none for any
// other element.
std::optional<ControlIdentity> finalPasteControlIdentity(AccessibilityPort& ax, const AXElement& element,
                                                         const AXElement& window);

}  // namespace zorvat::AXContextReader
