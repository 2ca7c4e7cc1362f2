/*
 * Decides whether the process runs as an operational end-to-end test, and whether a synthesized
 * approval fits the final-paste preview kept for it. isEnabled works through the executable path
 * and the environment and gives up at the first condition that fails; matches compares an approval
 * with the retained preview and the clock. matches does not call isEnabled, so a caller that
 * relies on both answers has to ask for both. The shorter overload of each passes the secrets
 * built into the program to the longer one, which takes them as an argument. No state is kept
 * between calls.
 */
#include "windows/fp10_operational_mode.h"

#include <array>
#include <charconv>
#include <optional>

#include "base/digest.h"
#include "wire/final_paste_wire.h"

// Shared with the end-to-end test harness and kept out of the source: the build configuration
// supplies them, and without them the gate stays closed.
#ifndef ZORVAT_FP10_ACCESS_TOKEN
#define ZORVAT_FP10_ACCESS_TOKEN ""
#endif
#ifndef ZORVAT_FP10_ATTACHMENT_SHA256
#define ZORVAT_FP10_ATTACHMENT_SHA256 ""
#endif

namespace zorvat::Fp10OperationalMode {
namespace {

// The closing slash makes this match any executable name in that directory; isEnabled looks for it
// anywhere in the path, so the app bundle may be installed in any place.
constexpr std::string_view kPackagedHelperFragment =
    "/Contents/Resources/Helpers/ZorvatOverlayHelper.app/Contents/MacOS/";
constexpr std::size_t kAccessTokenLength = 25;
// Exclusive: 65535 is the highest port accepted.
constexpr std::int64_t kPortLimit = 65536;
constexpr std::string_view kLoopbackHost = "127.0.0.1";
constexpr std::string_view kApiBasePath = "/v1";
constexpr std::string_view kWebSocketBasePath = "/v1/ws";
// Both spellings are needed because /tmp is a link to /private/tmp on macOS, so one directory can
// be reported either way.
constexpr std::array<std::string_view, 2> kUserDataPrefixes = {"/tmp/zorvat-fp10-operational-",
                                                               "/private/tmp/zorvat-fp10-operational-"};
constexpr std::string_view kRunIdPrefix = "fp10-";
// The two lengths count what follows the prefix, so a whole run id has 17 to 85 characters.
constexpr std::size_t kRunIdMinLength = 12;
constexpr std::size_t kRunIdMaxLength = 80;
constexpr std::array<std::string_view, 10> kScenarios = {
    "pre_commit_drop",  "bearer_401",    "success",     "post_claim_drop",     "post_result_drop",
    "prepared_restart", "claimed_crash", "two_clients", "attachment_dispatch", "tavro_cursor"};
constexpr std::string_view kCursorScenario = "tavro_cursor";
constexpr std::string_view kAttachmentScenario = "attachment_dispatch";
constexpr std::array<std::string_view, 3> kSwitchesThatMustBeOff = {
    "ZORVAT_TAVRO_ACTION_RECORDING_DEMO", "ZORVAT_DESKTOP_NATIVE_SMOKE", "ZORVAT_OVERLAY_HELPER_HUD_EVIDENCE"};

constexpr std::string_view kAttachmentArtifactId = "fp10-local-attachment-1";
constexpr std::string_view kAttachmentFileName = "Zorvat-FP10-attachment.md";
constexpr std::int64_t kAttachmentUtf8Bytes = 77;

constexpr std::string_view kHelperBinVariable = "ZORVAT_OVERLAY_HELPER_BIN";
constexpr std::string_view kOperationalVariable = "ZORVAT_FP10_OPERATIONAL_E2E";
constexpr std::string_view kLocalE2eVariable = "ZORVAT_TAVRO_ACTION_LOCAL_E2E";
constexpr std::string_view kAccessTokenVariable = "ZORVAT_TAVRO_ACTION_LOCAL_E2E_ACCESS_TOKEN";
constexpr std::string_view kPortVariable = "ZORVAT_FP10_PORT";
constexpr std::string_view kApiBaseVariable = "ZORVAT_API_BASE_URL";
constexpr std::string_view kWebSocketBaseVariable = "ZORVAT_WS_BASE_URL";
constexpr std::string_view kUserDataVariable = "ZORVAT_FP10_OPERATIONAL_USER_DATA_DIR";
constexpr std::string_view kRunIdVariable = "ZORVAT_FP10_OPERATIONAL_RUN_ID";
constexpr std::string_view kScenarioVariable = "ZORVAT_FP10_OPERATIONAL_SCENARIO";
constexpr std::string_view kActionTriggerVariable = "ZORVAT_TAVRO_ACTION_SYNTHETIC_TRIGGER";
constexpr std::string_view kCursorTriggerVariable = "ZORVAT_TAVRO_CURSOR_SYNTHETIC_TRIGGER";

// Null means the variable is not set, which callers keep apart from one set to an empty value. The
// pointer refers to the environment's own entry, so it must not outlive it.
const std::string* lookUp(const Environment& environment, std::string_view name) {
  const auto found = environment.find(name);
  return found == environment.end() ? nullptr : &found->second;
}

bool equals(const Environment& environment, std::string_view name, std::string_view expected) {
  const std::string* value = lookUp(environment, name);
  return value != nullptr && *value == expected;
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isRunIdCharacter(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || c == '-'; }

// Only spaces, tabs, line breaks and the other ASCII white space.
bool isWhiteSpaceOnly(std::string_view text) {
  for (char c : text) {
    // The range from '\t' to '\r' is the codes 9 to 13. A byte above 127 falls outside it whether
    // char is signed or not, so non-ASCII text is refused.
    if (c != ' ' && (c < '\t' || c > '\r')) return false;
  }
  return true;
}

// The whole text as one to five ASCII digits without a leading zero, below 65536.
std::optional<std::int64_t> portOf(std::string_view text) {
  // Refusing a leading zero also rules out port 0, and leaves each port one spelling. Five digits
  // are at most 99999, so the conversion below cannot overflow.
  if (text.empty() || text.size() > 5 || text.front() == '0') return std::nullopt;
  for (char c : text) {
    if (!isAsciiDigit(c)) return std::nullopt;
  }
  std::int64_t port = 0;
  // The result of from_chars needs no check, as the text is known to be digits only. "65535"
  // passes the limit that follows, "65536" does not.
  std::from_chars(text.data(), text.data() + text.size(), port);
  if (port >= kPortLimit) return std::nullopt;
  return port;
}

bool isRunId(std::string_view text) {
  if (!text.starts_with(kRunIdPrefix)) return false;
  const std::string_view rest = text.substr(kRunIdPrefix.size());
  if (rest.size() < kRunIdMinLength || rest.size() > kRunIdMaxLength) return false;
  for (char c : rest) {
    if (!isRunIdCharacter(c)) return false;
  }
  return true;
}

bool isAccessTokenShape(std::string_view token) {
  if (token.size() != kAccessTokenLength) return false;
  for (char c : token) {
    if (!isRunIdCharacter(c)) return false;
  }
  return true;
}

std::string baseUrl(std::string_view scheme, std::int64_t port, std::string_view path) {
  std::string url(scheme);
  url += "://";
  url += kLoopbackHost;
  url += ':';
  url += std::to_string(port);
  url += path;
  return url;
}

bool isScenario(std::string_view name) {
  for (std::string_view scenario : kScenarios) {
    if (scenario == name) return true;
  }
  return false;
}

// Only an unset variable or exactly "0" counts as off; an empty value or "false" does not.
bool isOffOrAbsent(const Environment& environment, std::string_view name) {
  const std::string* value = lookUp(environment, name);
  return value == nullptr || *value == "0";
}

bool tokenMatches(const Environment& environment, std::string_view expected) {
  // A build without a well-formed token has no way in.
  if (!isAccessTokenShape(expected)) return false;
  // The given token needs no shape check of its own, since it has to equal one that passed.
  const std::string* given = lookUp(environment, kAccessTokenVariable);
  return given != nullptr && constantTimeEquals(*given, expected);
}

// The expected digest must be well formed before it is compared, so a malformed configured value
// cannot be met by an attachment carrying the same text. The byte count is left to matches.
bool isSyntheticAttachment(const FinalPasteLocalAttachment& attachment, std::string_view expectedSha256) {
  return isLowerHexSha256(expectedSha256) && attachment.artifactId == kAttachmentArtifactId &&
         attachment.fileName == kAttachmentFileName && attachment.mimeType == FinalPasteWire::kMimeMarkdown &&
         attachment.sha256 == expectedSha256;
}

}  // namespace

SharedSecrets builtInSecrets() { return SharedSecrets{ZORVAT_FP10_ACCESS_TOKEN, ZORVAT_FP10_ATTACHMENT_SHA256}; }

bool isEnabled(const Environment& environment, std::string_view executablePath) {
  return isEnabled(environment, executablePath, builtInSecrets());
}

bool isEnabled(const Environment& environment, std::string_view executablePath, const SharedSecrets& secrets) {
  if (executablePath.find(kPackagedHelperFragment) == std::string_view::npos) return false;
  if (const std::string* helperBin = lookUp(environment, kHelperBinVariable)) {
    // A value that is empty or only white space is treated as if the variable were not set; any
    // other value closes the gate.
    if (!isWhiteSpaceOnly(*helperBin)) return false;
  }
  if (!equals(environment, kOperationalVariable, "1")) return false;
  if (!equals(environment, kLocalE2eVariable, "1")) return false;
  if (!tokenMatches(environment, secrets.accessToken)) return false;

  const std::string* portText = lookUp(environment, kPortVariable);
  if (portText == nullptr) return false;
  const std::optional<std::int64_t> port = portOf(*portText);
  if (!port) return false;
  // Both URLs are rebuilt from the parsed port and compared whole, so another host, a differing
  // port or a trailing slash is refused.
  if (!equals(environment, kApiBaseVariable, baseUrl("http", *port, kApiBasePath))) return false;
  if (!equals(environment, kWebSocketBaseVariable, baseUrl("ws", *port, kWebSocketBasePath))) return false;

  const std::string* userData = lookUp(environment, kUserDataVariable);
  if (userData == nullptr ||
      !(userData->starts_with(kUserDataPrefixes[0]) || userData->starts_with(kUserDataPrefixes[1]))) {
    return false;
  }
  const std::string* runId = lookUp(environment, kRunIdVariable);
  if (runId == nullptr || !isRunId(*runId)) return false;
  const std::string* scenario = lookUp(environment, kScenarioVariable);
  if (scenario == nullptr || !isScenario(*scenario)) return false;

  // Exactly one trigger must be on: "tavro_cursor" needs the action trigger at "0" and the cursor
  // trigger at "1", and the other scenarios need the reverse. Unlike the switches below, the
  // trigger that is off must be set to "0", not left out.
  const bool cursorScenario = *scenario == kCursorScenario;
  if (!equals(environment, kActionTriggerVariable, cursorScenario ? "0" : "1")) return false;
  if (!equals(environment, kCursorTriggerVariable, cursorScenario ? "1" : "0")) return false;
  for (std::string_view name : kSwitchesThatMustBeOff) {
    if (!isOffOrAbsent(environment, name)) return false;
  }
  return true;
}

bool matches(const SynthesizeFinalPasteApprovalCommand& approval, const ShowFinalPastePreviewCommand& retainedPreview,
             bool awaitingPerform, std::int64_t nowMillis, const Environment& environment) {
  return matches(approval, retainedPreview, awaitingPerform, nowMillis, environment, builtInSecrets());
}

bool matches(const SynthesizeFinalPasteApprovalCommand& approval, const ShowFinalPastePreviewCommand& retainedPreview,
             bool awaitingPerform, std::int64_t nowMillis, const Environment& environment,
             const SharedSecrets& secrets) {
  // An approval that is awaiting perform is refused on both paths; the attachment path also ties
  // the approval to its scenario and to the one expected attachment.
  if (approval.operationalAttachmentDispatch) {
    if (!equals(environment, kScenarioVariable, kAttachmentScenario)) return false;
    // This has to come before front(), which is undefined on an empty list.
    if (retainedPreview.attachments.size() != 1) return false;
    const FinalPasteLocalAttachment& attachment = retainedPreview.attachments.front();
    if (!isSyntheticAttachment(attachment, secrets.attachmentSha256)) return false;
    if (awaitingPerform) return false;
    if (attachment.utf8Bytes != kAttachmentUtf8Bytes) return false;
  } else if (awaitingPerform) {
    return false;
  }
  // The moment of expiry is already too late: with expiresAt at 1000, 999 passes and 1000 fails.
  if (!(nowMillis < retainedPreview.expiresAt)) return false;
  if (!(approval.binding == retainedPreview.binding)) return false;
  // The times are compared as text, so the same instant written differently does not match.
  if (approval.preparedAtText != retainedPreview.preparedAtText) return false;
  if (approval.expiresAtText != retainedPreview.expiresAtText) return false;
  // The bindings are equal by now, so checking the approval's destination covers the retained
  // preview's as well.
  return approval.binding.destination.app.bundleId == FinalPasteWire::kSelfTestBundleId;
}

}  // namespace zorvat::Fp10OperationalMode
