/*
 * Sorts a bundle identifier into a coarse category by plain substring search over an ordered
 * table. Both sides must be in lower case, so the identifier is lowered first and new fragments
 * have to be written that way.
 */
#include "shell/application_category.h"

#include <array>

#include "base/unicode.h"

namespace zorvat {
namespace {

struct Fragment {
  std::string_view text;
  std::string_view category;
};

constexpr std::string_view kCommunication = "communication";
constexpr std::string_view kCode = "code";
constexpr std::string_view kSearch = "search";
constexpr std::string_view kDocument = "document";
constexpr std::string_view kOther = "other";

// Searched in this order; the first fragment found decides.
constexpr std::array<Fragment, 21> kFragments = {{
    {"messages", kCommunication}, {"slack", kCommunication},   {"whatsapp", kCommunication},
    {"telegram", kCommunication}, {"discord", kCommunication}, {"signal", kCommunication},
    {"outlook", kCommunication},  {"mail", kCommunication},    {"xcode", kCode},
    {"visualstudiocode", kCode},  {"terminal", kCode},         {"iterm", kCode},
    {"safari", kSearch},          {"chrome", kSearch},         {"edge", kSearch},
    {"browser", kSearch},         {"pages", kDocument},        {"word", kDocument},
    {"notion", kDocument},        {"notes", kDocument},        {"textedit", kDocument},
}};

}  // namespace

// "com.apple.Notes" becomes "com.apple.notes", contains "notes" and gives "document". An
// identifier holding both "mail" and "browser" gives "communication", because "mail" stands
// earlier in the table.
std::string applicationCategory(std::string_view bundleId) {
  const std::string lowered = lowercaseFull(bundleId);
  for (const Fragment& fragment : kFragments) {
    if (lowered.find(fragment.text) != std::string::npos) return std::string(fragment.category);
  }
  return std::string(kOther);
}

}  // namespace zorvat
