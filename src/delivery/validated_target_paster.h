#pragma once
// The paste step of one final paste: writes the body and files into the element the destination
// check validated, through the injector. The process id the state machine hands in is not used:
// only a validated element is ever written to. One per perform; main thread.

#include <optional>

#include "delivery/final_paste_state_machine.h"
#include "delivery/injector.h"
#include "delivery/mac_final_paste_destination_adapter.h"

namespace zorvat {

class ValidatedTargetPaster final : public FinalPasteContentPaster {
 public:
  ValidatedTargetPaster(Injector& injector, const std::optional<ValidatedMacFinalPasteTarget>& target)
      : injector_(injector), target_(target) {}

  // Without a validated element nothing is written.
  FinalPasteContentAnswer paste(const std::string& bodyText, const std::vector<FinalPasteLocalAttachment>& attachments,
                                std::int32_t processId) override;

 private:
  Injector& injector_;
  const std::optional<ValidatedMacFinalPasteTarget>& target_;
};

}  // namespace zorvat
