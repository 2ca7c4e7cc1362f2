// Linked into every test program that drives the simulated desktop: a task of its loop that holds
// it on other applications past the budget fails the test that ran it, unless the list of known
// holds allows that test as much.

#include <gtest/gtest.h>

#include <string>

#include "platform/sim/sim_desktop.h"
#include "support/known_application_holds.h"

namespace zorvat {

void reportApplicationHoldOverrun(const ApplicationHold& hold, const ApplicationHoldLimit& limit) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = test == nullptr ? std::string() : std::string(test->test_suite_name()) + "." + test->name();
  if (testsupport::findKnownApplicationHold(testsupport::knownApplicationHolds(), name, hold.heldNanos) != nullptr) {
    return;
  }
  ADD_FAILURE() << "a task of the main loop spent " << hold.heldNanos / 1'000'000 << " ms in " << hold.calls
                << " calls to other applications (the budget is " << limit.budgetMillis << " ms, with "
                << limit.allowanceMillis << " ms allowed for the last call); it began at uptime "
                << hold.taskStartUptimeNanos / 1'000'000
                << " ms. Looks that follow each other share one budget, or the later ones run off the main loop; a "
                   "known hold waiting for its mend goes on the list in tests/support/known_application_holds.h.";
}

}  // namespace zorvat
