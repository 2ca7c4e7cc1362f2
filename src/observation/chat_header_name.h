#pragma once
// Whom the user is talking to: the name shown at the top of the open conversation, found among
// the text nodes of a window walk. Pure computation, any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "observation/ax_context_types.h"

namespace zorvat::AXContextReader {

// The topmost short, name-like text at the top of the anchored column (for WhatsApp first the
// label naming the chat; for WeChat only when its message list lies in the column).
std::optional<std::string> extractHeaderName(const std::vector<TextNode>& nodes, const std::optional<Rect>& anchor,
                                             const std::optional<std::string>& bundleId);
// Whether an already trimmed text reads as a name rather than a presence line, a date, a link or
// a number.
bool looksLikeHeaderName(std::string_view text);
// The name in a "Messages in chat with <name>" label of any node.
std::optional<std::string> extractWhatsAppSemanticChatName(const std::vector<TextNode>& nodes);
// Whether a list labelled "Messages" lies within the anchor's column.
bool hasWeChatHeaderEvidence(const std::vector<TextNode>& nodes, const Rect& anchor);

}  // namespace zorvat::AXContextReader
