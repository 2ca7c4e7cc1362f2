#include "delivery/validated_target_paster.h"

#include <utility>

namespace zorvat {

void ValidatedTargetPaster::paste(const std::string& bodyText,
                                  const std::vector<FinalPasteLocalAttachment>& attachments,
                                  const ValidatedMacFinalPasteTarget& target, Done done) {
  injector_.pasteFinalContent(bodyText, attachments, target, valueAtApproval_, taskStartNanos_, std::move(done));
}

}  // namespace zorvat
