#pragma once
// The records and tables the conversation reader shares between the walk of another application's
// tree, the transcript it rebuilds, the chat header it names and the paste-destination snapshot.
// Rectangles are in accessibility coordinates: points, origin at the top-left corner of the main
// display, y growing downwards (a rectangle's minimum y is its top edge).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "platform/accessibility_names.h"
#include "platform/geometry.h"

namespace zorvat::AXContextReader {

// One text found on one element. An element with several texts yields several nodes with the same
// frame and role; a list element without texts yields one node with the empty text (a list marker).
struct TextNode {
  std::string text;
  std::optional<Rect> frame;        // present only with width and height above 0
  std::optional<std::string> role;  // the element's "AXRole", trimmed
  bool operator==(const TextNode&) const = default;
};

// Who wrote a transcript line.
enum class Speaker { them, user };

// Where the conversation column was anchored.
inline constexpr std::string_view kAnchorNone = "none";
inline constexpr std::string_view kAnchorFocusedCompose = "focused_compose";
inline constexpr std::string_view kAnchorWeChatMessageList = "wechat_message_list";

// What emptied (or did not empty) the conversation text.
inline constexpr std::string_view kOutcomeUnknown = "unknown";
inline constexpr std::string_view kOutcomeCaptured = "captured";
inline constexpr std::string_view kOutcomeNoTextNodes = "no_text_nodes";
inline constexpr std::string_view kOutcomeNoThreadAnchor = "no_thread_anchor";
inline constexpr std::string_view kOutcomeEmptyAfterThreadScope = "empty_after_thread_scope";

// The result of a tree activation that did not run.
inline constexpr std::string_view kNotAttempted = "not_attempted";

// The result of one conversation capture. Default-constructed, it is the empty capture.
struct ContextCapture {
  std::optional<std::string> contextText;  // at most maxChars user-perceived characters, its end kept
  std::optional<std::string> windowTitle;
  std::optional<std::string> headerName;
  std::int64_t visitedNodeCount = 0;         // 0 to the node budget
  std::int64_t textNodeCount = 0;            // nodes with a non-empty text
  std::int64_t positionedTextNodeCount = 0;  // of those, the ones with a frame
  std::int64_t listNodeCount = 0;            // "AXList" nodes with a frame
  bool composeFramePresent = false;          // the focused element is an editable control with a frame
  bool accessibilityTreeActivationAttempted = false;
  bool accessibilityTreeActivationSucceeded = false;
  std::string manualAccessibilityResult{kNotAttempted};
  std::string enhancedUserInterfaceResult{kNotAttempted};
  std::string threadAnchorSource{kAnchorNone};
  std::string captureOutcome{kOutcomeUnknown};
  // Protected elements whose texts and subtree the walk left unread. A diagnostic of the walk
  // only: the host's capture diagnostics have no field for it.
  std::int64_t protectedSubtreeCount = 0;
  bool operator==(const ContextCapture&) const = default;
};

// A capture visits at most this many elements.
inline constexpr std::int64_t kNodeBudget = 180;
// How far, in points, a node may stick out of the conversation column and still belong to it.
inline constexpr double kSidebarSlack = 8.0;

namespace detail {
template <std::size_t N>
constexpr bool listed(const std::array<std::string_view, N>& table, std::string_view role) {
  for (std::string_view entry : table) {
    if (entry == role) return true;
  }
  return false;
}
inline constexpr std::array<std::string_view, 3> kEditableRoles = {AXRole::kTextArea, AXRole::kTextField,
                                                                   AXRole::kComboBox};
inline constexpr std::array<std::string_view, 11> kChromeRoles = {
    AXRole::kButton,      AXRole::kMenu,    AXRole::kMenuItem,    AXRole::kMenuBar,  AXRole::kMenuBarItem,
    AXRole::kPopUpButton, AXRole::kToolbar, AXRole::kRadioButton, AXRole::kCheckBox, AXRole::kProgressIndicator,
    AXRole::kImage};
inline constexpr std::array<std::string_view, 5> kStructuralTranscriptRoles = {
    AXRole::kWindow, AXRole::kList, AXRole::kTextArea, AXRole::kTextField, AXRole::kComboBox};
}  // namespace detail

// Role tables; roles compare exactly, case-sensitive.
constexpr bool isEditableRole(std::string_view role) { return detail::listed(detail::kEditableRoles, role); }
// Controls whose whole subtree the walk skips, so the budget goes to the conversation.
constexpr bool isChromeRole(std::string_view role) { return detail::listed(detail::kChromeRoles, role); }
// Containers and inputs, never a line of the transcript.
constexpr bool isStructuralTranscriptRole(std::string_view role) {
  return detail::listed(detail::kStructuralTranscriptRoles, role);
}
// A node whose role is absent counts as a transcript line.
inline bool hasTranscriptRole(const TextNode& node) { return !node.role || !isStructuralTranscriptRole(*node.role); }

// Applications with rules of their own, by bundle identifier in any letter case.
inline bool isWeChatBundle(const std::optional<std::string>& bundleId) {
  if (!bundleId) return false;
  const std::string lowered = lowercaseFull(*bundleId);
  return lowered == "com.tencent.xinwechat" || lowered == "com.tencent.wechat";
}
inline bool isWhatsAppBundle(const std::optional<std::string>& bundleId) {
  return bundleId && lowercaseFull(*bundleId) == "net.whatsapp.whatsapp";
}
// The applications whose conversation is the one column found from the compose field or the
// message list.
inline bool isThreadColumnScopedBundle(const std::optional<std::string>& bundleId) {
  return isWeChatBundle(bundleId) || isWhatsAppBundle(bundleId);
}

// Geometry of frames, read as the platform reads rectangles (a negative size extends to the left
// or upwards). Frames of nodes always have a positive size.
inline double minX(const Rect& r) { return r.width < 0 ? r.x + r.width : r.x; }
inline double maxX(const Rect& r) { return r.width < 0 ? r.x : r.x + r.width; }
inline double minY(const Rect& r) { return r.height < 0 ? r.y + r.height : r.y; }
inline double maxY(const Rect& r) { return r.height < 0 ? r.y : r.y + r.height; }
inline double midX(const Rect& r) { return r.x + r.width / 2; }
inline double widthOf(const Rect& r) { return r.width < 0 ? -r.width : r.width; }
inline double heightOf(const Rect& r) { return r.height < 0 ? -r.height : r.height; }
// Rectangles that only touch do not intersect.
inline bool intersects(const Rect& a, const Rect& b) {
  return minX(a) < maxX(b) && minX(b) < maxX(a) && minY(a) < maxY(b) && minY(b) < maxY(a);
}
// Whether a frame ends no further left than the column's left edge less the slack.
inline bool reachesColumn(const Rect& frame, const Rect& column) { return maxX(frame) >= minX(column) - kSidebarSlack; }
// Whether a frame lies horizontally within the column, with the slack on both sides.
inline bool withinColumn(const Rect& frame, const Rect& column) {
  return reachesColumn(frame, column) && minX(frame) <= maxX(column) + kSidebarSlack;
}

// The text without left-to-right and right-to-left marks (U+200E, U+200F), trimmed of white space
// and line breaks; applications put the marks around labels of mixed direction.
inline std::string withoutDirectionMarks(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // U+200E and U+200F are E2 80 8E and E2 80 8F in UTF-8.
    if (text.compare(at, 2, "\xE2\x80") == 0 && at + 2 < text.size() &&
        (text[at + 2] == '\x8E' || text[at + 2] == '\x8F')) {
      at += 3;
      continue;
    }
    kept.push_back(text[at++]);
  }
  return std::string(trimBlank(kept, BlankSet::host));
}

}  // namespace zorvat::AXContextReader
