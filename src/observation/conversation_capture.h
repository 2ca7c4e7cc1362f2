#pragma once
// The conversation shown in another application's focused window, read through the accessibility
// interface: the walk of the window's tree within a budget of elements, with controls cut off, the
// compose field, the thread anchor, the transcript and the header name, and counters of what was
// found. Changes nothing in the application, except that WeChat is first asked to build its tree.
// Synchronous on the caller's thread; keeps no state, so captures may run on several threads.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "observation/ax_context_types.h"
#include "observation/reader_ports.h"

namespace zorvat::AXContextReader {

// How long WeChat gets to build its tree after it was asked to.
inline constexpr std::int64_t kTreeActivationPauseMillis = 80;

// How long a capture reads when its caller sets no deadline of its own: enough for an application
// that answers each read within 20 ms.
inline constexpr std::int64_t kConversationReadBudgetMillis = 5'000;

// The conversation capture of the application with this process id, its text at most maxChars
// user-perceived characters, read by the deadline (the clock's uptimeNanos): before each call the
// time left becomes the application's messaging time-out, so a hung application holds the calling
// thread until the deadline at most. None when the deadline came before the whole capture was read.
// The empty capture when the helper is not trusted for accessibility or maxChars is not positive.
//
// A capture is true of one moment: the focused window and its title are read again after the
// walk, and when they changed meanwhile (the application switched to another conversation) the
// capture is taken once more; when they changed again, the conversation (text, title, header) is
// left out and the outcome is "unknown".
std::optional<ContextCapture> contextCaptureForApp(const ReaderPorts& ports, Pid pid, std::int64_t maxChars,
                                                   std::int64_t deadlineNanos);
// The same within kConversationReadBudgetMillis from now; the empty capture when that ran out.
ContextCapture contextCaptureForApp(const ReaderPorts& ports, Pid pid, std::int64_t maxChars);

// What a walk counted.
struct WalkCounts {
  std::int64_t visited = 0;           // every element visited, whatever its reads gave
  std::int64_t protectedSkipped = 0;  // visited elements that were protected (protected_element.h)
};

// Depth-first walk from an element: appends the text nodes of every visited element to nodes and
// counts each visited element, stopping once kNodeBudget elements were visited. Controls (chrome
// roles) are skipped with their whole subtree, and so are protected elements, whose texts never
// become nodes. Callers start from an empty list and zero counts.
void collectNodes(AccessibilityPort& ax, const AXElement& from, std::vector<TextNode>& nodes, WalkCounts& counts,
                  bool preferVisibleChildren);

// The frame of the application's focused element when it is an editable text control with a
// positive size.
std::optional<Rect> focusedComposeFrame(AccessibilityPort& ax, const AXElement& application);

// The focused window of an application and where its walk starts.
struct FocusedWindow {
  std::optional<AXElement> focused;  // the application's focused element as read
  std::optional<AXElement> window;
  AXElement root;                    // the window, else the focused element, else the application
  std::optional<std::string> title;  // the window's title, trimmed; none without a window
};
// Finds the window from the focused element already read (its window, then a fresh focused
// element's window, then the application's focused window).
FocusedWindow lookUpFocusedWindow(AccessibilityPort& ax, const AXElement& application,
                                  const std::optional<AXElement>& focused);

// Whether the application still shows the window of an earlier look, under the same title: read
// after a capture's walk, so that nothing of another conversation is reported beside it.
bool sameFocusedWindow(AccessibilityPort& ax, const AXElement& application, const FocusedWindow& before);

}  // namespace zorvat::AXContextReader
