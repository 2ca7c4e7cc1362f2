#pragma once
// Structured items carried inside host commands: plan steps and the grounding line of "show_flow",
// progress rows of "flow_progress", task candidates of "show_screen_task_dock" and the review cycle of
// "draft_done". The decoders are in item_decoders.h; every value they hand out already keeps its
// rules, so the panels never check these again. A stage's progress is the one number without a range:
// whoever draws it bounds it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace zorvat {

struct FlowStep {
  std::int64_t ordinal = 0;
  std::string label;
  std::string sideEffect;
  bool reversible = false;

  bool operator==(const FlowStep&) const = default;
};

struct FlowGrounding {
  bool nudge = false;
  std::optional<std::string> groundedName;

  // The grounding line of a plan, or none when it would say nothing: a name counts only when it is
  // non-empty (not trimmed: a name of spaces counts), and without a name only a nudge is shown.
  static std::optional<FlowGrounding> from(bool nudge, const std::optional<std::string>& groundedName);

  bool operator==(const FlowGrounding&) const = default;
};

// The states a "flow_progress" stage can be in.
namespace FlowProgressState {
inline constexpr std::string_view kQueued = "queued";
inline constexpr std::string_view kRunning = "running";
inline constexpr std::string_view kAwaiting = "awaiting";
inline constexpr std::string_view kSucceeded = "succeeded";
inline constexpr std::string_view kFailed = "failed";
}  // namespace FlowProgressState

struct FlowProgressItem {
  std::string id;
  std::string title;
  std::string state;  // one of FlowProgressState
  std::optional<double> progress;

  bool operator==(const FlowProgressItem&) const = default;
};

struct ScreenTaskDockCandidate {
  std::string candidateId;
  std::string objective;
  std::string whyNow;
  std::string effectClass;         // "read_only" or "draft_only"
  std::string estimatedTimeClass;  // "instant", "short" or "background"
  std::string estimatedCostClass;  // "low", "medium" or "high"
  std::vector<std::string> missingDecisions;

  bool operator==(const ScreenTaskDockCandidate&) const = default;
};

struct DraftReviewCandidate {
  std::string candidateId;
  std::string label;
  std::string text;
  std::vector<std::string> drivers;
  std::string decision;
  std::vector<std::string> thinking;
  std::vector<std::string> voice;
  std::vector<std::string> conditions;

  bool operator==(const DraftReviewCandidate&) const = default;
};

// Exactly three candidates with pairwise different ids and pairwise different lowercased labels.
struct DraftReview {
  std::string cycleId;
  std::int64_t candidateSetVersion = 0;
  std::string situationSummary;
  std::vector<DraftReviewCandidate> candidates;

  bool operator==(const DraftReview&) const = default;
};

namespace JSONRPC {
// One reply approach of a review; used by decodeDraftReview (declared in command_decoder.h with
// the other item decoders).
std::optional<DraftReviewCandidate> decodeDraftReviewCandidate(const Json& object);
}  // namespace JSONRPC

}  // namespace zorvat
