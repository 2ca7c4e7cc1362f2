#pragma once
// PLACEHOLDER: the dictation insert protocol's owner replaces this file with the real records and
// decoder. Only the names below are relied on elsewhere.

#include "base/json.h"

namespace zorvat {

struct PerformDictationInsertCommand {
  bool operator==(const PerformDictationInsertCommand&) const = default;
};

struct DictationInsertResult {
  // The complete "dictation_insert_result" event object, its "type" key included.
  Json toJSONObject() const { return Json::object({{"type", "dictation_insert_result"}}); }
};

}  // namespace zorvat
