#pragma once
// Destination descriptors and recipient names made from paste-destination snapshots. Main thread.

#include <cstdint>
#include <optional>
#include <string>

#include "wire/final_paste_protocol.h"

namespace zorvat {

namespace AXContextReader {
struct FinalPasteSnapshot;
}  // namespace AXContextReader

namespace MacFinalPasteDestinationAdapter {

// A window title or conversation header reduced to the recipient's name, at most 120 UTF-16 code
// units; none when nothing but the application's own name or a blank is left.
std::optional<std::string> sanitizedRecipientName(const std::optional<std::string>& candidate,
                                                  const std::optional<std::string>& appName);

// The destination descriptor of a snapshot; none unless the process id is positive and the
// snapshot identifies its window and control.
std::optional<FinalPasteMacDestination> descriptor(const AXContextReader::FinalPasteSnapshot& snapshot,
                                                   std::int32_t pid, const std::string& bundleId,
                                                   const std::optional<std::string>& appName,
                                                   const std::optional<std::string>& recipient);

}  // namespace MacFinalPasteDestinationAdapter
}  // namespace zorvat
