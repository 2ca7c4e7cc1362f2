#include "delivery/live_destination_validator.h"

namespace zorvat {

MacFinalPasteTargetValidation LiveDestinationValidator::revalidate(const FinalPasteMacDestination& approved) {
  return MacFinalPasteDestinationAdapter::validateForPaste(ports_, approved);
}

}  // namespace zorvat
