#pragma once
// A panel's state object tells the views that show it when it changed: each setter calls
// notifyChanged(), and every live subscription hears it. A view panel (view_panel.h) follows its
// state and builds its tree again once per turn of the main loop however many changes it heard.
// Either side may go first: a subscription outliving its state object, or the other way round,
// is harmless. Main loop only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace zorvat {

class Subscription {
 public:
  Subscription() = default;
  Subscription(Subscription&&) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { cancel(); }

  // Stops hearing changes; nothing is heard after this returns.
  void cancel();

 private:
  friend class Observable;
  using Observers = std::map<std::uint64_t, std::function<void()>>;
  Subscription(std::weak_ptr<Observers> observers, std::uint64_t id) : observers_(std::move(observers)), id_(id) {}

  std::weak_ptr<Observers> observers_;
  std::uint64_t id_ = 0;
};

class Observable {
 public:
  Observable() = default;
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  // Calls `observer` after every change until the subscription ends.
  [[nodiscard]] Subscription observe(std::function<void()> observer) const;

 protected:
  ~Observable() = default;
  // Tells every observer; one that cancels another during the call stops it hearing this change.
  void notifyChanged();

 private:
  std::shared_ptr<Subscription::Observers> observers_ = std::make_shared<Subscription::Observers>();
  mutable std::uint64_t nextId_ = 1;  // observing changes nothing a reader sees
};

}  // namespace zorvat
