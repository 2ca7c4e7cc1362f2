/*
 * Gives the host-command decoders one spelling for each command type, key and listed value, and
 * the small checks that turn a looked-up JSON value into a C++ value. A decoder finds a value by
 * key and passes the pointer, null when the key is absent, to a reader that checks the kind before
 * converting. The text helpers work on values whose kind is already established: one compares with
 * listed values, one copies an array of texts and one applies a length limit. Nothing here keeps
 * state, and no reader coerces one JSON kind into another, so the decoders can tell an unusable
 * value from a real one.
 */
#pragma once
// Private to the host-command decoders (command_decoder.cc, item_decoders.cc): the wire
// names of commands, keys and listed values, and the readers of the JSON kinds the decoders
// accept. A reader returns none for an absent value and for a value of another kind (null
// included); what none means for the command is the caller's rule.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/unicode.h"
#include "wire/final_paste_wire.h"
#include "wire/host_platform_wire.h"

namespace zorvat::HostCommandWire {

// --- command types ---
inline constexpr std::string_view kShowPanel = "show_panel";
// The draft types are matched as whole texts; their common prefix has no meaning to the code here.
inline constexpr std::string_view kDraftDelta = "draft_delta";
inline constexpr std::string_view kDraftDone = "draft_done";
inline constexpr std::string_view kDraftReviewCommit = "draft_review_commit";
inline constexpr std::string_view kDraftError = "draft_error";
inline constexpr std::string_view kHidePanel = "hide_panel";
inline constexpr std::string_view kShowScreenTaskDock = "show_screen_task_dock";
inline constexpr std::string_view kHideScreenTaskDock = "hide_screen_task_dock";
inline constexpr std::string_view kRecaptureScreenTask = "recapture_screen_task";
inline constexpr std::string_view kCaptureScreenTaskLocalOcr = "capture_screen_task_local_ocr";
inline constexpr std::string_view kShowFlow = "show_flow";
// The three final-paste types are aliases rather than second literals, so the type a decoder
// recognises is the same one the final-paste readers then require.
inline constexpr std::string_view kShowFinalPastePreview = FinalPasteWire::kShowFinalPastePreview;
inline constexpr std::string_view kPerformFinalPaste = FinalPasteWire::kPerformFinalPaste;
inline constexpr std::string_view kSynthesizeFinalPasteApproval = FinalPasteWire::kSynthesizeFinalPasteApproval;
inline constexpr std::string_view kFlowProgress = "flow_progress";
inline constexpr std::string_view kFlowError = "flow_error";
inline constexpr std::string_view kHideFlow = "hide_flow";
inline constexpr std::string_view kConfig = "config";
inline constexpr std::string_view kCaptureHotkey = "capture_hotkey";
inline constexpr std::string_view kCancelHotkeyCapture = "cancel_hotkey_capture";
inline constexpr std::string_view kDictationState = "dictation_state";
inline constexpr std::string_view kPerformDictationInsert = "perform_dictation_insert";
// The synthesize and host_trigger types are separate commands even where their endings agree, so
// one must not be accepted in place of the other.
inline constexpr std::string_view kSynthesizeCursorTrigger = "synthesize_cursor_trigger";
inline constexpr std::string_view kHostTriggerCursor = "host_trigger_cursor";
inline constexpr std::string_view kSynthesizeCursorSelection = "synthesize_cursor_selection";
inline constexpr std::string_view kSynthesizeActionTrigger = "synthesize_action_trigger";
inline constexpr std::string_view kHostTriggerAction = "host_trigger_action";
inline constexpr std::string_view kHostTriggerVoiceInput = "host_trigger_voice_input";
inline constexpr std::string_view kSynthesizeScreenTaskPrimary = "synthesize_screen_task_primary";
inline constexpr std::string_view kSynthesizeFlowPrimary = "synthesize_flow_primary";
inline constexpr std::string_view kSynthesizeProgressOpen = "synthesize_progress_open";
inline constexpr std::string_view kShutdown = "shutdown";

// The operating system the local OCR command must name.
inline constexpr std::string_view kExpectedOs = kHostPlatformName;

// --- keys ---
inline constexpr std::string_view kType = "type";
// Several keys here have the same text as a final-paste key but are literals of their own.
// Changing one leaves the other unchanged, so a rename on the wire has to be made in both places.
inline constexpr std::string_view kRequestId = "request_id";
inline constexpr std::string_view kAnchor = "anchor";
inline constexpr std::string_view kX = "x";
inline constexpr std::string_view kY = "y";
inline constexpr std::string_view kPlaceholder = "placeholder";
inline constexpr std::string_view kCandidateIndex = "candidate_index";
inline constexpr std::string_view kDeltaText = "delta_text";
inline constexpr std::string_view kCandidates = "candidates";
inline constexpr std::string_view kReview = "review";
inline constexpr std::string_view kCycleId = "cycle_id";
inline constexpr std::string_view kCandidateId = "candidate_id";
inline constexpr std::string_view kFinalText = "final_text";
inline constexpr std::string_view kPasteToken = "paste_token";
// Distinct from the shorter "code" key further down; the two are not interchangeable in a lookup.
inline constexpr std::string_view kErrorCode = "error_code";
inline constexpr std::string_view kMessage = "message";
inline constexpr std::string_view kScreenId = "screen_id";
inline constexpr std::string_view kPhase = "phase";
inline constexpr std::string_view kScopeLabel = "scope_label";
inline constexpr std::string_view kAppLabel = "app_label";
inline constexpr std::string_view kChallengeId = "challenge_id";
inline constexpr std::string_view kExpectedBundleId = "expected_bundle_id";
inline constexpr std::string_view kExpectedWindowRef = "expected_window_ref";
inline constexpr std::string_view kLocalOcrRequired = "local_ocr_required";
inline constexpr std::string_view kVisualCaptureRequired = "visual_capture_required";
inline constexpr std::string_view kTitle = "title";
inline constexpr std::string_view kSteps = "steps";
inline constexpr std::string_view kPrimaryLabel = "primary_label";
inline constexpr std::string_view kDraftBody = "draft_body";
inline constexpr std::string_view kNudge = "nudge";
inline constexpr std::string_view kGroundedName = "grounded_name";
inline constexpr std::string_view kSaveEnabled = "save_enabled";
inline constexpr std::string_view kExecuteEmptyPlan = "execute_empty_plan";
inline constexpr std::string_view kItems = "items";
inline constexpr std::string_view kCode = "code";
inline constexpr std::string_view kAllowlist = "allowlist";
inline constexpr std::string_view kEnabled = "enabled";
inline constexpr std::string_view kHotkey = "hotkey";
inline constexpr std::string_view kActionEnabled = "action_enabled";
inline constexpr std::string_view kActionHotkey = "action_hotkey";
// The host-managed shortcut keys are separate from the hotkey keys, so a lookup of one says
// nothing about the other.
inline constexpr std::string_view kHostManagedCursorShortcut = "host_managed_cursor_shortcut";
inline constexpr std::string_view kHostManagedActionShortcut = "host_managed_action_shortcut";
inline constexpr std::string_view kScreenObservationEnabled = "screen_observation_enabled";
// Differs from the key above only by the word "visual"; mixing them up would read a different
// setting without any error.
inline constexpr std::string_view kScreenVisualObservationEnabled = "screen_visual_observation_enabled";
inline constexpr std::string_view kVoiceInputEnabled = "voice_input_enabled";
inline constexpr std::string_view kVoiceInputHotkey = "voice_input_hotkey";
inline constexpr std::string_view kHostManagedVoiceInputShortcut = "host_managed_voice_input_shortcut";
inline constexpr std::string_view kFeature = "feature";
inline constexpr std::string_view kCaptureId = "capture_id";
inline constexpr std::string_view kState = "state";
inline constexpr std::string_view kOutcome = "outcome";
inline constexpr std::string_view kFailureReason = "failure_reason";
inline constexpr std::string_view kPartialText = "partial_text";
inline constexpr std::string_view kAudioLevel = "audio_level";
// items
inline constexpr std::string_view kOrdinal = "ordinal";
inline constexpr std::string_view kLabel = "label";
inline constexpr std::string_view kSideEffect = "side_effect";
// The same text as the listed side effect below, but here it is a key. The two are kept as
// separate constants because one names a field and the other is compared with a field's value.
inline constexpr std::string_view kReversible = "reversible";
inline constexpr std::string_view kId = "id";
inline constexpr std::string_view kProgress = "progress";
inline constexpr std::string_view kObjective = "objective";
inline constexpr std::string_view kWhyNow = "why_now";
inline constexpr std::string_view kEffectClass = "effect_class";
inline constexpr std::string_view kEstimatedTimeClass = "estimated_time_class";
inline constexpr std::string_view kEstimatedCostClass = "estimated_cost_class";
inline constexpr std::string_view kMissingDecisions = "missing_decisions";
inline constexpr std::string_view kCandidateSetVersion = "candidate_set_version";
inline constexpr std::string_view kSituationSummary = "situation_summary";
// The plain text key, separate from the delta, final and partial text keys above.
inline constexpr std::string_view kText = "text";
inline constexpr std::string_view kDrivers = "drivers";
inline constexpr std::string_view kDecision = "decision";
inline constexpr std::string_view kThinking = "thinking";
inline constexpr std::string_view kVoice = "voice";
inline constexpr std::string_view kConditions = "conditions";

// --- listed values ---
// The side effect that makes a step reversible when the host does not say.
inline constexpr std::string_view kReversibleSideEffect = "reversible";
// Listed values are compared with what a key holds and are never looked up as keys themselves.
inline constexpr std::string_view kCancelledOutcome = "cancelled";
inline constexpr std::string_view kFailedOutcome = "failed";
inline constexpr std::string_view kTerminalState = "terminal";

// --- JSON kinds ---

// A listed value: equal to one of the listed texts (all ASCII), case-sensitive and untrimmed.
inline bool isOneOf(std::string_view text, std::initializer_list<std::string_view> listed) {
  // ASCII text is already in normal form, so it is compared directly, without building a new
  // string. An empty text takes this path too and matches only if an empty text is listed.
  if (isAscii(text)) {
    return std::find(listed.begin(), listed.end(), text) != listed.end();
  }
  // Text outside ASCII can still become ASCII when normalised: the Kelvin sign U+212A turns into
  // the letter K. Normalising first makes such a text equal to its listed form, in keeping with
  // comparison under canonical equivalence; without this step it would be refused.
  const std::string normalised = nfc(text);
  return std::find(listed.begin(), listed.end(), std::string_view(normalised)) != listed.end();
}

// Stricter than the final-paste dispatch flag: the numbers 1 and 0 and the text "true" all give
// none, and only a JSON true or false is read. The result has three states, so a caller must tell
// none from an engaged false.
inline std::optional<bool> boolean(const Json* value) {
  if (value == nullptr || !value->is_boolean()) {
    return std::nullopt;
  }
  return value->get<bool>();
}

// A lookup's value as an exact signed 64-bit integer (base/json.h says what is exact).
inline std::optional<std::int64_t> integer(const Json* value) {
  // Only the missing value is handled here; a value of the wrong kind or out of range is left to
  // the exact conversion.
  return value == nullptr ? std::nullopt : exactInt64(*value);
}

// Returns the same pointer rather than a copy, so the result is usable only while the document it
// points into is alive and unchanged. An empty object is still an object and is returned.
inline const Json* object(const Json* value) { return value != nullptr && value->is_object() ? value : nullptr; }

// The caller must already have checked that each element is text, because this function has no way
// to report a mismatch as none. Order and duplicates are kept, and an empty array gives an empty
// vector.
inline std::vector<std::string> strings(const Json::array_t& textArray) {
  std::vector<std::string> result;
  // The final size is known, so the vector allocates its storage once.
  result.reserve(textArray.size());
  for (const Json& element : textArray) {
    result.push_back(element.get<std::string>());
  }
  return result;
}

// At most maxCharacters extended grapheme clusters. A cluster takes at least one byte, so text
// no longer in bytes than the limit passes without being segmented.
inline bool fitsCharacters(std::string_view text, std::size_t maxCharacters) {
  // The limit is inclusive. With a limit of 5, "hello" has 5 bytes and passes at once; "héllo"
  // with a precomposed é has 6 bytes, so its clusters are counted, come to 5, and it passes as
  // well. Exceeding the limit in bytes alone is therefore never a reason to refuse. The order of
  // the two tests matters only for cost, since the byte test spares short texts the segmentation.
  return text.size() <= maxCharacters || graphemeCount(text) <= maxCharacters;
}

}  // namespace zorvat::HostCommandWire
