#pragma once
// PLACEHOLDER: the final-paste protocol's owner replaces this file with the real records and
// decoders. Only the names below are relied on elsewhere.

#include "base/json.h"

namespace zorvat {

struct FinalPasteMacDestination {
  Json toJSONObject() const { return Json::object(); }
};
struct ShowFinalPastePreviewCommand {};
struct PerformFinalPasteCommand {};
struct SynthesizeFinalPasteApprovalCommand {};

struct FinalPasteApprovalRequestedEvent {
  Json toJSONObject() const { return Json::object({{"type", "final_paste_approval_requested"}}); }
};
struct FinalPasteResultEvent {
  Json toJSONObject() const { return Json::object({{"type", "final_paste_result"}}); }
};

}  // namespace zorvat
