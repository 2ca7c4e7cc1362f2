/*
 * Checks a host's insert command field by field and turns an insert's result back into JSON.
 * decode() stops at the first violation and builds the command only once the digest, byte count
 * and time order agree with the text and each other. That command then travels inside
 * DictationInsertResult, whose toJSONObject() echoes its identifying fields so the host can match
 * answer to request. Nothing here keeps state between calls.
 */
#include "wire/dictation_insert_protocol.h"

#include <array>

#include "base/digest.h"
#include "base/timestamp.h"
#include "base/unicode.h"

namespace zorvat {
namespace {

namespace W = DictationInsertWire;

constexpr std::array<std::string_view, 8> kCommandKeys = {
    W::kType,       W::kProtocolVersion, W::kRequestId, W::kText,
    W::kTextSha256, W::kTextUtf8Bytes,   W::kIssuedAt,  W::kPerformBy,
};

// Not blank and at most maxUnits UTF-16 units; blanks around the text are kept and counted.
const std::string* boundedText(const Json& object, std::string_view key, std::size_t maxUnits) {
  const auto* text = stringValue(findKey(object, key));
  // The limit is inclusive. The result points at the string instead of copying it, so decode()
  // copies it into the command before returning.
  if (text == nullptr || isBlank(*text, BlankSet::dictation) || utf16Length(*text) > maxUnits) {
    return nullptr;
  }
  return text;
}

}  // namespace

Json DictationInsertResult::toJSONObject() const {
  Json object = Json::object();
  object[W::kType] = W::kDictationInsertResult;
  object[W::kProtocolVersion] = command.protocolVersion;
  object[W::kRequestId] = command.requestId;
  object[W::kTextSha256] = command.textSha256;
  object[W::kTextUtf8Bytes] = command.textUtf8Bytes;
  // The received spelling goes back, not a text rebuilt from the parsed time, which could be
  // formatted differently.
  object[W::kPerformBy] = command.performByText;
  object[W::kObservedAt] = observedAt;
  object[W::kOutcome] = DictationInsertProtocol::outcomeWireName(outcome);
  object[W::kFailureCode] = failureCode ? Json(*failureCode) : Json(nullptr);
  return object;
}

namespace DictationInsertProtocol {

std::optional<PerformDictationInsertCommand> decode(const Json& object) {
  // With the key set settled first, an unknown extra key is refused, not ignored.
  if (!hasExactKeys(object, kCommandKeys)) return std::nullopt;

  const auto* type = stringValue(findKey(object, W::kType));
  if (type == nullptr || *type != W::kPerformDictationInsert) return std::nullopt;
  const auto* version = stringValue(findKey(object, W::kProtocolVersion));
  if (version == nullptr || *version != W::kProtocolVersion1) return std::nullopt;

  const auto* requestId = boundedText(object, W::kRequestId, kMaxRequestIdUnits);
  const auto* text = boundedText(object, W::kText, kMaxTextUnits);
  if (requestId == nullptr || text == nullptr) return std::nullopt;

  // The digest must match the text exactly, so upper-case digits fail.
  const auto* textSha256 = stringValue(findKey(object, W::kTextSha256));
  if (textSha256 == nullptr || *textSha256 != sha256Hex(*text)) return std::nullopt;

  const auto* byteCountValue = findKey(object, W::kTextUtf8Bytes);
  const auto byteCount = byteCountValue ? exactInt64(*byteCountValue) : std::nullopt;
  // size() counts bytes while the limit in boundedText counts UTF-16 units: "é" is one unit but
  // two bytes, so its count must be 2.
  if (!byteCount || *byteCount != static_cast<std::int64_t>(text->size()) || *byteCount > kMaxTextUtf8Bytes) {
    return std::nullopt;
  }

  const auto* issuedAt = stringValue(findKey(object, W::kIssuedAt));
  const auto* performBy = stringValue(findKey(object, W::kPerformBy));
  if (issuedAt == nullptr || performBy == nullptr) return std::nullopt;
  const auto issued = parseTimestamp(*issuedAt);
  const auto deadline = parseTimestamp(*performBy);
  // Equal times are refused too. The current time plays no part, so a command whose deadline has
  // already passed still decodes.
  if (!issued || !deadline || !(*issued < *deadline)) return std::nullopt;

  return PerformDictationInsertCommand{
      .protocolVersion = *version,
      .requestId = *requestId,
      .text = *text,
      .textSha256 = *textSha256,
      .textUtf8Bytes = *byteCount,
      .issuedAt = *issuedAt,
      .performBy = *deadline,
      .performByText = *performBy,
  };
}

std::string_view outcomeWireName(DictationInsertOutcome outcome) {
  switch (outcome) {
    case DictationInsertOutcome::inserted:
      return W::kOutcomeInserted;
    case DictationInsertOutcome::noDestination:
      return W::kOutcomeNoDestination;
    case DictationInsertOutcome::uncertain:
      return W::kOutcomeUncertain;
    case DictationInsertOutcome::failed:
      return W::kOutcomeFailed;
  }
  // Reached only by a value outside the four enumerators, such as one cast from an integer.
  return W::kOutcomeFailed;
}

}  // namespace DictationInsertProtocol
}  // namespace zorvat
