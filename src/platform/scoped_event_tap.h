#pragma once
// One key event tap held by its owner: creating replaces the tap created before, and the tap is
// removed when the owner lets go of it or is destroyed, so no key event reaches an owner that is
// gone. Main thread only, like the tap's events.

#include <cstdint>
#include <utility>

#include "platform/event_tap_port.h"

namespace zorvat {

class ScopedEventTap {
 public:
  explicit ScopedEventTap(EventTapPort& port) : port_(port) {}
  ~ScopedEventTap() { remove(); }
  ScopedEventTap(const ScopedEventTap&) = delete;
  ScopedEventTap& operator=(const ScopedEventTap&) = delete;

  // A listen-only tap for the types in eventMask, in place of the one held before; false when the
  // system refuses it (nothing is held then).
  bool createListenOnly(std::uint64_t eventMask, EventTapPort::Callback callback) {
    remove();
    id_ = port_.createListenOnlyTap(eventMask, std::move(callback));
    return id_ != 0;
  }
  // Switches the tap held on or off; nothing without one.
  void enable(bool enabled) {
    if (id_ != 0) port_.enableTap(id_, enabled);
  }
  void remove() {
    if (id_ != 0) port_.removeTap(id_);
    id_ = 0;
  }
  bool installed() const { return id_ != 0; }
  EventTapPort::TapId id() const { return id_; }

 private:
  EventTapPort& port_;
  EventTapPort::TapId id_ = 0;
};

}  // namespace zorvat
