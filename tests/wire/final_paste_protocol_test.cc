// The three final-paste commands and the two events the helper answers with.

#include "wire/final_paste_protocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/json_writer.h"
#include "platform/geometry.h"
#include "support/json_edits.h"
#include "support/text_samples.h"

namespace zorvat {
namespace {

using namespace zorvat::testsupport;

// Sixty-four lowercase hex letters, which is the shape the digest fields need. The same length in
// capital letters is among the refused plan fingerprints further down.
const std::string kDigest = std::string(64, 'a');
// Tied to the body "Hello" and its size of 5 bytes in the samples below. Body text, size and
// digest have to change together, or the preview samples stop decoding.
const std::string kHelloSha256 = "185f8db32271fe25f561a6fc938b2e264306ec304eda518007d1764826381969";
const std::string kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kEmptyManifestSha256 = "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945";  // of "[]"
// Ends in a different letter and shares nothing with kDigest, so a test can tell the configured
// manifest from another digest that is equally well formed.
const std::string kSelfTestManifest = std::string(63, 'c') + "d";

// Collects names and drops values, so a key holding null still counts as present. The set also
// makes comparisons independent of the order in which keys are written.
std::set<std::string> keysOf(const Json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

// The two null members are the same two that unavailable_fields lists. The bundle id is a
// parameter because the self-test approval accepts TextEdit alone, while the other commands are
// tried with another app.
Json destination(const std::string& bundleId) {
  Json object = Json::parse(R"({
    "platform": "macos", "process_id": 812, "display_label": "TextEdit",
    "recipient_label": null, "context_fingerprint": null,
    "unavailable_fields": ["recipient_label", "context_fingerprint"],
    "window": {"identity": "window-1"},
    "control": {"fingerprint": "control-1", "role": "AXTextArea"}})");
  object["app"] = Json::object({{"bundle_id", bundleId}});
  return object;
}

// Holds the nine binding keys that kBindingKeysV1 names further down, plus the type. It is not a
// whole command yet: times and command-specific keys are added by the builders that call it.
Json bindingV1(const std::string& type) {
  Json command = Json::parse(R"({
    "protocol_version": "zorvat-final-paste/v1", "request_id": "req-1", "intent_id": "intent-1",
    "action_plan_id": "plan-1", "artifact_id": "artifact-1", "body_utf8_bytes": 5})");
  command["type"] = type;
  command["plan_fingerprint"] = kDigest;
  command["body_sha256"] = kHelloSha256;
  command["destination"] = destination("com.example.notes");
  return command;
}

// Version 2 is version 1 with another version string and two more keys. The count and manifest are
// parameters because the approval tests depend on how the two combine.
Json bindingV2(const std::string& type, int attachmentCount, const std::string& manifest) {
  Json command = bindingV1(type);
  command["protocol_version"] = "zorvat-final-paste/v2";
  command["attachment_count"] = attachmentCount;
  command["attachment_manifest_sha256"] = manifest;
  return command;
}

// Takes the command by value, so the caller's object stays as it was. Both instants are fixed and
// lie five minutes apart, which is the 300'000 ms the tests expect between the decoded numbers.
Json withTimes(Json command, const std::string& startKey, const std::string& endKey) {
  command[startKey] = "2025-03-04T05:06:07.089Z";
  command[endKey] = "2025-03-04T05:11:07.089Z";
  return command;
}

Json previewV1() {
  Json command = withTimes(bindingV1("show_final_paste_preview"), "prepared_at", "expires_at");
  // A fractional x and a negative whole y show that anchor coordinates may be either kind of
  // number and may fall below zero.
  command["anchor"] = Json::parse(R"({"x": 640.5, "y": -12})");
  command["body_text"] = "Hello";
  return command;
}

// One complete entry whose fields the version 2 test compares one for one, so a change here must
// be repeated there.
Json attachmentEntry() {
  Json entry = Json::parse(R"({"artifact_id": "att-1", "file_name": "Notes.md",
    "mime_type": "text/markdown", "utf8_bytes": 77, "local_path": "/tmp/notes.md"})");
  entry["sha256"] = kDigest;
  return entry;
}

// Starts from the version 1 preview so both share body, anchor and times. The count has to equal
// the length of the list: raising it to 2 while one entry remains is a refused case below.
Json previewV2() {
  Json command = previewV1();
  command["protocol_version"] = "zorvat-final-paste/v2";
  command["attachment_count"] = 1;
  command["attachment_manifest_sha256"] = kDigest;
  command["attachments"] = Json::array({attachmentEntry()});
  return command;
}

// A perform command carries the body's size and digest but not its text. The nonce is 64 units
// long, well inside the accepted range of 16 to 512.
Json performV1() {
  Json command = withTimes(bindingV1("perform_final_paste"), "claimed_at", "perform_by");
  command["local_nonce"] = std::string(64, 'e');
  return command;
}

// Replaces the destination that bindingV1 set, because this command is refused for any bundle id
// other than exactly com.apple.TextEdit.
Json approvalV1() {
  Json command = withTimes(bindingV1("synthesize_final_paste_approval"), "prepared_at", "expires_at");
  command["destination"] = destination("com.apple.TextEdit");
  return command;
}

Json approvalV2(int attachmentCount, const std::string& manifest) {
  Json command =
      withTimes(bindingV2("synthesize_final_paste_approval", attachmentCount, manifest), "prepared_at", "expires_at");
  command["destination"] = destination("com.apple.TextEdit");
  return command;
}

// Meets three conditions at once: a count of 1, the configured manifest and the flag set to true.
// The refusal tests start here and break one of them at a time.
Json attachmentDispatchApproval() {
  Json command = approvalV2(1, kSelfTestManifest);
  command["operational_attachment_dispatch"] = true;
  return command;
}

// Passes the expected manifest explicitly, so the results do not depend on which digest the build
// was configured with.
auto decodeApproval(const Json& command) {
  return FinalPasteProtocol::decodeSynthesizeApproval(command, kSelfTestManifest);
}

// Every key of a command, removed one at a time, and an extra key (also null) added.
std::vector<Edit> keySetEdits(const Json& command) {
  // An edit value of Json(nullptr) stores a null, whereas std::nullopt removes the key. The null
  // case proves that an unknown key is refused for being present, whatever it holds.
  std::vector<Edit> edits = {{"extra key", "/extra", 1}, {"extra null key", "/extra", Json(nullptr)}};
  // Walks the top-level keys alone, so nested objects need cases of their own. Each name becomes a
  // JSON pointer by adding a slash, which works because these names contain no "/" or "~" that
  // would need escaping. The version 1 preview has 14 keys and so gives 16 edits.
  for (const auto& item : command.items()) {
    edits.push_back({"missing key", "/" + item.key(), std::nullopt});
  }
  return edits;
}

// --- preview ---

TEST(FinalPastePreviewTest, DecodesVersionOne) {
  // The timestamps are checked twice, as milliseconds since the Unix epoch and as the original
  // text. Here 05:06:07.089 UTC on that day is 1741064767089, and the expiry is 300'000 more.
  const auto preview = FinalPasteProtocol::decodePreview(previewV1());
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->binding.protocolVersion, "zorvat-final-paste/v1");
  EXPECT_EQ(preview->binding.requestId, "req-1");
  // The extra parentheses keep the comma inside the braces from being read as a separator between
  // macro arguments.
  EXPECT_EQ(preview->anchor, (Point{640.5, -12}));
  EXPECT_EQ(preview->bodyText, "Hello");
  EXPECT_EQ(preview->bodyBytes(), "Hello");
  EXPECT_TRUE(preview->attachments.empty());
  EXPECT_EQ(preview->preparedAt, 1741064767089);
  EXPECT_EQ(preview->preparedAtText, "2025-03-04T05:06:07.089Z");
  EXPECT_EQ(preview->expiresAt, 1741064767089 + 300'000);
  EXPECT_EQ(preview->expiresAtText, "2025-03-04T05:11:07.089Z");
}

TEST(FinalPastePreviewTest, DecodesVersionTwoWithItsAttachments) {
  const auto preview = FinalPasteProtocol::decodePreview(previewV2());
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->binding.attachmentCount, 1);
  EXPECT_EQ(preview->binding.attachmentManifestSha256, kDigest);
  // ASSERT rather than EXPECT, because the next check indexes the first element and must not run
  // on an empty list.
  ASSERT_EQ(preview->attachments.size(), 1u);
  EXPECT_EQ(preview->attachments[0],
            (FinalPasteLocalAttachment{"att-1", "Notes.md", "text/markdown", kDigest, 77, "/tmp/notes.md"}));
}

TEST(FinalPastePreviewTest, KeySetIsExact) {
  // Both versions go through the same edits, so the two version 2 attachment keys and the list
  // itself are also proved to be required.
  for (const auto& base : {previewV1(), previewV2()}) {
    for (const auto& c : keySetEdits(base)) {
      EXPECT_FALSE(FinalPasteProtocol::decodePreview(edited(base, c.pointer, c.value)))
          << c.name << " " << c.pointer << " in " << base["protocol_version"];
    }
  }
  // Attachments belong to version 2 only, even as an empty list.
  EXPECT_FALSE(FinalPasteProtocol::decodePreview(edited(previewV1(), "/attachments", Json::array())));
  // A zero count says nothing that version 1 does not already imply, yet the key's presence is
  // enough for a refusal.
  EXPECT_FALSE(FinalPasteProtocol::decodePreview(edited(previewV1(), "/attachment_count", 0)));
  // A value that is not an object must give an empty result like any other bad input, and so must
  // an object with no keys.
  EXPECT_FALSE(FinalPasteProtocol::decodePreview(Json::array()));
  EXPECT_FALSE(FinalPasteProtocol::decodePreview(Json::object()));
}

TEST(FinalPastePreviewTest, AppliesEveryRule) {
  // Each entry alters one member of a valid preview, so a failure points at one rule. "Hallo"
  // keeps the 5 bytes of "Hello", which leaves the digest as the only check that can refuse it.
  // The expiry cases sit on the limit: .089 equals the preparation time and .088 is one
  // millisecond before it, and both are refused.
  const std::vector<Edit> refused = {
      {"another command's type", "/type", "perform_final_paste"},
      {"type as a number", "/type", 1},
      {"anchor with a third key", "/anchor/z", 0},
      {"anchor x as text", "/anchor/x", "640"},
      {"anchor y as boolean", "/anchor/y", false},
      {"anchor not an object", "/anchor", Json::array({1, 2})},
      {"body as a number", "/body_text", 5},
      {"body of another length", "/body_text", "Hello!"},
      {"body of the same length but another digest", "/body_text", "Hallo"},
      {"expiry equal to preparation", "/expires_at", "2025-03-04T05:06:07.089Z"},
      {"expiry before preparation", "/expires_at", "2025-03-04T05:06:07.088Z"},
      {"preparation blank", "/prepared_at", "   "},
      {"preparation without milliseconds", "/prepared_at", "2025-03-04T05:06:07Z"},
      {"expiry on a day that does not exist", "/expires_at", "2025-02-30T00:00:00.000Z"},
      {"expiry as a number", "/expires_at", 1741064767089},
      {"binding field broken", "/plan_fingerprint", std::string(64, 'A')},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(FinalPasteProtocol::decodePreview(edited(previewV1(), c.pointer, c.value))) << c.name;
  }
  // These two rules need an attachment list, so they start from version 2. The first makes the
  // count disagree with the single entry; the second uses a name that Windows reserves for a
  // device even when it has an extension.
  EXPECT_FALSE(FinalPasteProtocol::decodePreview(edited(previewV2(), "/attachment_count", 2)));
  EXPECT_FALSE(FinalPasteProtocol::decodePreview(edited(previewV2(), "/attachments/0/file_name", "con.md")));
}

TEST(FinalPastePreviewTest, EmptyBodyIsReadWhenSizeAndDigestMatch) {
  // Size and text change together, which leaves the digest as the one mismatch for the first
  // check. Putting the matching digest in afterwards turns the same object into an accepted one.
  Json empty = edited(edited(previewV1(), "/body_text", ""), "/body_utf8_bytes", 0);
  EXPECT_FALSE(FinalPasteProtocol::decodePreview(empty));  // the digest is still of "Hello"
  empty["body_sha256"] = kEmptySha256;
  const auto preview = FinalPasteProtocol::decodePreview(empty);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->bodyText, "");

  // A blank body passes here; the paste refuses it later.
  Json blank = edited(edited(previewV1(), "/body_text", "     "), "/body_utf8_bytes", 5);
  // Five spaces are five bytes, so with this digest the body agrees with both its size and its
  // hash, and blankness is all that is left to judge.
  blank["body_sha256"] = FinalPasteProtocol::sha256Hex("     ");
  EXPECT_TRUE(FinalPasteProtocol::decodePreview(blank));
}

TEST(FinalPastePreviewTest, BodySizeCountsUtf8Bytes) {
  Json astral = edited(previewV1(), "/body_text", kAstral);
  astral["body_sha256"] = FinalPasteProtocol::sha256Hex(kAstral);
  // kAstral is one character of 4 UTF-8 bytes and 2 UTF-16 units. A size of 2 would be right if
  // units were counted, so its refusal shows that bytes are.
  EXPECT_FALSE(FinalPasteProtocol::decodePreview(edited(astral, "/body_utf8_bytes", 2)));
  EXPECT_TRUE(FinalPasteProtocol::decodePreview(edited(astral, "/body_utf8_bytes", 4)));
  // A number written with a zero fraction is taken as the whole number 4, while 4.5 in the next
  // check is refused.
  EXPECT_TRUE(FinalPasteProtocol::decodePreview(edited(astral, "/body_utf8_bytes", 4.0)));
  EXPECT_FALSE(FinalPasteProtocol::decodePreview(edited(astral, "/body_utf8_bytes", 4.5)));
}

// Objects built in-process (not read from a host line) may hold bytes that are not UTF-8; no
// record may carry them on.
TEST(FinalPastePreviewTest, RefusesTextThatIsNotUtf8) {
  // 0xC3 opens a two-byte sequence and must be followed by a byte from 0x80 to 0xBF. 0x28 is
  // outside that range, so the pair is malformed.
  const std::string invalid = "\xC3\x28";
  Json body = edited(previewV1(), "/body_text", invalid);
  // Size and digest are made to agree with the raw bytes. Without that the body would be refused
  // for a mismatch and the UTF-8 check would go untested.
  body["body_utf8_bytes"] = 2;
  body["body_sha256"] = FinalPasteProtocol::sha256Hex(invalid);
  EXPECT_FALSE(FinalPasteProtocol::decodePreview(body));
  EXPECT_FALSE(FinalPasteProtocol::decodePreview(edited(previewV1(), "/request_id", invalid)));
  EXPECT_FALSE(FinalPasteProtocol::decodePreview(edited(previewV1(), "/destination/display_label", invalid)));
}

// --- perform ---

TEST(FinalPastePerformTest, DecodesEveryField) {
  const auto perform = FinalPasteProtocol::decodePerform(performV1());
  ASSERT_TRUE(perform);
  // decodeBinding is given the whole command, including the nonce and times that are not part of a
  // binding, and must still produce the same record as the full decoder.
  EXPECT_EQ(perform->binding, *FinalPasteProtocol::decodeBinding(performV1()));
  EXPECT_EQ(perform->localNonce, std::string(64, 'e'));
  EXPECT_EQ(perform->claimedAt, 1741064767089);
  EXPECT_EQ(perform->claimedAtText, "2025-03-04T05:06:07.089Z");
  EXPECT_EQ(perform->performBy, 1741064767089 + 300'000);
  EXPECT_EQ(perform->performByText, "2025-03-04T05:11:07.089Z");

  const Json v2 = withTimes(bindingV2("perform_final_paste", 0, kDigest), "claimed_at", "perform_by");
  // The edit adds the nonce that the binding and times lack, at the shortest accepted length. Zero
  // attachments with kDigest as manifest pass here, whereas the self-test approval insists on the
  // digest of "[]" for that count.
  EXPECT_TRUE(FinalPasteProtocol::decodePerform(edited(v2, "/local_nonce", std::string(16, 'n'))));
}

TEST(FinalPastePerformTest, KeySetIsExact) {
  for (const auto& c : keySetEdits(performV1())) {
    EXPECT_FALSE(FinalPasteProtocol::decodePerform(edited(performV1(), c.pointer, c.value)))
        << c.name << " " << c.pointer;
  }
  // The attachment list belongs to the preview, so an empty one is still an extra key in a perform
  // command.
  EXPECT_FALSE(FinalPasteProtocol::decodePerform(edited(performV1(), "/attachments", Json::array())));
}

TEST(FinalPastePerformTest, NonceIsBoundedInUtf16Units) {
  struct Case {
    const char* name;
    std::string nonce;
    bool accepted;
  };
  // The limits are 16 and 512 UTF-16 units, both included. Seven astral characters and a letter
  // make 7 * 2 + 1 = 15 units but 29 bytes, so counting bytes would wrongly let them through. At
  // the top, 256 * 2 + 1 = 513 units are only 257 characters, so counting characters would miss
  // the excess.
  const std::vector<Case> cases = {
      {"15 units", std::string(15, 'n'), false},
      {"16 units", std::string(16, 'n'), true},
      {"8 astral characters are 16 units", repeat(kAstral, 8), true},
      {"7 astral characters and one letter are 15 units", repeat(kAstral, 7) + "n", false},
      {"512 units", std::string(512, 'n'), true},
      {"513 units", std::string(513, 'n'), false},
      {"256 astral characters and one letter are 513 units", repeat(kAstral, 256) + "n", false},
      {"16 spaces", std::string(16, ' '), false},
      {"spaces kept and counted", "  " + std::string(14, 'n'), true},
  };
  for (const auto& c : cases) {
    const auto perform = FinalPasteProtocol::decodePerform(edited(performV1(), "/local_nonce", c.nonce));
    EXPECT_EQ(perform.has_value(), c.accepted) << c.name;
    // Refused cases leave nothing to dereference. For accepted ones the nonce must come back
    // unchanged, so leading spaces count towards the length and are not trimmed away.
    if (perform) {
      EXPECT_EQ(perform->localNonce, c.nonce) << c.name;
    }
  }
  // Written as text this number would have 19 digits, long enough for a nonce, so it is the type
  // that causes the refusal.
  EXPECT_FALSE(FinalPasteProtocol::decodePerform(edited(performV1(), "/local_nonce", 1234567890123456789)));
}

TEST(FinalPastePerformTest, ClaimMustComeStrictlyBeforeTheDeadline) {
  // The first two cases test order and the next three test spelling. "+00:00" names the same
  // instant as "Z" but is still refused, as are lowercase letters and a trailing line break.
  const std::vector<Edit> refused = {
      {"claim equal to deadline", "/claimed_at", "2025-03-04T05:11:07.089Z"},
      {"claim after deadline", "/claimed_at", "2025-03-04T05:11:07.090Z"},
      {"deadline with an offset", "/perform_by", "2025-03-04T05:11:07.089+00:00"},
      {"deadline in lowercase", "/perform_by", "2025-03-04t05:11:07.089z"},
      {"claim with a line break", "/claimed_at", "2025-03-04T05:06:07.089Z\n"},
      {"another command's type", "/type", "show_final_paste_preview"},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(FinalPasteProtocol::decodePerform(edited(performV1(), c.pointer, c.value))) << c.name;
  }
  // One millisecond before the deadline is enough, which fixes the limit from the accepted side.
  EXPECT_TRUE(FinalPasteProtocol::decodePerform(edited(performV1(), "/claimed_at", "2025-03-04T05:11:07.088Z")));
}

// --- the host's self-test approval ---

TEST(FinalPasteSelfTestApprovalTest, AcceptsTheThreeScenarios) {
  // The three accepted forms are version 1, version 2 with no attachment, and version 2 with one
  // attachment and the flag. In the first two the flag is absent and decodes as false.
  const auto v1 = decodeApproval(approvalV1());
  ASSERT_TRUE(v1);
  EXPECT_FALSE(v1->operationalAttachmentDispatch);
  EXPECT_EQ(v1->preparedAtText, "2025-03-04T05:06:07.089Z");
  EXPECT_EQ(v1->expiresAtText, "2025-03-04T05:11:07.089Z");
  EXPECT_EQ(v1->expiresAt - v1->preparedAt, 300'000);

  // With no attachments the manifest has to be the digest of an empty JSON list, not just any
  // well-formed digest.
  const auto empty = decodeApproval(approvalV2(0, kEmptyManifestSha256));
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->operationalAttachmentDispatch);

  const auto dispatch = decodeApproval(attachmentDispatchApproval());
  ASSERT_TRUE(dispatch);
  EXPECT_TRUE(dispatch->operationalAttachmentDispatch);
  EXPECT_EQ(dispatch->binding.attachmentCount, 1);
  // 1 reads as true, the way the host's JSON bridge gives booleans.
  EXPECT_TRUE(decodeApproval(edited(attachmentDispatchApproval(), "/operational_attachment_dispatch", 1)));
}

TEST(FinalPasteSelfTestApprovalTest, RefusesEverythingElse) {
  struct Case {
    const char* name;
    // A whole command rather than an edit, because the cases start from different approvals.
    Json command;
  };
  // The flag is either absent or true. An explicit false, 0 or null is refused even where leaving
  // the key out would be accepted. Count, manifest and flag must also fit together, so several
  // cases use values that are valid alone but wrong in combination. The bundle id is compared with
  // its letter case.
  const std::vector<Case> cases = {
      {"flag false", edited(approvalV1(), "/operational_attachment_dispatch", false)},
      {"flag 0", edited(approvalV1(), "/operational_attachment_dispatch", 0)},
      {"flag 2", edited(attachmentDispatchApproval(), "/operational_attachment_dispatch", 2)},
      {"flag as text", edited(attachmentDispatchApproval(), "/operational_attachment_dispatch", "true")},
      {"flag null", edited(approvalV1(), "/operational_attachment_dispatch", Json(nullptr))},
      {"version 1 with the flag", edited(approvalV1(), "/operational_attachment_dispatch", true)},
      {"one attachment without the flag",
       edited(attachmentDispatchApproval(), "/operational_attachment_dispatch", std::nullopt)},
      {"no attachment with the flag",
       edited(approvalV2(0, kEmptyManifestSha256), "/operational_attachment_dispatch", true)},
      {"no attachment with another manifest", approvalV2(0, kDigest)},
      {"one attachment with another manifest",
       edited(attachmentDispatchApproval(), "/attachment_manifest_sha256", kDigest)},
      {"two attachments", edited(attachmentDispatchApproval(), "/attachment_count", 2)},
      {"another editor", edited(approvalV1(), "/destination/app/bundle_id", "com.example.editor")},
      {"TextEdit in other letter case", edited(approvalV1(), "/destination/app/bundle_id", "com.apple.textedit")},
      {"expiry equal to preparation", edited(approvalV1(), "/expires_at", "2025-03-04T05:06:07.089Z")},
      {"preparation malformed", edited(approvalV1(), "/prepared_at", "2025-03-04 05:06:07.089Z")},
      {"another command's type", edited(approvalV1(), "/type", "perform_final_paste")},
      {"extra key", edited(approvalV1(), "/local_nonce", std::string(16, 'n'))},
      {"missing expiry", edited(approvalV1(), "/expires_at", std::nullopt)},
  };
  for (const auto& c : cases) EXPECT_FALSE(decodeApproval(c.command)) << c.name;
}

TEST(FinalPasteSelfTestApprovalTest, OneAttachmentScenarioNeedsTheConfiguredManifest) {
  // The command itself is unchanged and valid. What differs is the digest it is compared with, so
  // the refusal comes from the configured value alone.
  EXPECT_FALSE(FinalPasteProtocol::decodeSynthesizeApproval(attachmentDispatchApproval(), std::string(64, 'f')));
  // A build without a configured digest refuses the scenario rather than matching anything.
  EXPECT_FALSE(FinalPasteProtocol::decodeSynthesizeApproval(attachmentDispatchApproval(), ""));
  // The configured digest may differ between builds, so the test checks just that it is empty or
  // 64 characters long.
  const auto configured = FinalPasteProtocol::selfTestAttachmentManifestSha256();
  EXPECT_TRUE(configured.empty() || configured.size() == 64u);
  // A version 1 approval has no manifest to compare, so leaving out the second argument must give
  // the same result as passing a digest.
  EXPECT_EQ(FinalPasteProtocol::decodeSynthesizeApproval(approvalV1()), decodeApproval(approvalV1()));
}

// --- events ---

FinalPasteBinding decodedBinding(const Json& command) { return *FinalPasteProtocol::decodeBinding(command); }

// Serialises the event object and reads it back, as the host does.
Json reread(const Json& object) {
  // The expectations here do not stop the test. If writing fails, "null" is read instead, and the
  // caller continues with a null value after the failure has been reported.
  const auto text = writeJson(object);
  EXPECT_TRUE(text);
  const auto value = readJson(text.valueOr("null"));
  EXPECT_TRUE(value);
  return value.valueOr(Json());
}

// The type is left out because events use their own, and the version 2 keys are added where a test
// needs them.
const std::set<std::string> kBindingKeysV1 = {"protocol_version", "request_id",      "intent_id",
                                              "action_plan_id",   "artifact_id",     "plan_fingerprint",
                                              "body_sha256",      "body_utf8_bytes", "destination"};

// Works on its own copy of the set, so the shared constant keeps its nine keys from one test to
// the next.
std::set<std::string> plus(std::set<std::string> keys, std::initializer_list<std::string> more) {
  keys.insert(more);
  return keys;
}

TEST(FinalPasteEventsTest, ApprovalRequestedCarriesTheBindingAndItsOwnKeys) {
  // The members are filled by position: binding, nonce, request time, expiry. The last three are
  // all text, so swapping two of them would still compile and would show up in the value checks
  // below.
  FinalPasteApprovalRequestedEvent event{decodedBinding(previewV1()), std::string(64, 'e'), "2025-03-04T05:07:00.000Z",
                                         "2025-03-04T05:11:07.089Z"};
  const Json v1 = reread(event.toJSONObject());
  EXPECT_EQ(keysOf(v1), plus(kBindingKeysV1, {"type", "local_nonce", "requested_at", "expires_at"}));
  EXPECT_EQ(v1["type"], "final_paste_approval_requested");
  EXPECT_EQ(v1["local_nonce"], std::string(64, 'e'));
  EXPECT_EQ(v1["requested_at"], "2025-03-04T05:07:00.000Z");
  EXPECT_EQ(v1["expires_at"], "2025-03-04T05:11:07.089Z");
  // Comparing values would not notice 5 written as 5.0, so the number kind is checked separately
  // after the trip through text.
  EXPECT_TRUE(v1["body_utf8_bytes"].is_number_integer());
  EXPECT_TRUE(v1["destination"]["process_id"].is_number_integer());
  // Compares the whole destination, so null members must be echoed as null and not dropped.
  EXPECT_EQ(v1["destination"], previewV1()["destination"]);

  // Replacing the binding alone is enough to switch the event to version 2, because the extra keys
  // come from the binding and not from a setting on the event.
  event.binding = decodedBinding(previewV2());
  const Json v2 = reread(event.toJSONObject());
  EXPECT_EQ(keysOf(v2), plus(kBindingKeysV1, {"type", "local_nonce", "requested_at", "expires_at",
                                              "attachment_manifest_sha256", "attachment_count"}));
  EXPECT_TRUE(v2["attachment_count"].is_number_integer());
  EXPECT_EQ(v2["attachment_count"], 1);
  // The echoed binding reads back as the same binding.
  Json asCommand = v2;
  // The event still holds its own type, nonce and times, which decodeBinding has to pass over
  // while it reads the binding keys.
  EXPECT_EQ(FinalPasteProtocol::decodeBinding(asCommand), event.binding);
}

TEST(FinalPasteEventsTest, ResultAlwaysCarriesTheFailureCode) {
  struct Case {
    FinalPasteOutcome outcome;
    std::optional<std::string> failureCode;
    const char* outcomeText;
    Json failureJson;
  };
  // Success has no failure code, yet its expected JSON is null rather than a missing key. The
  // other two outcomes carry their code as plain text.
  const std::vector<Case> cases = {
      {FinalPasteOutcome::pasted, std::nullopt, "pasted", Json(nullptr)},
      {FinalPasteOutcome::failed, "claim_expired", "failed", "claim_expired"},
      {FinalPasteOutcome::uncertain, "paste_failed", "uncertain", "paste_failed"},
  };
  for (const auto& c : cases) {
    FinalPasteResultEvent event{decodedBinding(performV1()),
                                std::string(64, 'e'),
                                "2025-03-04T05:11:07.089Z",
                                "2025-03-04T05:08:00.000Z",
                                c.outcome,
                                c.failureCode};
    const Json object = reread(event.toJSONObject());
    // The same key set is expected for all three outcomes, so a reader can look up failure_code
    // without first testing the outcome.
    EXPECT_EQ(keysOf(object),
              plus(kBindingKeysV1, {"type", "local_nonce", "perform_by", "observed_at", "outcome", "failure_code"}));
    EXPECT_EQ(object["type"], "final_paste_result");
    EXPECT_EQ(object["perform_by"], "2025-03-04T05:11:07.089Z");
    EXPECT_EQ(object["observed_at"], "2025-03-04T05:08:00.000Z");
    EXPECT_EQ(object["outcome"], c.outcomeText);
    EXPECT_EQ(object["failure_code"], c.failureJson);
    EXPECT_TRUE(object["body_utf8_bytes"].is_number_integer());
  }

  // Apart from the binding, the members keep their defaults. A count of 0 must still be written as
  // an integer next to its manifest, since leaving it out would change the version 2 key set.
  FinalPasteResultEvent v2;
  v2.binding = decodedBinding(approvalV2(0, kEmptyManifestSha256));
  const Json object = reread(v2.toJSONObject());
  EXPECT_EQ(object["attachment_manifest_sha256"], kEmptyManifestSha256);
  EXPECT_EQ(object["attachment_count"], 0);
  EXPECT_TRUE(object["attachment_count"].is_number_integer());
}

// An event nobody has filled in must still name its type and serialise without an error. Its
// failure code appears as null, just as it does for a successful paste.
TEST(FinalPasteEventsTest, DefaultEventsStillWriteTheirType) {
  EXPECT_EQ(FinalPasteApprovalRequestedEvent{}.toJSONObject()["type"], "final_paste_approval_requested");
  const Json result = FinalPasteResultEvent{}.toJSONObject();
  EXPECT_EQ(result["type"], "final_paste_result");
  EXPECT_TRUE(result["failure_code"].is_null());
  EXPECT_TRUE(writeJson(result));
}

}  // namespace
}  // namespace zorvat
