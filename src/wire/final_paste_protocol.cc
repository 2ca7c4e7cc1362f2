/*
 * Turns the host's command objects into typed final-paste records and builds the events that go
 * back. The command readers follow one course: choose the key set by protocol version, demand
 * exactly those keys and the expected type, decode the binding, then check the command's own
 * fields. The first violation ends the read with none, so a partly filled record is never
 * returned. The binding must be decoded before whatever is judged against it: attachments, body
 * digest or self-test scenario. Events start from the binding's JSON and add their own keys. No
 * clock is read, so whether a deadline has already passed is not decided here.
 */
#include "wire/final_paste_protocol.h"

#include <array>
#include <initializer_list>

#include "base/digest.h"

// The self-test's expected manifest digest is shared with the host's test harness and comes from
// the build configuration, never from the source.
#ifndef ZORVAT_FP10_ATTACHMENT_MANIFEST_SHA256
#define ZORVAT_FP10_ATTACHMENT_MANIFEST_SHA256 ""
#endif

namespace zorvat {
namespace {

namespace W = FinalPasteWire;

constexpr std::array<std::string_view, 2> kAnchorKeys = {W::kX, W::kY};

// The binding's key set plus a command's own keys.
std::vector<std::string_view> commandKeys(std::span<const std::string_view> bindingKeys,
                                          std::initializer_list<std::string_view> own) {
  // Copied because the span is a read-only view of the version's key set; callers may append
  // further keys to the copy before checking it.
  std::vector<std::string_view> keys(bindingKeys.begin(), bindingKeys.end());
  keys.insert(keys.end(), own);
  return keys;
}

// A missing key or a value that is not text gives false. The comparison is byte for byte, with no
// trimming or normalisation.
bool hasText(const Json& command, std::string_view key, std::string_view text) {
  const auto* value = stringValue(findKey(command, key));
  return value != nullptr && *value == text;
}

bool hasType(const Json& command, std::string_view type) { return hasText(command, W::kType, type); }

// Two non-blank wire timestamps, the first strictly before the second.
struct TimeSpan {
  std::int64_t start = 0;
  std::string startText;
  std::int64_t end = 0;
  std::string endText;
};

std::optional<TimeSpan> readTimeSpan(const Json& command, std::string_view startKey, std::string_view endKey) {
  using namespace FinalPasteProtocol;
  // The texts are kept as owned strings because they are both parsed here and handed on unchanged
  // in the result.
  auto startText = nonEmptyString(findKey(command, startKey));
  auto endText = nonEmptyString(findKey(command, endKey));
  if (!startText || !endText) return std::nullopt;
  const auto start = parseTimestamp(*startText);
  const auto end = parseTimestamp(*endText);
  // Equal instants are refused too: 1000 and 1000 give none, 1000 and 1001 pass. Comparing the
  // parsed instants rather than the texts keeps the order independent of how they are spelled.
  if (!start || !end || !(*start < *end)) return std::nullopt;
  // The texts are moved out last, after parsing has finished with them.
  return TimeSpan{*start, std::move(*startText), *end, std::move(*endText)};
}

std::optional<Point> readAnchor(const Json* value) {
  // An anchor lacking a coordinate, or carrying a third key beside the two, is refused as a whole.
  if (value == nullptr || !hasExactKeys(*value, kAnchorKeys)) {
    return std::nullopt;
  }
  const auto x = finiteNumber(findKey(*value, W::kX));
  const auto y = finiteNumber(findKey(*value, W::kY));
  if (!x || !y) return std::nullopt;
  return Point{*x, *y};
}

// The dispatch flag reads as a boolean the way the host's JSON bridge gives it: true or false,
// or a number equal to 1 or 0. Anything else is no flag.
bool readsAsTrue(const Json* value) {
  if (value == nullptr) return false;
  if (value->is_boolean()) return value->get<bool>();
  // Compared as a double, so 1 and 1.0 both count as true, while 0, 2 and 1.5 do not.
  if (value->is_number()) return value->get<double>() == 1.0;
  return false;
}

// The self-test targets one of three fixed scenarios; any other combination is refused.
bool isSelfTestScenario(const FinalPasteBinding& binding, bool attachmentDispatch,
                        std::string_view expectedAttachmentManifest) {
  // Version 1 carries no attachments, so the dispatch flag contradicts it; the expected digest
  // plays no part in this case.
  if (binding.protocolVersion == W::kVersion1) return !attachmentDispatch;
  if (!binding.attachmentManifestSha256) return false;
  const auto& manifest = *binding.attachmentManifestSha256;
  // With nothing to attach, the manifest must be the digest of the empty list's exact text, and
  // the dispatch flag must be off.
  if (binding.attachmentCount == 0) {
    return !attachmentDispatch && manifest == FinalPasteProtocol::sha256Hex(W::kEmptyManifest);
  }
  // The expected digest must itself be well formed before it is compared, so a malformed
  // configured value cannot be matched by a command that repeats it. A count of 2 or more falls
  // through to the refusal below.
  if (binding.attachmentCount == 1) {
    return attachmentDispatch && isLowerHexSha256(expectedAttachmentManifest) && manifest == expectedAttachmentManifest;
  }
  return false;
}

Json eventObject(const FinalPasteBinding& binding, std::string_view type) {
  Json object = FinalPasteProtocol::bindingJSONObject(binding);
  // The binding's JSON leaves the type out, because the same binding is written into events of
  // different types.
  object[W::kType] = type;
  return object;
}

}  // namespace

Json FinalPasteApprovalRequestedEvent::toJSONObject() const {
  Json object = eventObject(binding, W::kFinalPasteApprovalRequested);
  object[W::kLocalNonce] = localNonce;
  object[W::kRequestedAt] = requestedAt;
  object[W::kExpiresAt] = expiresAt;
  return object;
}

Json FinalPasteResultEvent::toJSONObject() const {
  Json object = eventObject(binding, W::kFinalPasteResult);
  object[W::kLocalNonce] = localNonce;
  object[W::kPerformBy] = performBy;
  object[W::kObservedAt] = observedAt;
  object[W::kOutcome] = FinalPasteProtocol::outcomeWireName(outcome);
  // The key is written even without a code, so the event has the same keys for each outcome.
  object[W::kFailureCode] = failureCode ? Json(*failureCode) : Json(nullptr);
  return object;
}

namespace FinalPasteProtocol {

std::string_view outcomeWireName(FinalPasteOutcome outcome) {
  switch (outcome) {
    case FinalPasteOutcome::pasted:
      return W::kOutcomePasted;
    case FinalPasteOutcome::failed:
      return W::kOutcomeFailed;
    case FinalPasteOutcome::uncertain:
      return W::kOutcomeUncertain;
  }
  // Reached only by a value outside the listed enumerators; it is reported as failed, so it can
  // never pass for a completed paste.
  return W::kOutcomeFailed;
}

std::optional<ShowFinalPastePreviewCommand> decodePreview(const Json& command) {
  const auto bindingKeySet = bindingKeys(command);
  if (!bindingKeySet) return std::nullopt;
  auto keys = commandKeys(*bindingKeySet, {W::kAnchor, W::kBodyText, W::kPreparedAt, W::kExpiresAt});
  // Only version 2 adds this key. A version 1 command that sends attachments, even an empty list,
  // therefore fails the exact key check.
  if (hasText(command, W::kProtocolVersion, W::kVersion2)) keys.push_back(W::kAttachments);
  if (!hasExactKeys(command, keys) || !hasType(command, W::kShowFinalPastePreview)) {
    return std::nullopt;
  }

  ShowFinalPastePreviewCommand preview;
  auto binding = decodeBinding(command);
  if (!binding) return std::nullopt;
  preview.binding = std::move(*binding);

  const auto anchor = readAnchor(findKey(command, W::kAnchor));
  if (!anchor) return std::nullopt;
  preview.anchor = *anchor;

  // A blank body is not refused at this step; the size and digest comparison at the end decides
  // whether the text is acceptable.
  const auto* body = stringValue(findKey(command, W::kBodyText));
  if (body == nullptr) return std::nullopt;
  preview.bodyText = *body;

  auto times = readTimeSpan(command, W::kPreparedAt, W::kExpiresAt);
  if (!times) return std::nullopt;
  preview.preparedAt = times->start;
  preview.preparedAtText = std::move(times->startText);
  preview.expiresAt = times->end;
  preview.expiresAtText = std::move(times->endText);

  // Must follow the binding, whose version and attachment count decide what the list may hold.
  auto attachments = decodeAttachments(command, preview.binding);
  if (!attachments) return std::nullopt;
  preview.attachments = std::move(*attachments);

  // The body must be exactly the one the host bound: same size, same digest.
  if (preview.bodyText.size() != static_cast<std::uint64_t>(preview.binding.bodyUtf8Bytes) ||
      sha256Hex(preview.bodyBytes()) != preview.binding.bodySha256) {
    return std::nullopt;
  }
  return preview;
}

std::optional<PerformFinalPasteCommand> decodePerform(const Json& command) {
  const auto bindingKeySet = bindingKeys(command);
  if (!bindingKeySet) return std::nullopt;
  const auto keys = commandKeys(*bindingKeySet, {W::kLocalNonce, W::kClaimedAt, W::kPerformBy});
  if (!hasExactKeys(command, keys) || !hasType(command, W::kPerformFinalPaste)) {
    return std::nullopt;
  }

  PerformFinalPasteCommand perform;
  auto binding = decodeBinding(command);
  if (!binding) return std::nullopt;
  perform.binding = std::move(*binding);

  // The nonce must have 16 to 512 UTF-16 units: 15 is refused, 16 passes. Whether it matches one
  // issued earlier is not checked here, since the reader holds no state.
  auto nonce = boundedString(findKey(command, W::kLocalNonce), kMinNonceUnits, kMaxNonceUnits);
  if (!nonce) return std::nullopt;
  perform.localNonce = std::move(*nonce);

  // The claim must come strictly before the deadline, but neither is compared with the current
  // time.
  auto times = readTimeSpan(command, W::kClaimedAt, W::kPerformBy);
  if (!times) return std::nullopt;
  perform.claimedAt = times->start;
  perform.claimedAtText = std::move(times->startText);
  perform.performBy = times->end;
  perform.performByText = std::move(times->endText);
  return perform;
}

std::optional<SynthesizeFinalPasteApprovalCommand> decodeSynthesizeApproval(const Json& command) {
  return decodeSynthesizeApproval(command, selfTestAttachmentManifestSha256());
}

std::optional<SynthesizeFinalPasteApprovalCommand> decodeSynthesizeApproval(
    const Json& command, std::string_view expectedAttachmentManifest) {
  // The flag's key belongs to the key set only when it reads as true, so a false, 0 or any other
  // value in its place fails the key set.
  const bool attachmentDispatch = readsAsTrue(findKey(command, W::kOperationalAttachmentDispatch));
  const auto bindingKeySet = bindingKeys(command);
  if (!bindingKeySet) return std::nullopt;
  auto keys = commandKeys(*bindingKeySet, {W::kPreparedAt, W::kExpiresAt});
  // Admitting the key does not yet admit the command: a version 1 command with a true flag passes
  // the key check and is then refused by the scenario check.
  if (attachmentDispatch) keys.push_back(W::kOperationalAttachmentDispatch);
  if (!hasExactKeys(command, keys) || !hasType(command, W::kSynthesizeFinalPasteApproval)) {
    return std::nullopt;
  }

  SynthesizeFinalPasteApprovalCommand approval;
  approval.operationalAttachmentDispatch = attachmentDispatch;
  auto binding = decodeBinding(command);
  if (!binding) return std::nullopt;
  approval.binding = std::move(*binding);

  if (!isSelfTestScenario(approval.binding, attachmentDispatch, expectedAttachmentManifest)) {
    return std::nullopt;
  }
  // The self-test is tied to one application, so an otherwise valid binding for another
  // destination app gives none.
  if (approval.binding.destination.app.bundleId != W::kSelfTestBundleId) return std::nullopt;

  auto times = readTimeSpan(command, W::kPreparedAt, W::kExpiresAt);
  if (!times) return std::nullopt;
  approval.preparedAt = times->start;
  approval.preparedAtText = std::move(times->startText);
  approval.expiresAt = times->end;
  approval.expiresAtText = std::move(times->endText);
  return approval;
}

std::string_view selfTestAttachmentManifestSha256() { return ZORVAT_FP10_ATTACHMENT_MANIFEST_SHA256; }

}  // namespace FinalPasteProtocol
}  // namespace zorvat
