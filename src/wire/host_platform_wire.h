#pragma once
// The platform name the host link's messages carry (the visual context's host_os, the local OCR
// command's os, the final-paste destination's platform): the host speaks the same protocol to
// every helper and names this one's platform so.

#include <string_view>

namespace zorvat {

inline constexpr std::string_view kHostPlatformName = "macos";

}  // namespace zorvat
