#pragma once
// The tests whose tasks may hold the main loop on other applications longer than one budget, each
// with the task that does and how long it may. This is the one list: every other test that drives
// the simulated desktop fails when one of its tasks holds the loop past the budget (see
// reportApplicationHoldOverrun in application_hold_check.cc). An entry names one test and one
// task, and allows that task no longer than it is known to hold; once the task keeps to the budget,
// its entry goes.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zorvat::testsupport {

struct KnownApplicationHold {
  // The test's full name, "Suite.Test" ("Prefix/Suite.Test/Param" for a parameterised one); a name
  // ending in '*' covers every test whose name starts with what comes before it.
  std::string_view test;
  // The hold it may reach, in milliseconds; a longer one fails as any other.
  std::int64_t upToMillis;
  // The task that holds the loop, and why it is allowed to for now.
  std::string_view task;
};

inline std::span<const KnownApplicationHold> knownApplicationHolds() {
  static const std::vector<KnownApplicationHold> holds = {};
  return holds;
}

// The entry that allows a hold of this length in the named test; none when no entry does.
inline const KnownApplicationHold* findKnownApplicationHold(std::span<const KnownApplicationHold> known,
                                                            std::string_view test, std::int64_t heldNanos) {
  for (const KnownApplicationHold& entry : known) {
    const bool named =
        entry.test.back() == '*' ? test.starts_with(entry.test.substr(0, entry.test.size() - 1)) : test == entry.test;
    if (named && heldNanos <= entry.upToMillis * 1'000'000) return &entry;
  }
  return nullptr;
}

}  // namespace zorvat::testsupport
