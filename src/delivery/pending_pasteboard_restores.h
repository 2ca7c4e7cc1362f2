#pragma once
// The user's pasteboard items that pastes still owe back, kept where any thread can reach them. The
// main loop gives each back once its paste's Command-V has had its read time; an exit that cannot
// wait for the main loop (the fallback when the loop is held up) gives back what is still owed
// itself, so no way out of the process but a kill leaves the helper's text on the user's pasteboard.
// A paste writes the pasteboard and holds its restore in one step under the same lock, so the two
// never interleave with an exit's give-back, and once that has run no paste writes any more.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/pasteboard.h"
#include "platform/sleeper.h"

namespace zorvat {

class PendingPasteboardRestores {
 public:
  struct Restore {
    std::vector<PasteboardItem> saved;  // the user's items
    std::int64_t count = 0;             // the change count the paste's own write left
    std::int64_t dueMillis = 0;         // uptime at which the application has had its read time
    std::string_view skippedLog;        // what to log when the pasteboard moved on; empty: nothing
    bool filesWaiting = false;          // the files of a two-step paste are still to go
  };
  using Key = std::uint64_t;
  // How a give-back ended.
  enum class GiveBack { restored, pasteboardMovedOn, notHeld };

  explicit PendingPasteboardRestores(PasteboardPort& pasteboard) : pasteboard_(pasteboard) {}
  PendingPasteboardRestores(const PendingPasteboardRestores&) = delete;
  PendingPasteboardRestores& operator=(const PendingPasteboardRestores&) = delete;

  // Runs a paste's pasteboard work (its writes, its keys, the restore it holds) under the lock;
  // false, with nothing run, once an exit has given the items back. Calls from inside it may use
  // every member below.
  bool whileOpen(const std::function<void()>& paste);
  // Keeps a restore until it is given back or taken; answers its key. Restores are kept in the
  // order the pastes ran, so that overlapping ones settle as they would have on time.
  Key hold(Restore restore);
  // Takes a restore out without giving it back; none when it is no longer held.
  std::optional<Restore> take(Key key);
  // The newest restore whose paste left this change count, taken out: a paste that starts while
  // the pasteboard still holds an earlier paste's items takes that paste's debt over.
  std::optional<Restore> takeNewestWithCount(std::int64_t count);
  // Gives one restore back now, with the change-count check; the restore is no longer held after.
  // `skippedLog` answers what the restore named for a pasteboard that moved on.
  GiveBack giveBack(Key key, std::string_view* skippedLog = nullptr);
  bool empty() const;

  // From any thread, when the main loop may be held up: waits (through the sleeper) until every
  // restore held has been due for graceMillis, never longer than boundMillis from the call, then
  // gives every one back with its change-count check and lets no paste write any more.
  void giveBackAllWhenDue(SleeperPort& sleeper, const Clock& clock, std::int64_t graceMillis, std::int64_t boundMillis);

 private:
  bool restoreUnlessChangedLocked(const Restore& restore);

  PasteboardPort& pasteboard_;
  mutable std::recursive_mutex mutex_;
  std::map<Key, Restore> held_;
  Key nextKey_ = 0;
  bool closed_ = false;
};

}  // namespace zorvat
