/*
 * Tests two gates, isEnabled and matches, by starting from input that passes and then making small
 * changes, so that a refusal points to the condition that was broken. The environment builders
 * each return an altered copy of the harness environment, which goes to isEnabled with a helper
 * path and a pair of secrets. For matches, a fixture prepares a preview and an approval that
 * agree, and each test then spoils one side. Secrets are passed in explicitly, so apart from one
 * guarded check the results do not depend on what the build contains.
 */
#include "windows/fp10_operational_mode.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fp10_harness.h"

namespace zorvat {
namespace {

namespace Fp10 = Fp10OperationalMode;

const std::string kToken = testsupport::kFp10AccessToken;
// 63 sevens and an "e" give 64 characters, the length of a SHA-256 in hex. The wrong digest used
// later is 64 sevens, so the two differ only in the last character.
const std::string kAttachmentSha256 = std::string(63, '7') + "e";
const Fp10::SharedSecrets kSecrets{kToken, kAttachmentSha256};
const std::string kPackagedPath = testsupport::kFp10PackagedHelperPath;

Environment completeEnvironment() { return testsupport::fp10HarnessEnvironment(); }

// The port stands in three variables, and all three change together. A refusal then comes from the
// port itself and not from base URLs that disagree with it. It is text so that forms such as "080"
// can be tried.
Environment withPort(const std::string& port) {
  Environment environment = completeEnvironment();
  environment["ZORVAT_FP10_PORT"] = port;
  environment["ZORVAT_API_BASE_URL"] = "http://127.0.0.1:" + port + "/v1";
  environment["ZORVAT_WS_BASE_URL"] = "ws://127.0.0.1:" + port + "/v1/ws";
  return environment;
}

// Adds a missing key or overwrites an existing one; if a key is listed twice, the later value
// wins.
Environment with(std::initializer_list<std::pair<const std::string, std::string>> changes) {
  Environment environment = completeEnvironment();
  for (const auto& [key, value] : changes) environment[key] = value;
  return environment;
}

Environment without(const std::string& key) {
  Environment environment = completeEnvironment();
  environment.erase(key);
  return environment;
}

TEST(Fp10IsEnabledTest, TheCompleteEnvironmentPasses) {
  EXPECT_TRUE(Fp10::isEnabled(completeEnvironment(), kPackagedPath, kSecrets));
  // 65535 and 1 are the ends of the accepted range; 65536 and 0 are refused in the next test.
  EXPECT_TRUE(Fp10::isEnabled(withPort("65535"), kPackagedPath, kSecrets));
  EXPECT_TRUE(Fp10::isEnabled(withPort("1"), kPackagedPath, kSecrets));
  // A value of nothing but whitespace counts as no helper path, while a real path closes the gate.
  EXPECT_TRUE(Fp10::isEnabled(with({{"ZORVAT_OVERLAY_HELPER_BIN", " \t\n"}}), kPackagedPath, kSecrets));
  EXPECT_TRUE(Fp10::isEnabled(with({{"ZORVAT_DESKTOP_NATIVE_SMOKE", "0"}}), kPackagedPath, kSecrets));
  EXPECT_TRUE(
      Fp10::isEnabled(with({{"ZORVAT_FP10_OPERATIONAL_USER_DATA_DIR", "/private/tmp/zorvat-fp10-operational-x"}}),
                      kPackagedPath, kSecrets));
  // The scenario and both triggers have to agree, so all three change at once. Changing the
  // scenario alone leaves the action trigger on and is refused below.
  EXPECT_TRUE(Fp10::isEnabled(with({{"ZORVAT_FP10_OPERATIONAL_SCENARIO", "tavro_cursor"},
                                    {"ZORVAT_TAVRO_ACTION_SYNTHETIC_TRIGGER", "0"},
                                    {"ZORVAT_TAVRO_CURSOR_SYNTHETIC_TRIGGER", "1"}}),
                              kPackagedPath, kSecrets));
}

// These refusals mean something only while the unchanged environment passes, which the test above
// establishes.
TEST(Fp10IsEnabledTest, EachBrokenConditionCloses) {
  // The lengths in the case names count only what follows this prefix. "fp10-abcdefghijkL" has 12
  // characters after it, a valid length, so only the capital letter is at fault.
  const std::string run = "fp10-";
  struct Case {
    const char* name;
    Environment environment;
  } cases[] = {
      {"port 65536", withPort("65536")},
      {"port 0", withPort("0")},
      {"port 99999", withPort("99999")},
      {"port with a leading zero", withPort("080")},
      {"port 08", withPort("08")},
      {"port with a leading space", withPort(" 80")},
      {"port with a trailing newline", withPort("80\n")},
      {"port of six digits", withPort("100000")},
      {"port absent", without("ZORVAT_FP10_PORT")},
      {"helper bin holding a path", with({{"ZORVAT_OVERLAY_HELPER_BIN", "/usr/bin/helper"}})},
      {"operational switch true", with({{"ZORVAT_FP10_OPERATIONAL_E2E", "true"}})},
      {"local e2e absent", without("ZORVAT_TAVRO_ACTION_LOCAL_E2E")},
      {"wrong token", with({{"ZORVAT_TAVRO_ACTION_LOCAL_E2E_ACCESS_TOKEN", "abcdefghij-klmnop-0123457"}})},
      {"token with a trailing newline", with({{"ZORVAT_TAVRO_ACTION_LOCAL_E2E_ACCESS_TOKEN", kToken + "\n"}})},
      {"token absent", without("ZORVAT_TAVRO_ACTION_LOCAL_E2E_ACCESS_TOKEN")},
      {"API base with a trailing slash", with({{"ZORVAT_API_BASE_URL", "http://127.0.0.1:4318/v1/"}})},
      {"API base by host name", with({{"ZORVAT_API_BASE_URL", "http://localhost:4318/v1"}})},
      {"WebSocket base on another port", with({{"ZORVAT_WS_BASE_URL", "ws://127.0.0.1:4319/v1/ws"}})},
      {"WebSocket base over TLS", with({{"ZORVAT_WS_BASE_URL", "wss://127.0.0.1:4318/v1/ws"}})},
      {"user data outside /tmp",
       with({{"ZORVAT_FP10_OPERATIONAL_USER_DATA_DIR", "/var/tmp/zorvat-fp10-operational-1"}})},
      {"run id of 11 characters", with({{"ZORVAT_FP10_OPERATIONAL_RUN_ID", run + std::string(11, 'a')}})},
      {"run id of 81 characters", with({{"ZORVAT_FP10_OPERATIONAL_RUN_ID", run + std::string(81, 'a')}})},
      {"run id with upper case", with({{"ZORVAT_FP10_OPERATIONAL_RUN_ID", "fp10-abcdefghijkL"}})},
      {"run id with a trailing newline", with({{"ZORVAT_FP10_OPERATIONAL_RUN_ID", "fp10-abcdefghijkl\n"}})},
      {"unknown scenario", with({{"ZORVAT_FP10_OPERATIONAL_SCENARIO", "Success"}})},
      {"success with the cursor trigger", with({{"ZORVAT_TAVRO_CURSOR_SYNTHETIC_TRIGGER", "1"}})},
      {"tavro_cursor with the action trigger", with({{"ZORVAT_FP10_OPERATIONAL_SCENARIO", "tavro_cursor"}})},
      {"native smoke false", with({{"ZORVAT_DESKTOP_NATIVE_SMOKE", "false"}})},
      {"evidence mode on", with({{"ZORVAT_OVERLAY_HELPER_HUD_EVIDENCE", "1"}})},
      {"recording demo empty", with({{"ZORVAT_TAVRO_ACTION_RECORDING_DEMO", ""}})},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Fp10::isEnabled(c.environment, kPackagedPath, kSecrets)) << c.name;
  }
  // 12 and 80 are the inclusive limits, next to the refused 11 and 81. Dashes alone or digits
  // alone are enough.
  const Environment runIds[] = {with({{"ZORVAT_FP10_OPERATIONAL_RUN_ID", run + std::string(12, '-')}}),
                                with({{"ZORVAT_FP10_OPERATIONAL_RUN_ID", run + std::string(80, '9')}})};
  for (const Environment& environment : runIds) EXPECT_TRUE(Fp10::isEnabled(environment, kPackagedPath, kSecrets));
}

TEST(Fp10IsEnabledTest, OutsideThePackagedHelperOrWithoutABuiltInTokenTheGateIsClosed) {
  EXPECT_FALSE(Fp10::isEnabled(completeEnvironment(), "/usr/local/bin/ZorvatOverlayHelper", kSecrets));
  EXPECT_FALSE(Fp10::isEnabled(completeEnvironment(), "", kSecrets));
  // The digest is kept, so the refusal is not due to a missing digest.
  EXPECT_FALSE(Fp10::isEnabled(completeEnvironment(), kPackagedPath, Fp10::SharedSecrets{"", kAttachmentSha256}));
  // An empty token in the environment never matches an unconfigured build.
  EXPECT_FALSE(Fp10::isEnabled(with({{"ZORVAT_TAVRO_ACTION_LOCAL_E2E_ACCESS_TOKEN", ""}}), kPackagedPath,
                               Fp10::SharedSecrets{"", ""}));
  // With a token built in, the result would depend on whether it equals the harness token, so the
  // call without explicit secrets is checked only when there is none.
  if (Fp10::builtInSecrets().accessToken.empty()) {
    EXPECT_FALSE(Fp10::isEnabled(completeEnvironment(), kPackagedPath));
  }
}

// GoogleTest builds a new fixture for each test, so changes made in one never reach another.
class Fp10MatchesTest : public testing::Test {
 protected:
  void SetUp() override {
    preview_.binding.requestId = "req-1";
    preview_.binding.destination.app.bundleId = "com.apple.TextEdit";
    // Preparation and expiry lie 300,000 ms apart, the same five minutes as in the texts. The
    // numbers and texts name different instants, yet the pair is accepted, so matches does not
    // require them to agree.
    preview_.preparedAt = 1'000;
    preview_.preparedAtText = "2025-03-04T05:06:07.089Z";
    preview_.expiresAt = 301'000;
    preview_.expiresAtText = "2025-03-04T05:11:07.089Z";
    // The approval is copied from the preview, so the preview must be filled first. Later edits to
    // one leave the other unchanged.
    approval_.binding = preview_.binding;
    approval_.preparedAt = preview_.preparedAt;
    approval_.preparedAtText = preview_.preparedAtText;
    approval_.expiresAt = preview_.expiresAt;
    approval_.expiresAtText = preview_.expiresAtText;
  }
  // The default time, 2,000, falls between preparation and expiry. Attachment tests must pass
  // attachmentEnvironment_ themselves, since the default is the plain environment.
  bool matches(bool awaitingPerform = false, std::int64_t now = 2'000,
               const Environment& environment = completeEnvironment()) {
    return Fp10::matches(approval_, preview_, awaitingPerform, now, environment, kSecrets);
  }
  // Sets the approval's flag, the scenario and a single attachment together. The file path is
  // arbitrary and still accepted.
  void useAttachmentDispatch() {
    approval_.operationalAttachmentDispatch = true;
    attachmentEnvironment_["ZORVAT_FP10_OPERATIONAL_SCENARIO"] = "attachment_dispatch";
    preview_.attachments = {FinalPasteLocalAttachment{"fp10-local-attachment-1", "Zorvat-FP10-attachment.md",
                                                      "text/markdown", kAttachmentSha256, 77, "/anywhere/at/all.md"}};
  }

  ShowFinalPastePreviewCommand preview_;
  SynthesizeFinalPasteApprovalCommand approval_;
  Environment attachmentEnvironment_ = completeEnvironment();
};

TEST_F(Fp10MatchesTest, BodyApproval) {
  EXPECT_TRUE(matches());
  EXPECT_FALSE(matches(true)) << "a perform is already awaited";
  // Expiry is exclusive: 300,999 is the last accepted millisecond.
  EXPECT_TRUE(matches(false, 300'999));
  EXPECT_FALSE(matches(false, 301'000)) << "exactly at the expiry time";
  // The extra zero names the same instant but makes a different string.
  approval_.expiresAtText = "2025-03-04T05:11:07.0890Z";
  EXPECT_FALSE(matches()) << "texts compare as texts";
}

TEST_F(Fp10MatchesTest, DestinationMustBeTextEditAndBindingsEqual) {
  approval_.binding.requestId = "req-2";
  EXPECT_FALSE(matches());
  // Resetting both bindings makes them equal again, so inequality cannot explain the refusal
  // below.
  approval_.binding = preview_.binding = FinalPasteBinding{};
  approval_.binding.destination.app.bundleId = preview_.binding.destination.app.bundleId = "com.example.notes";
  EXPECT_FALSE(matches()) << "equal bindings, but another destination";
}

TEST_F(Fp10MatchesTest, AttachmentDispatch) {
  useAttachmentDispatch();
  EXPECT_TRUE(matches(false, 2'000, attachmentEnvironment_));
  EXPECT_FALSE(matches(false, 2'000, completeEnvironment())) << "scenario is not attachment_dispatch";
  EXPECT_FALSE(matches(true, 2'000, attachmentEnvironment_));
  // Called directly because the helper always supplies kSecrets.
  EXPECT_FALSE(
      Fp10::matches(approval_, preview_, false, 2'000, attachmentEnvironment_, Fp10::SharedSecrets{kToken, ""}))
      << "a build without the digest refuses the scenario";

  // Each change is undone before the next, so only one thing is wrong at a time.
  preview_.attachments.front().utf8Bytes = 76;
  EXPECT_FALSE(matches(false, 2'000, attachmentEnvironment_));
  preview_.attachments.front().utf8Bytes = 77;
  // The second attachment is a copy of the valid one, so only the count can cause the refusal.
  preview_.attachments.push_back(preview_.attachments.front());
  EXPECT_FALSE(matches(false, 2'000, attachmentEnvironment_)) << "a second attachment";
  preview_.attachments.pop_back();
  preview_.attachments.front().sha256 = std::string(64, '7');
  EXPECT_FALSE(matches(false, 2'000, attachmentEnvironment_));
}

}  // namespace
}  // namespace zorvat
