#pragma once
// Decoders of the items inside host commands (plan steps, progress rows, task candidates, the
// review cycle). Each returns its value or none and reports nothing; whether a failed item drops
// only itself or the whole command is the command decoder's rule. Pure, any thread.

#include <optional>

#include "base/json.h"

namespace zorvat {

struct FlowStep;
struct FlowProgressItem;
struct ScreenTaskDockCandidate;
struct DraftReview;

namespace JSONRPC {

std::optional<FlowStep> decodeFlowStep(const Json& object);
std::optional<FlowProgressItem> decodeFlowProgressItem(const Json& object);
std::optional<ScreenTaskDockCandidate> decodeScreenTaskCandidate(const Json& object);
std::optional<DraftReview> decodeDraftReview(const Json* value);

}  // namespace JSONRPC
}  // namespace zorvat
