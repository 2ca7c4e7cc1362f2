// The dictation coordinator's rules over a scripted port: each request id performed once, the
// perform-by deadline with its half-second margin for starting a write, no result at or after the
// deadline, the stop-time field re-checked twice before a write, and a discard that keeps a write
// already under way from being reported as a success.

#include "delivery/dictation_insertion_coordinator.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/timestamp.h"

namespace zorvat {
namespace {

// Tests the coordinator without a desktop or a loop: the port is a set of lambdas over members the
// test changes, and time is a number the test sets. A stop takes a FakeField from the port; a
// perform checks it and passes it to insertDirect, which merely records the text, the two guards
// and the completion. The write therefore stays under way until the test calls the completion
// itself. Reports gather in results. An id is spent by its perform, so tests that loop over cases
// number their ids.
constexpr std::int64_t kNow = 1'735'689'600'000;  // 2025-01-01T00:00:00.000Z

// The field a scripted port hands out: its value and whether it still passes each check.
struct FakeField {
  std::string value = "hello";
};

struct Insertion {
  std::string text;
  DictationInsertionPort<FakeField>::Guard canStartMutation;
  DictationInsertionPort<FakeField>::Guard canObserveResult;
  DictationInsertionPort<FakeField>::Completion completion;
};

class CoordinatorTest : public ::testing::Test {
 protected:
  // port() just stores lambdas that hold this and read the members when called. The coordinator is
  // the last member, so those it relies on are built before it and destroyed after it.
  CoordinatorTest() : coordinator(port(), [this] { return now; }) {}

  DictationInsertionPort<FakeField> port() {
    DictationInsertionPort<FakeField> p;
    p.hasAuthority = [this] { return authority; };
    p.captureTarget = [this]() -> std::optional<FakeField> {
      // Counts the calls, including those that find nothing focused, so a test can tell a stop
      // that didn't ask from one that asked in vain.
      ++captures;
      return focused;
    };
    p.originalValue = [](const FakeField& field) { return field.value; };
    p.isEligible = [this](const FakeField&) { return answer(eligible); };
    p.currentValue = [this](const FakeField&) { return current; };
    p.targetUnchanged = [this](const FakeField&) { return answer(unchanged); };
    p.insertDirect = [this](const std::string& text, const FakeField&, auto canStart, auto canObserve, auto done) {
      insertions.push_back({text, canStart, canObserve, done});
    };
    return p;
  }
  // Answers the next scripted answer of a check, the last one repeating.
  static bool answer(std::vector<bool>& script) {
    // The script must hold at least one answer, since front() on an empty vector is undefined.
    // From {true, false} the first call takes true and shortens the script, and later calls keep
    // getting false.
    const bool next = script.front();
    if (script.size() > 1) script.erase(script.begin());
    return next;
  }

  PerformDictationInsertCommand command(const std::string& requestId, std::int64_t performBy) {
    return PerformDictationInsertCommand{"zorvat-dictation-insert/v1",
                                         requestId,
                                         "dictated",
                                         std::string(64, 'a'),
                                         8,
                                         formatTimestamp(kNow - 1000),
                                         performBy,
                                         formatTimestamp(performBy)};
  }
  void perform(const std::string& requestId, std::int64_t performBy) {
    coordinator.perform(command(requestId, performBy), now,
                        [this](DictationInsertResult result) { results.push_back(std::move(result)); });
  }
  // The one result reported so far, as (outcome, code).
  std::pair<std::string, std::string> only() {
    // EXPECT and not ASSERT, because the function returns a value; the test for empty then keeps
    // results[0] from being read.
    EXPECT_EQ(results.size(), 1u);
    if (results.empty()) return {};
    return {std::string(DictationInsertProtocol::outcomeWireName(results[0].outcome)),
            results[0].failureCode.value_or("")};
  }

  std::int64_t now = kNow;
  bool authority = true;
  std::optional<FakeField> focused = FakeField{};
  std::optional<std::string> current = "hello";
  std::vector<bool> eligible{true};
  std::vector<bool> unchanged{true};
  int captures = 0;
  std::vector<Insertion> insertions;
  std::vector<DictationInsertResult> results;
  BasicDictationInsertionCoordinator<FakeField> coordinator;
};

using Outcome = std::pair<std::string, std::string>;

TEST_F(CoordinatorTest, InsertsIntoTheFieldCapturedAtStopAndReportsWhenThePortConfirms) {
  coordinator.captureStopTarget("R1");
  perform("R1", kNow + 5000);
  ASSERT_EQ(insertions.size(), 1u);
  EXPECT_EQ(insertions[0].text, "dictated");
  EXPECT_TRUE(results.empty()) << "nothing is reported before the port completes";
  // The report must carry the time of the completion, 375 ms on, and not that of the perform.
  now += 375;
  insertions[0].completion(DictationDirectInsertionResult::inserted());
  EXPECT_EQ(only(), Outcome("inserted", ""));
  EXPECT_EQ(results[0].observedAt, formatTimestamp(kNow + 375));
  EXPECT_EQ(results[0].command.requestId, "R1");
}

TEST_F(CoordinatorTest, ASecondPerformOfTheSameIdIsADuplicateAndWritesNothing) {
  coordinator.captureStopTarget("R1");
  perform("R1", kNow + 5000);
  // Completed first, so the refusal below comes from the id having been used and not from a write
  // still under way.
  insertions[0].completion(DictationDirectInsertionResult::inserted());
  coordinator.captureStopTarget("R1");  // a stop after the perform does not reopen the id
  perform("R1", kNow + 5000);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].outcome, DictationInsertOutcome::failed);
  EXPECT_EQ(results[1].failureCode, "duplicate_request");
  EXPECT_EQ(insertions.size(), 1u);
}

TEST_F(CoordinatorTest, APerformRefusedForItsDeadlineStillConsumesTheId) {
  coordinator.captureStopTarget("R1");
  // 400 ms is less than the half second a write needs, so this fails at once. The next perform has
  // ample time and is refused just because the id is spent.
  perform("R1", kNow + 400);
  perform("R1", kNow + 5000);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].failureCode, "perform_expired");
  EXPECT_EQ(results[1].failureCode, "duplicate_request");
  EXPECT_TRUE(insertions.empty());
}

TEST_F(CoordinatorTest, TheDeadlineLeavesHalfASecondBeforeAnyWrite) {
  struct Case {
    std::int64_t performByAfterNow;
    bool writes;
    std::optional<Outcome> reported;
  };
  // The limit itself is refused: 500 ms left is too little, 501 is enough. From 0 down the refusal
  // isn't reported either, since the ban on late results covers failures as well as successes.
  const Case cases[] = {
      {501, true, std::nullopt},
      {500, false, Outcome("failed", "perform_expired")},
      {400, false, Outcome("failed", "perform_expired")},
      {1, false, Outcome("failed", "perform_expired")},
      // At or after the deadline nothing may be reported at all.
      {0, false, std::nullopt},
      {-1000, false, std::nullopt},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.performByAfterNow);
    const std::string requestId = "R" + std::to_string(++id);
    insertions.clear();
    results.clear();
    coordinator.captureStopTarget(requestId);
    perform(requestId, kNow + c.performByAfterNow);
    EXPECT_EQ(insertions.size(), c.writes ? 1u : 0u);
    if (c.reported) {
      EXPECT_EQ(only(), *c.reported);
    } else {
      EXPECT_TRUE(results.empty());
    }
  }
}

TEST_F(CoordinatorTest, RefusalsBeforeTheWriteAreNoDestination) {
  struct Case {
    const char* name;
    bool authority;
    bool captured;
    std::optional<FakeField> focused;
    std::vector<bool> eligible;
    std::vector<bool> unchanged;
    std::optional<std::string> current;
  };
  // Each row spoils one thing and leaves the rest as in a perform that would write. FakeField
  // holds "hello", so a current value of "hello!" differs, and nullopt is a read that failed.
  const Case cases[] = {
      {"no authority", false, true, FakeField{}, {true}, {true}, "hello"},
      {"no stop captured", true, false, FakeField{}, {true}, {true}, "hello"},
      {"stop found nothing focused", true, true, std::nullopt, {true}, {true}, "hello"},
      {"not eligible", true, true, FakeField{}, {false}, {true}, "hello"},
      {"changed since the stop", true, true, FakeField{}, {true}, {false}, "hello"},
      {"value unreadable", true, true, FakeField{}, {true}, {true}, std::nullopt},
      {"value differs", true, true, FakeField{}, {true}, {true}, "hello!"},
      // Passing the first look is not enough: the field must hold still for the second.
      {"not eligible on the second look", true, true, FakeField{}, {true, false}, {true}, "hello"},
      {"changed on the second look", true, true, FakeField{}, {true}, {true, false}, "hello"},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string requestId = "R" + std::to_string(++id);
    authority = c.authority;
    focused = c.focused;
    eligible = c.eligible;
    unchanged = c.unchanged;
    current = c.current;
    results.clear();
    if (c.captured) coordinator.captureStopTarget(requestId);
    perform(requestId, kNow + 5000);
    EXPECT_EQ(only(), Outcome("no_destination", ""));
    // insertions isn't cleared between the cases, as none of them may write.
    EXPECT_TRUE(insertions.empty());
  }
}

TEST_F(CoordinatorTest, ATargetHeldWithoutAuthorityStaysHeld) {
  coordinator.captureStopTarget("R1");
  authority = false;
  perform("R1", kNow + 5000);
  // Authority is asked before the target is taken out, so a perform without it leaves R1 in place.
  // R2 shows the contrast: with authority the perform takes the target, even though its write
  // isn't complete.
  EXPECT_TRUE(coordinator.holdsTarget("R1"));
  authority = true;
  coordinator.captureStopTarget("R2");
  perform("R2", kNow + 5000);
  EXPECT_FALSE(coordinator.holdsTarget("R2")) << "a perform that reaches the checks takes the target";
}

TEST_F(CoordinatorTest, OnlyTheFirstStopOfAnIdCapturesUntilItIsDiscarded) {
  // The first stop finds nothing, and the second doesn't look again although a field is focused by
  // then, so captures stays at 1. A discard forgets the stop, and the third one captures anew.
  focused.reset();
  coordinator.captureStopTarget("R1");
  focused = FakeField{};
  coordinator.captureStopTarget("R1");
  EXPECT_EQ(captures, 1);
  EXPECT_FALSE(coordinator.holdsTarget("R1")) << "a stop that found nothing still counts";
  coordinator.discard("R1");
  coordinator.captureStopTarget("R1");
  EXPECT_EQ(captures, 2);
  EXPECT_TRUE(coordinator.holdsTarget("R1"));
  coordinator.discard("R1");
  EXPECT_FALSE(coordinator.holdsTarget("R1"));
  perform("R1", kNow + 5000);
  EXPECT_EQ(only(), Outcome("no_destination", "")) << "a discarded id can still be performed, with nothing held";
}

TEST_F(CoordinatorTest, TheWriteMayStartUntilHalfASecondBeforeTheDeadlineAndBeWatchedUntilIt) {
  coordinator.captureStopTarget("R1");
  perform("R1", kNow + 2000);
  ASSERT_EQ(insertions.size(), 1u);
  const Insertion& write = insertions[0];
  struct Case {
    std::int64_t at;
    bool canStart;
    bool canObserve;
  };
  // With the deadline at 2000, starting ends at 2000 - 500 = 1500 and watching at 2000, both
  // exclusive. Between them a write already made may still be confirmed, but a new one may not
  // begin.
  for (const Case& c :
       {Case{1499, true, true}, Case{1500, false, true}, Case{1999, false, true}, Case{2000, false, false}}) {
    SCOPED_TRACE(c.at);
    now = kNow + c.at;
    EXPECT_EQ(write.canStartMutation(), c.canStart);
    EXPECT_EQ(write.canObserveResult(), c.canObserve);
  }
}

TEST_F(CoordinatorTest, AResultThatWouldArriveAtTheDeadlineIsDropped) {
  coordinator.captureStopTarget("R1");
  perform("R1", kNow + 2000);
  now = kNow + 2000;
  // The deadline itself counts as too late, and even a success is dropped without a failure in its
  // place.
  insertions[0].completion(DictationDirectInsertionResult::inserted());
  EXPECT_TRUE(results.empty());
}

TEST_F(CoordinatorTest, DiscardDuringTheWriteStopsItsGuardsAndMarksItCancelled) {
  struct Case {
    DictationDirectInsertionResult reported;
    Outcome expected;
  };
  // After a discard a success is turned into uncertain, because the text may be in the field
  // though the request was called off. The other two answers claim no success and pass through,
  // the last with the port's own code.
  const Case cases[] = {
      {DictationDirectInsertionResult::inserted(), Outcome("uncertain", "cancelled_after_direct_write")},
      {DictationDirectInsertionResult::notApplied(), Outcome("no_destination", "")},
      {DictationDirectInsertionResult::uncertain("selected_text_postcondition_unverified"),
       Outcome("uncertain", "selected_text_postcondition_unverified")},
  };
  int id = 0;
  for (const Case& c : cases) {
    const std::string requestId = "R" + std::to_string(++id);
    SCOPED_TRACE(requestId);
    insertions.clear();
    results.clear();
    coordinator.captureStopTarget(requestId);
    perform(requestId, kNow + 5000);
    ASSERT_EQ(insertions.size(), 1u);
    coordinator.discard(requestId);
    // The deadline is still 5 seconds off, so the discard alone closes both guards. The completion
    // keeps working, and its answer is reported once.
    EXPECT_FALSE(insertions[0].canStartMutation());
    EXPECT_FALSE(insertions[0].canObserveResult());
    insertions[0].completion(c.reported);
    EXPECT_EQ(only(), c.expected);
  }
}

TEST_F(CoordinatorTest, OnlyTheFirstCompletionOfAWriteCounts) {
  coordinator.captureStopTarget("R1");
  perform("R1", kNow + 5000);
  insertions[0].completion(DictationDirectInsertionResult::uncertain("value_fallback_postcondition_mismatch"));
  // A later success can't overturn the first answer; the write was closed with it, as isActive
  // shows.
  insertions[0].completion(DictationDirectInsertionResult::inserted());
  EXPECT_EQ(only(), Outcome("uncertain", "value_fallback_postcondition_mismatch"));
  EXPECT_FALSE(coordinator.isActive("R1"));
}

TEST_F(CoordinatorTest, ADiscardAfterTheWriteCompletedChangesNothing) {
  coordinator.captureStopTarget("R1");
  perform("R1", kNow + 5000);
  insertions[0].completion(DictationDirectInsertionResult::inserted());
  // only() also checks the count, so this shows that the discard adds no second report.
  coordinator.discard("R1");
  EXPECT_EQ(only(), Outcome("inserted", ""));
}

TEST(DictationCoordinatorLifetimeTest, GuardsAndCompletionOutliveTheCoordinatorHarmlessly) {
  std::vector<Insertion> insertions;
  std::vector<DictationInsertResult> results;
  DictationInsertionPort<FakeField> p;
  p.hasAuthority = [] { return true; };
  p.captureTarget = [] { return std::optional<FakeField>(FakeField{}); };
  p.originalValue = [](const FakeField& field) { return field.value; };
  p.isEligible = [](const FakeField&) { return true; };
  p.currentValue = [](const FakeField& field) { return std::optional<std::string>(field.value); };
  p.targetUnchanged = [](const FakeField&) { return true; };
  p.insertDirect = [&](const std::string& text, const FakeField&, auto canStart, auto canObserve, auto done) {
    insertions.push_back({text, canStart, canObserve, done});
  };
  {
    // The inner block ends the coordinator's life while the guards and the completion it handed
    // out survive as copies in insertions. The vectors are declared outside the block, so the
    // callbacks can still refer to them.
    BasicDictationInsertionCoordinator<FakeField> coordinator(p, [] { return kNow; });
    coordinator.captureStopTarget("R1");
    coordinator.perform(
        PerformDictationInsertCommand{"zorvat-dictation-insert/v1", "R1", "x", "", 1, formatTimestamp(kNow - 1),
                                      kNow + 5000, formatTimestamp(kNow + 5000)},
        kNow, [&](DictationInsertResult result) { results.push_back(result); });
  }
  ASSERT_EQ(insertions.size(), 1u);
  // The clock still reads kNow, 5 seconds before the deadline, so the guards refuse because the
  // coordinator is gone and not because time ran out.
  EXPECT_FALSE(insertions[0].canStartMutation());
  EXPECT_FALSE(insertions[0].canObserveResult());
  insertions[0].completion(DictationDirectInsertionResult::inserted());
  EXPECT_TRUE(results.empty());
}

}  // namespace
}  // namespace zorvat
