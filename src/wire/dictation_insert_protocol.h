#pragma once
// The dictation insert messages: the host's "perform_dictation_insert" command with its strict
// reader, and the "dictation_insert_result" answer. Lengths count UTF-16 code units, byte counts
// are UTF-8 bytes, and "blank" is the dictation blank set. Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace zorvat {

namespace DictationInsertWire {
inline constexpr std::string_view kProtocolVersion1 = "zorvat-dictation-insert/v1";
inline constexpr std::string_view kPerformDictationInsert = "perform_dictation_insert";
inline constexpr std::string_view kDictationInsertResult = "dictation_insert_result";

inline constexpr std::string_view kType = "type";
inline constexpr std::string_view kProtocolVersion = "protocol_version";
inline constexpr std::string_view kRequestId = "request_id";
inline constexpr std::string_view kText = "text";
inline constexpr std::string_view kTextSha256 = "text_sha256";
inline constexpr std::string_view kTextUtf8Bytes = "text_utf8_bytes";
inline constexpr std::string_view kIssuedAt = "issued_at";
inline constexpr std::string_view kPerformBy = "perform_by";
inline constexpr std::string_view kObservedAt = "observed_at";
inline constexpr std::string_view kOutcome = "outcome";
inline constexpr std::string_view kFailureCode = "failure_code";

inline constexpr std::string_view kOutcomeInserted = "inserted";
inline constexpr std::string_view kOutcomeNoDestination = "no_destination";
inline constexpr std::string_view kOutcomeUncertain = "uncertain";
inline constexpr std::string_view kOutcomeFailed = "failed";
}  // namespace DictationInsertWire

// A validated command, every field as received; the deadline is also handed on as a time.
struct PerformDictationInsertCommand {
  std::string protocolVersion;
  std::string requestId;
  std::string text;
  std::string textSha256;
  std::int64_t textUtf8Bytes = 0;
  std::string issuedAt;
  std::int64_t performBy = 0;  // milliseconds since the Unix epoch, later than issuedAt
  std::string performByText;   // as received; the result echoes it

  bool operator==(const PerformDictationInsertCommand&) const = default;
};

enum class DictationInsertOutcome { inserted, noDestination, uncertain, failed };

// The result of one dictation insert. Neither the text nor "issued_at" is echoed.
struct DictationInsertResult {
  PerformDictationInsertCommand command;
  std::string observedAt;  // the wire timestamp of the moment the result was built
  DictationInsertOutcome outcome = DictationInsertOutcome::failed;
  std::optional<std::string> failureCode;

  // The complete "dictation_insert_result" object, "type" included: exactly nine keys, with
  // "failure_code" null when there is none.
  Json toJSONObject() const;
};

namespace DictationInsertProtocol {

inline constexpr std::size_t kMaxRequestIdUnits = 512;
inline constexpr std::size_t kMaxTextUnits = 20'000;
inline constexpr std::int64_t kMaxTextUtf8Bytes = 80'000;

// The whole command object, "type" included; none on any violation.
std::optional<PerformDictationInsertCommand> decode(const Json& object);
std::string_view outcomeWireName(DictationInsertOutcome outcome);

}  // namespace DictationInsertProtocol
}  // namespace zorvat
