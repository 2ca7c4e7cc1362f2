/*
 * Subscriptions refer weakly to a shared observer map and erase their entry by id, while
 * notification walks a snapshot of the ids.
 */
#include "ui/observable.h"

#include <vector>

namespace zorvat {

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    // Otherwise the old observer would stay in the map with no handle left to remove it.
    cancel();
    observers_ = std::move(other.observers_);
    id_ = other.id_;
    other.observers_.reset();
  }
  return *this;
}

void Subscription::cancel() {
  if (const std::shared_ptr<Observers> observers = observers_.lock()) {
    observers->erase(id_);
  }
  observers_.reset();
}

Subscription Observable::observe(std::function<void()> observer) const {
  const std::uint64_t id = nextId_++;
  observers_->emplace(id, std::move(observer));
  return Subscription(observers_, id);
}

void Observable::notifyChanged() {
  // Observers added during the calls wait for the next change.
  std::vector<std::uint64_t> ids;
  for (const auto& entry : *observers_) {
    ids.push_back(entry.first);
  }
  // Keeps the list alive should an observer destroy the state object.
  const std::shared_ptr<Subscription::Observers> observers = observers_;
  for (std::uint64_t id : ids) {
    const auto found = observers->find(id);
    if (found != observers->end()) {
      // Called through a copy, since an observer cancelling itself erases the stored function
      // while it runs.
      const std::function<void()> observer = found->second;
      observer();
    }
  }
}

}  // namespace zorvat
