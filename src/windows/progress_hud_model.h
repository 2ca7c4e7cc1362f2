#pragma once
// What the progress heads-up panel shows: the stages of the last request the host reported, and
// the user's pin and collapse. Each setter tells the view that follows it. Main loop only.

#include <optional>
#include <string>
#include <vector>

#include "ui/observable.h"
#include "wire/overlay_command_items.h"

namespace zorvat {

class ProgressHudModel final : public Observable {
 public:
  // The most stage rows the expanded card lists.
  static constexpr int visibleCap = 4;

  const std::optional<std::string>& requestId() const { return requestId_; }
  const std::vector<FlowProgressItem>& items() const { return items_; }
  bool collapsed() const { return collapsed_; }
  bool pinned() const { return pinned_; }

  void setRequestId(std::string requestId);
  void setItems(std::vector<FlowProgressItem> items);
  void setCollapsed(bool collapsed);
  void setPinned(bool pinned);

 private:
  std::optional<std::string> requestId_;
  std::vector<FlowProgressItem> items_;
  bool collapsed_ = false;
  bool pinned_ = false;
};

}  // namespace zorvat
