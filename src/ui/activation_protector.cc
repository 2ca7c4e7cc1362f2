/*
 * Times the refusal of input by one time stamp, and gathers the panels' typing answers from a
 * shared table of callbacks. Sources hold that table weakly and erase their own entry from it.
 * Both queries read it through answers(), which gives the held snapshot where there is one and
 * asks the callbacks afresh otherwise.
 */
#include "ui/activation_protector.h"

#include <utility>

namespace zorvat {
namespace {

constexpr std::int64_t kIntervalNanos = ActivationProtector::kIntervalMillis * 1'000'000;

}  // namespace

void ActivationProtector::shown(bool userWasTyping) {
  if (userWasTyping) {
    lastNanos_ = clock_.uptimeNanos();
  } else {
    lastNanos_.reset();
  }
}

bool ActivationProtector::active() const { return lastNanos_ && clock_.uptimeNanos() - *lastNanos_ < kIntervalNanos; }

// With a card shown at 0 ms, input refused at 400 moves the end of the interval from 500 to 900;
// input at exactly 900 passes and clears the stamp.
bool ActivationProtector::refuses() {
  if (!active()) {
    lastNanos_.reset();
    return false;
  }
  lastNanos_ = clock_.uptimeNanos();
  return true;
}

TypingPanels::Source& TypingPanels::Source::operator=(Source&& other) noexcept {
  if (this != &other) {
    remove();
    answers_ = std::move(other.answers_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void TypingPanels::Source::remove() {
  // A source that was moved from has an empty pointer, so destroying it leaves the entry to its
  // new owner.
  if (const std::shared_ptr<Answers> answers = answers_.lock()) answers->erase(id_);
  answers_.reset();
}

TypingPanels::Source TypingPanels::add(Answer answer) {
  const std::uint64_t id = nextId_++;
  answers_->emplace(id, std::move(answer));
  return Source(answers_, id);
}

std::map<std::uint64_t, bool> TypingPanels::now() const {
  std::map<std::uint64_t, bool> typing;
  for (const auto& [id, answer] : *answers_) typing[id] = answer();
  return typing;
}

std::map<std::uint64_t, bool> TypingPanels::answers() const { return held_ ? *held_ : now(); }

bool TypingPanels::userIsTyping() const {
  for (const auto& [id, typing] : answers()) {
    if (typing) return true;
  }
  return false;
}

bool TypingPanels::userIsTypingElsewhere(const Source& self) const {
  for (const auto& [id, typing] : answers()) {
    if (typing && id != self.id_) return true;
  }
  return false;
}

}  // namespace zorvat
