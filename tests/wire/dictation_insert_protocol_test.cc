// The dictation insert command and its result.

#include "wire/dictation_insert_protocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/digest.h"
#include "base/json.h"
#include "base/json_writer.h"
#include "support/json_edits.h"
#include "support/text_samples.h"

namespace zorvat {
namespace {

using namespace zorvat::testsupport;

// All three samples are one UTF-16 unit each but two or three bytes in UTF-8. The tables below
// expect U+3000 and U+FEFF to count as blank, and U+0085 not to.
const std::string kIdeographicSpace = "\xE3\x80\x80";  // U+3000
const std::string kNextLine = "\xC2\x85";              // U+0085
const std::string kByteOrderMark = "\xEF\xBB\xBF";     // U+FEFF

// Digest and byte count are computed from the given text, so they agree with it even when the text
// is too long, blank or not UTF-8. A refusal then comes from the text rule under test and not from
// a mismatch. The deadline is ten seconds after the issue time.
Json command(const std::string& text) {
  Json object = Json::parse(R"({
    "type": "perform_dictation_insert", "protocol_version": "zorvat-dictation-insert/v1",
    "request_id": "dictation-1", "issued_at": "2025-01-31T23:59:59.250Z",
    "perform_by": "2025-02-01T00:00:09.250Z"})");
  object["text"] = text;
  object["text_sha256"] = sha256Hex(text);
  object["text_utf8_bytes"] = text.size();
  return object;
}

// A number as the strict reader reads it from the host's text.
Json writtenNumber(std::string_view text) { return *readJson(text, {.allowBareScalar = true}); }

TEST(DictationInsertDecodeTest, KeepsEveryFieldAsReceived) {
  // Padding on the request id and the text must survive, because trimming would change both the
  // digest and the count: 11 characters plus two spaces give 13 bytes. The deadline is held twice,
  // as the received string and as milliseconds since 1970, while the issue time is compared only
  // as a string.
  const auto decoded = DictationInsertProtocol::decode(with(command(" hello world "), "request_id", " a "));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, (PerformDictationInsertCommand{"zorvat-dictation-insert/v1", " a ", " hello world ",
                                                     sha256Hex(" hello world "), 13, "2025-01-31T23:59:59.250Z",
                                                     1738368009250, "2025-02-01T00:00:09.250Z"}));
}

TEST(DictationInsertDecodeTest, KeySetIsExact) {
  const Json valid = command("hello");
  ASSERT_TRUE(DictationInsertProtocol::decode(valid));
  // Each key is tried both absent and present with null, since a decoder that treats the two alike
  // could let one of them through. A key added to the command is covered here as soon as command()
  // writes it.
  for (const auto& item : valid.items()) {
    EXPECT_FALSE(DictationInsertProtocol::decode(without(valid, item.key()))) << item.key();
    EXPECT_FALSE(DictationInsertProtocol::decode(with(valid, item.key(), Json(nullptr)))) << item.key();
  }
  EXPECT_FALSE(DictationInsertProtocol::decode(with(valid, "extra", 1)));
  // An unknown key is refused even when its value is null, so the check has to look at key names
  // and not only at values.
  EXPECT_FALSE(DictationInsertProtocol::decode(with(valid, "extra", Json(nullptr))));
  EXPECT_FALSE(DictationInsertProtocol::decode(Json::array()));
}

TEST(DictationInsertDecodeTest, AppliesEveryFieldRule) {
  struct Case {
    const char* name;
    std::string key;
    Json value;
  };
  const Json valid = command("hello");
  // Each row changes one field of a valid command for "hello", whose right byte count is 5, so the
  // label names the only reason for refusal. The uppercase digest is the correct one for "hello"
  // and fails on letter case alone. 256 astral characters take two units each, so one more letter
  // makes 513. The near-5 counts go through writtenNumber because a C++ literal would already have
  // been rounded to 5.0.
  const std::vector<Case> refused = {
      {"another type", "type", "perform_final_paste"},
      {"another version", "protocol_version", "zorvat-dictation-insert/v2"},
      {"version as a number", "protocol_version", 1},
      {"request id of spaces, tabs and U+3000", "request_id", " \t" + kIdeographicSpace},
      {"request id of a byte order mark", "request_id", kByteOrderMark},
      {"request id empty", "request_id", ""},
      {"request id as a number", "request_id", 7},
      {"request id of 513 units", "request_id", repeat(kAstral, 256) + "a"},
      {"digest in uppercase", "text_sha256", "2CF24DBA5FB0A30E26E83B2AC5B9E29E1B161E5C1FA7425E73043362938B9824"},
      {"digest of another text", "text_sha256", sha256Hex("hellO")},
      {"byte count one more", "text_utf8_bytes", 6},
      {"byte count as text", "text_utf8_bytes", "5"},
      {"byte count with a fraction", "text_utf8_bytes", 5.5},
      {"byte count far out of range", "text_utf8_bytes", 1e300},
      {"byte count as boolean", "text_utf8_bytes", true},
      // Written numbers whose nearest double is the right count.
      {"byte count a hair above", "text_utf8_bytes", writtenNumber("5.0000000000000001")},
      {"byte count a hair below", "text_utf8_bytes", writtenNumber("4.9999999999999999999")},
      {"issued equal to deadline", "issued_at", "2025-02-01T00:00:09.250Z"},
      {"issued after deadline", "issued_at", "2025-02-01T00:00:09.251Z"},
      {"deadline without milliseconds", "perform_by", "2025-02-01T00:00:09Z"},
      {"deadline with an offset", "perform_by", "2025-02-01T00:00:09.250+00:00"},
      {"deadline with a lowercase z", "perform_by", "2025-02-01T00:00:09.250z"},
      {"deadline with a trailing newline", "perform_by", "2025-02-01T00:00:09.250Z\n"},
      {"deadline on a day that does not exist", "perform_by", "2025-02-30T00:00:09.250Z"},
      {"deadline at hour 24", "perform_by", "2025-02-01T24:00:09.250Z"},
      {"deadline as a number", "perform_by", 1738368009250},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(DictationInsertProtocol::decode(with(valid, c.key, c.value))) << c.name;
  }

  // These are the nearest accepted neighbours of the refusals above: 256 × 2 = 512 units, 5.0
  // beside 5.5, and an issue time of .249 against a deadline of .250. Together with the
  // equal-times row they fix the rule that issue comes strictly before deadline.
  const std::vector<Case> accepted = {
      {"request id of 512 units", "request_id", repeat(kAstral, 256)},
      {"request id of U+0085 alone, which is not blank here", "request_id", kNextLine},
      {"byte count as a whole float", "text_utf8_bytes", 5.0},
      {"issued one millisecond before the deadline", "issued_at", "2025-02-01T00:00:09.249Z"},
  };
  for (const auto& c : accepted) {
    EXPECT_TRUE(DictationInsertProtocol::decode(with(valid, c.key, c.value))) << c.name;
  }
}

TEST(DictationInsertDecodeTest, TextIsBoundedInUtf16UnitsAndNotBlank) {
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  // Samples with different ratios of bytes, clusters and units show which one the 20000 limit
  // counts. A flag is one cluster of four units, so 5000 flags just fit, and a decomposed letter
  // is two units, so 10001 of them make 20002 and fail. Counting bytes would refuse the 40000-byte
  // row, and counting clusters would accept the last decomposed row.
  const std::vector<Case> cases = {
      {"20000 units", repeat("a", 20000), true},
      {"20001 units", repeat("a", 20001), false},
      {"10000 astral characters: 20000 units, 40000 bytes", repeat(kAstral, 10000), true},
      {"10000 astral characters and one letter", repeat(kAstral, 10000) + "a", false},
      {"5000 flags: 5000 clusters but 20000 units", repeat(kFlag, 5000), true},
      {"10000 decomposed letters: 20000 units", repeat(kDecomposedE, 10000), true},
      {"10001 decomposed letters", repeat(kDecomposedE, 10001), false},
      {"blanks only", " \n\t" + kIdeographicSpace + kByteOrderMark, false},
      {"blanks around a letter", kByteOrderMark + " x ", true},
  };
  for (const auto& c : cases) {
    const auto decoded = DictationInsertProtocol::decode(command(c.text));
    EXPECT_EQ(decoded.has_value(), c.accepted) << c.name;
    if (decoded) {
      EXPECT_EQ(decoded->text, c.text) << c.name;
      // The length limit is in UTF-16 units but this field is in bytes: the row of 10000 astral
      // characters must report 40000 here.
      EXPECT_EQ(decoded->textUtf8Bytes, static_cast<std::int64_t>(c.text.size())) << c.name;
    }
  }
}

TEST(DictationInsertDecodeTest, RefusesTextThatIsNotUtf8) {
  // The byte FF cannot occur in UTF-8, and ED A0 80 in the second check is an encoded surrogate,
  // which UTF-8 forbids as well. The second check puts the bad bytes in the request id, so
  // validation must reach beyond the text.
  EXPECT_FALSE(DictationInsertProtocol::decode(command("ok \xFF")));
  EXPECT_FALSE(DictationInsertProtocol::decode(with(command("hello"), "request_id", "\xED\xA0\x80")));
}

TEST(DictationInsertDecodeTest, DigestIsLowercaseHexOfTheUtf8BytesAndTimesAreWireTimestamps) {
  // The literal is split before the "e" because a hex escape takes as many hex digits as follow
  // it, and "\x9Fe" would be read as one escape.
  Json object = command(
      "Gr\xC3\xBC\xC3\x9F"
      "e, Welt " +
      kFlag);
  // A fixed digest replaces the one command() computed, so this check does not depend on the test
  // and the decoder sharing one hash routine.
  object["text_sha256"] = "bfdb8925aa5a4d23e08208b1cbf306c0ce0b7435d26928e6b66c80ba883c431b";
  EXPECT_TRUE(DictationInsertProtocol::decode(object));

  // The times are one millisecond apart across .249 and .250, and the expected value is 750 ms
  // before 1738368000000, the start of February 2025 in UTC.
  const auto decoded = DictationInsertProtocol::decode(
      with(with(command("hello"), "issued_at", "2025-01-31T23:59:59.249Z"), "perform_by", "2025-01-31T23:59:59.250Z"));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->performBy, 1738367999250);
  // Second 60 is refused though it would fall after the issue time, so it fails as a timestamp and
  // not on the order of the two times.
  EXPECT_FALSE(DictationInsertProtocol::decode(with(command("hello"), "perform_by", "2025-01-31T23:59:60.000Z")));
}

// Collecting names into a set makes the comparison independent of key order while still showing a
// missing or an unexpected key.
std::set<std::string> keysOf(const Json& object) {
  std::set<std::string> keys;
  for (const auto& item : object.items()) keys.insert(item.key());
  return keys;
}

TEST(DictationInsertResultTest, WritesExactlyNineKeysAndReadsBack) {
  const auto decoded = *DictationInsertProtocol::decode(command("hello"));
  struct Case {
    DictationInsertOutcome outcome;
    std::optional<std::string> failureCode;
    const char* outcomeText;
    Json failureJson;
  };
  // Only the inserted row has no failure code. It must still be written as an explicit null,
  // because the nine expected keys are the same for all four outcomes.
  const std::vector<Case> cases = {
      {DictationInsertOutcome::inserted, std::nullopt, "inserted", Json(nullptr)},
      {DictationInsertOutcome::noDestination, "no_retained_target", "no_destination", "no_retained_target"},
      {DictationInsertOutcome::uncertain, "ax_value_unverified", "uncertain", "ax_value_unverified"},
      {DictationInsertOutcome::failed, "deadline_expired", "failed", "deadline_expired"},
  };
  for (const auto& c : cases) {
    const DictationInsertResult result{decoded, "2025-02-01T00:00:01.000Z", c.outcome, c.failureCode};
    // The result goes through the writer and the strict reader, so the checks see what a receiver
    // would read and not just the object in memory.
    const auto text = writeJson(result.toJSONObject());
    ASSERT_TRUE(text);
    const auto reread = readJson(*text);
    ASSERT_TRUE(reread);
    const Json& object = *reread;
    EXPECT_EQ(keysOf(object),
              (std::set<std::string>{"type", "protocol_version", "request_id", "text_sha256", "text_utf8_bytes",
                                     "perform_by", "observed_at", "outcome", "failure_code"}));
    EXPECT_EQ(object["type"], "dictation_insert_result");
    EXPECT_EQ(object["protocol_version"], "zorvat-dictation-insert/v1");
    EXPECT_EQ(object["request_id"], "dictation-1");
    EXPECT_EQ(object["text_sha256"], sha256Hex("hello"));
    // The equality on the next line would also hold for 5.0, as nlohmann compares numbers across
    // kinds, so the integer kind needs its own check.
    EXPECT_TRUE(object["text_utf8_bytes"].is_number_integer());
    EXPECT_EQ(object["text_utf8_bytes"], 5);
    EXPECT_EQ(object["perform_by"], "2025-02-01T00:00:09.250Z");
    EXPECT_EQ(object["observed_at"], "2025-02-01T00:00:01.000Z");
    EXPECT_EQ(object["outcome"], c.outcomeText);
    EXPECT_EQ(object["failure_code"], c.failureJson);
  }
  // A default-constructed result has no command behind it, which shows that the type is a constant
  // of the writer and not copied from the command.
  EXPECT_EQ(DictationInsertResult{}.toJSONObject()["type"], "dictation_insert_result");
}

}  // namespace
}  // namespace zorvat
