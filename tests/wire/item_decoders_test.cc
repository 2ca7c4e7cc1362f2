// The items inside host commands: plan steps, progress rows, the grounding line, dock candidates
// and the review cycle of a reply.

#include "wire/item_decoders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/json_edits.h"
#include "support/text_samples.h"
#include "wire/command_decoder.h"
#include "wire/overlay_command_items.h"

namespace zorvat {
namespace {

using namespace zorvat::testsupport;

// A list of n copies of one text.
Json texts(std::size_t n, const std::string& text) { return Json(std::vector<std::string>(n, text)); }

// --- plan steps ---

const Json kStep = Json::parse(R"({"ordinal": 2, "label": "Open the report", "side_effect": "read"})");

// A step tolerates keys it does not know, so "extra" changes nothing. Dock and review candidates
// differ here: one unknown key rejects them. The last value, false, is not in the input: kStep has
// no reversible flag, so it comes from the side effect "read".
TEST(FlowStepTest, DecodesFieldsAsReceived) {
  const auto step = JSONRPC::decodeFlowStep(with(kStep, "extra", "ignored"));
  ASSERT_TRUE(step);
  EXPECT_EQ(*step, (FlowStep{2, "Open the report", "read", false}));
}

// Only a JSON boolean counts as the flag, and it then wins in both directions. Null, text and
// numbers are treated as no flag rather than as an error, and the answer becomes whether
// side_effect is exactly "reversible". So the text "false" beside a reversible effect still gives
// true, and the number 1 beside "read" gives false.
TEST(FlowStepTest, ReversibleIsTakenFromTheFlagOrDerivedFromTheSideEffect) {
  struct Case {
    const char* name;
    Json step;
    bool reversible;
  };
  // Most rows that derive the answer start from this effect because true differs from what kStep
  // alone gives, which shows that the side effect was really consulted.
  const Json reversibleEffect = with(kStep, "side_effect", "reversible");
  const std::vector<Case> cases = {
      {"no flag, other effect", kStep, false},
      {"no flag, reversible effect", reversibleEffect, true},
      {"flag false wins over effect", with(reversibleEffect, "reversible", false), false},
      {"flag true wins over effect", with(kStep, "reversible", true), true},
      {"null flag derives", with(reversibleEffect, "reversible", nullptr), true},
      {"flag of another kind derives", with(reversibleEffect, "reversible", "false"), true},
      {"number flag derives", with(kStep, "reversible", 1), false},
      {"effect in another case is not reversible", with(kStep, "side_effect", "Reversible"), false},
  };
  for (const Case& c : cases) {
    const auto step = JSONRPC::decodeFlowStep(c.step);
    // The assertion has to precede the dereference below, since an empty optional has no step to
    // read. It also ends the whole test, so later rows do not run after a step that fails to
    // decode.
    ASSERT_TRUE(step) << c.name;
    EXPECT_EQ(step->reversible, c.reversible) << c.name;
  }
}

// These fields are checked for kind, not content: empty texts and negative ordinals pass. An
// ordinal must be a number with a whole value that fits a signed 64-bit integer, however it is
// written, so 1.0 passes and 1.5 does not.
TEST(FlowStepTest, RequiredFieldsMustHaveTheirKinds) {
  struct Case {
    const char* name;
    Json step;
    bool decodes;
  };
  // The two large ordinals fail on range, not on kind. 1e300 is a whole number but far beyond 64
  // bits, and 18446744073709551615 is 2^64 - 1, which fits only an unsigned integer and would turn
  // into -1 if it were simply cast to a signed one.
  const std::vector<Case> cases = {
      {"empty label", with(kStep, "label", ""), true},
      {"empty side effect", with(kStep, "side_effect", ""), true},
      {"ordinal 1.0", with(kStep, "ordinal", 1.0), true},
      {"negative ordinal", with(kStep, "ordinal", -3), true},
      {"ordinal as text", with(kStep, "ordinal", "2"), false},
      {"ordinal 1.5", with(kStep, "ordinal", 1.5), false},
      {"ordinal 1e300", with(kStep, "ordinal", 1e300), false},
      {"ordinal above int64", with(kStep, "ordinal", 18446744073709551615ULL), false},
      {"ordinal boolean", with(kStep, "ordinal", true), false},
      {"no ordinal", without(kStep, "ordinal"), false},
      {"null label", with(kStep, "label", nullptr), false},
      {"label number", with(kStep, "label", 4), false},
      {"no side effect", without(kStep, "side_effect"), false},
      {"not an object", Json::array({1, 2}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JSONRPC::decodeFlowStep(c.step).has_value(), c.decodes) << c.name;
  }
}

// --- progress rows ---

const Json kRow = Json::parse(R"({"id": "fetch", "title": "Fetching", "state": "running"})");

// A row treats its fields in two ways. A wrong id, title or state rejects the row, while a
// progress of the wrong kind is only dropped and the row survives without it. Numeric progress is
// not clamped, so 250 arrives as 250.0.
TEST(FlowProgressItemTest, DecodesRowsAndTheirStates) {
  struct Case {
    const char* name;
    Json row;
    std::optional<FlowProgressItem> expected;
  };
  // States are compared exactly, without trimming or case folding, which is why "running " and
  // "Running" reject the row.
  const std::vector<Case> cases = {
      {"plain", kRow, FlowProgressItem{"fetch", "Fetching", "running", std::nullopt}},
      {"progress in range", with(kRow, "progress", 0.5), FlowProgressItem{"fetch", "Fetching", "running", 0.5}},
      {"progress out of range kept", with(kRow, "progress", 250),
       FlowProgressItem{"fetch", "Fetching", "running", 250.0}},
      {"progress as text is none", with(kRow, "progress", "0.5"),
       FlowProgressItem{"fetch", "Fetching", "running", std::nullopt}},
      {"progress boolean is none", with(kRow, "progress", true),
       FlowProgressItem{"fetch", "Fetching", "running", std::nullopt}},
      {"empty id and title", with(with(with(kRow, "id", ""), "title", ""), "state", "queued"),
       FlowProgressItem{"", "", "queued", std::nullopt}},
      {"state outside the list", with(kRow, "state", "done"), std::nullopt},
      {"state in another case", with(kRow, "state", "Running"), std::nullopt},
      {"state with a space", with(kRow, "state", "running "), std::nullopt},
      {"state number", with(kRow, "state", 1), std::nullopt},
      {"no title", without(kRow, "title"), std::nullopt},
      {"id null", with(kRow, "id", nullptr), std::nullopt},
  };
  for (const Case& c : cases) {
    // Both sides are optionals, so one comparison covers rejected rows, where both must be empty,
    // and decoded rows, where each field must match.
    EXPECT_EQ(JSONRPC::decodeFlowProgressItem(c.row), c.expected) << c.name;
  }
  // The table above accepts only "running" and "queued"; this loop adds the remaining accepted
  // states, so dropping one from the decoder's list fails here.
  for (const char* state : {"queued", "running", "awaiting", "succeeded", "failed"}) {
    EXPECT_TRUE(JSONRPC::decodeFlowProgressItem(with(kRow, "state", state))) << state;
  }
}

// --- grounding ---

TEST(FlowGroundingTest, KeepsOnlyANonEmptyNameAndNeedsANameOrANudge) {
  // An empty name becomes no name first, and only then must a name or a nudge be left. That is why
  // an empty name with a nudge gives a grounding without a name, while the same name without a
  // nudge gives nothing. Blank is not empty here: two spaces are kept as a name, unlike in the
  // bounded strings tested below.
  struct Case {
    bool nudge;
    std::optional<std::string> name;
    std::optional<FlowGrounding> expected;
  };
  const std::vector<Case> cases = {
      {true, std::nullopt, FlowGrounding{true, std::nullopt}},
      {true, "", FlowGrounding{true, std::nullopt}},
      {true, "Ada", FlowGrounding{true, "Ada"}},
      {false, "Ada", FlowGrounding{false, "Ada"}},
      {false, "  ", FlowGrounding{false, "  "}},
      {false, "", std::nullopt},
      {false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FlowGrounding::from(c.nudge, c.name), c.expected)
        << "nudge " << c.nudge << " name " << c.name.value_or("<none>");
  }
}

// --- dock candidates ---

const Json kDockCandidate = Json::parse(R"({
  "candidate_id": "task-1", "objective": "Summarise the thread", "why_now": "It is long",
  "effect_class": "read_only", "estimated_time_class": "short", "estimated_cost_class": "low",
  "missing_decisions": ["Which tone?"]})");

// The expected value is filled by position, and six of its members are plain texts. Reordering the
// struct's members would still compile but compare the wrong fields.
TEST(ScreenTaskCandidateTest, DecodesAllSevenFields) {
  const auto candidate = JSONRPC::decodeScreenTaskCandidate(kDockCandidate);
  ASSERT_TRUE(candidate);
  EXPECT_EQ(*candidate,
            (ScreenTaskDockCandidate{
                "task-1", "Summarise the thread", "It is long", "read_only", "short", "low", {"Which tone?"}}));
}

// The key set is exact, so an extra key fails just as a missing one does. Most limits are tested
// from both sides, such as 32 and 33 decisions or ids of 512 and 513 flags, so moving a limit by
// one breaks a row.
TEST(ScreenTaskCandidateTest, AppliesEveryFieldRule) {
  struct Case {
    std::string name;
    Json candidate;
    bool decodes;
  };
  // Flags and accented letters show what the limits count. Each is several code points but one
  // visible character, so 2000 flags pass a limit of 2000 that a count of bytes or code points
  // would exceed. Plain letters on the failing side show that the limit still holds for ASCII.
  const std::vector<Case> cases = {
      {"an eighth key", with(kDockCandidate, "extra", 1), false},
      {"a missing key", without(kDockCandidate, "why_now"), false},
      {"no missing decisions", with(kDockCandidate, "missing_decisions", Json::array()), true},
      {"32 missing decisions", with(kDockCandidate, "missing_decisions", texts(32, "x")), true},
      {"33 missing decisions", with(kDockCandidate, "missing_decisions", texts(33, "x")), false},
      {"a blank decision", with(kDockCandidate, "missing_decisions", texts(1, "   ")), false},
      {"a decision of 2000 flags", with(kDockCandidate, "missing_decisions", texts(1, repeat(kFlag, 2000))), true},
      {"a decision of 2001 letters", with(kDockCandidate, "missing_decisions", texts(1, repeat("a", 2001))), false},
      {"a decision that is a number", with(kDockCandidate, "missing_decisions", Json::array({1})), false},
      {"objective of 4000 accented letters", with(kDockCandidate, "objective", repeat(kDecomposedE, 4000)), true},
      {"objective of 4001 letters", with(kDockCandidate, "objective", repeat("a", 4001)), false},
      {"blank objective", with(kDockCandidate, "objective", "\t\n"), false},
      {"why_now of 4001 flags", with(kDockCandidate, "why_now", repeat(kFlag, 4001)), false},
      {"candidate id of 512 flags", with(kDockCandidate, "candidate_id", repeat(kFlag, 512)), true},
      {"candidate id of 513 flags", with(kDockCandidate, "candidate_id", repeat(kFlag, 513)), false},
      {"candidate id null", with(kDockCandidate, "candidate_id", nullptr), false},
      {"effect class in another case", with(kDockCandidate, "effect_class", "Read_only"), false},
      {"effect class draft_only", with(kDockCandidate, "effect_class", "draft_only"), true},
      {"time class background", with(kDockCandidate, "estimated_time_class", "background"), true},
      {"time class outside the list", with(kDockCandidate, "estimated_time_class", "long"), false},
      {"cost class high", with(kDockCandidate, "estimated_cost_class", "high"), true},
      {"cost class with a space", with(kDockCandidate, "estimated_cost_class", " low"), false},
      {"cost class number", with(kDockCandidate, "estimated_cost_class", 1), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JSONRPC::decodeScreenTaskCandidate(c.candidate).has_value(), c.decodes) << c.name;
  }
}

// --- review cycle ---

Json reviewCandidate(const std::string& id, const std::string& label, const std::string& text) {
  // These five fields and the three set below make up the eight keys a candidate must have. The
  // fixed ones satisfy their own rules, so a test that varies id, label or text fails only because
  // of those.
  Json candidate = Json::parse(R"({"drivers": ["They asked twice"], "decision": "Answer now",
      "thinking": ["Keep it short"], "voice": ["Friendly"], "conditions": []})");
  candidate["candidate_id"] = id;
  candidate["label"] = label;
  candidate["text"] = text;
  return candidate;
}

// The candidates are passed through unchecked, which lets the tests build reviews with two or four
// of them or with an item that is not an object. Together with the three fields here they make the
// four keys a review must have.
Json review(Json candidates) {
  Json object = Json::parse(R"({"cycle_id": "cycle-1", "candidate_set_version": 1,
      "situation_summary": "Ada asks about Friday"})");
  object["candidates"] = std::move(candidates);
  return object;
}

// This base has to decode by itself, which the first row of the next test confirms; otherwise the
// rejecting rows would pass for the wrong reason.
const Json kReviewCandidate = reviewCandidate("a", "Warm", "Sure, Friday works!");
// Ids and labels differ across all three candidates because a review rejects shared ids and labels
// that match without regard to case.
const Json kReview = review(Json::array({reviewCandidate("a", "Warm", "Sure!"), reviewCandidate("b", "Brief", "Yes."),
                                         reviewCandidate("c", "Formal", "Friday suits me.")}));

// The lists have different minimums: conditions may be empty, while drivers, thinking and voice
// need at least one item. Drivers and conditions both stop at four. A label is a single word, so
// whitespace anywhere in it rejects the candidate, including spaces outside ASCII and a trailing
// line break.
TEST(DraftReviewCandidateTest, AppliesEveryFieldRule) {
  struct Case {
    std::string name;
    Json candidate;
    bool decodes;
  };
  const Json& base = kReviewCandidate;
  // The two labels with wide spaces are written as adjacent literals on purpose. A hex escape
  // takes in all the hex digits that follow it, so joining "\xA0" and "er" would read the e as
  // part of the escape.
  const std::vector<Case> cases = {
      {"base", base, true},
      {"a ninth key", with(base, "extra", "x"), false},
      {"no conditions key", without(base, "conditions"), false},
      {"label with a space", with(base, "label", "Very warm"), false},
      {"label with a line break", with(base, "label", "Warm\n"), false},
      {"label with a no-break space",
       with(base, "label",
            "Warm\xC2\xA0"
            "er"),
       false},
      {"label with an ideographic space",
       with(base, "label",
            "Warm\xE3\x80\x80"
            "er"),
       false},
      {"label of 32 letters", with(base, "label", repeat("w", 32)), true},
      {"label of 32 flags", with(base, "label", repeat(kFlag, 32)), true},
      {"label of 33 letters", with(base, "label", repeat("w", 33)), false},
      {"text of 400 accented letters", with(base, "text", repeat(kDecomposedE, 400)), true},
      {"text of 401 letters", with(base, "text", repeat("t", 401)), false},
      {"blank text", with(base, "text", " "), false},
      {"empty conditions", with(base, "conditions", Json::array()), true},
      {"four conditions", with(base, "conditions", texts(4, "if asked")), true},
      {"five conditions", with(base, "conditions", texts(5, "if asked")), false},
      {"empty voice", with(base, "voice", Json::array()), false},
      {"empty thinking", with(base, "thinking", Json::array()), false},
      {"empty drivers", with(base, "drivers", Json::array()), false},
      {"four drivers", with(base, "drivers", texts(4, "d")), true},
      {"five drivers", with(base, "drivers", texts(5, "d")), false},
      {"driver of 160 flags", with(base, "drivers", texts(1, repeat(kFlag, 160))), true},
      {"driver of 161 letters", with(base, "drivers", texts(1, repeat("d", 161))), false},
      {"blank driver", with(base, "drivers", texts(1, "\xE2\x80\xA8")), false},
      {"drivers as text", with(base, "drivers", "tone"), false},
      {"decision of 161 letters", with(base, "decision", repeat("d", 161)), false},
      {"decision null", with(base, "decision", nullptr), false},
      {"candidate id number", with(base, "candidate_id", 7), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JSONRPC::decodeDraftReviewCandidate(c.candidate).has_value(), c.decodes) << c.name;
  }
}

// Checking a different field on each candidate shows that their order is kept and that fields are
// not mixed between them, without comparing whole structs.
TEST(DraftReviewTest, DecodesThreeCandidatesInOrder) {
  const auto decoded = JSONRPC::decodeDraftReview(&kReview);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->cycleId, "cycle-1");
  EXPECT_EQ(decoded->candidateSetVersion, 1);
  EXPECT_EQ(decoded->situationSummary, "Ada asks about Friday");
  // Indexing past the end of a vector is undefined, so the size is asserted before any element is
  // read.
  ASSERT_EQ(decoded->candidates.size(), 3u);
  EXPECT_EQ(decoded->candidates[0].text, "Sure!");
  EXPECT_EQ(decoded->candidates[1].label, "Brief");
  EXPECT_EQ(decoded->candidates[2].candidateId, "c");
  EXPECT_EQ(decoded->candidates[0].drivers, std::vector<std::string>{"They asked twice"});
  EXPECT_TRUE(decoded->candidates[0].conditions.empty());
}

TEST(DraftReviewTest, AppliesEveryReviewRule) {
  struct Case {
    std::string name;
    Json review;
    bool decodes;
  };
  // The third candidate is fixed and clashes with none of the pairs below, so the count stays at
  // three and a rejection comes from the two candidates passed in.
  const auto threeWith = [](Json first, Json second) {
    return review(Json::array({std::move(first), std::move(second), reviewCandidate("c", "Formal", "C")}));
  };
  // Ids and labels are not compared byte by byte. The composed and decomposed forms of one
  // accented letter count as the same id. The labels beyond ASCII differ in case and in
  // composition at once, so matching them takes both case folding and canonical equivalence;
  // lowering ASCII letters alone would let the pair through.
  const std::vector<Case> cases = {
      {"version 0", with(kReview, "candidate_set_version", 0), false},
      {"version -1", with(kReview, "candidate_set_version", -1), false},
      {"version 7.0", with(kReview, "candidate_set_version", 7.0), true},
      {"version 1.5", with(kReview, "candidate_set_version", 1.5), false},
      {"version as text", with(kReview, "candidate_set_version", "1"), false},
      {"two candidates", review(Json::array({reviewCandidate("a", "A", "A"), reviewCandidate("b", "B", "B")})), false},
      {"four candidates",
       review(Json::array({reviewCandidate("a", "A", "A"), reviewCandidate("b", "B", "B"),
                           reviewCandidate("c", "C", "C"), reviewCandidate("d", "D", "D")})),
       false},
      {"a candidate that is not an object",
       review(Json::array({reviewCandidate("a", "A", "A"), reviewCandidate("b", "B", "B"), "c"})), false},
      {"one failing candidate", threeWith(reviewCandidate("a", "A", "A"), reviewCandidate("b", "B b", "B")), false},
      {"shared candidate id", threeWith(reviewCandidate("a", "A", "A"), reviewCandidate("a", "B", "B")), false},
      {"ids equal under canonical equivalence",
       threeWith(reviewCandidate(kComposedE, "A", "A"), reviewCandidate(kDecomposedE, "B", "B")), false},
      {"labels differing only in case", threeWith(reviewCandidate("a", "Warm", "A"), reviewCandidate("b", "WARM", "B")),
       false},
      {"labels differing in case beyond ASCII",
       threeWith(reviewCandidate("a", "\xC3\x89t\xC3\xA9", "A"),
                 reviewCandidate("b", kDecomposedE + "T" + kDecomposedE, "B")),
       false},
      {"distinct labels", threeWith(reviewCandidate("a", "Warm", "A"), reviewCandidate("b", "Warmer", "B")), true},
      {"a fifth key", with(kReview, "extra", true), false},
      {"no summary", without(kReview, "situation_summary"), false},
      {"summary of 320 flags", with(kReview, "situation_summary", repeat(kFlag, 320)), true},
      {"summary of 321 letters", with(kReview, "situation_summary", repeat("s", 321)), false},
      {"blank summary", with(kReview, "situation_summary", "\xE3\x80\x80"), false},
      {"cycle id of 513 letters", with(kReview, "cycle_id", repeat("c", 513)), false},
      {"candidates as an object", with(kReview, "candidates", Json::object()), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JSONRPC::decodeDraftReview(&c.review).has_value(), c.decodes) << c.name;
  }
}

// Two kinds of null are covered: a null pointer, meaning no value at all, and a pointer to a JSON
// null. Both give no review, so a caller need not check the pointer first.
TEST(DraftReviewTest, NothingThatIsNotAnObjectIsAReview) {
  const Json text = "review";
  const Json null = nullptr;
  EXPECT_FALSE(JSONRPC::decodeDraftReview(nullptr));
  EXPECT_FALSE(JSONRPC::decodeDraftReview(&text));
  EXPECT_FALSE(JSONRPC::decodeDraftReview(&null));
}

// --- the shared bounded rules ---

TEST(BoundedStringTest, CountsClustersOfTheUntrimmedTextAndKeepsIt) {
  // Length is counted in grapheme clusters over the text as received, surrounding spaces included:
  // " a " is 3, so it passes a maximum of 3 and fails 2. Blankness is a separate test that only
  // decides rejection; an accepted text comes back with its spaces.
  struct Case {
    std::string name;
    Json value;
    std::size_t max;
    std::optional<std::string> expected;
  };
  // CR LF counts once, so "a\r\n" fits a maximum of 2. A text made only of blanks fails even far
  // below its limit, as the row with 100 shows, but a zero-width space or byte order mark counts
  // as content. Numbers are not converted to text.
  const std::vector<Case> cases = {
      {"spaces count", " a ", 3, " a "},
      {"spaces count over", " a ", 2, std::nullopt},
      {"flags at the limit", repeat(kFlag, 3), 3, repeat(kFlag, 3)},
      {"flags over", repeat(kFlag, 4), 3, std::nullopt},
      {"accents at the limit", repeat(kDecomposedE, 2), 2, repeat(kDecomposedE, 2)},
      {"CR LF is one cluster", "a\r\n", 2, "a\r\n"},
      {"empty", "", 5, std::nullopt},
      {"only host blanks",
       "\t\x0B\x0C\r\n \xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xAF"
       "\xE2\x81\x9F\xE3\x80\x80",
       100, std::nullopt},
      {"zero-width space is not blank", "\xE2\x80\x8B", 5, "\xE2\x80\x8B"},
      {"byte order mark is not blank", "\xEF\xBB\xBF", 5, "\xEF\xBB\xBF"},
      {"number", 5, 5, std::nullopt},
      {"null", nullptr, 5, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JSONRPC::boundedString(&c.value, c.max), c.expected) << c.name;
  }
  // A null pointer cannot be a table row, because each row holds a JSON value and passes its
  // address.
  EXPECT_EQ(JSONRPC::boundedString(nullptr, 5), std::nullopt);
}

// One bad item rejects the whole list; nothing is skipped or shortened. An empty list passes, so
// this rule sets no minimum, and a field that needs an item must require it separately.
TEST(BoundedStringListTest, LimitsItemsAndEachItem) {
  struct Case {
    std::string name;
    Json value;
    bool decodes;
  };
  const std::vector<Case> cases = {
      {"empty list", Json::array(), true},
      {"two items", texts(2, "ok"), true},
      {"three items", texts(3, "ok"), false},
      {"an item over", Json::array({"ok", repeat("x", 5)}), false},
      {"an item of flags", Json::array({repeat(kFlag, 4)}), true},
      {"a blank item", Json::array({"ok", "\xE2\x80\xA9"}), false},
      {"a number item", Json::array({"ok", 1}), false},
      {"not a list", "ok", false},
  };
  for (const Case& c : cases) {
    // The first number limits the items and the second the clusters in each. Three items of "ok"
    // therefore fail on the 2, five letters x fail on the 4, and one item of four flags passes
    // both.
    EXPECT_EQ(JSONRPC::boundedStringList(&c.value, 2, 4).has_value(), c.decodes) << c.name;
  }
  // Decoding alone would not show whether items were trimmed, so this list is compared in full:
  // order and outer spaces must both survive.
  const Json list = Json::array({" a", "b "});
  EXPECT_EQ(JSONRPC::boundedStringList(&list, 2, 4), (std::vector<std::string>{" a", "b "}));
}

}  // namespace
}  // namespace zorvat
