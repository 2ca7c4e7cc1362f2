#include "delivery/validated_target_paster.h"

#include <utility>

namespace zorvat {

void ValidatedTargetPaster::paste(const std::string& bodyText,
                                  const std::vector<FinalPasteLocalAttachment>& attachments, std::int32_t, Done done) {
  if (!target_) return done(FinalPasteContentAnswer::failedBeforeWriting);
  injector_.pasteFinalContent(bodyText, attachments, *target_, valueAtApproval_, taskStartNanos_, std::move(done));
}

}  // namespace zorvat
