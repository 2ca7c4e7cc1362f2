/*
 * Builds the shared record on the first call, its pointers null.
 */
#include "platform/desktop.h"

namespace zorvat {

Desktop& desktop() {
  static Desktop instance;
  return instance;
}

}  // namespace zorvat
