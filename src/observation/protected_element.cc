#include "observation/protected_element.h"

#include "base/unicode.h"

namespace zorvat {

bool isProtectedElement(const std::optional<bool>& protectedContent, const std::optional<std::string>& subrole) {
  if (protectedContent == std::optional<bool>(true)) return true;
  // Applications name their own secure fields ("AXSecureTextField", "PasswordEntry", ...).
  return subrole && (caseFoldContains(*subrole, "secure") || caseFoldContains(*subrole, "password"));
}

}  // namespace zorvat
