#pragma once
// The coarse kind of application a voice session was started, stopped or cancelled in, as the
// host hears it in "dictation_trigger": "communication", "code", "search", "document" or "other".

#include <string>
#include <string_view>

namespace zorvat {

// Classifies by the first of a fixed list of fragments the lowercased bundle identifier contains;
// "other" for none (an empty bundle identifier included).
std::string applicationCategory(std::string_view bundleId);

}  // namespace zorvat
