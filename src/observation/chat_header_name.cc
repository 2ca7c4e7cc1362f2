#include "observation/chat_header_name.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "base/unicode.h"
#include "platform/accessibility_names.h"

namespace zorvat::AXContextReader {
namespace {

constexpr std::size_t kMinNameCharacters = 2;
constexpr std::size_t kMaxNameCharacters = 40;
// A node belongs to the header band when its top is at most this far below the column's top.
constexpr double kHeaderBandHeight = 80;
// Header texts are at most this share of the anchor's width, within the bounds below.
constexpr double kHeaderWidthShare = 0.75;
constexpr double kMinHeaderWidth = 160;
constexpr double kMaxHeaderWidth = 420;

// Presence lines, links and timestamps, never names.
constexpr std::array<std::string_view, 7> kNotNameFragments = {"typing", "online", "last seen", "active now",
                                                               ":",      "//",     "http"};
constexpr std::array<std::string_view, 2> kDateWords = {"today", "yesterday"};
// A date separator starts with a weekday, full or abbreviated, followed by a comma or a space.
constexpr std::array<std::string_view, 14> kWeekdays = {"monday",   "tuesday", "wednesday", "thursday", "friday",
                                                        "saturday", "sunday",  "mon",       "tue",      "wed",
                                                        "thu",      "fri",     "sat",       "sun"};
constexpr std::string_view kWhatsAppChatLabelPrefix = "messages in chat with ";
constexpr std::size_t kWhatsAppChatLabelPrefixCharacters = 22;
constexpr std::string_view kMessagesLabel = "Messages";

bool startsWithWeekday(std::string_view lowered) {
  return std::any_of(kWeekdays.begin(), kWeekdays.end(), [lowered](std::string_view day) {
    return lowered.size() > day.size() && lowered.starts_with(day) &&
           (lowered[day.size()] == ',' || lowered[day.size()] == ' ');
  });
}

// At most half of the user-perceived characters are numbers (judged by their first scalar).
bool mostlyNotNumbers(std::string_view text) {
  std::size_t characters = 0;
  std::size_t numbers = 0;
  for (std::string_view rest = text; !rest.empty();) {
    const std::string cluster = graphemePrefix(rest, 1);
    if (cluster.empty()) break;
    const std::u32string scalars = toUtf32(cluster);
    ++characters;
    if (!scalars.empty() && isNumericTypeScalar(scalars.front())) ++numbers;
    rest.remove_prefix(cluster.size());
  }
  return numbers == 0 || 2 * numbers <= characters;
}

double headerWidthLimit(const Rect& anchor) {
  return std::clamp(widthOf(anchor) * kHeaderWidthShare, kMinHeaderWidth, kMaxHeaderWidth);
}

}  // namespace

bool looksLikeHeaderName(std::string_view text) {
  const std::size_t characters = graphemeCount(text);
  if (characters < kMinNameCharacters || characters > kMaxNameCharacters) return false;
  if (text.find('\n') != std::string_view::npos) return false;
  const std::string lowered = lowercaseFull(text);
  for (std::string_view fragment : kNotNameFragments) {
    if (lowered.find(fragment) != std::string::npos) return false;
  }
  if (std::find(kDateWords.begin(), kDateWords.end(), lowered) != kDateWords.end()) return false;
  if (startsWithWeekday(lowered)) return false;
  return mostlyNotNumbers(text);
}

std::optional<std::string> extractWhatsAppSemanticChatName(const std::vector<TextNode>& nodes) {
  for (const TextNode& node : nodes) {
    const std::string label = withoutDirectionMarks(node.text);
    const std::string_view firstLine = std::string_view(label).substr(0, label.find('\n'));
    if (!lowercaseFull(firstLine).starts_with(kWhatsAppChatLabelPrefix)) continue;
    const std::size_t prefixBytes = graphemePrefix(firstLine, kWhatsAppChatLabelPrefixCharacters).size();
    const std::string_view name = trimBlank(firstLine.substr(prefixBytes), BlankSet::host);
    if (looksLikeHeaderName(name)) return std::string(name);
  }
  return std::nullopt;
}

bool hasWeChatHeaderEvidence(const std::vector<TextNode>& nodes, const Rect& anchor) {
  return std::any_of(nodes.begin(), nodes.end(), [&anchor](const TextNode& node) {
    return node.role == AXRole::kList && node.frame && caseFoldEquals(node.text, kMessagesLabel) &&
           withinColumn(*node.frame, anchor);
  });
}

std::optional<std::string> extractHeaderName(const std::vector<TextNode>& nodes, const std::optional<Rect>& anchor,
                                             const std::optional<std::string>& bundleId) {
  std::vector<const TextNode*> candidates;
  for (const TextNode& node : nodes) {
    if (node.frame && hasTranscriptRole(node)) candidates.push_back(&node);
  }
  if (candidates.size() < 2 || !anchor) return std::nullopt;
  if (isWhatsAppBundle(bundleId)) {
    if (std::optional<std::string> name = extractWhatsAppSemanticChatName(nodes)) return name;
  }
  const bool weChat = isWeChatBundle(bundleId);
  if (weChat && !hasWeChatHeaderEvidence(nodes, *anchor)) return std::nullopt;

  // WeChat's column is bounded on both sides; elsewhere whatever reaches the column counts, so a
  // header wider than the compose field still belongs to it.
  std::vector<const TextNode*> column;
  for (const TextNode* node : candidates) {
    if (weChat ? withinColumn(*node->frame, *anchor) : reachesColumn(*node->frame, *anchor)) column.push_back(node);
  }
  if (column.empty()) return std::nullopt;

  double top = minY(*column.front()->frame);
  for (const TextNode* node : column) top = std::min(top, minY(*node->frame));
  const double widthLimit = headerWidthLimit(*anchor);

  const TextNode* winner = nullptr;
  std::string winnerText;
  for (const TextNode* node : column) {
    const Rect& frame = *node->frame;
    if (minY(frame) > top + kHeaderBandHeight || widthOf(frame) > widthLimit) continue;
    const std::string_view text = trimBlank(node->text, BlankSet::host);
    if (!looksLikeHeaderName(text)) continue;
    // The first of several at the same height wins.
    if (winner == nullptr || minY(frame) < minY(*winner->frame)) {
      winner = node;
      winnerText = std::string(text);
    }
  }
  if (winner == nullptr) return std::nullopt;
  return winnerText;
}

}  // namespace zorvat::AXContextReader
