#pragma once
// The host's "perform_dictation_insert" for the executable's tests: issued two seconds ago, its
// deadline set from the wall clock the helper reads.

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

inline Json performDictationInsertCommand(const std::string& requestId, const std::string& text,
                                          std::int64_t performByFromNowMs) {
  const std::int64_t now = wallNowMillis();
  return Json{{"type", "perform_dictation_insert"},
              {"protocol_version", "zorvat-dictation-insert/v1"},
              {"request_id", requestId},
              {"text", text},
              {"text_sha256", sha256Hex(text)},
              {"text_utf8_bytes", text.size()},
              {"issued_at", formatTimestamp(now - 2000)},
              {"perform_by", formatTimestamp(now + performByFromNowMs)}};
}

}  // namespace zorvat::testsupport
