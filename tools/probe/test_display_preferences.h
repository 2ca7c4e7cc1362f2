#pragma once
// Display settings a test or a gallery picture sets: `value` is what the platform answers, and
// notify() is the platform's change notification, heard at once by every observer.

#include <map>
#include <utility>

#include "platform/display_preferences.h"
#include "ui/color.h"

namespace zorvat::testsupport {

class TestDisplayPreferences final : public DisplayPreferencesPort {
 public:
  TestDisplayPreferences() = default;
  explicit TestDisplayPreferences(Appearance appearance) { value.darkAppearance = appearance == Appearance::dark; }
  explicit TestDisplayPreferences(DisplayPreferences preferences) : value(preferences) {}

  DisplayPreferences value;

  DisplayPreferences current() override { return value; }
  ObserverId addObserver(Observer observer) override {
    observers_.emplace(nextId_, std::move(observer));
    return nextId_++;
  }
  void removeObserver(ObserverId id) override { observers_.erase(id); }

  void notify() {
    const auto observers = observers_;
    for (const auto& [id, observer] : observers) observer();
  }
  std::size_t observerCount() const { return observers_.size(); }

 private:
  std::map<ObserverId, Observer> observers_;
  ObserverId nextId_ = 1;
};

}  // namespace zorvat::testsupport
