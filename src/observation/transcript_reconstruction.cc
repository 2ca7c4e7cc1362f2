#include "observation/transcript_reconstruction.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <unordered_set>

#include "base/unicode.h"
#include "observation/chat_header_name.h"
#include "platform/accessibility_names.h"

namespace zorvat::AXContextReader {
namespace {

// Lines shorter than this (user-perceived characters) are noise: stray glyphs, list bullets.
constexpr std::size_t kMinLineCharacters = 2;

// Speakers: a line is the user's when its centre lies right of the middle by more than this share
// of the lines' full width.
constexpr double kSpeakerThresholdShare = 0.05;

// The WeChat compose field sits under the message list: it overlaps this share of the narrower of
// the two, is at least this share of the list's width, and its top is no higher than the list's
// bottom less a tolerance of the list's height, within bounds.
constexpr double kComposeOverlapShare = 0.6;
constexpr double kComposeWidthShare = 0.5;
constexpr double kComposeToleranceShare = 0.08;
constexpr double kMinComposeTolerance = 12;
constexpr double kMaxComposeTolerance = 36;

// The strip synthesised under the message list, inset from its sides by a share of its width.
constexpr double kStripInsetShare = 0.025;
constexpr double kMinStripInset = 8;
constexpr double kMaxStripInset = 24;
constexpr double kStripGap = 2;
constexpr double kStripHeight = 1;

// The message list is at least this large, and a sidebar list to its left is narrower than this
// share of it.
constexpr double kMinMessageListWidth = 300;
constexpr double kMinMessageListHeight = 160;
constexpr double kMaxSidebarWidthShare = 0.8;
constexpr std::size_t kMinLinesOverMessageList = 2;

constexpr std::string_view kMessagesLabel = "Messages";
constexpr std::string_view kUserPrefix = "You: ";
constexpr std::string_view kThemPrefix = "Them: ";

bool isPositionedListNode(const TextNode& node) { return node.frame && node.role == AXRole::kList; }

// Rounded coordinates compare; a value that is not finite compares as itself (NaN equal to NaN).
bool sameRounded(double a, double b) {
  const double ra = std::round(a);
  const double rb = std::round(b);
  return ra == rb || (std::isnan(ra) && std::isnan(rb));
}

bool sameRoundedFrame(const Rect& a, const Rect& b) {
  return sameRounded(a.x, b.x) && sameRounded(a.y, b.y) && sameRounded(a.width, b.width) &&
         sameRounded(a.height, b.height);
}

// Edges that touch count as overlapping here.
bool overlapsOrTouches(const Rect& a, const Rect& b) {
  return maxX(a) >= minX(b) && minX(a) <= maxX(b) && maxY(a) >= minY(b) && minY(a) <= maxY(b);
}

bool passesMessageListTest(const Rect& candidate, const std::vector<Rect>& listFrames,
                           const std::vector<TextNode>& nodes) {
  if (widthOf(candidate) < kMinMessageListWidth || heightOf(candidate) < kMinMessageListHeight) return false;
  const bool hasSidebar = std::any_of(listFrames.begin(), listFrames.end(), [&candidate](const Rect& list) {
    return maxX(list) <= minX(candidate) + kSidebarSlack && widthOf(list) < kMaxSidebarWidthShare * widthOf(candidate);
  });
  if (!hasSidebar) return false;
  std::size_t lines = 0;
  for (const TextNode& node : nodes) {
    if (!node.text.empty() && hasTranscriptRole(node) && node.frame && overlapsOrTouches(*node.frame, candidate)) {
      if (++lines >= kMinLinesOverMessageList) return true;
    }
  }
  return false;
}

std::vector<TextNode> withoutChrome(const std::vector<TextNode>& nodes) {
  std::vector<TextNode> kept;
  kept.reserve(nodes.size());
  for (const TextNode& node : nodes) {
    if (!node.role || !isChromeRole(*node.role)) kept.push_back(node);
  }
  return kept;
}

std::vector<std::string> textsOf(const std::vector<TextNode>& nodes) {
  std::vector<std::string> texts;
  texts.reserve(nodes.size());
  for (const TextNode& node : nodes) texts.push_back(node.text);
  return texts;
}

// The last maxChars user-perceived characters of the text.
std::string lastCharacters(const std::string& text, std::int64_t maxChars) {
  const std::size_t characters = graphemeCount(text);
  const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(maxChars, 0));
  if (characters <= keep) return text;
  return text.substr(graphemePrefix(text, characters - keep).size());
}

}  // namespace

std::string normalizedLine(std::string_view text) {
  std::u32string collapsed;
  bool inRun = false;
  for (char32_t scalar : toUtf32(text)) {
    if (isWhiteSpaceScalar(scalar)) {
      if (!inRun) collapsed.push_back(U' ');
      inRun = true;
    } else {
      collapsed.push_back(scalar);
      inRun = false;
    }
  }
  return std::string(trimBlank(toUtf8(collapsed), BlankSet::host));
}

std::vector<Rect> uniqueFramesFromNodes(const std::vector<TextNode>& nodes) {
  std::vector<Rect> frames;
  for (const TextNode& node : nodes) {
    if (!node.frame) continue;
    const bool seen = std::any_of(frames.begin(), frames.end(),
                                  [&node](const Rect& frame) { return sameRoundedFrame(frame, *node.frame); });
    if (!seen) frames.push_back(*node.frame);
  }
  return frames;
}

bool isWeChatComposeFrame(const Rect& compose, const Rect& list) {
  const double narrower = std::min(widthOf(compose), widthOf(list));
  if (!(narrower > 0)) return false;
  const double overlap = std::max(0.0, std::min(maxX(list), maxX(compose)) - std::max(minX(compose), minX(list)));
  if (overlap < kComposeOverlapShare * narrower) return false;
  if (widthOf(compose) < kComposeWidthShare * widthOf(list)) return false;
  const double tolerance =
      std::clamp(heightOf(list) * kComposeToleranceShare, kMinComposeTolerance, kMaxComposeTolerance);
  return minY(compose) >= maxY(list) - tolerance;
}

std::optional<Rect> inferredWeChatMessageListFrame(const std::vector<TextNode>& nodes) {
  std::vector<TextNode> listNodes;
  std::vector<TextNode> labelled;
  for (const TextNode& node : nodes) {
    if (!isPositionedListNode(node)) continue;
    listNodes.push_back(node);
    if (caseFoldEquals(withoutDirectionMarks(node.text), kMessagesLabel)) labelled.push_back(node);
  }
  const std::vector<Rect> labelledFrames = uniqueFramesFromNodes(labelled);
  if (labelledFrames.size() == 1) return labelledFrames.front();
  if (labelledFrames.size() > 1) return std::nullopt;

  const std::vector<Rect> listFrames = uniqueFramesFromNodes(listNodes);
  std::optional<Rect> found;
  for (const Rect& frame : listFrames) {
    if (!passesMessageListTest(frame, listFrames, nodes)) continue;
    if (found) return std::nullopt;
    found = frame;
  }
  return found;
}

ThreadAnchor resolveThreadAnchor(const std::vector<TextNode>& nodes, const std::optional<Rect>& composeFrame,
                                 const std::optional<std::string>& bundleId) {
  if (!isWeChatBundle(bundleId)) {
    if (!composeFrame) return {};
    return {composeFrame, std::string(kAnchorFocusedCompose)};
  }
  const std::optional<Rect> list = inferredWeChatMessageListFrame(nodes);
  if (!list) return {};
  if (composeFrame && isWeChatComposeFrame(*composeFrame, *list)) {
    return {composeFrame, std::string(kAnchorFocusedCompose)};
  }
  const double inset = std::clamp(widthOf(*list) * kStripInsetShare, kMinStripInset, kMaxStripInset);
  const double stripWidth = widthOf(*list) - 2 * inset;
  if (!(stripWidth > 0)) return {};
  return {Rect{minX(*list) + inset, maxY(*list) + kStripGap, stripWidth, kStripHeight},
          std::string(kAnchorWeChatMessageList)};
}

std::vector<TextNode> flatFallbackNodes(const std::vector<TextNode>& nodes, const std::optional<Rect>& anchor,
                                        const std::optional<std::string>& bundleId) {
  if (!isThreadColumnScopedBundle(bundleId)) return nodes;
  std::vector<TextNode> column;
  if (!anchor) return column;
  for (const TextNode& node : nodes) {
    if (node.frame && hasTranscriptRole(node) && !intersects(*node.frame, *anchor) &&
        withinColumn(*node.frame, *anchor)) {
      column.push_back(node);
    }
  }
  return column;
}

std::optional<std::string> structuredTranscript(const std::vector<TextNode>& nodes, const std::optional<Rect>& anchor) {
  std::vector<const TextNode*> lines;
  for (const TextNode& node : nodes) {
    if (node.frame && hasTranscriptRole(node)) lines.push_back(&node);
  }
  if (lines.size() < 3) return std::nullopt;
  if (anchor) {
    std::vector<const TextNode*> inColumn;
    for (const TextNode* node : lines) {
      if (reachesColumn(*node->frame, *anchor)) inColumn.push_back(node);
    }
    if (inColumn.empty()) return std::nullopt;
    // A single line in the column says nothing about the column's extent: keep every line then.
    if (inColumn.size() >= 2) lines = std::move(inColumn);
  }

  double left = minX(*lines.front()->frame);
  double right = maxX(*lines.front()->frame);
  for (const TextNode* node : lines) {
    left = std::min(left, minX(*node->frame));
    right = std::max(right, maxX(*node->frame));
  }
  if (!(right > left)) return std::nullopt;
  const double middle = left + 0.5 * (right - left);
  const double threshold = kSpeakerThresholdShare * (right - left);

  std::vector<std::pair<Speaker, std::string>> attributed;
  attributed.reserve(lines.size());
  bool sawRight = false;
  bool sawLeft = false;
  for (const TextNode* node : lines) {
    const double offset = midX(*node->frame) - middle;
    sawRight = sawRight || offset > threshold;
    sawLeft = sawLeft || offset < -threshold;
    attributed.emplace_back(offset > threshold ? Speaker::user : Speaker::them, node->text);
  }
  if (!sawRight || !sawLeft) return std::nullopt;
  return formatTranscript(attributed);
}

std::string formatTranscript(const std::vector<std::pair<Speaker, std::string>>& lines) {
  std::string out;
  std::unordered_set<std::string> emitted;
  for (const auto& [speaker, text] : lines) {
    const std::string line = normalizedLine(text);
    if (graphemeCount(line) < kMinLineCharacters) continue;
    std::string prefixed = std::string(speaker == Speaker::user ? kUserPrefix : kThemPrefix) + line;
    if (!emitted.insert(prefixed).second) continue;
    if (!out.empty()) out.push_back('\n');
    out += prefixed;
  }
  return out;
}

std::string collapse(const std::vector<std::string>& texts) {
  std::string out;
  std::unordered_set<std::string> emitted;
  for (const std::string& text : texts) {
    std::string line = normalizedLine(text);
    if (graphemeCount(line) < kMinLineCharacters) continue;
    if (!emitted.insert(line).second) continue;
    if (!out.empty()) out.push_back('\n');
    out += line;
  }
  return out;
}

std::optional<std::string> visibleTextFromNodes(const std::vector<TextNode>& nodes, const std::optional<Rect>& anchor,
                                                const std::optional<std::string>& bundleId, std::int64_t maxChars) {
  const std::vector<TextNode> kept = withoutChrome(nodes);
  std::string text;
  if (!isThreadColumnScopedBundle(bundleId)) {
    if (std::optional<std::string> structured = structuredTranscript(kept, anchor)) text = std::move(*structured);
  }
  // WeChat and WhatsApp give the plain text of their column, without speakers.
  if (text.empty()) text = collapse(textsOf(flatFallbackNodes(kept, anchor, bundleId)));
  text = lastCharacters(text, maxChars);
  if (text.empty()) return std::nullopt;
  return text;
}

ContextCapture contextCaptureFromNodes(const std::vector<TextNode>& nodes, const std::optional<Rect>& anchor,
                                       const std::optional<std::string>& bundleId, std::int64_t maxChars,
                                       const std::optional<std::string>& windowTitle) {
  ContextCapture capture;
  capture.windowTitle = windowTitle;
  if (nodes.empty()) return capture;
  capture.contextText = visibleTextFromNodes(nodes, anchor, bundleId, maxChars);
  capture.headerName = extractHeaderName(nodes, anchor, bundleId);
  return capture;
}

std::string_view captureOutcome(const std::optional<std::string>& contextText, std::int64_t textNodeCount,
                                std::string_view threadAnchorSource, const std::optional<std::string>& bundleId) {
  if (contextText && !contextText->empty()) return kOutcomeCaptured;
  if (textNodeCount == 0) return kOutcomeNoTextNodes;
  if (isWeChatBundle(bundleId) && threadAnchorSource == kAnchorNone) return kOutcomeNoThreadAnchor;
  return kOutcomeEmptyAfterThreadScope;
}

}  // namespace zorvat::AXContextReader
