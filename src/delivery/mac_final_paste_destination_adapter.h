#pragma once
// Destination descriptors and recipient names made from paste-destination snapshots. Main thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility_value.h"
#include "wire/final_paste_protocol.h"

namespace zorvat {

namespace AXContextReader {
// What the accessibility reader could read of the frontmost application's paste destination;
// every field is none where nothing could be read.
struct FinalPasteSnapshot {
  std::optional<std::string> contextText;         // the visible conversation text
  std::optional<std::string> windowTitle;
  std::optional<std::string> headerName;          // the conversation header's name
  std::optional<std::string> windowIdentity;      // only when the window is unique in its app
  std::optional<std::string> controlFingerprint;  // of the focused editable text control
  std::optional<std::string> controlRole;
  std::optional<AXElement> focusedElement;
};
}  // namespace AXContextReader

namespace MacFinalPasteDestinationAdapter {

// Names and labels made here are cut to this many UTF-16 units.
inline constexpr std::size_t kMaxLabelUnits = 120;

// The destination failure codes, in the order compare tests them.
inline constexpr std::string_view kFocusMismatch = "destination_focus_mismatch";
inline constexpr std::string_view kAppMismatch = "destination_app_mismatch";
inline constexpr std::string_view kPidMismatch = "destination_pid_mismatch";
inline constexpr std::string_view kWindowMismatch = "destination_window_mismatch";
inline constexpr std::string_view kControlMismatch = "destination_control_mismatch";
inline constexpr std::string_view kRecipientMismatch = "destination_recipient_mismatch";
inline constexpr std::string_view kContextMismatch = "destination_context_mismatch";
inline constexpr std::string_view kDescriptorMismatch = "destination_descriptor_mismatch";

// A window title or conversation header reduced to the recipient's name, at most 120 UTF-16 code
// units; none when nothing but the application's own name or a blank is left.
std::optional<std::string> sanitizedRecipientName(const std::optional<std::string>& candidate,
                                                  const std::optional<std::string>& appName);

// The longest start of the text, in whole user-perceived characters, that takes at most maxUnits
// UTF-16 units.
std::string prefixUTF16(std::string_view text, std::size_t maxUnits);

// The destination descriptor of a snapshot; none unless the process id is positive and the
// snapshot identifies its window and control.
std::optional<FinalPasteMacDestination> descriptor(const AXContextReader::FinalPasteSnapshot& snapshot,
                                                   std::int32_t pid, const std::string& bundleId,
                                                   const std::optional<std::string>& appName,
                                                   const std::optional<std::string>& recipient);

// The first way in which the live destination differs from the approved one, as a destination
// failure code; none when they agree. No live destination counts as a focus mismatch.
std::optional<std::string_view> compare(const FinalPasteMacDestination& expected,
                                        const std::optional<FinalPasteMacDestination>& current);

}  // namespace MacFinalPasteDestinationAdapter
}  // namespace zorvat
