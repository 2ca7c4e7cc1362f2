#pragma once
// From the flat list of text nodes a walk of another application's window yields, to the
// conversation text the host receives: which column holds the open conversation (the thread
// anchor), which nodes belong to it, who wrote each line (by its horizontal position), and the
// formatted, de-duplicated lines with the end of the text kept. Pure computation, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "observation/ax_context_types.h"

namespace zorvat::AXContextReader {

// The frame the conversation column is anchored to, and where it came from (kAnchor...).
struct ThreadAnchor {
  std::optional<Rect> frame;
  std::string source{kAnchorNone};
  bool operator==(const ThreadAnchor&) const = default;
};

// The text with every run of white space made one space and both ends trimmed.
std::string normalizedLine(std::string_view text);

// The anchor: the compose frame, or for WeChat the compose frame when it sits under the message
// list, else a one-point strip just under that list.
ThreadAnchor resolveThreadAnchor(const std::vector<TextNode>& nodes, const std::optional<Rect>& composeFrame,
                                 const std::optional<std::string>& bundleId);
// The one message list of a WeChat window: the list labelled "Messages", else the single list
// that has a sidebar list on its left and lines over it; none when it is not unique.
std::optional<Rect> inferredWeChatMessageListFrame(const std::vector<TextNode>& nodes);
// Whether a compose frame sits under the list and spans most of it.
bool isWeChatComposeFrame(const Rect& compose, const Rect& list);
// The frames of the nodes, in order, without repeats (frames equal once rounded to whole points).
std::vector<Rect> uniqueFramesFromNodes(const std::vector<TextNode>& nodes);

// The nodes of the conversation column: all of them for an unscoped application; for WeChat and
// WhatsApp only the positioned lines within the anchor's column that do not overlap the anchor.
std::vector<TextNode> flatFallbackNodes(const std::vector<TextNode>& nodes, const std::optional<Rect>& anchor,
                                        const std::optional<std::string>& bundleId);
// "Them: " and "You: " lines when the lines sit on both sides of the column; none otherwise.
std::optional<std::string> structuredTranscript(const std::vector<TextNode>& nodes, const std::optional<Rect>& anchor);
std::string formatTranscript(const std::vector<std::pair<Speaker, std::string>>& lines);
// The texts, normalised and de-duplicated, one per line.
std::string collapse(const std::vector<std::string>& texts);
// The conversation text, at most maxChars user-perceived characters with its end kept; none when
// nothing usable is left.
std::optional<std::string> visibleTextFromNodes(const std::vector<TextNode>& nodes, const std::optional<Rect>& anchor,
                                                const std::optional<std::string>& bundleId, std::int64_t maxChars);
// Context text and header name of the nodes (given the anchor frame), with the window title
// passed through; every other field is that of the empty capture.
ContextCapture contextCaptureFromNodes(const std::vector<TextNode>& nodes, const std::optional<Rect>& anchor,
                                       const std::optional<std::string>& bundleId, std::int64_t maxChars,
                                       const std::optional<std::string>& windowTitle);
// The outcome code of a capture (kOutcome..., never kOutcomeUnknown).
std::string_view captureOutcome(const std::optional<std::string>& contextText, std::int64_t textNodeCount,
                                std::string_view threadAnchorSource, const std::optional<std::string>& bundleId);

}  // namespace zorvat::AXContextReader
