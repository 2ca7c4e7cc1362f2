// The records every final-paste message carries: destination, binding and local attachments, and
// the shared timestamp and digest helpers.

#include "wire/final_paste_binding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_writer.h"
#include "support/json_edits.h"
#include "support/text_samples.h"

namespace zorvat {
namespace {

using namespace zorvat::testsupport;

// "€" is one UTF-16 unit and three bytes.
const std::string kEuro = "\xE2\x82\xAC";
// The decoder checks these for shape only, 64 lowercase hex digits, so they need not be the hash
// of anything. Two different values let a test notice when the body digest is mixed up with the
// plan fingerprint.
const std::string kDigest = std::string(64, 'a');
const std::string kOtherDigest = std::string(64, 'b');

// The null context fingerprint and its entry in unavailable_fields belong together: an edit that
// changes one without the other makes the destination invalid. Most tests below start from this
// object and alter a single place.
Json validDestination() {
  return Json::parse(R"({
    "platform": "macos", "process_id": 812, "display_label": "Notes — Alex",
    "recipient_label": "Alex", "context_fingerprint": null,
    "unavailable_fields": ["context_fingerprint"],
    "app": {"bundle_id": "com.example.notes"}, "window": {"identity": "window-1"},
    "control": {"fingerprint": "control-1", "role": "AXTextArea"}})");
}

// This carries only the binding keys. It announces one attachment but has no "attachments" list,
// which decodeBinding accepts and decodeList refuses, so attachment tests must build their command
// with previewWith.
Json validBindingV2() {
  Json command = Json::parse(R"({
    "type": "perform_final_paste", "protocol_version": "zorvat-final-paste/v2",
    "request_id": "req-1", "intent_id": "intent-1", "action_plan_id": "plan-1",
    "artifact_id": "artifact-1", "body_utf8_bytes": 5, "attachment_count": 1})");
  command["plan_fingerprint"] = kDigest;
  command["body_sha256"] = kOtherDigest;
  command["attachment_manifest_sha256"] = kDigest;
  command["destination"] = validDestination();
  return command;
}

// Version 1 is derived by removing the two attachment keys, so the versions differ in nothing else
// and a change to the shared fields reaches both.
Json validBindingV1() {
  Json command = validBindingV2();
  command["protocol_version"] = "zorvat-final-paste/v1";
  command.erase("attachment_manifest_sha256");
  command.erase("attachment_count");
  return command;
}

// --- destination ---

TEST(FinalPasteDestinationTest, DecodesEveryFieldAndWritesTheSameObjectBack) {
  const auto destination = FinalPasteProtocol::decodeDestination(validDestination());
  ASSERT_TRUE(destination);
  EXPECT_EQ(destination->processId, 812);
  EXPECT_EQ(destination->displayLabel, "Notes — Alex");
  EXPECT_EQ(destination->recipientLabel, "Alex");
  EXPECT_EQ(destination->contextFingerprint, std::nullopt);
  EXPECT_EQ(destination->unavailableFields, std::vector<std::string>{"context_fingerprint"});
  EXPECT_EQ(destination->app.bundleId, "com.example.notes");
  EXPECT_EQ(destination->window.identity, "window-1");
  EXPECT_EQ(destination->control.fingerprint, "control-1");
  EXPECT_EQ(destination->control.role, "AXTextArea");
  // Writing back must give the full object, including the null fingerprint as an explicit key,
  // since the decoder refuses a destination with a key left out.
  EXPECT_EQ(destination->toJSONObject(), validDestination());
}

TEST(FinalPasteDestinationTest, WrittenObjectReReadsWithItsKeysAndIntegerKind) {
  // The two sources are mirror images: first the context fingerprint is null and listed, then the
  // recipient label is. This exercises the null and the present form of both optional fields.
  for (const auto& source :
       {validDestination(),
        edited(edited(edited(validDestination(), "/recipient_label", Json(nullptr)), "/context_fingerprint", kDigest),
               "/unavailable_fields", Json::array({"recipient_label"}))}) {
    const auto destination = FinalPasteProtocol::decodeDestination(source);
    ASSERT_TRUE(destination) << source;
    const auto text = writeJson(destination->toJSONObject());
    ASSERT_TRUE(text);
    const auto reread = readJson(*text);
    ASSERT_TRUE(reread);
    EXPECT_EQ(*reread, source);
    // Equality alone would accept 812.0, because nlohmann compares integers and floats by value.
    EXPECT_TRUE(reread->at("process_id").is_number_integer());
    EXPECT_EQ(FinalPasteProtocol::decodeDestination(*reread), destination);
  }
}

TEST(FinalPasteDestinationTest, AppliesEveryFieldRule) {
  // The upper limits are counted in UTF-16 units and not in bytes: 128 astral characters make
  // exactly 256 units, and 512 euro signs pass although they take 1536 bytes. A whole float such
  // as 812.0 is accepted as an integer.
  const std::vector<Edit> accepted = {
      {"process id at the top of its range", "/process_id", 2147483647},
      {"process id written as a whole float", "/process_id", 812.0},
      {"display label of 256 units", "/display_label", repeat(kAstral, 128)},
      {"recipient label with spaces kept", "/recipient_label", " Alex "},
      {"control role of 128 units", "/control/role", repeat("r", 128)},
      {"control fingerprint of 1024 units", "/control/fingerprint", repeat("f", 1024)},
      {"bundle id of 512 units", "/app/bundle_id", repeat(kEuro, 512)},
  };
  for (const auto& c : accepted) {
    EXPECT_TRUE(FinalPasteProtocol::decodeDestination(edited(validDestination(), c.pointer, c.value))) << c.name;
  }

  // Most size rows sit one step beyond an accepted value: 257 units is 128 astral characters plus
  // one letter, and 2147483648 is one more than the largest process id. A row with std::nullopt
  // stands for a missing key and one with Json(nullptr) for a key that is present but null; the
  // two are separate cases. The unavailable_fields rows refuse repeats, names of fields that
  // cannot be absent, and any disagreement with what is really null.
  const std::vector<Edit> refused = {
      {"process id 0", "/process_id", 0},
      {"process id over 32 bits", "/process_id", 2147483648LL},
      {"process id negative", "/process_id", -5},
      {"process id with a fraction", "/process_id", 812.5},
      {"process id far out of range", "/process_id", 1e300},
      {"process id as text", "/process_id", "812"},
      {"process id as boolean", "/process_id", true},
      {"process id null", "/process_id", Json(nullptr)},
      {"platform in other letter case", "/platform", "macOS"},
      {"platform missing", "/platform", std::nullopt},
      {"display label blank", "/display_label", " \t\u3000"},
      {"display label of 257 units", "/display_label", repeat(kAstral, 128) + "a"},
      {"recipient label blank", "/recipient_label", "  "},
      {"recipient label as number", "/recipient_label", 3},
      {"context fingerprint in uppercase", "/context_fingerprint", std::string(64, 'A')},
      {"context fingerprint of 63 digits", "/context_fingerprint", std::string(63, 'a')},
      {"unavailable fields not a list", "/unavailable_fields", "context_fingerprint"},
      {"unavailable fields listed twice", "/unavailable_fields",
       Json::array({"context_fingerprint", "context_fingerprint"})},
      {"unavailable fields naming another field", "/unavailable_fields",
       Json::array({"context_fingerprint", "display_label"})},
      {"unavailable fields with a number", "/unavailable_fields", Json::array({1})},
      {"unavailable field missing for a null fingerprint", "/unavailable_fields", Json::array()},
      {"recipient listed although present", "/unavailable_fields",
       Json::array({"context_fingerprint", "recipient_label"})},
      {"app with a second key", "/app/name", "Notes"},
      {"app without bundle id", "/app/bundle_id", std::nullopt},
      {"bundle id of 513 units", "/app/bundle_id", repeat("b", 513)},
      {"window as a text", "/window", "window-1"},
      {"window with an extra null key", "/window/title", Json(nullptr)},
      {"control role of 129 units", "/control/role", repeat("r", 129)},
      {"control fingerprint of 1025 units", "/control/fingerprint", repeat("f", 1025)},
      {"control without role", "/control/role", std::nullopt},
      {"extra key", "/extra", 1},
      {"extra null key", "/extra", Json(nullptr)},
      {"missing key", "/display_label", std::nullopt},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(FinalPasteProtocol::decodeDestination(edited(validDestination(), c.pointer, c.value))) << c.name;
  }
  // An array is not an object, so it must be turned away before any key is looked up.
  EXPECT_FALSE(FinalPasteProtocol::decodeDestination(Json::array()));
}

// A null label is refused while the list still names only the context fingerprint, and accepted
// once both are named. The opposite mistake, listing a recipient that is present, is a row in the
// refused table above.
TEST(FinalPasteDestinationTest, NullRecipientMustBeListedAndOnlyThen) {
  Json noRecipient = edited(validDestination(), "/recipient_label", Json(nullptr));
  EXPECT_FALSE(FinalPasteProtocol::decodeDestination(noRecipient));
  noRecipient["unavailable_fields"] = Json::array({"recipient_label", "context_fingerprint"});
  const auto destination = FinalPasteProtocol::decodeDestination(noRecipient);
  ASSERT_TRUE(destination);
  // The order received is kept.
  EXPECT_EQ(destination->unavailableFields, (std::vector<std::string>{"recipient_label", "context_fingerprint"}));
}

// The written size counts each "/" as its two-byte escape; computed here from nlohmann's own
// compact form, which leaves "/" unescaped.
std::size_t escapedSize(const Json& object) {
  // dump() without arguments adds no whitespace, so its length is the compact size. Each slash
  // then adds one byte for the backslash of its escape.
  const auto text = object.dump();
  return text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '/'));
}

// A destination whose every field is within its own limit, padded through the control
// fingerprint to exactly the given compact size.
Json destinationOfSize(std::size_t size, const std::string& role) {
  // The other string fields are filled first and the size is measured with an empty fingerprint;
  // the rest is padding. For 8192 bytes and the 366-byte role used below, the measured part is
  // 5210 bytes, which leaves 2982, or 994 euro signs with no remainder.
  Json object = validDestination();
  object["display_label"] = repeat(kEuro, 256);
  object["recipient_label"] = repeat(kEuro, 256);
  object["app"]["bundle_id"] = repeat(kEuro, 512);
  object["window"]["identity"] = repeat(kEuro, 512);
  object["control"]["role"] = role;
  object["control"]["fingerprint"] = "";
  // The subtraction is unsigned, so the requested size must not be smaller than the object already
  // is.
  const std::size_t remaining = size - escapedSize(object);
  // Three-byte characters keep the fingerprint short in units: 2982 ASCII letters would break its
  // own limit of 1024 and hide the total limit under test. The remainder of zero to two bytes is
  // made up with "f".
  object["control"]["fingerprint"] = repeat(kEuro, remaining / 3) + repeat("f", remaining % 3);
  EXPECT_EQ(escapedSize(object), size);
  // This guards the helper itself. If the padding went over the fingerprint limit, a refusal would
  // no longer prove anything about the total size.
  EXPECT_LE(remaining / 3 + remaining % 3, 1024u);
  return object;
}

TEST(FinalPasteDestinationTest, CompactFormIsLimitedTo8192BytesCountingSlashAsTwo) {
  // The six ASCII letters at the end leave room to swap letters for slashes without changing the
  // byte count of the role.
  const std::string role = repeat(kEuro, 120) + "AXText";
  EXPECT_TRUE(FinalPasteProtocol::decodeDestination(destinationOfSize(8192, role)));
  EXPECT_FALSE(FinalPasteProtocol::decodeDestination(destinationOfSize(8193, role)));
  EXPECT_TRUE(FinalPasteProtocol::decodeDestination(destinationOfSize(8192, repeat(kEuro, 120) + "AX/Te/")));
  // 8,192 bytes with "/" counted once is one byte too many once it is escaped.
  Json slashed = destinationOfSize(8192, role);
  // Exchanging the last letter for "/" keeps the unescaped size at 8192, which the next check
  // confirms, but the escaped size becomes 8193. A limit measured on dump() would wrongly accept
  // this object.
  slashed["control"]["role"] = repeat(kEuro, 120) + "AXTex/";
  EXPECT_EQ(slashed.dump().size(), 8192u);
  EXPECT_FALSE(FinalPasteProtocol::decodeDestination(slashed));

  // Every field at its own limit in three-byte characters is still too large as a whole.
  Json everyFieldFull = destinationOfSize(8192, role);
  // The fingerprint now takes 3072 bytes and the role 384. With the other fields this makes 8300
  // bytes, so the limit on the whole is needed besides the limits on single fields.
  everyFieldFull["control"]["fingerprint"] = repeat(kEuro, 1024);
  everyFieldFull["control"]["role"] = repeat(kEuro, 128);
  EXPECT_FALSE(FinalPasteProtocol::decodeDestination(everyFieldFull));
}

TEST(FinalPasteDestinationTest, EqualityIsFieldByFieldUnderCanonicalEquivalence) {
  const auto base = *FinalPasteProtocol::decodeDestination(validDestination());
  // The two labels look the same but hold different bytes, one composed and one letter plus
  // combining accent. Comparing the strings byte by byte would report them as different.
  auto same = base;
  same.displayLabel = "Caf" + kComposedE;
  auto decomposed = base;
  decomposed.displayLabel = "Caf" + kDecomposedE;
  EXPECT_EQ(same, decomposed);

  auto otherOrder = *FinalPasteProtocol::decodeDestination(
      edited(edited(validDestination(), "/recipient_label", Json(nullptr)), "/unavailable_fields",
             Json::array({"recipient_label", "context_fingerprint"})));
  // The order of unavailable_fields takes part in equality, in line with the decoder keeping the
  // order received. Two lists with the same names are therefore not interchangeable.
  auto reversed = otherOrder;
  std::reverse(reversed.unavailableFields.begin(), reversed.unavailableFields.end());
  EXPECT_NE(otherOrder, reversed);

  auto otherRole = base;
  otherRole.control.role = "AXTextField";
  EXPECT_NE(base, otherRole);
  auto noRecipient = base;
  // An absent label must differ from a present one, so comparing the optional has to look at
  // presence as well as text.
  noRecipient.recipientLabel.reset();
  EXPECT_NE(base, noRecipient);
}

// --- binding ---

TEST(FinalPasteBindingTest, DecodesBothVersions) {
  const auto v2 = FinalPasteProtocol::decodeBinding(validBindingV2());
  ASSERT_TRUE(v2);
  EXPECT_EQ(v2->protocolVersion, "zorvat-final-paste/v2");
  EXPECT_EQ(v2->requestId, "req-1");
  EXPECT_EQ(v2->intentId, "intent-1");
  EXPECT_EQ(v2->actionPlanId, "plan-1");
  EXPECT_EQ(v2->artifactId, "artifact-1");
  EXPECT_EQ(v2->planFingerprint, kDigest);
  EXPECT_EQ(v2->bodySha256, kOtherDigest);
  EXPECT_EQ(v2->bodyUtf8Bytes, 5);
  EXPECT_EQ(v2->attachmentManifestSha256, kDigest);
  EXPECT_EQ(v2->attachmentCount, 1);
  EXPECT_EQ(v2->destination, *FinalPasteProtocol::decodeDestination(validDestination()));

  // With version 1 the manifest is absent and the count is 0. The missing manifest is what sets it
  // apart from a version 2 binding without attachments, which has a count of 0 too but still
  // carries a digest.
  const auto v1 = FinalPasteProtocol::decodeBinding(validBindingV1());
  ASSERT_TRUE(v1);
  EXPECT_EQ(v1->attachmentManifestSha256, std::nullopt);
  EXPECT_EQ(v1->attachmentCount, 0);
}

TEST(FinalPasteBindingTest, AppliesEveryFieldRule) {
  // Zero is valid for both the body size and the attachment count, unlike for the process id. A
  // count of 5 passes though the command has no list, because comparing count and list is left to
  // decodeAttachments.
  const std::vector<Edit> accepted = {
      {"body size 0", "/body_utf8_bytes", 0},
      {"body size at its limit", "/body_utf8_bytes", 2147483647},
      {"body size as a whole float", "/body_utf8_bytes", 12.0},
      {"request id with spaces around", "/request_id", " a "},
      {"request id of 512 units", "/request_id", repeat(kAstral, 256)},
      {"attachment count 0", "/attachment_count", 0},
      {"attachment count 5", "/attachment_count", 5},
  };
  for (const auto& c : accepted) {
    EXPECT_TRUE(FinalPasteProtocol::decodeBinding(edited(validBindingV2(), c.pointer, c.value))) << c.name;
  }

  // These rows start from version 2, where the attachment keys are required, so a missing count or
  // a null manifest is refused here although version 1 has neither. The digest with a line break
  // is 65 characters, which a pattern that tolerates a final newline would miss. The last two rows
  // show that a bad destination fails the whole binding.
  const std::vector<Edit> refused = {
      {"a third version", "/protocol_version", "zorvat-final-paste/v3"},
      {"version as a number", "/protocol_version", 2},
      {"version missing", "/protocol_version", std::nullopt},
      {"request id of three spaces", "/request_id", "   "},
      {"request id of 513 units", "/request_id", repeat(kAstral, 256) + "a"},
      {"intent id missing", "/intent_id", std::nullopt},
      {"action plan id empty", "/action_plan_id", ""},
      {"artifact id as a number", "/artifact_id", 7},
      {"plan fingerprint in uppercase", "/plan_fingerprint", std::string(64, 'A')},
      {"plan fingerprint of 63 digits", "/plan_fingerprint", std::string(63, 'a')},
      {"plan fingerprint of 65 digits", "/plan_fingerprint", std::string(65, 'a')},
      {"body digest followed by a line break", "/body_sha256", kDigest + "\n"},
      {"body size over its limit", "/body_utf8_bytes", 2147483648LL},
      {"body size negative", "/body_utf8_bytes", -1},
      {"body size with a fraction", "/body_utf8_bytes", 12.5},
      {"body size far out of range", "/body_utf8_bytes", 1e300},
      {"body size as text", "/body_utf8_bytes", "12"},
      {"body size as boolean", "/body_utf8_bytes", true},
      {"attachment count 6", "/attachment_count", 6},
      {"attachment count negative", "/attachment_count", -1},
      {"attachment count missing", "/attachment_count", std::nullopt},
      {"manifest digest null", "/attachment_manifest_sha256", Json(nullptr)},
      {"destination not an object", "/destination", "macos"},
      {"destination with a bad field", "/destination/process_id", 0},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(FinalPasteProtocol::decodeBinding(edited(validBindingV2(), c.pointer, c.value))) << c.name;
  }
  // Version 1 carries no attachment keys at all.
  EXPECT_FALSE(FinalPasteProtocol::decodeBinding(edited(validBindingV1(), "/attachment_count", 0)));
  EXPECT_FALSE(FinalPasteProtocol::decodeBinding(edited(validBindingV1(), "/attachment_manifest_sha256", kDigest)));
}

TEST(FinalPasteBindingTest, KeySetFollowsTheVersion) {
  // The set is chosen by the protocol version: 12 keys for version 2, and 10 without the manifest
  // digest and the count. It includes "type", which bindingJSONObject leaves out.
  const auto v1 = FinalPasteProtocol::bindingKeys(validBindingV1());
  const auto v2 = FinalPasteProtocol::bindingKeys(validBindingV2());
  ASSERT_TRUE(v1);
  ASSERT_TRUE(v2);
  EXPECT_EQ(v1->size(), 10u);
  EXPECT_EQ(v2->size(), 12u);
  EXPECT_TRUE(std::find(v1->begin(), v1->end(), "type") != v1->end());
  EXPECT_TRUE(std::find(v2->begin(), v2->end(), "attachment_count") != v2->end());
  // Without a version there is no key set to choose, so the answer is empty and not a default
  // version. The version must be the exact string: the number 2 and a capital "V2" fail too.
  EXPECT_FALSE(FinalPasteProtocol::bindingKeys(Json::object()));
  EXPECT_FALSE(FinalPasteProtocol::bindingKeys(edited(validBindingV2(), "/protocol_version", 2)));
  EXPECT_FALSE(FinalPasteProtocol::bindingKeys(edited(validBindingV2(), "/protocol_version", "zorvat-final-paste/V2")));
}

TEST(FinalPasteBindingTest, EqualityCoversEveryFieldUnderCanonicalEquivalence) {
  const auto base = *FinalPasteProtocol::decodeBinding(validBindingV2());
  auto composed = base;
  composed.requestId = "r" + kComposedE;
  auto decomposed = base;
  decomposed.requestId = "r" + kDecomposedE;
  EXPECT_EQ(composed, decomposed);

  // The lambdas capture nothing, so they convert to plain function pointers.
  struct Change {
    const char* name;
    void (*apply)(FinalPasteBinding&);
  };
  // Each row changes one field of a copy, so a comparison that forgets that field is reported by
  // name. A field added to the binding needs a row here. The values are not checked against each
  // other: changing only the version gives a mixed binding that would not decode but still serves
  // for comparison.
  const std::vector<Change> changes = {
      {"version", [](FinalPasteBinding& b) { b.protocolVersion = "zorvat-final-paste/v1"; }},
      {"request", [](FinalPasteBinding& b) { b.requestId = "req-2"; }},
      {"intent", [](FinalPasteBinding& b) { b.intentId = "intent-2"; }},
      {"plan", [](FinalPasteBinding& b) { b.actionPlanId = "plan-2"; }},
      {"artifact", [](FinalPasteBinding& b) { b.artifactId = "artifact-2"; }},
      {"plan fingerprint", [](FinalPasteBinding& b) { b.planFingerprint = std::string(64, 'c'); }},
      {"body digest", [](FinalPasteBinding& b) { b.bodySha256 = std::string(64, 'c'); }},
      {"body size", [](FinalPasteBinding& b) { b.bodyUtf8Bytes = 6; }},
      {"manifest absent", [](FinalPasteBinding& b) { b.attachmentManifestSha256.reset(); }},
      {"attachment count", [](FinalPasteBinding& b) { b.attachmentCount = 2; }},
      {"destination process", [](FinalPasteBinding& b) { b.destination.processId = 813; }},
      {"destination app", [](FinalPasteBinding& b) { b.destination.app.bundleId = "x"; }},
      {"destination window", [](FinalPasteBinding& b) { b.destination.window.identity = "x"; }},
  };
  for (const auto& change : changes) {
    auto other = base;
    change.apply(other);
    EXPECT_NE(base, other) << change.name;
  }
}

TEST(FinalPasteBindingTest, WritesTheVersionTwoKeysOnlyForVersionTwo) {
  const auto v2 = FinalPasteProtocol::bindingJSONObject(*FinalPasteProtocol::decodeBinding(validBindingV2()));
  // The binding is only part of a message, so its writer leaves "type" out and the expected object
  // drops it as well.
  Json expectedV2 = validBindingV2();
  expectedV2.erase("type");
  EXPECT_EQ(v2, expectedV2);
  EXPECT_TRUE(v2.at("attachment_count").is_number_integer());
  EXPECT_TRUE(v2.at("body_utf8_bytes").is_number_integer());

  // The absent manifest and the zero count must not appear as null or 0 for version 1, since the
  // decoder refuses a version 1 message that has either key.
  const auto v1 = FinalPasteProtocol::bindingJSONObject(*FinalPasteProtocol::decodeBinding(validBindingV1()));
  Json expectedV1 = validBindingV1();
  expectedV1.erase("type");
  EXPECT_EQ(v1, expectedV1);
}

// --- attachments ---

Json attachment(const std::string& name, const std::string& path, const std::string& artifact) {
  // The media type is fixed to Markdown, so callers must pass a name ending in .md or change the
  // type as well; otherwise the entry is refused for the mismatch.
  Json object = Json::parse(R"({"mime_type": "text/markdown", "utf8_bytes": 77})");
  object["artifact_id"] = artifact;
  object["file_name"] = name;
  object["sha256"] = kDigest;
  object["local_path"] = path;
  return object;
}

// The count is set from the list so that the two agree by default; a test that wants a mismatch
// overwrites it afterwards. It has to be read before the list is moved from.
Json previewWith(Json attachments) {
  Json command = validBindingV2();
  command["attachment_count"] = attachments.size();
  command["attachments"] = std::move(attachments);
  return command;
}

// Decoding takes two steps because the list is judged against the version and count of an already
// decoded binding. A nullopt can come from either step, so a refusal test must keep the binding
// valid if it means to test the list.
std::optional<std::vector<FinalPasteLocalAttachment>> decodeList(const Json& command) {
  const auto binding = FinalPasteProtocol::decodeBinding(command);
  if (!binding) return std::nullopt;
  return FinalPasteProtocol::decodeAttachments(command, *binding);
}

TEST(FinalPasteAttachmentsTest, DecodesEntriesInOrder) {
  const auto list = decodeList(
      previewWith(Json::array({attachment("Report.MD", "/tmp/a/report.md", "art-1"),
                               edited(attachment("data.csv", "/tmp/a/data.csv", "art-2"), "/mime_type", "text/csv")})));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0],
            (FinalPasteLocalAttachment{"art-1", "Report.MD", "text/markdown", kDigest, 77, "/tmp/a/report.md"}));
  EXPECT_EQ((*list)[1].fileName, "data.csv");
  // An empty list with a count of 0 gives an empty vector, which is a success and different from
  // nullopt.
  EXPECT_EQ(decodeList(previewWith(Json::array())), std::vector<FinalPasteLocalAttachment>{});
}

TEST(FinalPasteAttachmentsTest, ListMustMatchTheVersionAndCount) {
  // previewWith sets the count to 2, and the next line raises it to 3 so that only the count is
  // wrong.
  Json twoForThree = previewWith(Json::array({attachment("a.md", "/a.md", "1"), attachment("b.md", "/b.md", "2")}));
  twoForThree["attachment_count"] = 3;
  EXPECT_FALSE(decodeList(twoForThree));
  EXPECT_FALSE(decodeList(validBindingV2()));  // version 2 without a list
  EXPECT_FALSE(decodeList(edited(validBindingV2(), "/attachments", Json::object())));
  EXPECT_FALSE(decodeList(previewWith(Json::array({"a.md"}))));

  // Version 1 without the key yields an empty list, while the next check refuses the same message
  // once it has an "attachments" key, even an empty one. The key itself is not allowed there.
  EXPECT_EQ(decodeList(validBindingV1()), std::vector<FinalPasteLocalAttachment>{});
  EXPECT_FALSE(decodeList(edited(validBindingV1(), "/attachments", Json::array())));
}

TEST(FinalPasteAttachmentsTest, AppliesEveryEntryRule) {
  const Json valid = attachment("notes.md", "/tmp/notes.md", "art-1");
  // 80000 bytes and 4096 units are the last accepted values; the path is one slash plus 4095
  // letters.
  const std::vector<Edit> accepted = {
      {"json", "/file_name", "x.JSON"},
      {"size 0", "/utf8_bytes", 0},
      {"size at its limit", "/utf8_bytes", 80000},
      {"path of 4096 units", "/local_path", "/" + repeat("p", 4095)},
  };
  for (const auto& c : accepted) {
    Json entry = edited(valid, c.pointer, c.value);
    // The name x.JSON only fits the JSON media type, so this row needs a second change. It also
    // shows that the extension is matched without regard to case.
    if (c.value == Json("x.JSON")) entry["mime_type"] = "application/json";
    EXPECT_TRUE(decodeList(previewWith(Json::array({entry})))) << c.name;
  }
  EXPECT_TRUE(
      decodeList(previewWith(Json::array({edited(edited(valid, "/file_name", "a.txt"), "/mime_type", "text/plain")}))));

  // Case is ignored for the file extension but not for the media type, so "Text/Markdown" is
  // refused. The path with a NUL passes its length of 16 (13 characters, the NUL and two more),
  // because building the string from the literal alone would stop at the NUL and give a valid
  // path.
  const std::vector<Edit> refused = {
      {"name not matching its type", "/file_name", "notes.txt"},
      {"type in other letter case", "/mime_type", "Text/Markdown"},
      {"unknown type", "/mime_type", "text/html"},
      {"digest in uppercase", "/sha256", std::string(64, 'A')},
      {"size over its limit", "/utf8_bytes", 80001},
      {"size with a fraction", "/utf8_bytes", 76.5},
      {"relative path", "/local_path", "tmp/notes.md"},
      {"path of 4097 units", "/local_path", "/" + repeat("p", 4096)},
      {"path with a NUL", "/local_path", std::string("/tmp/notes.md\0/x", 16)},
      {"blank artifact id", "/artifact_id", " "},
      {"extra key", "/extra", Json(nullptr)},
      {"missing key", "/sha256", std::nullopt},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(decodeList(previewWith(Json::array({edited(valid, c.pointer, c.value)})))) << c.name;
  }
}

TEST(FinalPasteAttachmentsTest, EntriesMustNotShareIdNameOrPath) {
  // Both entries are valid by themselves and the count follows the list, so a refusal can only
  // come from comparing the two.
  const auto pair = [](Json a, Json b) { return decodeList(previewWith(Json::array({a, b}))); };
  EXPECT_TRUE(pair(attachment("a.md", "/a.md", "1"), attachment("b.md", "/b.md", "2")));
  // Each refused pair shares a single property. Here ids and paths differ and the names differ
  // only in case, which still counts as the same name. The last pair does the same with a composed
  // and a decomposed letter, so names are compared under canonical equivalence too.
  EXPECT_FALSE(pair(attachment("A.md", "/x/A.md", "1"), attachment("a.md", "/y/a.md", "2")));
  EXPECT_FALSE(pair(attachment("a.md", "/same.md", "1"), attachment("b.md", "/same.md", "2")));
  EXPECT_FALSE(pair(attachment("a.md", "/a.md", "same"), attachment("b.md", "/b.md", "same")));
  EXPECT_FALSE(pair(attachment(kComposedE + ".md", "/1.md", "1"), attachment(kDecomposedE + ".md", "/2.md", "2")));
}

TEST(FinalPastePortableFileNameTest, RefusesNamesThatAreNotPortable) {
  struct Case {
    std::string name;
    bool accepted;
  };
  // Device names such as con, lpt1 and com9 are refused in either case, with or without an
  // extension, and also after leading dots; com10 and console only begin like one and pass. A
  // trailing dot or space is refused but a leading space is not. The limit is 120 UTF-16 units, so
  // 60 astral characters fit and one more letter does not. The literals with \x7f and \x1f are
  // split because the "b" would be read as another hex digit.
  const std::vector<Case> cases = {
      {"Report.MD", true},
      {"con.txt", false},
      {"CON", false},
      {"LPT1.md", false},
      {"com9.json", false},
      {"com10.json", true},
      {"console.txt", true},
      {".aux.txt", false},
      {"..nul", false},
      {"a:b.txt", false},
      {"a<b", false},
      {"a\\b", false},
      {"a/b.txt", false},
      {"a|b", false},
      {"a?b", false},
      {"a*b", false},
      {"a\"b", false},
      {"a.txt.", false},
      {"a.txt ", false},
      {" a.txt", true},
      {".", false},
      {"..", false},
      {"   ", false},
      {"", false},
      {std::string("a\0b", 3), false},
      {"a\x7f"
       "b",
       false},
      {"a\tb", false},
      {"a\x1f"
       "b",
       false},
      {repeat("n", 120), true},
      {repeat("n", 121), false},
      {repeat(kAstral, 60), true},
      {repeat(kAstral, 60) + "n", false},
  };
  for (const auto& c : cases) {
    // The function takes a pointer to a JSON value, so the name needs a variable whose address can
    // be passed.
    const Json value = c.name;
    EXPECT_EQ(FinalPasteProtocol::portableFileName(&value).has_value(), c.accepted) << c.name;
  }
  const Json number = 5;
  EXPECT_FALSE(FinalPasteProtocol::portableFileName(&number));
  // A null pointer is refused like a value of the wrong kind, without being dereferenced.
  EXPECT_FALSE(FinalPasteProtocol::portableFileName(nullptr));
}

TEST(FinalPastePortableFileNameTest, ExtensionMustMatchTheMimeTypeIgnoringCase) {
  EXPECT_TRUE(FinalPasteProtocol::attachmentFileNameMatchesMimeType("Report.MD", "text/markdown"));
  EXPECT_TRUE(FinalPasteProtocol::attachmentFileNameMatchesMimeType("a.Csv", "text/csv"));
  EXPECT_TRUE(FinalPasteProtocol::attachmentFileNameMatchesMimeType("a.json", "application/json"));
  EXPECT_TRUE(FinalPasteProtocol::attachmentFileNameMatchesMimeType("a.TXT", "text/plain"));
  EXPECT_FALSE(FinalPasteProtocol::attachmentFileNameMatchesMimeType("notes.txt", "text/markdown"));
  // The name "md" consists of the letters of the extension but has no dot, so comparing only the
  // end of the name with "md" would be wrong. The last check refuses text/html although name and
  // type agree, because that type is not among the supported ones.
  EXPECT_FALSE(FinalPasteProtocol::attachmentFileNameMatchesMimeType("md", "text/markdown"));
  EXPECT_FALSE(FinalPasteProtocol::attachmentFileNameMatchesMimeType("a.html", "text/html"));
}

// --- shared helpers ---

TEST(FinalPasteProtocolHelpersTest, TimestampsMustBeExactlyCanonical) {
  // The result is in milliseconds, and the fraction .089 appears as its last three digits.
  EXPECT_EQ(FinalPasteProtocol::parseTimestamp("2025-03-04T05:06:07.089Z"), 1741064767089);
  // The epoch gives 0, which must be a present value; a caller that tests the number instead of
  // the optional would take it for a failure.
  EXPECT_EQ(FinalPasteProtocol::parseTimestamp("1970-01-01T00:00:00.000Z"), 0);
  // The accepted form has one spelling: three fraction digits, capital T and Z, no offset, nothing
  // after the Z. Values in the right form must also exist, so 30 February and hour 24 fail.
  for (const char* text : {"2025-02-30T00:00:00.000Z", "2025-03-04T05:06:07.08Z", "2025-03-04T05:06:07.089+00:00",
                           "2025-03-04t05:06:07.089z", "2025-03-04T05:06:07.089Z\n", "2025-03-04T24:00:00.000Z",
                           "2025-03-04T05:06:07Z", ""}) {
    EXPECT_FALSE(FinalPasteProtocol::parseTimestamp(text)) << text;
  }
}

TEST(FinalPasteProtocolHelpersTest, DigestIsLowercaseHexOfTheBytes) {
  // Fixed digests for known input check the helper against the SHA-256 standard and not against
  // itself. The empty input is hashed like any other and is not an error.
  EXPECT_EQ(FinalPasteProtocol::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(FinalPasteProtocol::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// A number alone is not a JSON object, hence the option for a bare scalar. The result is
// dereferenced unchecked, so the text must be one the reader accepts.
Json writtenNumber(std::string_view text) { return *readJson(text, {.allowBareScalar = true}); }

TEST(FinalPasteProtocolHelpersTest, ExactIntegerAcceptsOnlyWholeNumbers) {
  struct Case {
    Json value;
    std::optional<std::int64_t> expected;
  };
  // The value must be whole and fit a signed 64-bit integer; how it is written does not matter, so
  // 1.2e1 is 12. The row 12.0000000000000001 would pass if it were first rounded to a double.
  // 18446744073709551615 is whole but too large, and a plain cast would turn it into -1. Text and
  // booleans are not converted.
  const std::vector<Case> cases = {
      {12, 12},
      {12.0, 12},
      {-3, -3},
      {9223372036854775807LL, 9223372036854775807LL},
      {12.5, std::nullopt},
      {1e300, std::nullopt},
      // As the strict reader reads the host's text: exact, whatever the nearest double is.
      {writtenNumber("1.2e1"), 12},
      {writtenNumber("12.0000000000000001"), std::nullopt},
      {writtenNumber("11.9999999999999999999"), std::nullopt},
      {writtenNumber("-9223372036854775809"), std::nullopt},
      {writtenNumber("1e400"), std::nullopt},
      {18446744073709551615ULL, std::nullopt},
      {"12", std::nullopt},
      {true, std::nullopt},
      {Json(nullptr), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FinalPasteProtocol::exactInteger(&c.value), c.expected) << c.value;
  }
  // A null pointer gives nullopt, the same answer as a JSON null, so neither is taken for zero.
  EXPECT_EQ(FinalPasteProtocol::exactInteger(nullptr), std::nullopt);
}

}  // namespace
}  // namespace zorvat
