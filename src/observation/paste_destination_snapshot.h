#pragma once
// One look at the focused window of an application as a paste destination: the conversation it
// shows, its title and header name, the window and control identities, and the focused element a
// paste would go into; and the digest of that conversation that reply candidates are bound to.
// Reads other applications without changing them, except that it switches on the accessibility
// tree of an application that builds it only on request. Synchronous on the caller's thread (the
// main thread), which a look holds for at most kMainThreadReadBudgetMillis, however slowly the
// application answers; nothing is kept between calls.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "observation/budgeted_accessibility.h"
#include "observation/reader_ports.h"
#include "platform/accessibility_value.h"

namespace zorvat::AXContextReader {

// What the accessibility reader could read of the frontmost application's paste destination;
// every field is none where nothing could be read.
struct FinalPasteSnapshot {
  std::optional<std::string> contextText;  // the visible conversation text
  std::optional<std::string> windowTitle;
  std::optional<std::string> headerName;          // the conversation header's name
  std::optional<std::string> windowIdentity;      // only when the window is unique in its app
  std::optional<std::string> controlFingerprint;  // of the focused editable text control
  std::optional<std::string> controlRole;
  std::optional<AXElement> focusedElement;
  bool operator==(const FinalPasteSnapshot&) const = default;
};

// Every caller asks for this much context.
inline constexpr std::int64_t kFinalPasteMaxChars = 4000;

// Never fails: what cannot be read is absent. Every field is absent when the helper is not trusted for
// accessibility, maxChars is not positive, or the look ran out of time: a call found no time left or
// answered after the deadline (an application that does not answer is as unreadable as one the helper
// may not read). The look is true of one moment: when the focused window or its title changed while it
// was read, it is read once more, and every field is absent when they changed again. For WeChat the
// calling thread pauses while the application builds its tree. The first form reads within its own
// budget (mainThreadReadDeadline from now).
FinalPasteSnapshot finalPasteSnapshotForApp(const ReaderPorts& ports, Pid pid, std::string_view bundleId,
                                            std::int64_t maxChars);
// Within a deadline that the caller shares with reads of its own.
FinalPasteSnapshot finalPasteSnapshotForApp(const ReaderPorts& ports, Pid pid, std::string_view bundleId,
                                            std::int64_t maxChars, std::int64_t deadlineNanos);

// The application's focused element, read within the deadline; none when it cannot be read in time.
std::optional<AXElement> focusedElementForApp(const ReaderPorts& ports, Pid pid, std::int64_t deadlineNanos);

// The digest of the conversation a snapshot shows: its window, control, recipient (header name,
// else window title; compatibility-composed, white space collapsed, lowercased) and context text
// (white space collapsed, case kept). None without window identity, control fingerprint or a
// context that is not blank.
std::optional<std::string> cursorConversationFingerprint(std::string_view bundleId, const FinalPasteSnapshot& snapshot);

}  // namespace zorvat::AXContextReader
