#pragma once
// The process environment as the helper reads it: taken once at start, passed in.

#include <map>
#include <string>
#include <string_view>

namespace zorvat {

using Environment = std::map<std::string, std::string, std::less<>>;

// A switch is on only for the exact value "1"; "true", "yes" or " 1" leave it off.
inline bool switchIsOn(const Environment& environment, std::string_view name) {
  const auto found = environment.find(name);
  return found != environment.end() && found->second == "1";
}

}  // namespace zorvat
