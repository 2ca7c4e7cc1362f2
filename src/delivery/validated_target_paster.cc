#include "delivery/validated_target_paster.h"

namespace zorvat {

FinalPasteContentAnswer ValidatedTargetPaster::paste(const std::string& bodyText,
                                                     const std::vector<FinalPasteLocalAttachment>& attachments,
                                                     std::int32_t) {
  if (!target_) return FinalPasteContentAnswer::failedBeforeWriting;
  return injector_.pasteFinalContent(bodyText, attachments, *target_, valueAtApproval_);
}

}  // namespace zorvat
