#pragma once
// The host's "perform_dictation_insert" for the executable's tests: issued two seconds ago, its
// deadline set from the wall clock the helper reads; or at given times, for a helper in virtual
// time.

#include <chrono>
#include <cstdint>
#include <string>

#include "base/digest.h"
#include "base/json.h"
#include "base/timestamp.h"

namespace zorvat::testsupport {

inline std::int64_t wallNowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The command with its two times given (milliseconds since 1970).
inline Json performDictationInsertCommandAt(const std::string& requestId, const std::string& text,
                                            std::int64_t issuedAtMs, std::int64_t performByMs) {
  return Json{{"type", "perform_dictation_insert"},
              {"protocol_version", "zorvat-dictation-insert/v1"},
              {"request_id", requestId},
              {"text", text},
              {"text_sha256", sha256Hex(text)},
              {"text_utf8_bytes", text.size()},
              {"issued_at", formatTimestamp(issuedAtMs)},
              {"perform_by", formatTimestamp(performByMs)}};
}

inline Json performDictationInsertCommand(const std::string& requestId, const std::string& text,
                                          std::int64_t performByFromNowMs) {
  const std::int64_t now = wallNowMillis();
  return performDictationInsertCommandAt(requestId, text, now - 2000, now + performByFromNowMs);
}

}  // namespace zorvat::testsupport
