#pragma once
// The simulated desktop's general pasteboard: items and change count in the model, every change
// traced with the count. A call a scene or test lists as failing answers an error and changes nothing.

#include "platform/pasteboard.h"
#include "platform/sim/sim_world.h"

namespace zorvat {

class SimPasteboard final : public PasteboardPort {
 public:
  explicit SimPasteboard(SimWorld& world) : world_(world) {}

  Result<std::int64_t, PasteboardError> changeCount() override;
  Result<std::int64_t, PasteboardError> clearContents() override;
  Result<void, PasteboardError> writeItems(const std::vector<PasteboardItem>& items) override;
  Result<std::vector<PasteboardItem>, PasteboardError> readItems() override;

  // Makes one call (a PasteboardOperation) fail from now on, or work again.
  void setFailing(std::string_view operation, bool failing);

 private:
  SimWorld& world_;
};

}  // namespace zorvat
