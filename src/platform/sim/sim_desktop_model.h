#pragma once
// The simulated desktop's state as plain data: applications with their windows and element trees,
// screens, pointer, keys held, taps and observers, and the scripted behaviour of each application.
// SimWorld owns one instance and guards it with its one mutex; nothing here locks or calls out.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"
#include "platform/event_tap_port.h"
#include "platform/key_events_out.h"
#include "platform/pasteboard.h"
#include "platform/screens.h"
#include "platform/sim/sim_pixels.h"
#include "platform/workspace_apps.h"

namespace zorvat {

// One scripted answer of an application to a call: an error, a latency, or no answer at all
// (the call waits out the messaging time-out and fails with kCannotComplete).
struct SimFault {
  std::optional<AXError> error;
  std::int64_t delayMs = 0;
  bool hang = false;
  bool operator==(const SimFault&) const = default;
};

// The answers given to successive calls: one after the other, the last one repeating.
struct SimFaultSequence {
  std::vector<SimFault> answers;
  std::size_t used = 0;
  SimFault next() {
    if (answers.empty()) return {};
    const SimFault answer = answers[std::min(used, answers.size() - 1)];
    ++used;
    return answer;
  }
};

// Keys of SimElement::faults besides attribute names.
namespace SimFaultKey {
inline constexpr std::string_view kEveryAttribute = "*";
inline constexpr std::string_view kBatch = "batch";
inline constexpr std::string_view kCount = "count";
inline constexpr std::string_view kSettable = "settable";
inline constexpr std::string_view kWrite = "write";
inline constexpr std::string_view kObserverCreate = "observer_create";
inline constexpr std::string_view kAddNotification = "add_notification";
}  // namespace SimFaultKey

// What an application does with a write of a text attribute (or a paste into the element).
struct SimWriteRule {
  enum class Kind { kApply, kReject, kIgnore, kDelay, kAppend, kApplyThenError };
  Kind kind = Kind::kApply;
  std::int64_t delayMs = 0;                  // kDelay: applied this much later, on the main loop
  std::string text;                          // kAppend: added after the written text
  AXError error = AXError::kCannotComplete;  // kReject and kApplyThenError: the code answered
};

struct SimElement {
  std::uint64_t node = 0;  // 0 is the application element
  std::string sceneId;     // the scene's "id", empty when it has none
  std::uint64_t parent = 0;
  std::vector<std::uint64_t> children;
  // Stored attributes. Derived ones (AXChildren, AXParent, AXWindows, AXFocused..., AXSelectedText,
  // AXNumberOfCharacters, AXPosition/AXSize from AXFrame) are computed when read.
  std::map<std::string, AXValue, std::less<>> attributes;
  std::set<std::string, std::less<>> settable;
  // By attribute name or SimFaultKey; the application element's also hold the process-wide calls
  // (observer creation, notification registration).
  std::map<std::string, SimFaultSequence, std::less<>> faults;
  std::map<std::string, SimWriteRule, std::less<>> writeRules;  // by attribute name, "paste" for pastes
  std::vector<std::string> attachments;                         // file URLs pasted into it, in order
  bool removed = false;  // gone from the tree: its identity answers kInvalidUIElement
  bool changed = false;  // a write or a user action changed a stored attribute (final trace state)
};

// A window as the window list knows it (its accessibility element is a SimElement).
struct SimWindow {
  std::uint64_t node = 0;
  std::int64_t number = 0;  // the window server's number
  Rect bounds;              // top-left origin, as the window list reports it
  std::int64_t layer = 0;
  SimWindowPixels pixels;  // what only its pixels show, and how capturing it behaves
};

struct SimApplication {
  Pid pid = 0;
  std::optional<std::string> bundleId;
  std::string name;
  std::map<std::uint64_t, SimElement> elements;  // node 0 is the application element
  std::vector<SimWindow> windows;                // front to back
  std::uint64_t focusedWindow = 0;               // 0: none
  std::uint64_t focusedElement = 0;              // 0: none
  // The tree is only shown after AXManualAccessibility or AXEnhancedUserInterface was set to true.
  bool treeNeedsActivation = false;
  bool treeActivated = false;
  // A ranged text read that runs past the end answers the text up to the end instead of failing.
  bool clampsTextRanges = false;
  // How long a call waits for this application: what the helper set, else the system-wide value
  // the helper set, else the application's own default.
  std::int64_t defaultMessagingTimeoutNanos = 6'000'000'000;
  std::optional<std::int64_t> messagingTimeoutNanos;
  std::uint64_t nextNode = 1;
  bool running = true;
};

struct SimTap {
  std::uint64_t mask = 0;
  EventTapPort::Callback callback;
  bool enabled = false;
};

struct SimAXObserver {
  Pid pid = 0;
  AccessibilityPort::ObserverCallback callback;
  std::set<std::pair<std::uint64_t, std::string>> notifications;  // (node, name)
  bool scheduled = false;
};

struct SimWorkspaceObserver {
  bool activation = true;  // false: deactivation
  WorkspaceAppsPort::Observer callback;
};

// What the simulated user and the system do to taps.
struct SimKeyboard {
  std::set<std::int64_t> held;  // key codes held down
  bool capsLock = false;
  bool tapCreationFails = false;  // the system refuses new taps
};

// The general pasteboard, and the calls a scene or test makes fail (by the port's operation name).
struct SimPasteboardModel {
  std::int64_t changeCount = 0;
  std::vector<PasteboardItem> items;
  std::set<std::string, std::less<>> failing;  // "changeCount", "clearContents", "writeItems", "readItems"
};

// Synthetic keys posted out: whether the system makes them, and how many go out before posting fails.
struct SimKeyEventsOutModel {
  bool createFails = false;
  std::optional<std::size_t> postFailsAfter;  // none: every event is posted
  // How long after the post the front application handles a Command-V (and reads the pasteboard);
  // 0: on the loop's next turn.
  std::int64_t handledAfterMillis = 0;
  bool operator==(const SimKeyEventsOutModel&) const = default;
};

struct SimDesktopModel {
  std::vector<SimApplication> applications;  // launch order
  std::optional<Pid> frontmost;
  std::vector<Screen> screens;
  Point pointer;
  bool secureInput = false;
  std::int64_t osMajor = 14;                          // the system's major version
  std::optional<std::int64_t> shareableContentError;  // the shareable-content query fails with this code
  std::optional<std::int64_t> globalMessagingTimeoutNanos;
  SimKeyboard keyboard;
  SimPasteboardModel pasteboard;
  SimKeyEventsOutModel keyEventsOut;
  std::map<EventTapPort::TapId, SimTap> taps;
  std::map<AccessibilityPort::ObserverId, SimAXObserver> axObservers;
  std::map<WorkspaceAppsPort::ObserverId, SimWorkspaceObserver> workspaceObservers;
  std::uint64_t nextId = 1;  // taps and observers share one counter, so ids never repeat

  SimApplication* application(Pid pid);
  const SimApplication* application(Pid pid) const;
};

}  // namespace zorvat
