#include "delivery/live_destination_validator.h"

namespace zorvat {

FinalPasteDestinationValidation LiveDestinationValidator::revalidate(const FinalPasteMacDestination& approved) {
  MacFinalPasteTargetValidation validation = MacFinalPasteDestinationAdapter::validateForPaste(ports_, approved);
  if (!validation.isValidated()) return FinalPasteDestinationValidation::mismatch(std::move(validation.mismatchCode));
  target_ = std::move(validation.target);
  return FinalPasteDestinationValidation::validated();
}

}  // namespace zorvat
