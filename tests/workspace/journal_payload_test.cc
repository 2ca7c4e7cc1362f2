// The journal's canonical bytes and seal, pinned by a golden file whose seal was computed outside
// this code, and the lenient decoding that the canonical re-encoding check relies on.

#include "workspace/journal_payload.h"

#include <gtest/gtest.h>

#include <string>

#include "support/journal_samples.h"

namespace zorvat::workspace {
namespace {

// base64url of the bytes 0 to 31, as the command carries it: 43 characters.
constexpr std::string_view kNonce = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";

// The canonical payload, written out by hand in the documented key orders.
const std::string kGoldenPayload =
    std::string(
        R"({"apply_attempt_id":"0f8fad5b-d9cb-469f-a165-70867728950e","change_count":2,)"
        R"("change_set_id":"3b241101-e2bb-4255-8caf-4136c566a962","execution_id":"9a1f2b3c-4d5e-4f60-8a7b-8c9d0e1f2a3b",)"
        R"("journal_parent_device":18446744073709551615,"journal_parent_inode":12,)"
        R"("journal_version":"zorvat.do-a-task-workspace-apply-journal/v4",)"
        R"("local_nonce_sha256":"1111111111111111111111111111111111111111111111111111111111111111",)"
        R"("operations":[{"after":{"byte_size":5,"kind":"file","owner_executable":false,"portable_path":"docs/)") +
    "\u00e9" +
    R"(.txt","sha256":"cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"},)"
    R"("backup_cleaned":false,"backup_installed":false,"kind":"temporary",)"
    R"("portable_path":"docs/.zorvat-do-a-task-a-0-swap-x",)"
    R"("temporary_identity":{"byte_size":5,"device":2049,"hard_link_count":1,"inode":99,"mode":384,)"
    R"("modification_time_nanoseconds":7,"modification_time_seconds":-1,"owner_gid":20,"owner_uid":501},)"
    R"("temporary_installed":true},)"
    R"({"backup_cleaned":false,"backup_installed":false,"backup_portable_path":".zorvat-do-a-task-dir-1",)"
    R"("before":{"byte_size":0,"kind":"directory","owner_executable":true,"portable_path":"old dir"},)"
    R"("directory_device":2049,"directory_inode":4294967296,"kind":"removed_directory","portable_path":"old dir",)"
    R"("temporary_installed":false}],)"
    R"("phase":"applying","platform":"macos","source_root_device":2049,)"
    R"("source_root_handle_sha256":"2222222222222222222222222222222222222222222222222222222222222222",)"
    R"("source_root_inode":10,)"
    R"("source_snapshot_sha256":"3333333333333333333333333333333333333333333333333333333333333333",)"
    R"("staged_snapshot_sha256":"4444444444444444444444444444444444444444444444444444444444444444",)"
    R"("staging_id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","staging_root_device":2049,)"
    R"("staging_root_handle_sha256":"5555555555555555555555555555555555555555555555555555555555555555",)"
    R"("staging_root_inode":11,"started_at":"2024-05-01T10:00:01.234Z","workspace_grant_revision":3})";

// `openssl dgst -sha256 -hmac AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8` of the payload above.
constexpr std::string_view kGoldenSeal = "fe3871b040b595ffc3585c434ac67c5e474c2cf9fe6176236ddbaca9732e8dc4";
// The same with the nonce's decoded 32 bytes as the key (`-macopt hexkey:000102...1f`).
constexpr std::string_view kDecodedNonceSeal = "d5f1cd277d2bc6eb7b58f26496f0c9e0c7c7666509a98fb542435bf6b6b9b3b8";

// Starts from the shared sample and sets what the hand-written bytes need: the largest unsigned
// 64-bit number as a device, and two operations of different kinds. A change here or in the sample
// must be matched in the hand-written payload, and the seal computed again.
DoATaskWorkspaceApplyJournalPayload goldenPayload() {
  DoATaskWorkspaceApplyJournalPayload payload = testsupport::samplePayload();
  payload.journal_parent_device = 18446744073709551615u;

  // This operation leaves `before`, the backup path and the directory numbers unset. The expected
  // JSON has no keys for them, so an unset member is left out and not written as null, while flags
  // that are false are still written.
  DoATaskWorkspaceApplyJournalOperation temporary;
  temporary.kind = "temporary";
  temporary.portable_path = "docs/.zorvat-do-a-task-a-0-swap-x";
  temporary.after = DoATaskWorkspaceNativeManifestEntry{"docs/\u00e9.txt", "file", std::string(64, 'c'), 5, false};
  // The values go in by position: device, inode, uid, gid, mode, link count, size, seconds,
  // nanoseconds. Octal 0600 comes out as decimal 384, and the -1 seconds pin that a time before
  // 1970 keeps its sign.
  temporary.temporary_identity = DoATaskWorkspaceApplyRegularBackupIdentity{2049, 99, 501, 20, 0600, 1, 5, -1, 7};
  temporary.temporary_installed = true;
  DoATaskWorkspaceApplyJournalOperation removed;
  removed.kind = "removed_directory";
  removed.portable_path = "old dir";
  removed.backup_portable_path = ".zorvat-do-a-task-dir-1";
  // A folder has no hash, so its entry must encode without a `sha256` key, unlike the file entry
  // above.
  removed.before = DoATaskWorkspaceNativeManifestEntry{"old dir", "directory", std::nullopt, 0, true};
  removed.directory_device = 2049;
  // This is 2^32, one more than 32 bits can hold: an inode narrowed to 32 bits on the way would
  // come out as 0.
  removed.directory_inode = 4294967296u;
  payload.operations = {temporary, removed};
  return payload;
}

// The seal comes first, then the payload, with no white space between them and no newline at the
// end. The payload goes in byte for byte, because the seal was computed over exactly those bytes.
std::string goldenFile() {
  return R"({"hmac_sha256":")" + std::string(kGoldenSeal) + R"(","payload":)" + kGoldenPayload + "}";
}

TEST(JournalPayloadGoldenTest, CanonicalBytesAndSealMatchTheGoldenFile) {
  const WorkspaceResult<std::string> payloadBytes = ApplyJournalCodec::encode(goldenPayload());
  ASSERT_TRUE(payloadBytes);
  EXPECT_EQ(*payloadBytes, kGoldenPayload);
  // The key must come from the nonce's 43 characters as text. Decoding them to 32 bytes first
  // would give the other seal, which the next line rules out.
  EXPECT_EQ(ApplyJournalCodec::hmac(kGoldenPayload, ApplyJournalCodec::sealingKey(kNonce)), kGoldenSeal);
  EXPECT_NE(ApplyJournalCodec::hmac(kGoldenPayload, ApplyJournalCodec::sealingKey(kNonce)), kDecodedNonceSeal);

  const DoATaskWorkspaceApplyJournalEnvelope envelope{goldenPayload(), std::string(kGoldenSeal)};
  const WorkspaceResult<std::string> file = ApplyJournalCodec::encode(envelope);
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, goldenFile());
  // Both ways to the file must agree: encoding a whole envelope, and joining a seal with payload
  // bytes that are already encoded.
  EXPECT_EQ(*ApplyJournalCodec::encodeEnvelope(kGoldenSeal, kGoldenPayload), goldenFile());
}

// The reverse direction: the hand-written bytes must decode to the payload built in code,
// including the device of 2^64-1, the negative seconds and the members left unset.
TEST(JournalPayloadGoldenTest, TheGoldenFileDecodesToThePayload) {
  const std::optional<DoATaskWorkspaceApplyJournalEnvelope> decoded = ApplyJournalCodec::decodeEnvelope(goldenFile());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->payload, goldenPayload());
  EXPECT_EQ(decoded->hmac_sha256, kGoldenSeal);
}

TEST(JournalPayloadEncodingTest, OnlyQuoteAndBackslashAreEscaped) {
  DoATaskWorkspaceApplyJournalPayload payload = goldenPayload();
  // The slash, the accented letter, U+2028 and DEL (0x7f) must pass through as raw bytes. An
  // encoder that escaped one of them would change the bytes under the seal.
  payload.started_at = "a\"b\\c/d\u00e9\u2028\x7f";
  const WorkspaceResult<std::string> bytes = ApplyJournalCodec::encode(payload);
  ASSERT_TRUE(bytes);
  EXPECT_NE(bytes->find("\"started_at\":\"a\\\"b\\\\c/d\u00e9\u2028\x7f\""), std::string::npos);

  // Control characters are refused instead of escaped; 0x1f is the last one below the space. The
  // explicit length 3 keeps the zero byte in the third text, which would otherwise end after `a`.
  const std::string refused[] = {"tab\there", "line\nfeed", std::string("a\0b", 3), "\x1f", "bad \xff utf-8"};
  for (const std::string& text : refused) {
    payload.started_at = text;
    const WorkspaceResult<std::string> refusedBytes = ApplyJournalCodec::encode(payload);
    ASSERT_FALSE(refusedBytes) << text;
    EXPECT_TRUE(refusedBytes.error().is(DoATaskWorkspaceApplyJournalError::invalid));
  }
  // The seal text is held to the same rule as the strings in the payload: a newline in it is
  // refused, not escaped.
  EXPECT_FALSE(ApplyJournalCodec::encodeEnvelope("seal\n", kGoldenPayload));
}

TEST(JournalPayloadDecodingTest, DecodingIsLenientButEveryRequiredMemberMustBeThere) {
  // Lenient: another member order, white space and unknown keys still decode.
  const std::string reordered =
      R"( { "payload" : )" + kGoldenPayload + R"(, "extra": 1, "hmac_sha256":")" + std::string(kGoldenSeal) + "\"}\n";
  const std::optional<DoATaskWorkspaceApplyJournalEnvelope> decoded = ApplyJournalCodec::decodeEnvelope(reordered);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->payload, goldenPayload());

  const Json golden = Json::parse(goldenFile());
  struct Case {
    const char* pointer;
    Json value;  // null removes the member
  };
  // Each case spoils one member of a file that otherwise decodes. The revision 9223372036854775808
  // is 2^63, one above the signed 64-bit maximum, so it is refused, although a device may go up to
  // 2^64-1. A negative device, a fractional inode and numbers given as text must be refused, not
  // converted.
  const Case cases[] = {
      {"/hmac_sha256", nullptr},
      {"/hmac_sha256", 5},
      {"/payload", nullptr},
      {"/payload", Json::array()},
      {"/payload/phase", nullptr},
      {"/payload/change_count", "2"},
      {"/payload/workspace_grant_revision", 9223372036854775808u},
      {"/payload/source_root_device", -1},
      {"/payload/journal_parent_inode", 1.5},
      {"/payload/operations", Json::object()},
      {"/payload/operations/0/kind", nullptr},
      {"/payload/operations/1/directory_inode", "4294967296"},
      {"/payload/operations/0/temporary_identity/mode", nullptr},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that a refusal can come from this case's member alone.
    Json broken = golden;
    const Json::json_pointer at(c.pointer);
    if (c.value.is_null()) {
      // Removal goes through the parent: `/payload/phase` splits into the parent `/payload` and
      // the key `phase`. Assigning null instead would test a null member, not an absent one.
      broken.at(at.parent_pointer()).erase(at.back());
    } else {
      broken[at] = c.value;
    }
    EXPECT_FALSE(ApplyJournalCodec::decodeEnvelope(broken.dump())) << c.pointer;
  }
  EXPECT_FALSE(ApplyJournalCodec::decodeEnvelope(""));
  EXPECT_FALSE(ApplyJournalCodec::decodeEnvelope("[]"));
  EXPECT_FALSE(ApplyJournalCodec::decodeEnvelope(R"({"hmac_sha256":"a","hmac_sha256":"b","payload":{}})"));
  // Drops the closing brace of the envelope, as in a file cut short by one byte.
  EXPECT_FALSE(ApplyJournalCodec::decodeEnvelope(goldenFile().substr(0, goldenFile().size() - 1)));
}

}  // namespace
}  // namespace zorvat::workspace
