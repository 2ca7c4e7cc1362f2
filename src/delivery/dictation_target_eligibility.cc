#include "delivery/dictation_target_eligibility.h"

#include "base/unicode.h"
#include "platform/accessibility_names.h"

namespace zorvat {

bool dictationNamesSecret(const std::string& subrole) {
  return caseFoldContains(subrole, "secure") || caseFoldContains(subrole, "password");
}

bool DictationTargetEligibility::canInsert() const {
  if (!isFrontmost || !isFocused) return false;
  if (role && *role == AXSubrole::kSecureTextField) return false;
  if (hasProtectedContent.value_or(false)) return false;
  if (subrole && dictationNamesSecret(*subrole)) return false;
  if (isInProtectedSubtree) return false;
  if (isEnabled == false || isEditable == false) return false;
  if (secureInputEnabled) return false;
  if (!valueMatchesObservedValue) return false;
  return selectionIsValid;
}

}  // namespace zorvat
