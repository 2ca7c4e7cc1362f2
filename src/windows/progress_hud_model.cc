/*
 * Stores the panel's state and notifies after each assignment, so observers read the new value;
 * setting an equal value notifies too, as nothing is compared.
 */
#include "windows/progress_hud_model.h"

#include <utility>

namespace zorvat {

void ProgressHudModel::setRequestId(std::string requestId) {
  requestId_ = std::move(requestId);
  notifyChanged();
}

void ProgressHudModel::setItems(std::vector<FlowProgressItem> items) {
  items_ = std::move(items);
  notifyChanged();
}

void ProgressHudModel::setCollapsed(bool collapsed) {
  collapsed_ = collapsed;
  notifyChanged();
}

void ProgressHudModel::setPinned(bool pinned) {
  pinned_ = pinned;
  notifyChanged();
}

}  // namespace zorvat
