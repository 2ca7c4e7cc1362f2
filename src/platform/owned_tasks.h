#pragma once
// Work an object hands to the main loop on its own behalf: each task runs only while the object
// that holds this is still alive, so a controller destroyed before its posted work runs is never
// touched by it. Main thread only.

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/main_loop.h"

namespace zorvat {

// Callbacks an object hands to others on its own behalf (a port's guards, a completion): each does
// nothing, and answers a value-initialised result (false, none), once the object that holds this is
// gone. Main thread only.
class OwnedCallbacks {
 public:
  OwnedCallbacks() = default;
  OwnedCallbacks(const OwnedCallbacks&) = delete;
  OwnedCallbacks& operator=(const OwnedCallbacks&) = delete;

  // A callback for others to hold that does nothing once the owner is gone.
  template <typename Function>
  auto guard(Function function) const {
    return [alive = std::weak_ptr<const int>(alive_), function = std::move(function)](auto&&... arguments) mutable {
      using Answer = decltype(function(std::forward<decltype(arguments)>(arguments)...));
      if (alive.expired()) return Answer();
      return function(std::forward<decltype(arguments)>(arguments)...);
    };
  }

 private:
  std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

class OwnedTasks : public OwnedCallbacks {
 public:
  explicit OwnedTasks(MainLoop& loop) : loop_(loop) {}

  void post(MainLoop::Task task) { loop_.post(guard(std::move(task))); }
  void after(std::int64_t delayMillis, MainLoop::Task task) { loop_.after(delayMillis, guard(std::move(task))); }

  // Work posted at most once per turn: however often it is asked for before it runs, it runs once.
  // Keep it beside the OwnedTasks it posts through, in the same owner; it does not move.
  class Once {
   public:
    Once(OwnedTasks& tasks, MainLoop::Task work) : tasks_(tasks), work_(std::move(work)) {}
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;

    void post() {
      if (pending_) return;
      pending_ = true;
      tasks_.post([this] {
        if (!pending_) return;  // answered since it was posted
        pending_ = false;
        work_();
      });
    }
    // The caller did the work at once: the pending run has nothing left to do.
    void answer() { pending_ = false; }
    bool pending() const { return pending_; }

   private:
    OwnedTasks& tasks_;
    MainLoop::Task work_;
    bool pending_ = false;
  };

 private:
  MainLoop& loop_;
};

}  // namespace zorvat
