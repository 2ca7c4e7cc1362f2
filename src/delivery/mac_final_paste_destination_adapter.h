#pragma once
// Destination descriptors and recipient names made from paste-destination snapshots, and the
// check just before a final paste that the destination is still the approved one. Main thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "observation/paste_destination_snapshot.h"
#include "observation/reader_ports.h"
#include "platform/accessibility_value.h"
#include "wire/final_paste_protocol.h"

namespace zorvat {

// What the action trigger sends of the frontmost application's paste destination.
struct MacFinalPasteActionCapture {
  std::optional<std::string> contextText;
  std::optional<std::string> recipientName;
  std::optional<FinalPasteMacDestination> destination;
  bool operator==(const MacFinalPasteActionCapture&) const = default;
};

// The application and element a validated final paste writes into.
struct ValidatedMacFinalPasteTarget {
  std::int32_t processId = 0;
  AXElement element;  // focused in that application when it was validated
  bool operator==(const ValidatedMacFinalPasteTarget&) const = default;
};

// Validated with its target, or a destination failure code.
struct MacFinalPasteTargetValidation {
  std::optional<ValidatedMacFinalPasteTarget> target;
  std::string mismatchCode;  // empty when validated

  static MacFinalPasteTargetValidation validated(ValidatedMacFinalPasteTarget target) { return {target, {}}; }
  static MacFinalPasteTargetValidation mismatch(std::string_view code) { return {std::nullopt, std::string(code)}; }
  bool isValidated() const { return target.has_value(); }
  bool operator==(const MacFinalPasteTargetValidation&) const = default;
};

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

// Reads a snapshot of the application and describes it as a paste destination: its context text,
// the recipient (from the window title, else the conversation header) and the descriptor.
MacFinalPasteActionCapture captureDestination(const AXContextReader::ReaderPorts& ports, std::int32_t pid,
                                              const std::string& bundleId, const std::optional<std::string>& appName);

// Validated only when the approved application is frontmost, a fresh snapshot gives exactly the
// approved descriptor, and the application has a focused element to paste into.
MacFinalPasteTargetValidation validateForPaste(const AXContextReader::ReaderPorts& ports,
                                               const FinalPasteMacDestination& approved);

}  // namespace MacFinalPasteDestinationAdapter
}  // namespace zorvat
