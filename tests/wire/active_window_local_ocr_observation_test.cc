/*
 * Checks how recognised text blocks are merged into the observation they were read from, and when
 * that is refused. Each test takes a fresh command(), changes one thing, and passes it through
 * build() to the protocol's builder, which returns the finished JSON or nothing. The digests form
 * a chain: a text's digest goes into its block's line, the lines into the surface's version, and
 * that version into the observation's fingerprint, so a change in one block shows at every later
 * link. Boxes that reach past the window must go through fitBlockBounds first, because the builder
 * refuses them as they are.
 */
#include "wire/active_window_local_ocr_observation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/digest.h"
#include "base/timestamp.h"
#include "support/text_samples.h"

namespace zorvat {
namespace {

namespace Protocol = ActiveWindowLocalOcrProtocol;
using testsupport::repeat;

constexpr std::int64_t kGrantedAt = 1'741'338'900'000;  // 2025-03-07T09:15:00.000Z
// The grant lasts 30 seconds, and build() by default runs 5 seconds into it, so only tests that
// pass a time of their own come near its ends.
constexpr std::int64_t kExpiresAt = kGrantedAt + 30'000;
const Rect kSurface{0, 0, 1000, 800};
// Round brackets on purpose: with braces this would be a string of two characters. 64 is the
// length of a SHA-256 digest in hex.
const std::string kSourceFingerprint(64, 'a');

// An accepted command for a window of kSurface, as the parser gives it.
ActiveWindowLocalOcrCommand command() {
  const Json surface = {
      {"surfaceId", "surface-1"},
      {"kind", "window"},
      {"browserContext", false},
      {"appId", "com.example.mail"},
      {"processId", 812},
      {"windowRef", "window-1"},
      {"tabRef", nullptr},
      {"displayId", nullptr},
      {"titleLabel", "Inbox"},
      {"origin", nullptr},
      {"bounds", {{"x", 0}, {"y", 0}, {"width", 1000}, {"height", 800}}},
      {"version", "surface-version-1"},
  };
  // Holds keys the builder replaces, such as capturedAt and evidence, next to ones it must pass on
  // untouched, such as scope and the null destination. The one evidence entry shows whether new
  // blocks are added behind the source's own or take its place.
  const Json source = {
      {"version", "zorvat-workspace-observation/v1"},
      {"observationId", "observation-1"},
      {"triggerId", "request-1"},
      {"capturedAt", "2025-03-07T09:14:58.000Z"},
      {"executionOs", "macos"},
      {"scope", {{"kind", "active_window"}, {"appId", "com.example.mail"}, {"windowRef", "window-1"}}},
      {"presentationMode", "screen"},
      {"explicitUserInstruction", nullptr},
      {"surfaces", Json::array({surface})},
      {"evidence", Json::array({Json{{"evidenceId", "ax-0"}, {"kind", "ax_text"}}})},
      {"security",
       {{"secureFieldsRemoved", 0},
        {"redactionsApplied", Json::array({"ax_secure_fields"})},
        {"privateModeDetected", false},
        {"rawPixelsUploaded", false},
        {"policyWarnings", Json::array({"w1"})}}},
      {"destination", nullptr},
      {"observationFingerprint", kSourceFingerprint},
  };
  // The fields repeat values from the JSON, but the builder takes its limits from the fields: a
  // test may widen surfaceBounds or raise sourceSecureFieldsRemoved and leave the JSON as it is.
  // The JSON supplies what is copied into the result.
  ActiveWindowLocalOcrCommand c;
  c.requestId = "request-1";
  c.grantId = "grant-1";
  c.appId = "com.example.mail";
  c.processId = 812;
  c.windowRef = "window-1";
  c.surfaceId = "surface-1";
  c.surfaceVersion = "surface-version-1";
  c.surfaceBounds = kSurface;
  c.titleLabel = "Inbox";
  c.sourceObservationFingerprint = kSourceFingerprint;
  c.grantedAt = kGrantedAt;
  c.expiresAt = kExpiresAt;
  c.sourceObservation = source;
  return c;
}

// 0.97 has no exact binary form, so with seventeen digits it is written 0.96999999999999997. A
// shorter number format would therefore change the digest of the example.
const ActiveWindowLocalOcrBlock kAbc{"abc", {10, 20, 300, 40}, 0.97};

// The defaults lie well inside kSurface and the confidence range, so a test that gives only a text
// fails or passes on that text alone.
ActiveWindowLocalOcrBlock block(std::string text, Rect bounds = {10, 20, 300, 40}, double confidence = 0.9) {
  return {std::move(text), bounds, confidence};
}

// The default command is built anew for each call, so no change made in one test reaches another.
std::optional<Json> build(const std::vector<ActiveWindowLocalOcrBlock>& blocks, std::int64_t at = kGrantedAt + 5'000,
                          const ActiveWindowLocalOcrCommand& c = command()) {
  return Protocol::buildObservation(c, blocks, at);
}

// The builder stores the digest of the blocks as the surface's version, in place of the one the
// source had.
std::string surfaceDigest(const Json& observation) { return observation["surfaces"][0]["version"].get<std::string>(); }

// Expected digests computed outside the program (Python's hashlib) from the texts they name.
TEST(LocalOcrObservationTest, TheExampleBlockGivesItsLineDigestsAndIds) {
  // sha256 of the text
  //   "local-ocr-surface/v1|surface-version-1|0:"
  //   "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad:10:20:300:40:0.96999999999999997"
  // (the two quoted parts joined)
  const std::string expectedSurface = "e2ae272e72fc0701d80af7a9374e63cea800c7ec5ca6459dcd6dbebfd490dfa1";
  // The first value feeds the second: if the surface digest is wrong, the fingerprint is wrong
  // too, so a failure of both is best looked for in the block line. The id is independent of them.
  auto observation = build({kAbc});
  ASSERT_TRUE(observation);
  EXPECT_EQ(surfaceDigest(*observation), expectedSurface);
  // sha256("local-ocr-observation/v1|" + 64 "a" + "|" + the surface digest)
  EXPECT_EQ((*observation)["observationFingerprint"],
            "dfe44beb5cf38f12291e3c09eb540f240b35a0a22b96aadbbc92388817fd111c");
  // The first 32 digits of sha256("request-1|grant-1").
  EXPECT_EQ((*observation)["observationId"], "observation-local-ocr-1f301e8f1fae1c4e96af72e2c7f5a93c");
  // Entry 0 is the source's own evidence, so the first block comes at 1. Its id is made of the
  // block's index, 0, and the first 16 digits of the text's digest.
  const Json& added = (*observation)["evidence"][1];
  EXPECT_EQ(added, (Json{{"evidenceId", "ocr-0-ba7816bf8f01cfea"},
                         {"surfaceId", "surface-1"},
                         {"kind", "ocr_block"},
                         {"text", "abc"},
                         {"bounds", {{"x", 10.0}, {"y", 20.0}, {"width", 300.0}, {"height", 40.0}}},
                         {"confidence", 0.97}}));
}

// Numbers are "%.17g" as the C locale writes it: fractions, exponents both ways, whole numbers
// without a point; lines are joined by "|".
TEST(LocalOcrObservationTest, NumbersInBlockLinesAreWrittenAsTheCLocaleGeneralFormatWithSeventeenDigits) {
  ActiveWindowLocalOcrCommand wide = command();
  // Makes room for a box 1e21 high. The JSON bounds stay at 1000 by 800 and the build still
  // succeeds, so the box is measured against this field.
  wide.surfaceBounds = Rect{0, 0, 1e22, 1e22};
  // The values pick out the format's branches. It turns to an exponent below 1e-4 and from 1e17
  // up, hence 1.0000000000000001e-05 and 1e+21, while 0.5 and 123.25 are exact and stay short. The
  // confidence of 1 is written without a point.
  auto observation = build({kAbc, block("Total due", {0.5, 1e-05, 123.25, 1e21}, 1)}, kGrantedAt, wide);
  ASSERT_TRUE(observation);
  // sha256 of "local-ocr-surface/v1|surface-version-1|" + the example line + "|" +
  // "1:12003d4aa5c0a5298f7091e25e11b4f525797138e125066f64362b84f86e98b7:0.5:1.0000000000000001e-05:123.25:1e+21:1"
  EXPECT_EQ(surfaceDigest(*observation), "dc035fa16a4aa9c467d750a80d977b0df8ee3e6c6be3bccba4e60d23fbbb5954");
  // The number in the id counts blocks, not evidence entries: the second block is ocr-1 though it
  // stands at position 2.
  EXPECT_EQ((*observation)["evidence"][2]["evidenceId"], "ocr-1-12003d4aa5c0a529");
}

TEST(LocalOcrObservationTest, ReplacesItsKeysAndKeepsEverythingElseAsReceived) {
  const ActiveWindowLocalOcrCommand c = command();
  auto observation = build({kAbc, block("  Reply  \n")}, kGrantedAt + 1'234, c);
  ASSERT_TRUE(observation);
  // The six replaced keys are taken out of both sides and the rest compared whole, so a key that
  // was lost, altered or newly added fails here. The replaced ones are then checked one by one.
  Json expected = c.sourceObservation;
  for (const char* key :
       {"observationId", "capturedAt", "surfaces", "evidence", "security", "observationFingerprint"}) {
    expected.erase(key);
  }
  Json rest = *observation;
  for (const char* key :
       {"observationId", "capturedAt", "surfaces", "evidence", "security", "observationFingerprint"}) {
    rest.erase(key);
  }
  EXPECT_EQ(rest, expected);
  // The time passed in becomes capturedAt: 1,234 ms after 09:15:00.000 is 09:15:01.234.
  EXPECT_EQ((*observation)["capturedAt"], "2025-03-07T09:15:01.234Z");

  Json surface = c.sourceObservation["surfaces"][0];
  // Only the version may differ from the source's surface, so the digest is put into a copy and
  // everything else has to match.
  surface["version"] = surfaceDigest(*observation);
  EXPECT_EQ((*observation)["surfaces"], Json::array({surface}));

  const Json& evidence = (*observation)["evidence"];
  ASSERT_EQ(evidence.size(), 3u);
  EXPECT_EQ(evidence[0], c.sourceObservation["evidence"][0]);
  EXPECT_EQ(evidence[2]["text"], "Reply");
  // The digest is taken of the trimmed text, the one that is stored, so spaces around it do not
  // change the id.
  EXPECT_EQ(evidence[2]["evidenceId"], "ocr-1-" + sha256Hex("Reply").substr(0, 16));

  Json security = c.sourceObservation["security"];
  // The new entry goes behind those already listed; all other security values are expected as they
  // came.
  security["redactionsApplied"] = Json::array({"ax_secure_fields", "visual_secure_regions_redacted"});
  EXPECT_EQ((*observation)["security"], security);
}

TEST(LocalOcrObservationTest, TheVisualRedactionIsAddedOnceToWhatTheSourceListed) {
  struct Case {
    const char* name;
    Json redactions;  // null: the key is missing
    Json expected;
  };
  // An entry that is already there is not repeated, and a missing list is started. A list with
  // anything but strings in it is dropped as a whole: [1, "a"] loses its "a" too.
  const Case cases[] = {
      {"empty", Json::array(), Json::array({"visual_secure_regions_redacted"})},
      {"already there", Json::array({"a", "visual_secure_regions_redacted"}),
       Json::array({"a", "visual_secure_regions_redacted"})},
      {"missing", nullptr, Json::array({"visual_secure_regions_redacted"})},
      {"not strings", Json::array({1, "a"}), Json::array({"visual_secure_regions_redacted"})},
  };
  for (const Case& test : cases) {
    ActiveWindowLocalOcrCommand c = command();
    Json& security = c.sourceObservation["security"];
    if (test.redactions.is_null()) {
      security.erase("redactionsApplied");
    } else {
      security["redactionsApplied"] = test.redactions;
    }
    // Set to true so that the false expected below can only come from the builder and not from the
    // source.
    security["rawPixelsUploaded"] = true;
    auto observation = build({kAbc}, kGrantedAt, c);
    ASSERT_TRUE(observation) << test.name;
    EXPECT_EQ((*observation)["security"]["redactionsApplied"], test.expected) << test.name;
    EXPECT_EQ((*observation)["security"]["rawPixelsUploaded"], false) << test.name;
  }
}

TEST(LocalOcrObservationTest, DigestsDependOnTheBlocksAndIdsOnTheRequestAndGrantOnly) {
  auto early = build({kAbc}, kGrantedAt);
  // Built at the two ends of the grant, so the time is all that differs. It may show in capturedAt
  // and nowhere else, which means that the same blocks read again give the same digests.
  auto late = build({kAbc}, kExpiresAt);
  ASSERT_TRUE(early && late);
  EXPECT_EQ((*early)["observationId"], (*late)["observationId"]);
  EXPECT_EQ(surfaceDigest(*early), surfaceDigest(*late));
  EXPECT_EQ((*early)["observationFingerprint"], (*late)["observationFingerprint"]);
  EXPECT_NE((*early)["capturedAt"], (*late)["capturedAt"]);

  ActiveWindowLocalOcrCommand otherGrant = command();
  otherGrant.grantId = "grant-2";
  auto regranted = build({kAbc}, kGrantedAt, otherGrant);
  ASSERT_TRUE(regranted);
  EXPECT_NE((*regranted)["observationId"], (*early)["observationId"]);

  // The confidence is part of the block's line, so 0.98 in place of 0.97 changes the surface
  // digest and the fingerprint. The evidence id is made of index and text only and stays the same.
  auto surer = build({block("abc", kAbc.bounds, 0.98)}, kGrantedAt);
  ASSERT_TRUE(surer);
  EXPECT_NE(surfaceDigest(*surer), surfaceDigest(*early));
  EXPECT_NE((*surer)["observationFingerprint"], (*early)["observationFingerprint"]);
  EXPECT_EQ((*surer)["evidence"][1]["evidenceId"], (*early)["evidence"][1]["evidenceId"]);
}

TEST(LocalOcrObservationTest, TheGrantWindowAndSecureSourceDecideFirst) {
  struct Case {
    const char* name;
    std::int64_t at;
    std::int64_t secureFieldsRemoved;
    bool built;
  };
  // Both ends of the grant belong to it: a time equal to grantedAt or expiresAt is accepted, one
  // millisecond outside is not.
  const Case cases[] = {
      {"at grantedAt", kGrantedAt, 0, true},
      {"at expiresAt", kExpiresAt, 0, true},
      {"a millisecond early", kGrantedAt - 1, 0, false},
      {"a millisecond late", kExpiresAt + 1, 0, false},
      {"source removed a secure field", kGrantedAt, 1, false},
  };
  for (const Case& test : cases) {
    ActiveWindowLocalOcrCommand c = command();
    // The JSON still says 0 removed fields; this field alone brings about the refusal.
    c.sourceSecureFieldsRemoved = test.secureFieldsRemoved;
    EXPECT_EQ(build({kAbc}, test.at, c).has_value(), test.built) << test.name;
  }
}

TEST(LocalOcrObservationTest, BlockCountAndTextLimits) {
  const std::string eleven = repeat("x", 11'000);
  struct Case {
    const char* name;
    std::vector<ActiveWindowLocalOcrBlock> blocks;
    bool built;
  };
  // One bad block refuses the whole build, as the blank one does beside a good one. Identical
  // blocks are allowed, since their index tells them apart. A text is trimmed before it is
  // counted, by characters and not by bytes. There is also a limit for all texts together: 22,000
  // pass and 33,000 do not, though each block of 11,000 is within its own 16,000. The byte 0xFF
  // cannot occur in UTF-8.
  const std::vector<Case> cases = {
      {"no block", {}, false},
      {"128 blocks", std::vector<ActiveWindowLocalOcrBlock>(128, kAbc), true},
      {"129 blocks", std::vector<ActiveWindowLocalOcrBlock>(129, kAbc), false},
      {"blank text", {kAbc, block(" \n\t\u00a0")}, false},
      {"16,000 characters", {block(repeat("x", 16'000))}, true},
      {"16,001 characters", {block(repeat("x", 16'001))}, false},
      {"16,000 characters counted as clusters", {block(repeat(testsupport::kFlag, 16'000))}, true},
      {"16,000 characters inside spaces", {block("  " + repeat("x", 16'000) + "\n")}, true},
      {"two of 11,000", {block(eleven), block(eleven)}, true},
      {"three of 11,000", {block(eleven), block(eleven), block(eleven)}, false},
      {"invalid UTF-8", {block("a\xff")}, false},
  };
  for (const Case& test : cases) {
    auto observation = build(test.blocks);
    EXPECT_EQ(observation.has_value(), test.built) << test.name;
  }
  auto spaced = build({block("  " + repeat("x", 16'000) + "\n")});
  ASSERT_TRUE(spaced);
  EXPECT_EQ((*spaced)["evidence"][1]["text"], repeat("x", 16'000));
}

TEST(LocalOcrObservationTest, BlockConfidenceAndBoundsRules) {
  // Each comparison with NaN is false, so a check written as "below 0 or above 1" would let it
  // through; the rule has to ask whether the value lies inside the range.
  const double nan = std::nan("");
  struct Case {
    const char* name;
    ActiveWindowLocalOcrBlock block;
    bool built;
  };
  // The range and the edges are inclusive: 0, 1 and the full surface pass. 700.5 + 300 is 1000.5,
  // past the right edge at 1000. A negative width counts to the left: from 310 it reaches 10 and
  // is inside, from 200 it reaches -100 and is not. A width of 0 is refused wherever it lies.
  const Case cases[] = {
      {"confidence 1", block("a", {10, 20, 300, 40}, 1), true},
      {"confidence 0", block("a", {10, 20, 300, 40}, 0), true},
      {"confidence above 1", block("a", {10, 20, 300, 40}, 1.0000001), false},
      {"negative confidence", block("a", {10, 20, 300, 40}, -0.01), false},
      {"confidence not a number", block("a", {10, 20, 300, 40}, nan), false},
      {"the whole surface", block("a", kSurface), true},
      {"half a point past the right edge", block("a", {700.5, 0, 300, 40}), false},
      {"width 0", block("a", {10, 20, 0, 40}), false},
      {"negative width inside", block("a", {310, 20, -300, 40}), true},
      {"negative width reaching out", block("a", {200, 20, -300, 40}), false},
      {"x not finite", block("a", {INFINITY, 20, 300, 40}), false},
  };
  for (const Case& test : cases) {
    // A good block goes first, so the refusal is due to the tested one and shows that it is not
    // just left out of the result.
    EXPECT_EQ(build({kAbc, test.block}).has_value(), test.built) << test.name;
  }
  // A negative width is written as its size, with x as given.
  auto negative = build({block("a", {310, 20, -300, 40})});
  ASSERT_TRUE(negative);
  EXPECT_EQ((*negative)["evidence"][1]["bounds"],
            (Json{{"x", 310.0}, {"y", 20.0}, {"width", 300.0}, {"height", 40.0}}));
}

TEST(LocalOcrObservationTest, ASourceWithoutEvidenceSecurityOrASingleSurfaceIsRefused) {
  struct Case {
    const char* name;
    const char* key;
    Json value;
  };
  // Each value replaces one key of an otherwise good source. Evidence must be a list of objects,
  // security an object, and surfaces must hold exactly one entry, because the digest is written
  // into that one.
  const Case cases[] = {
      {"evidence of strings", "evidence", Json::array({"a"})},
      {"security not an object", "security", Json::array()},
      {"two surfaces", "surfaces", Json::array({Json::object(), Json::object()})},
      {"no surface", "surfaces", Json::array()},
  };
  for (const Case& test : cases) {
    ActiveWindowLocalOcrCommand c = command();
    c.sourceObservation[test.key] = test.value;
    EXPECT_FALSE(build({kAbc}, kGrantedAt, c)) << test.name;
  }
}

// Rounding can put the far edge of an intersection a hair past the window's; stepped down, the box
// fits, so the builder accepts what the recogniser found.
TEST(LocalOcrObservationTest, AFittedBoxLiesInsideTheSurfaceByTheSmallestStep) {
  const Rect surface{232.31, 100, 1295.43, 500};
  const Rect beyond{300.86, 150, 2000, 2000};
  const double rawWidth = (surface.x + surface.width) - beyond.x;
  // Guards the example itself: if the sum did not round up, the rest would pass without any
  // stepping and prove nothing.
  ASSERT_GT(beyond.x + rawWidth, surface.x + surface.width) << "the example must round past the edge";

  auto fitted = Protocol::fitBlockBounds(beyond, surface);
  ASSERT_TRUE(fitted);
  EXPECT_EQ(fitted->x, 300.86);
  // Exactly one representable step below the plain difference, so no more is cut off than the
  // rounding requires. Vertically 600 - 150 = 450 is exact and needs no step.
  EXPECT_EQ(fitted->width, std::nextafter(rawWidth, 0.0));
  EXPECT_EQ(fitted->y, 150);
  EXPECT_EQ(fitted->height, 450);

  ActiveWindowLocalOcrCommand c = command();
  c.surfaceBounds = surface;
  EXPECT_TRUE(build({block("a", *fitted)}, kGrantedAt, c));
  // The same box with its unstepped width is refused, since the builder allows no tolerance at the
  // edge.
  EXPECT_FALSE(build({block("a", {beyond.x, 150, rawWidth, 450})}, kGrantedAt, c));
}

TEST(LocalOcrObservationTest, FittingABoxIntoTheSurface) {
  const Rect surface{100, 200, 800, 600};
  struct Case {
    const char* name;
    Rect box;
    std::optional<Rect> fitted;
  };
  // The surface runs from 100 to 900 and from 200 to 800. A box from 800 to 1000 keeps the 100 up
  // to the edge, and 725 + 75 ends exactly at 800 and is left whole. Negative extents are turned
  // round first, so 900 with -100 becomes 800 with 100. A box that starts at 900 shares only an
  // edge, which leaves no width and so no result.
  const Case cases[] = {
      {"inside", {300, 425, 400, 75}, Rect{300, 425, 400, 75}},
      {"over the right edge", {800, 725, 200, 75}, Rect{800, 725, 100, 75}},
      {"negative extents", {900, 800, -100, -75}, Rect{800, 725, 100, 75}},
      {"only touching", {900, 300, 50, 50}, std::nullopt},
      {"apart", {0, 0, 50, 50}, std::nullopt},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(Protocol::fitBlockBounds(test.box, surface), test.fitted) << test.name;
  }
  // A sliver far from the origin still fits in a bounded number of steps.
  const Rect far{0, 0, 1e6 + 0.3, 10};
  // Near 1e6 neighbouring doubles are about 1.2e-10 apart, while a width of 1e-9 can be lowered in
  // steps of about 2e-25. One such step is far too small to move the sum, so stepping by the
  // width's own smallest unit could go on almost without end.
  auto sliver = Protocol::fitBlockBounds({1e6 + 0.3 - 1e-9, 1, 1, 1}, far);
  ASSERT_TRUE(sliver);
  EXPECT_LE(sliver->x + sliver->width, far.x + far.width);
}

}  // namespace
}  // namespace zorvat
