// The V2 receipt and its signer: golden bytes, digest and signature computed outside the code
// (python hashlib/hmac and openssl dgst agree on them), the result and failure mapping, and every
// way the builder and the key reader refuse.

#include "workspace/v2_receipt.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/digest.h"
#include "base/json.h"
#include "base/json_writer.h"
#include "support/in_memory_key_store.h"
#include "support/json_edits.h"
#include "workspace/v2_held_root.h"

namespace zorvat::workspace {
namespace {

using testsupport::Edit;
using testsupport::edited;
using testsupport::InMemoryKeyStore;

// Sends one known wire object through the three steps of a session: the receipt inputs are read,
// the signing key is looked up for them, and the receipt is built from both plus the engine's
// outcome. The fixture holds a store with one key and a signer on that store; tests alter the
// wire, the store or the outcome and check the receipt or the error. The constants depend on each
// other: the signing bytes follow from the wire text and the applied outcome, the digest and
// signature from those bytes, so changing one means recomputing those after it.
constexpr char kService[] = "test.receipt-signer";

// Keys of every object in the order written, "/" raw, "\t" short-escaped.
constexpr char kWireText[] =
    R"({"version":"zorvat.do-a-task-workspace-native-wire/v2","kind":"apply","contentSha256":"0000000000000000000000000000000000000000000000000000000000000000","recovery":{"note":"a/b","n":3},"authority":{"platform":"macos","authorityDigest":"1111111111111111111111111111111111111111111111111111111111111111","attemptId":"0f8fad5b-d9cb-469f-a165-70867728950e","control":{"writesAllowed":true,"generation":4},"roots":{"source":{"handleSha256":"3333333333333333333333333333333333333333333333333333333333333333"},"staging":{"handleSha256":"4444444444444444444444444444444444444444444444444444444444444444"}},"reviewedManifest":{"sourceSnapshotSha256":"5555555555555555555555555555555555555555555555555555555555555555","stagedSnapshotSha256":"6666666666666666666666666666666666666666666666666666666666666666"},"claim":{"claimId":"6ba7b810-9dad-41d1-80b4-00c04fd430c8"},"receipt":{"signer":{"algorithm":"hmac-sha256","credentialType":"key","credentialId":"abc","keyRevision":3,"revocationGeneration":0}},"tenantId":"tenant-1","userId":"user-1","accountId":"account-1","deviceId":"device-1","installationId":"3b241101-e2bb-4255-8caf-4136c566a962","helper":{"build":"1.0","tab":"a\tb"},"reviewedManifestSha256":"7777777777777777777777777777777777777777777777777777777777777777","idempotencyKeySha256":"8888888888888888888888888888888888888888888888888888888888888888","verifier":{"kind":"local"},"settlement":{"mode":"none"}},"receiptBinding":{"fence":2,"receiptKey":"receipt-key-1","sequence":9}})";

// The receipt in the form that is signed: keys sorted by byte at every depth, whatever order the
// wire used (recovery arrives as note, n and leaves as n, note). The values of contentSha256 and
// signatureBase64Url are present but empty, since neither can be part of its own input.
constexpr char kGoldenSigningBytes[] =
    R"({"accountId":"account-1","afterSnapshotSha256":"6666666666666666666666666666666666666666666666666666666666666666","attemptId":"0f8fad5b-d9cb-469f-a165-70867728950e","authentication":{"algorithm":"hmac-sha256","credentialId":"abc","credentialType":"key","keyRevision":3,"purpose":"native_helper_receipt","revocationGeneration":0,"signatureBase64Url":"","version":"zorvat.do-a-task-workspace-native-authentication/v1"},"authorityDigest":"1111111111111111111111111111111111111111111111111111111111111111","beforeSnapshotSha256":"5555555555555555555555555555555555555555555555555555555555555555","claimId":"6ba7b810-9dad-41d1-80b4-00c04fd430c8","completedAt":"2025-03-04T05:06:07.089Z","contentSha256":"","controlGeneration":4,"deviceId":"device-1","effectsApplied":2,"failure":null,"fence":2,"helper":{"build":"1.0","tab":"a\tb"},"idempotencyKeySha256":"8888888888888888888888888888888888888888888888888888888888888888","installationId":"3b241101-e2bb-4255-8caf-4136c566a962","platform":"macos","receiptKey":"receipt-key-1","recovery":{"n":3,"note":"a/b"},"result":"applied","reviewedManifestSha256":"7777777777777777777777777777777777777777777777777777777777777777","roots":{"source":{"handleSha256":"3333333333333333333333333333333333333333333333333333333333333333"},"staging":{"handleSha256":"4444444444444444444444444444444444444444444444444444444444444444"}},"sequence":9,"settlement":{"mode":"none"},"tenantId":"tenant-1","userId":"user-1","verifier":{"kind":"local"},"version":"zorvat.do-a-task-workspace-native-receipt/v2","wireContentSha256":"0000000000000000000000000000000000000000000000000000000000000000","wireKind":"apply","wireVersion":"zorvat.do-a-task-workspace-native-wire/v2"})";
constexpr char kGoldenDigest[] = "1feb55288a012bbe8a63b20c319a31d2beeb2496757c5b1e9512ef52eb00117d";
// HMAC-SHA256 under the key 00 01 02 ... 1f, base64url without padding.
constexpr char kGoldenSignature[] = "jkCXbmML3757HrZmUyVD00v4_jtWeLW6aNlDkPZCfnA";

// Yields the 32 bytes 0 to 31, the key behind kGoldenSignature. The length matters as well: the
// signer test below shows a 31-byte key being refused.
std::vector<std::uint8_t> fixedKey() {
  std::vector<std::uint8_t> key;
  for (std::uint8_t i = 0; i < 32; ++i) key.push_back(i);
  return key;
}

// An engine outcome that succeeded with two changes. The readback state makes the receipt report
// the wire's staged snapshot as the one after the run, and completed_at reaches the receipt
// unchanged. The failure reason and reconciliation flag keep their defaults, so tests that need
// them set them.
DoATaskWorkspaceNativeReceipt appliedLegacy() {
  DoATaskWorkspaceNativeReceipt legacy;
  legacy.status = "applied";
  legacy.final_readback_state = "reviewed_change_set";
  legacy.applied_change_count = 2;
  legacy.completed_at = "2025-03-04T05:06:07.089Z";
  return legacy;
}

// GoogleTest constructs a new fixture for each test, so keys added to the store or a store made
// unreachable do not carry over to the next one.
class V2ReceiptTest : public ::testing::Test {
 protected:
  // The account name is credential id, key revision and revocation generation joined by colons. It
  // has to agree with the signer object in kWireText (abc, 3, 0), or no unedited wire would find
  // its key. The signer already exists when this body runs, so it must look in the store at read
  // time.
  V2ReceiptTest() { store.put(kService, "abc:3:0", fixedKey()); }

  // Parses the text anew on each call, so a test can edit its copy without affecting another.
  static Json wire() { return *readJson(kWireText); }
  // The session's order: the wire read, the key read once, then the receipt signed with that key.
  NativeV2Result<Json> build(const Json& wireObject, const DoATaskWorkspaceNativeReceipt& legacy) {
    const auto inputs = DoATaskWorkspaceNativeV2Session::readReceiptInputs(wireObject);
    // The inputs' own error passes through unchanged, while the next step turns each key failure
    // into unavailable. A test that sees invalid from build therefore knows that the key was not
    // the cause.
    if (!inputs) return Failure(inputs.error());
    const auto key = readKey(*inputs);
    if (!key) return Failure(DoATaskWorkspaceNativeV2SessionError::unavailable);
    return DoATaskWorkspaceNativeV2Session::buildReceipt(*inputs, legacy, *key);
  }
  // Tests call this directly when they need the signer's own error, which build would flatten.
  NativeV2KeyResult readKey(const NativeV2ReceiptInputs& inputs) const {
    return signer.readKey(inputs.credentialId, inputs.keyRevision, inputs.revocationGeneration);
  }

  // Declared before the signer because members are initialised in declaration order and the signer
  // is constructed from the store.
  InMemoryKeyStore store;
  DoATaskWorkspaceNativeV2KeychainReceiptSigner signer{store, kService};
};

// The first digest is a literal, so it checks both the text layout and the hashing. The second
// value is 2^64 - 1: passed through a signed 64-bit type it would be written as -1 and give a
// different digest.
TEST(V2IdentityHashTest, HashesTheDecimalFieldsJoinedByColons) {
  // sha256("5:77:501:20:448"), mode octal 0700 written as 448.
  EXPECT_EQ(DoATaskWorkspaceNativeV2Session::identityHash({5, 77, 501, 20, 0700}),
            "a42c773729412666fd6b909da707eb52198354e22509fc11def66ffef199a39e");
  // Device numbers beyond 32 bits are written unsigned, in full.
  EXPECT_EQ(DoATaskWorkspaceNativeV2Session::identityHash({18446744073709551615ull, 1, 0, 0, 0}),
            sha256Hex("18446744073709551615:1:0:0:0"));
}

TEST_F(V2ReceiptTest, SignsTheGoldenBytesWithTheGoldenDigestAndSignature) {
  const auto receipt = build(wire(), appliedLegacy());
  ASSERT_TRUE(receipt);
  EXPECT_EQ((*receipt)["contentSha256"], kGoldenDigest);
  EXPECT_EQ((*receipt)["authentication"]["signatureBase64Url"], kGoldenSignature);
  // The exact key counts catch a field added to the receipt or its authentication object.
  EXPECT_EQ(receipt->size(), 32u);
  EXPECT_EQ((*receipt)["authentication"].size(), 8u);

  // A receiver blanks the two values and serialises again: the bytes are the signed ones.
  Json blanked = *receipt;
  // The values are emptied, not erased: the signed bytes contain both keys with empty strings, so
  // removing the keys would give other bytes.
  blanked["contentSha256"] = "";
  blanked["authentication"]["signatureBase64Url"] = "";
  EXPECT_EQ(*writeJson(blanked), kGoldenSigningBytes);
  // Ties the two constants to each other, so that editing one without the other fails here even if
  // the builder is right.
  EXPECT_EQ(sha256Hex(kGoldenSigningBytes), kGoldenDigest);
}

TEST_F(V2ReceiptTest, MapsTheEngineOutcome) {
  struct Case {
    const char* status;
    const char* readbackState;
    std::int64_t applied;
    bool reconciliation;
    std::optional<std::string> reason;
    const char* result;
    std::optional<std::string> failure;
    std::int64_t effects;
    std::string after;
  };
  // These repeat the wire's stagedSnapshotSha256 (all 6) and sourceSnapshotSha256 (all 5), the two
  // values a known readback state can select.
  const std::string staged(64, '6');
  const std::string source(64, '5');
  // The result depends on more than the status: uncertain with 0 changes becomes
  // recovery_required, but with 2 changes it stays uncertain. In the last row failed becomes
  // uncertain and the count of -3 is reported as 0. A reverted outcome drops its reason, and a
  // conflict with no reason or with disk_full reports unknown. When the readback is unavailable,
  // neither snapshot is claimed and a fixed digest stands in its place.
  const Case cases[] = {
      {"applied", "reviewed_change_set", 2, false, std::nullopt, "applied", std::nullopt, 2, staged},
      {"reverted", "approved_baseline", 0, false, "source_changed", "reverted", std::nullopt, 0, source},
      {"uncertain", "unavailable", 0, true, "recovery_required", "recovery_required", "recovery_required", 0,
       "6adf5fb865cbda0d8839a8203c88f8b374028dc8490805e1db2cb757a3638883"},
      {"uncertain", "unavailable", 2, true, "recovery_required", "uncertain", "recovery_required", 2,
       "6adf5fb865cbda0d8839a8203c88f8b374028dc8490805e1db2cb757a3638883"},
      {"conflict", "approved_baseline", 0, false, std::nullopt, "conflict", "unknown", 0, source},
      {"conflict", "approved_baseline", 0, false, "disk_full", "conflict", "unknown", 0, source},
      {"cancelled", "approved_baseline", 0, false, "cancelled", "cancelled", "cancelled", 0, source},
      {"failed", "approved_baseline", -3, false, "stage_changed", "uncertain", "stage_changed", 0, source},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " " + c.readbackState + " " + std::to_string(c.applied));
    DoATaskWorkspaceNativeReceipt legacy = appliedLegacy();
    legacy.status = c.status;
    legacy.final_readback_state = c.readbackState;
    legacy.applied_change_count = c.applied;
    legacy.reconciliation_required = c.reconciliation;
    legacy.failure_reason = c.reason;
    const auto receipt = build(wire(), legacy);
    ASSERT_TRUE(receipt);
    EXPECT_EQ((*receipt)["result"], c.result);
    // Without a failure the receipt carries an explicit JSON null, as in the golden bytes.
    EXPECT_EQ((*receipt)["failure"], c.failure ? Json(*c.failure) : Json(nullptr));
    EXPECT_EQ((*receipt)["effectsApplied"], c.effects);
    EXPECT_EQ((*receipt)["afterSnapshotSha256"], c.after);
  }
}

TEST_F(V2ReceiptTest, CopiesRecoveryWholeOrWritesNull) {
  Json withoutRecovery = wire();
  withoutRecovery.erase("recovery");
  EXPECT_EQ((*build(withoutRecovery, appliedLegacy()))["recovery"], nullptr);
  // The number is the largest unsigned 64-bit value; a copy that went through a signed integer or
  // a double would not compare equal.
  const Json nested = *readJson(R"({"deep":{"list":[1,"x",null,true]},"n":18446744073709551615})");
  Json withNested = wire();
  withNested["recovery"] = nested;
  EXPECT_EQ((*build(withNested, appliedLegacy()))["recovery"], nested);
}

TEST_F(V2ReceiptTest, RefusesAWireTheReceiptCannotCarry) {
  // Each row makes one change to an otherwise valid wire, and std::nullopt removes the member. The
  // last row concerns an object that is copied whole: its content is free, but it still has to be
  // writable as JSON.
  const std::vector<Edit> edits = {
      {"tenant with a leading space", "/authority/tenantId", Json(" tenant")},
      {"tenant with a colon", "/authority/tenantId", Json("a:b")},
      {"tenant of 257 characters", "/authority/tenantId", Json(std::string(257, 'x'))},
      {"user with a control character", "/authority/userId", Json("a\x7f")},
      {"installation that is no UUID", "/authority/installationId", Json("not-a-uuid")},
      {"verifier that is an array", "/authority/verifier", Json::array()},
      {"helper missing", "/authority/helper", std::nullopt},
      {"claim id missing", "/authority/claim/claimId", std::nullopt},
      {"another algorithm", "/authority/receipt/signer/algorithm", Json("hmac-sha512")},
      {"another credential type", "/authority/receipt/signer/credentialType", Json("password")},
      {"sequence as text", "/receiptBinding/sequence", Json("9")},
      {"wire digest in uppercase", "/contentSha256", Json(std::string(64, 'A'))},
      {"a copied number that cannot be written", "/authority/settlement/huge",
       Json(std::numeric_limits<double>::infinity())},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    const auto receipt = build(edited(wire(), edit.pointer, edit.value), appliedLegacy());
    ASSERT_FALSE(receipt);
    EXPECT_EQ(receipt.error(), DoATaskWorkspaceNativeV2SessionError::invalid);
  }
  // The 256-character bound counts user-perceived characters: "e" and a combining accent are one.
  std::string accented;
  // Each round adds three bytes and two code points but one character, so the text has 768 bytes
  // and 512 code points for 256 characters. A limit counted in bytes or code points would refuse
  // it; the extra "e" below makes 257 characters and is refused.
  for (int i = 0; i < 256; ++i) accented += "e\xCC\x81";
  EXPECT_TRUE(build(edited(wire(), "/authority/tenantId", Json(accented)), appliedLegacy()));
  EXPECT_FALSE(build(edited(wire(), "/authority/tenantId", Json(accented + "e")), appliedLegacy()));
}

TEST_F(V2ReceiptTest, KeychainSignerRefusesBadArgumentsAndMissingKeys) {
  // The first three calls have malformed arguments: an empty id, a revision below 1 and a negative
  // generation. The fourth is well formed, but the store has no abc:4:0, hence the different
  // error.
  EXPECT_EQ(signer.readKey("", 3, 0).error(), NativeV2SignFailure::invalid);
  EXPECT_EQ(signer.readKey("abc", 0, 0).error(), NativeV2SignFailure::invalid);
  EXPECT_EQ(signer.readKey("abc", 3, -1).error(), NativeV2SignFailure::invalid);
  EXPECT_EQ(signer.readKey("abc", 4, 0).error(), NativeV2SignFailure::unavailable);
  store.put(kService, "short:1:0", std::vector<std::uint8_t>(31, 7));
  EXPECT_EQ(signer.readKey("short", 1, 0).error(), NativeV2SignFailure::unavailable);
  // An unreachable store gives the same error as an absent key. Once it is reachable again the
  // same arguments succeed, so a failed read leaves nothing behind in the signer.
  store.setReachable(false);
  EXPECT_EQ(signer.readKey("abc", 3, 0).error(), NativeV2SignFailure::unavailable);
  store.setReachable(true);
  const auto key = signer.readKey("abc", 3, 0);
  ASSERT_TRUE(key);

  const std::vector<std::uint8_t> bytes{1, 2, 3};
  const std::string signature = key->sign(bytes);
  // An HMAC-SHA256 is 32 bytes, which base64 writes as 44 characters including one "="; without
  // padding that leaves 43.
  EXPECT_EQ(signature.size(), 43u);
  EXPECT_EQ(signature.find_first_of("+/="), std::string::npos);
}

// Goes through readKey and not build, because build would report both cases as unavailable and
// hide which check refused.
TEST_F(V2ReceiptTest, ARevisionOfZeroOrAMissingKeyGivesNoReceipt) {
  // The wire's number reader lets a revision of 0 through; the key reader is what refuses it.
  const auto revisionZero = DoATaskWorkspaceNativeV2Session::readReceiptInputs(
      edited(wire(), "/authority/receipt/signer/keyRevision", Json(0)));
  ASSERT_TRUE(revisionZero);
  EXPECT_EQ(readKey(*revisionZero).error(), NativeV2SignFailure::invalid);
  const auto missingKey = DoATaskWorkspaceNativeV2Session::readReceiptInputs(
      edited(wire(), "/authority/receipt/signer/keyRevision", Json(5)));
  // Revision 5 is a valid number, so the inputs are accepted and the refusal comes from the lookup
  // of abc:5:0.
  ASSERT_TRUE(missingKey);
  EXPECT_EQ(readKey(*missingKey).error(), NativeV2SignFailure::unavailable);
}

}  // namespace
}  // namespace zorvat::workspace
