#include "delivery/pending_pasteboard_restores.h"

#include <algorithm>
#include <utility>

namespace zorvat {

bool PendingPasteboardRestores::whileOpen(const std::function<void()>& paste) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  paste();
  return true;
}

PendingPasteboardRestores::Key PendingPasteboardRestores::hold(Restore restore) {
  std::lock_guard lock(mutex_);
  const Key key = nextKey_++;
  held_.emplace(key, std::move(restore));
  return key;
}

std::optional<PendingPasteboardRestores::Restore> PendingPasteboardRestores::take(Key key) {
  std::lock_guard lock(mutex_);
  auto found = held_.find(key);
  if (found == held_.end()) return std::nullopt;
  Restore restore = std::move(found->second);
  held_.erase(found);
  return restore;
}

std::optional<PendingPasteboardRestores::Restore> PendingPasteboardRestores::takeNewestWithCount(std::int64_t count) {
  std::lock_guard lock(mutex_);
  for (auto waiting = held_.rbegin(); waiting != held_.rend(); ++waiting) {
    if (waiting->second.count != count) continue;
    Restore restore = std::move(waiting->second);
    held_.erase(std::next(waiting).base());
    return restore;
  }
  return std::nullopt;
}

PendingPasteboardRestores::GiveBack PendingPasteboardRestores::giveBack(Key key, std::string_view* skippedLog) {
  std::lock_guard lock(mutex_);
  auto found = held_.find(key);
  if (found == held_.end()) return GiveBack::notHeld;
  const Restore restore = std::move(found->second);
  held_.erase(found);
  if (skippedLog != nullptr) *skippedLog = restore.skippedLog;
  return restoreUnlessChangedLocked(restore) ? GiveBack::restored : GiveBack::pasteboardMovedOn;
}

bool PendingPasteboardRestores::empty() const {
  std::lock_guard lock(mutex_);
  return held_.empty();
}

void PendingPasteboardRestores::giveBackAllWhenDue(SleeperPort& sleeper, const Clock& clock, std::int64_t graceMillis,
                                                   std::int64_t boundMillis) {
  const std::int64_t bound = clock.uptimeMillis() + std::max<std::int64_t>(boundMillis, 0);
  for (;;) {
    std::int64_t latestDue = 0;
    bool owed = false;
    {
      std::lock_guard lock(mutex_);
      owed = !held_.empty();
      for (const auto& [key, restore] : held_) latestDue = std::max(latestDue, restore.dueMillis);
    }
    // The application reads the pasteboard when it handles the keys; the main loop, when it comes
    // free, gives the items back itself at the due time.
    const std::int64_t now = clock.uptimeMillis();
    const std::int64_t until = std::min(latestDue + graceMillis, bound);
    if (!owed || now >= until) break;
    sleeper.sleepMillis(until - now);
  }
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& [key, restore] : held_) restoreUnlessChangedLocked(restore);
  held_.clear();
}

bool PendingPasteboardRestores::restoreUnlessChangedLocked(const Restore& restore) {
  Result<std::int64_t, PasteboardError> now = pasteboard_.changeCount();
  // Somebody else owns the pasteboard now (the user copied): their items stay.
  if (!now || *now != restore.count) return false;
  (void)pasteboard_.clearContents();
  if (!restore.saved.empty()) (void)pasteboard_.writeItems(restore.saved);
  return true;
}

}  // namespace zorvat
