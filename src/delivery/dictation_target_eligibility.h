#pragma once
// The facts observed about a captured text field when deciding whether a transcript may still be
// written into it, and that decision. Pure; any thread.

#include <optional>
#include <string>

namespace zorvat {

struct DictationTargetEligibility {
  bool isFrontmost = false;  // the field's process is the frontmost application
  bool isFocused = false;    // the field is that application's focused element
  std::optional<std::string> role;
  std::optional<std::string> subrole;
  std::optional<bool> hasProtectedContent;
  bool isInProtectedSubtree = true;
  std::optional<bool> isEnabled;
  std::optional<bool> isEditable;
  bool secureInputEnabled = true;
  bool valueMatchesObservedValue = false;
  bool selectionIsValid = false;

  // An absent fact passes where it only could forbid; anything that hints at a secret refuses.
  bool canInsert() const;
};

// Whether a subrole marks a field that holds a secret ("secure" or "password", ignoring case).
bool dictationNamesSecret(const std::string& subrole);

}  // namespace zorvat
