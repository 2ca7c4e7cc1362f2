#pragma once
// Keeps a card that appears under the user's hands from being answered by them. A card shown while
// the user was typing into one of the helper's panels refuses its key commands and the clicks on its
// primary or irreversible action for the double-click interval after it appears; every input refused
// within the interval starts it again, so a user who keeps typing keeps it refused. Input that
// arrives after a quiet interval is the user's, aimed at the card they now see. Main loop only.

#include <cstdint>
#include <optional>

#include "platform/clock.h"

namespace zorvat {

class ActivationProtector {
 public:
  // The platform's double-click interval at its default setting.
  static constexpr std::int64_t kIntervalMillis = 500;

  explicit ActivationProtector(const Clock& clock) : clock_(clock) {}

  // A card was shown: protected only when the user was typing into one of the helper's panels.
  void shown(bool userWasTyping);
  // The card is gone, or replaced by one the user's input is meant for.
  void reset() { lastNanos_.reset(); }
  // Input arrived: true when it falls within the interval of the showing or of the refused input
  // before it, which starts the interval again.
  bool refuses();
  bool active() const;

 private:
  const Clock& clock_;
  // When the card was shown or protected input last arrived; none while unprotected.
  std::optional<std::int64_t> lastNanos_;
};

// When a key last reached a panel: whether the user is typing there, as ActivationProtector counts
// it (within its interval). Main loop only.
class RecentKey {
 public:
  explicit RecentKey(const Clock& clock) : clock_(clock) {}

  void arrived() { lastNanos_ = clock_.uptimeNanos(); }
  void forget() { lastNanos_.reset(); }
  bool withinInterval() const {
    return lastNanos_ && clock_.uptimeNanos() - *lastNanos_ < ActivationProtector::kIntervalMillis * 1'000'000;
  }

 private:
  const Clock& clock_;
  std::optional<std::int64_t> lastNanos_;
};

}  // namespace zorvat
