/*
 * Answers pasteboard calls from the simulated desktop's model, working inside the world's
 * model-and-trace callback. The four port calls first ask refusal() whether their operation is
 * listed as failing, and if so return the error before touching items or count. Clearing advances
 * the change count while writing only appends, so a caller that wants to replace the contents
 * clears first and then writes. setFailing() edits the list that refusal() reads.
 */
#include "platform/sim/sim_pasteboard.h"

#include "platform/sim/sim_text_editing.h"

namespace zorvat {

namespace {

constexpr std::string_view kRefusal = "the pasteboard service refused the call";

// The scripted failure of a call, traced, or none.
std::optional<PasteboardError> refusal(SimPasteboardModel& pasteboard, SimTrace& trace, std::int64_t now,
                                       std::string_view operation) {
  // Looked up in the model on each call, so a change made by setFailing() counts from the next
  // call on.
  if (!pasteboard.failing.contains(operation)) return std::nullopt;
  trace.record(now, SimTextTraceEvent::kPasteboardRefused,
               {{"operation", std::string(operation)}, {"change_count", pasteboard.changeCount}});
  return PasteboardError{std::string(operation), std::string(kRefusal)};
}

}  // namespace

Result<std::int64_t, PasteboardError> SimPasteboard::changeCount() {
  return world_.withModelAndTrace(
      [&](SimDesktopModel& model, SimTrace& trace) -> Result<std::int64_t, PasteboardError> {
        const auto refused =
            refusal(model.pasteboard, trace, world_.clock().uptimeMillis(), PasteboardOperation::kChangeCount);
        if (refused) return Failure(*refused);
        return model.pasteboard.changeCount;
      });
}

Result<std::int64_t, PasteboardError> SimPasteboard::clearContents() {
  return world_.withModelAndTrace(
      [&](SimDesktopModel& model, SimTrace& trace) -> Result<std::int64_t, PasteboardError> {
        SimPasteboardModel& pasteboard = model.pasteboard;
        const std::int64_t now = world_.clock().uptimeMillis();
        if (const auto refused = refusal(pasteboard, trace, now, PasteboardOperation::kClearContents))
          return Failure(*refused);
        // The count rises before the trace and the return, so both carry the new value: from 7, a
        // clear records and returns 8, even when there were no items to drop.
        ++pasteboard.changeCount;
        pasteboard.items.clear();
        trace.record(now, SimTextTraceEvent::kPasteboardCleared,
                     {{"by", "helper"}, {"change_count", pasteboard.changeCount}});
        return pasteboard.changeCount;
      });
}

Result<void, PasteboardError> SimPasteboard::writeItems(const std::vector<PasteboardItem>& items) {
  return world_.withModelAndTrace([&](SimDesktopModel& model, SimTrace& trace) -> Result<void, PasteboardError> {
    SimPasteboardModel& pasteboard = model.pasteboard;
    const std::int64_t now = world_.clock().uptimeMillis();
    if (const auto refused = refusal(pasteboard, trace, now, PasteboardOperation::kWriteItems))
      return Failure(*refused);
    // Appends and leaves the count alone: after a clear that returned 8, two writes of one item
    // each leave two items, both traced with count 8.
    pasteboard.items.insert(pasteboard.items.end(), items.begin(), items.end());
    trace.record(now, SimTextTraceEvent::kPasteboardWritten,
                 {{"by", "helper"}, {"change_count", pasteboard.changeCount}, {"items", pasteboardItemsJson(items)}});
    return {};
  });
}

Result<std::vector<PasteboardItem>, PasteboardError> SimPasteboard::readItems() {
  return world_.withModelAndTrace(
      [&](SimDesktopModel& model, SimTrace& trace) -> Result<std::vector<PasteboardItem>, PasteboardError> {
        const auto refused =
            refusal(model.pasteboard, trace, world_.clock().uptimeMillis(), PasteboardOperation::kReadItems);
        if (refused) return Failure(*refused);
        // The caller gets its own copy, which later clears and writes do not alter.
        return model.pasteboard.items;
      });
}

void SimPasteboard::setFailing(std::string_view operation, bool failing) {
  world_.withModel([&](SimDesktopModel& model) {
    if (failing) {
      model.pasteboard.failing.emplace(operation);
    } else if (auto found = model.pasteboard.failing.find(operation); found != model.pasteboard.failing.end()) {
      model.pasteboard.failing.erase(found);
    }
  });
}

}  // namespace zorvat
