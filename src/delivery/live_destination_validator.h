#pragma once
// The destination check of one final paste: asks the live desktop whether the approved
// destination is still the one in front, and answers with the application and focused element the
// paste then writes into. Main thread.

#include "delivery/final_paste_state_machine.h"
#include "delivery/mac_final_paste_destination_adapter.h"
#include "observation/reader_ports.h"

namespace zorvat {

class LiveDestinationValidator final : public FinalPasteDestinationValidator {
 public:
  explicit LiveDestinationValidator(const AXContextReader::ReaderPorts& ports) : ports_(ports) {}

  MacFinalPasteTargetValidation revalidate(const FinalPasteMacDestination& approved) override;

 private:
  AXContextReader::ReaderPorts ports_;
};

}  // namespace zorvat
