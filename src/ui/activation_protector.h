#pragma once
// Keeps a card that appears under the user's hands from being answered by them. A card shown while
// the user was typing into one of the helper's panels refuses its key commands and the clicks on its
// primary or irreversible action for the double-click interval after it appears; every input refused
// within the interval starts it again, so a user who keeps typing keeps it refused. Input that
// arrives after a quiet interval is the user's, aimed at the card they now see. Main loop only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

// Whether the user is typing into one of the helper's panels: one answer for every panel. Each panel
// that takes typing adds what it knows of itself (its editor is open, a key just reached it), and
// every panel asks here whether a card it shows appeared under the user's hands. Main loop only.
class TypingPanels {
 public:
  using Answer = std::function<bool()>;

  // A panel's answer is asked while its source lives; either side may go first.
  class Source {
   public:
    Source() = default;
    Source(Source&&) noexcept = default;
    Source& operator=(Source&& other) noexcept;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source() { remove(); }

   private:
    friend class TypingPanels;
    using Answers = std::map<std::uint64_t, Answer>;
    Source(std::weak_ptr<Answers> answers, std::uint64_t id) : answers_(std::move(answers)), id_(id) {}
    void remove();

    std::weak_ptr<Answers> answers_;
    std::uint64_t id_ = 0;
  };

  // Holds the answer as it stood when it was taken until it ends: a host command that first closes
  // the panel the user types in and then shows another card shows it under the same hands.
  class Moment {
   public:
    Moment(const Moment&) = delete;
    Moment& operator=(const Moment&) = delete;
    ~Moment() { panels_.held_ = before_; }

   private:
    friend class TypingPanels;
    explicit Moment(TypingPanels& panels) : panels_(panels), before_(panels.held_) { panels_.held_ = panels_.now(); }

    TypingPanels& panels_;
    std::optional<std::map<std::uint64_t, bool>> before_;
  };

  TypingPanels() = default;
  TypingPanels(const TypingPanels&) = delete;
  TypingPanels& operator=(const TypingPanels&) = delete;

  [[nodiscard]] Source add(Answer answer);
  // Whether any panel's answer is yes (as held while a moment lasts).
  bool userIsTyping() const;
  // The same, leaving out the panel of `self`: a card the user answers by keys is not protected
  // from its own answers when it moves on.
  bool userIsTypingElsewhere(const Source& self) const;
  [[nodiscard]] Moment hold() { return Moment(*this); }

 private:
  // Every panel's answer now, or as held.
  std::map<std::uint64_t, bool> answers() const;
  std::map<std::uint64_t, bool> now() const;

  std::shared_ptr<Source::Answers> answers_ = std::make_shared<Source::Answers>();
  std::uint64_t nextId_ = 1;
  std::optional<std::map<std::uint64_t, bool>> held_;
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
