/*
 * Turns the JSON objects nested in host commands into typed values, all or nothing: when a
 * required field fails, the item is none, with no hint of which field it was. The decoders read
 * their fields first, test them together and only then build the result. Steps and progress rows
 * are decoded by looking up just the keys they need, while task candidates and the review must
 * also pass an exact key check. The review decoder runs the candidate decoder on each entry and
 * then compares the entries with each other. Nothing is kept between calls.
 */
#include "wire/item_decoders.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/unicode.h"
#include "wire/command_decoder.h"
#include "wire/host_command_wire.h"
#include "wire/overlay_command_items.h"

namespace zorvat {

namespace W = HostCommandWire;

namespace {

constexpr std::size_t kIdentifierMax = 512;
constexpr std::size_t kObjectiveMax = 4000;
constexpr std::size_t kMissingDecisionsMaxItems = 32;
constexpr std::size_t kMissingDecisionMax = 2000;
constexpr std::size_t kSituationSummaryMax = 320;
// An exact count, not a maximum: a review with two or four candidates is refused.
constexpr std::size_t kReviewCandidateCount = 3;
constexpr std::size_t kLabelMax = 32;
constexpr std::size_t kReplyTextMax = 400;
constexpr std::size_t kReasonListMaxItems = 4;
constexpr std::size_t kReasonMax = 160;

// A list of short reasons that must say something: the bounded list rule and at least one entry.
std::optional<std::vector<std::string>> nonEmptyReasonList(const Json* value) {
  auto list = JSONRPC::boundedStringList(value, kReasonListMaxItems, kReasonMax);
  // Emptiness is tested here, on top of the bounded rule. The conditions of a review candidate are
  // decoded without this helper, so this test does not apply to them.
  if (!list || list->empty()) {
    return std::nullopt;
  }
  return list;
}

// A label is one word: no character with the White_Space property anywhere in it.
bool hasNoWhiteSpace(std::string_view label) {
  // In ASCII text each byte is one scalar, so the bytes can be tested directly without building a
  // UTF-32 copy. An empty label has nothing to refuse and gives true.
  if (isAscii(label)) {
    for (char c : label) {
      if (isWhiteSpaceScalar(static_cast<unsigned char>(c))) {
        return false;
      }
    }
    return true;
  }
  // Outside ASCII a space can take several bytes, such as U+3000 with three in UTF-8, so whole
  // scalars are tested instead of bytes.
  for (char32_t scalar : toUtf32(label)) {
    if (isWhiteSpaceScalar(scalar)) {
      return false;
    }
  }
  return true;
}

// True when two of the texts are the same once mapped by key (canonical equivalence).
template <typename Key>
bool anyTwoEqual(const std::vector<DraftReviewCandidate>& candidates, Key key) {
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // Starting after i compares each pair once and no candidate with itself: three candidates give
    // 0-1, 0-2 and 1-2.
    for (std::size_t j = i + 1; j < candidates.size(); ++j) {
      // A key may return a new string: the temporary lives until the end of this full expression,
      // so a view of it stays valid during the call.
      if (canonicallyEqual(key(candidates[i]), key(candidates[j]))) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::optional<FlowGrounding> FlowGrounding::from(bool nudge, const std::optional<std::string>& groundedName) {
  // An empty name is treated as none. So a nudge with the name "" gives a grounding without a
  // name, no nudge with "" gives none, and no nudge with "Notes" gives the name alone.
  std::optional<std::string> name;
  if (groundedName && !groundedName->empty()) {
    name = groundedName;
  }
  if (!nudge && !name) {
    return std::nullopt;
  }
  return FlowGrounding{nudge, std::move(name)};
}

namespace JSONRPC {

std::optional<FlowStep> decodeFlowStep(const Json& object) {
  if (!object.is_object()) {
    return std::nullopt;
  }
  const auto ordinal = W::integer(findKey(object, W::kOrdinal));
  const std::string* label = stringValue(findKey(object, W::kLabel));
  const std::string* sideEffect = stringValue(findKey(object, W::kSideEffect));
  if (!ordinal || label == nullptr || sideEffect == nullptr) {
    return std::nullopt;
  }
  // An explicit flag wins, so a step sent with false stays irreversible even when its side effect
  // is the reversible one. The side effect decides only when there is no flag. value_or evaluates
  // its argument either way, so the null check above must come first.
  const bool reversible =
      W::boolean(findKey(object, W::kReversible)).value_or(canonicallyEqual(*sideEffect, W::kReversibleSideEffect));
  return FlowStep{*ordinal, *label, *sideEffect, reversible};
}

std::optional<FlowProgressItem> decodeFlowProgressItem(const Json& object) {
  if (!object.is_object()) {
    return std::nullopt;
  }
  const std::string* id = stringValue(findKey(object, W::kId));
  const std::string* title = stringValue(findKey(object, W::kTitle));
  const std::string* state = stringValue(findKey(object, W::kState));
  if (id == nullptr || title == nullptr || state == nullptr ||
      !W::isOneOf(*state, {FlowProgressState::kQueued, FlowProgressState::kRunning, FlowProgressState::kAwaiting,
                           FlowProgressState::kSucceeded, FlowProgressState::kFailed})) {
    return std::nullopt;
  }
  // Progress is not among the fields tested above: a row without a usable number is kept, with its
  // progress none.
  return FlowProgressItem{*id, *title, *state, finiteNumber(findKey(object, W::kProgress))};
}

std::optional<ScreenTaskDockCandidate> decodeScreenTaskCandidate(const Json& object) {
  if (!hasExactKeys(object, {W::kCandidateId, W::kObjective, W::kWhyNow, W::kEffectClass, W::kEstimatedTimeClass,
                             W::kEstimatedCostClass, W::kMissingDecisions})) {
    return std::nullopt;
  }
  auto candidateId = boundedString(findKey(object, W::kCandidateId), kIdentifierMax);
  auto objective = boundedString(findKey(object, W::kObjective), kObjectiveMax);
  auto whyNow = boundedString(findKey(object, W::kWhyNow), kObjectiveMax);
  // The three classes have no length limit because each must match one of a few fixed words below.
  const std::string* effectClass = stringValue(findKey(object, W::kEffectClass));
  const std::string* timeClass = stringValue(findKey(object, W::kEstimatedTimeClass));
  const std::string* costClass = stringValue(findKey(object, W::kEstimatedCostClass));
  auto missingDecisions =
      boundedStringList(findKey(object, W::kMissingDecisions), kMissingDecisionsMaxItems, kMissingDecisionMax);
  if (!candidateId || !objective || !whyNow || !missingDecisions) {
    return std::nullopt;
  }
  // Each null test stands before the dereference it guards; || stops at the first true operand.
  if (effectClass == nullptr || !W::isOneOf(*effectClass, {"read_only", "draft_only"}) || timeClass == nullptr ||
      !W::isOneOf(*timeClass, {"instant", "short", "background"}) || costClass == nullptr ||
      !W::isOneOf(*costClass, {"low", "medium", "high"})) {
    return std::nullopt;
  }
  // The bounded values are locals and can be moved out. The classes are reached through pointers
  // to const, so they are copied.
  return ScreenTaskDockCandidate{
      std::move(*candidateId),     std::move(*objective), std::move(*whyNow), *effectClass, *timeClass, *costClass,
      std::move(*missingDecisions)};
}

std::optional<DraftReviewCandidate> decodeDraftReviewCandidate(const Json& object) {
  if (!hasExactKeys(object, {W::kCandidateId, W::kLabel, W::kText, W::kDrivers, W::kDecision, W::kThinking, W::kVoice,
                             W::kConditions})) {
    return std::nullopt;
  }
  auto candidateId = boundedString(findKey(object, W::kCandidateId), kIdentifierMax);
  auto label = boundedString(findKey(object, W::kLabel), kLabelMax);
  auto text = boundedString(findKey(object, W::kText), kReplyTextMax);
  auto drivers = nonEmptyReasonList(findKey(object, W::kDrivers));
  auto decision = boundedString(findKey(object, W::kDecision), kReasonMax);
  auto thinking = nonEmptyReasonList(findKey(object, W::kThinking));
  auto voice = nonEmptyReasonList(findKey(object, W::kVoice));
  auto conditions = boundedStringList(findKey(object, W::kConditions), kReasonListMaxItems, kReasonMax);
  // The test for a present label must stay ahead of hasNoWhiteSpace, which reads the label's text.
  if (!candidateId || !label || !hasNoWhiteSpace(*label) || !text || !drivers || !decision || !thinking || !voice ||
      !conditions) {
    return std::nullopt;
  }
  return DraftReviewCandidate{std::move(*candidateId), std::move(*label),    std::move(*text),  std::move(*drivers),
                              std::move(*decision),    std::move(*thinking), std::move(*voice), std::move(*conditions)};
}

std::optional<DraftReview> decodeDraftReview(const Json* value) {
  // An absent review and a malformed one both give none, so the caller cannot tell them apart by
  // the result.
  if (value == nullptr ||
      !hasExactKeys(*value, {W::kCycleId, W::kCandidateSetVersion, W::kSituationSummary, W::kCandidates})) {
    return std::nullopt;
  }
  auto cycleId = boundedString(findKey(*value, W::kCycleId), kIdentifierMax);
  const auto version = W::integer(findKey(*value, W::kCandidateSetVersion));
  auto summary = boundedString(findKey(*value, W::kSituationSummary), kSituationSummaryMax);
  const Json::array_t* candidateObjects = objectArray(findKey(*value, W::kCandidates));
  // The version must be at least 1: zero and negative numbers refuse the review.
  if (!cycleId || !version || *version <= 0 || !summary || candidateObjects == nullptr ||
      candidateObjects->size() != kReviewCandidateCount) {
    return std::nullopt;
  }
  std::vector<DraftReviewCandidate> candidates;
  candidates.reserve(kReviewCandidateCount);
  for (const Json& candidateObject : *candidateObjects) {
    auto candidate = decodeDraftReviewCandidate(candidateObject);
    // One bad candidate refuses the whole review; dropping it would leave two where exactly three
    // are promised.
    if (!candidate) {
      return std::nullopt;
    }
    candidates.push_back(std::move(*candidate));
  }
  // Ids must tell the approaches apart, and so must the labels the user reads, whatever their case.
  if (anyTwoEqual(candidates, [](const DraftReviewCandidate& c) { return std::string_view(c.candidateId); }) ||
      anyTwoEqual(candidates, [](const DraftReviewCandidate& c) { return lowercaseFull(c.label); })) {
    // Ids are compared without lowercasing, so "a1" and "A1" may stand together, while the labels
    // "Warm" and "warm" refuse the review.
    return std::nullopt;
  }
  return DraftReview{std::move(*cycleId), *version, std::move(*summary), std::move(candidates)};
}

}  // namespace JSONRPC
}  // namespace zorvat
