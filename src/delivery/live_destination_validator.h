#pragma once
// The destination check of one final paste: asks the live desktop whether the approved
// destination is still the one in front, and on success keeps the application and focused
// element the paste then writes into. One per perform; main thread.

#include <optional>

#include "delivery/final_paste_state_machine.h"
#include "delivery/mac_final_paste_destination_adapter.h"
#include "observation/reader_ports.h"

namespace zorvat {

class LiveDestinationValidator final : public FinalPasteDestinationValidator {
 public:
  // `target` receives the validated application and element; a later validation replaces it.
  LiveDestinationValidator(const AXContextReader::ReaderPorts& ports,
                           std::optional<ValidatedMacFinalPasteTarget>& target)
      : ports_(ports), target_(target) {}

  FinalPasteDestinationValidation revalidate(const FinalPasteMacDestination& approved) override;

 private:
  AXContextReader::ReaderPorts ports_;
  std::optional<ValidatedMacFinalPasteTarget>& target_;
};

}  // namespace zorvat
