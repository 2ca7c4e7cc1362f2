/*
 * Writes one path step; the '#' keeps key "2" (/#2) apart from index 2 (/2).
 */
#include "ui/view_identity.h"

namespace zorvat {

void appendIdentityStep(std::string& identity, const View& child, std::size_t index) {
  identity += '/';
  if (child.key) {
    identity += '#';
    identity += *child.key;
  } else {
    identity += std::to_string(index);
  }
}

}  // namespace zorvat
