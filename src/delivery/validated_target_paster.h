#pragma once
// The paste step of one final paste: writes the body and files into the element the destination
// check validated, through the injector. One per perform; main thread.

#include <optional>
#include <string>
#include <utility>

#include "delivery/final_paste_state_machine.h"
#include "delivery/injector.h"
#include "delivery/mac_final_paste_destination_adapter.h"

namespace zorvat {

class ValidatedTargetPaster final : public FinalPasteContentPaster {
 public:
  // `valueAtApproval`: what the field held when the user approved the paste (none: not known).
  // `taskStartNanos`: when the main-loop task that performs the paste began (the clock's
  // uptimeNanos), which the destination check has already held.
  ValidatedTargetPaster(Injector& injector, std::optional<std::string> valueAtApproval, std::int64_t taskStartNanos)
      : injector_(injector), valueAtApproval_(std::move(valueAtApproval)), taskStartNanos_(taskStartNanos) {}

  // The injector keeps what it needs: this paster may go before the answer comes.
  void paste(const std::string& bodyText, const std::vector<FinalPasteLocalAttachment>& attachments,
             const ValidatedMacFinalPasteTarget& target, Done done) override;

 private:
  Injector& injector_;
  std::optional<std::string> valueAtApproval_;
  std::int64_t taskStartNanos_;
};

}  // namespace zorvat
