// The strict decoder of host commands. Every rule is all-or-nothing: a command that fails one
// yields none and the reader drops the line without a word. Decoding runs on the reader thread,
// so nothing here touches state, logs or emits.

#include "wire/command_decoder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/unicode.h"
#include "wire/active_window_local_ocr_protocol.h"
#include "wire/dictation_insert_protocol.h"
#include "wire/final_paste_protocol.h"
#include "wire/host_command_wire.h"
#include "wire/item_decoders.h"
#include "wire/overlay_command.h"

namespace zorvat {

namespace W = HostCommandWire;

namespace JSONRPC {

std::optional<std::string> boundedString(const Json* value, std::size_t maxCharacters) {
  const std::string* text = stringValue(value);
  if (text == nullptr || isBlank(*text, BlankSet::host) || !W::fitsCharacters(*text, maxCharacters)) {
    return std::nullopt;
  }
  return *text;
}

std::optional<std::vector<std::string>> boundedStringList(const Json* value, std::size_t maxItems,
                                                          std::size_t maxCharacters) {
  const Json::array_t* list = stringArray(value);
  if (list == nullptr || list->size() > maxItems) {
    return std::nullopt;
  }
  for (const Json& element : *list) {
    const auto& text = element.get_ref<const std::string&>();
    if (isBlank(text, BlankSet::host) || !W::fitsCharacters(text, maxCharacters)) {
      return std::nullopt;
    }
  }
  return W::strings(*list);
}

}  // namespace JSONRPC

namespace {

using Command = std::optional<OverlayCommand>;

constexpr std::size_t kIdentifierMax = 512;
constexpr std::size_t kCandidateTextMax = 4000;
constexpr std::size_t kMaxDraftCandidates = 3;
constexpr std::size_t kPhaseMax = 64;
constexpr std::size_t kScopeLabelMax = 128;
constexpr std::size_t kMaxDockCandidates = 3;
constexpr std::size_t kDockMessageMax = 2000;
constexpr std::size_t kPartialTextMax = 4000;
constexpr std::size_t kFinalTextMax = 400;
// "type" and the four identifiers; each flag that is set adds its own key.
constexpr std::size_t kRecaptureBaseKeys = 5;

template <typename Case>
Command make(Case value) {
  return OverlayCommand{OverlayCommand::Value{std::move(value)}};
}

const Json* key(const Json& object, std::string_view name) { return findKey(object, name); }

// An optional text: absent, null or of another kind counts as absent.
std::optional<std::string> optionalText(const Json& object, std::string_view name) {
  const std::string* text = stringValue(key(object, name));
  return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<OverlayCommand::Point> point(const Json* value) {
  const Json* anchor = W::object(value);
  if (anchor == nullptr) {
    return std::nullopt;
  }
  const auto x = finiteNumber(key(*anchor, W::kX));
  const auto y = finiteNumber(key(*anchor, W::kY));
  if (!x || !y) {
    return std::nullopt;
  }
  return OverlayCommand::Point{*x, *y};
}

Command decodeShowPanel(const Json& object) {
  const std::string* requestId = stringValue(key(object, W::kRequestId));
  const auto anchor = point(key(object, W::kAnchor));
  if (requestId == nullptr || !anchor) {
    return std::nullopt;
  }
  const bool placeholder = W::boolean(key(object, W::kPlaceholder)).value_or(false);
  return make(OverlayCommand::ShowPanel{*requestId, *anchor, placeholder});
}

Command decodeDraftDelta(const Json& object) {
  const std::string* requestId = stringValue(key(object, W::kRequestId));
  const auto candidateIndex = W::integer(key(object, W::kCandidateIndex));
  const std::string* deltaText = stringValue(key(object, W::kDeltaText));
  if (requestId == nullptr || !candidateIndex || deltaText == nullptr) {
    return std::nullopt;
  }
  return make(OverlayCommand::DraftDelta{*requestId, *candidateIndex, *deltaText});
}

// One to three reply texts, each non-empty (untrimmed: spaces are a reply) and within the limit.
std::optional<std::vector<std::string>> draftCandidates(const Json* value) {
  const Json::array_t* list = stringArray(value);
  if (list == nullptr || list->empty() || list->size() > kMaxDraftCandidates) {
    return std::nullopt;
  }
  for (const Json& element : *list) {
    const auto& text = element.get_ref<const std::string&>();
    if (text.empty() || !W::fitsCharacters(text, kCandidateTextMax)) {
      return std::nullopt;
    }
  }
  return W::strings(*list);
}

// The review card shows the review's candidates, the pills show the command's: both must be the
// same replies in the same order.
bool reviewMatchesCandidates(const DraftReview& review, const std::vector<std::string>& candidates) {
  if (review.candidates.size() != candidates.size()) {
    return false;
  }
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!canonicallyEqual(review.candidates[i].text, candidates[i])) {
      return false;
    }
  }
  return true;
}

Command decodeDraftDone(const Json& object) {
  const std::string* requestId = stringValue(key(object, W::kRequestId));
  auto candidates = draftCandidates(key(object, W::kCandidates));
  if (requestId == nullptr || !candidates) {
    return std::nullopt;
  }
  std::optional<DraftReview> review;
  // A review that is not an object is no review; an object that fails its rules is a bad command.
  if (const Json* reviewObject = W::object(key(object, W::kReview))) {
    review = JSONRPC::decodeDraftReview(reviewObject);
    if (!review || !reviewMatchesCandidates(*review, *candidates)) {
      return std::nullopt;
    }
  }
  return make(OverlayCommand::DraftDone{*requestId, std::move(*candidates), std::move(review)});
}

Command decodeDraftReviewCommit(const Json& object) {
  auto requestId = JSONRPC::boundedString(key(object, W::kRequestId), kIdentifierMax);
  auto cycleId = JSONRPC::boundedString(key(object, W::kCycleId), kIdentifierMax);
  auto candidateId = JSONRPC::boundedString(key(object, W::kCandidateId), kIdentifierMax);
  auto finalText = JSONRPC::boundedString(key(object, W::kFinalText), kFinalTextMax);
  auto pasteToken = JSONRPC::boundedString(key(object, W::kPasteToken), kIdentifierMax);
  if (!requestId || !cycleId || !candidateId || !finalText || !pasteToken) {
    return std::nullopt;
  }
  return make(OverlayCommand::DraftReviewCommit{std::move(*requestId), std::move(*cycleId), std::move(*candidateId),
                                                std::move(*finalText), std::move(*pasteToken)});
}

Command decodeDraftError(const Json& object) {
  const std::string* requestId = stringValue(key(object, W::kRequestId));
  const std::string* errorCode = stringValue(key(object, W::kErrorCode));
  const std::string* message = stringValue(key(object, W::kMessage));
  if (requestId == nullptr || errorCode == nullptr || message == nullptr) {
    return std::nullopt;
  }
  return make(OverlayCommand::DraftError{*requestId, *errorCode, *message});
}

Command decodeHidePanel(const Json& object) {
  return make(OverlayCommand::HidePanel{optionalText(object, W::kRequestId)});
}

// Up to three candidates, every one valid: one bad candidate rejects the dock.
std::optional<std::vector<ScreenTaskDockCandidate>> dockCandidates(const Json* value) {
  const Json::array_t* list = objectArray(value);
  if (list == nullptr || list->size() > kMaxDockCandidates) {
    return std::nullopt;
  }
  std::vector<ScreenTaskDockCandidate> candidates;
  candidates.reserve(list->size());
  for (const Json& element : *list) {
    auto candidate = JSONRPC::decodeScreenTaskCandidate(element);
    if (!candidate) {
      return std::nullopt;
    }
    candidates.push_back(std::move(*candidate));
  }
  return candidates;
}

Command decodeShowScreenTaskDock(const Json& object) {
  auto requestId = JSONRPC::boundedString(key(object, W::kRequestId), kIdentifierMax);
  const auto screenId = W::integer(key(object, W::kScreenId));
  auto phase = JSONRPC::boundedString(key(object, W::kPhase), kPhaseMax);
  auto scopeLabel = JSONRPC::boundedString(key(object, W::kScopeLabel), kScopeLabelMax);
  auto appLabel = JSONRPC::boundedString(key(object, W::kAppLabel), kIdentifierMax);
  auto candidates = dockCandidates(key(object, W::kCandidates));
  if (!requestId || !screenId || !phase ||
      !W::isOneOf(*phase, {"understanding", "proposed", "empty", "saving", "saved", "error"}) || !scopeLabel ||
      !appLabel || !candidates) {
    return std::nullopt;
  }
  // Unlike every other optional key, a message that is present must be a valid one.
  std::optional<std::string> message;
  if (const Json* messageValue = key(object, W::kMessage)) {
    message = JSONRPC::boundedString(messageValue, kDockMessageMax);
    if (!message) {
      return std::nullopt;
    }
  }
  return make(OverlayCommand::ShowScreenTaskDock{std::move(*requestId), *screenId, std::move(*phase),
                                                 std::move(*scopeLabel), std::move(*appLabel), std::move(message),
                                                 std::move(*candidates)});
}

Command decodeHideScreenTaskDock(const Json& object) {
  auto requestId = JSONRPC::boundedString(key(object, W::kRequestId), kIdentifierMax);
  if (!requestId) {
    return std::nullopt;
  }
  return make(OverlayCommand::HideScreenTaskDock{std::move(*requestId)});
}

Command decodeRecaptureScreenTask(const Json& object) {
  const auto isSet = [&](std::string_view flag) { return W::boolean(key(object, flag)).value_or(false); };
  const bool localOcr = isSet(W::kLocalOcrRequired);
  const bool visual = isSet(W::kVisualCaptureRequired);
  if (localOcr && visual) {
    return std::nullopt;
  }
  // The key set is exact: a flag sent as false or as text is an extra key, not an absent one.
  const std::size_t expectedKeys = kRecaptureBaseKeys + (localOcr ? 1 : 0) + (visual ? 1 : 0);
  if (object.size() != expectedKeys) {
    return std::nullopt;
  }
  auto requestId = JSONRPC::boundedString(key(object, W::kRequestId), kIdentifierMax);
  auto challengeId = JSONRPC::boundedString(key(object, W::kChallengeId), kIdentifierMax);
  auto bundleId = JSONRPC::boundedString(key(object, W::kExpectedBundleId), kIdentifierMax);
  auto windowRef = JSONRPC::boundedString(key(object, W::kExpectedWindowRef), kIdentifierMax);
  if (!requestId || !challengeId || !bundleId || !windowRef) {
    return std::nullopt;
  }
  if (localOcr) {
    return make(OverlayCommand::RecaptureScreenTaskLocalOcr{std::move(*requestId), std::move(*challengeId),
                                                            std::move(*bundleId), std::move(*windowRef)});
  }
  if (visual) {
    return make(OverlayCommand::RecaptureScreenTaskVisual{std::move(*requestId), std::move(*challengeId),
                                                          std::move(*bundleId), std::move(*windowRef)});
  }
  return make(OverlayCommand::RecaptureScreenTask{std::move(*requestId), std::move(*challengeId), std::move(*bundleId),
                                                  std::move(*windowRef)});
}

Command decodeCaptureScreenTaskLocalOcr(const Json& object) {
  auto command = ActiveWindowLocalOcrProtocol::parseCommand(object, std::string(W::kExpectedOs));
  if (!command) {
    return std::nullopt;
  }
  return make(OverlayCommand::CaptureScreenTaskLocalOcr{std::move(*command)});
}

// Plan steps that fail their own rules are left out; the plan still shows.
std::optional<std::vector<FlowStep>> flowSteps(const Json* value) {
  const Json::array_t* list = objectArray(value);
  if (list == nullptr) {
    return std::nullopt;
  }
  std::vector<FlowStep> steps;
  steps.reserve(list->size());
  for (const Json& element : *list) {
    if (auto step = JSONRPC::decodeFlowStep(element)) {
      steps.push_back(std::move(*step));
    }
  }
  return steps;
}

Command decodeShowFlow(const Json& object) {
  const std::string* requestId = stringValue(key(object, W::kRequestId));
  const auto anchor = point(key(object, W::kAnchor));
  const std::string* title = stringValue(key(object, W::kTitle));
  auto steps = flowSteps(key(object, W::kSteps));
  const std::string* primaryLabel = stringValue(key(object, W::kPrimaryLabel));
  if (requestId == nullptr || !anchor || title == nullptr || !steps || primaryLabel == nullptr) {
    return std::nullopt;
  }
  auto draftBody = optionalText(object, W::kDraftBody);
  if (draftBody && draftBody->empty()) {
    draftBody.reset();
  }
  const bool nudge = W::boolean(key(object, W::kNudge)).value_or(false);
  auto grounding = FlowGrounding::from(nudge, optionalText(object, W::kGroundedName));
  return make(OverlayCommand::ShowFlow{*requestId, *anchor, *title, std::move(*steps), *primaryLabel,
                                       std::move(draftBody), std::move(grounding),
                                       W::boolean(key(object, W::kSaveEnabled)).value_or(false),
                                       W::boolean(key(object, W::kExecuteEmptyPlan)).value_or(false)});
}

Command decodeShowFinalPastePreview(const Json& object) {
  auto command = FinalPasteProtocol::decodePreview(object);
  if (!command) {
    return std::nullopt;
  }
  return make(OverlayCommand::ShowFinalPastePreview{std::move(*command)});
}

Command decodePerformFinalPaste(const Json& object) {
  auto command = FinalPasteProtocol::decodePerform(object);
  if (!command) {
    return std::nullopt;
  }
  return make(OverlayCommand::PerformFinalPaste{std::move(*command)});
}

Command decodeSynthesizeFinalPasteApproval(const Json& object) {
  auto command = FinalPasteProtocol::decodeSynthesizeApproval(object);
  if (!command) {
    return std::nullopt;
  }
  return make(OverlayCommand::SynthesizeFinalPasteApproval{std::move(*command)});
}

// Progress rows that fail their own rules are left out; the others keep their order.
Command decodeFlowProgress(const Json& object) {
  const std::string* requestId = stringValue(key(object, W::kRequestId));
  const Json::array_t* list = objectArray(key(object, W::kItems));
  if (requestId == nullptr || list == nullptr) {
    return std::nullopt;
  }
  std::vector<FlowProgressItem> items;
  items.reserve(list->size());
  for (const Json& element : *list) {
    if (auto item = JSONRPC::decodeFlowProgressItem(element)) {
      items.push_back(std::move(*item));
    }
  }
  return make(OverlayCommand::FlowProgress{*requestId, std::move(items)});
}

Command decodeFlowError(const Json& object) {
  const std::string* requestId = stringValue(key(object, W::kRequestId));
  const std::string* code = stringValue(key(object, W::kCode));
  const std::string* message = stringValue(key(object, W::kMessage));
  if (requestId == nullptr || code == nullptr || message == nullptr) {
    return std::nullopt;
  }
  return make(OverlayCommand::FlowError{*requestId, *code, *message});
}

Command decodeHideFlow(const Json& object) {
  const std::string* requestId = stringValue(key(object, W::kRequestId));
  if (requestId == nullptr) {
    return std::nullopt;
  }
  return make(OverlayCommand::HideFlow{*requestId});
}

Command decodeConfig(const Json& object) {
  const Json::array_t* allowlist = stringArray(key(object, W::kAllowlist));
  const auto enabled = W::boolean(key(object, W::kEnabled));
  if (allowlist == nullptr || !enabled) {
    return std::nullopt;
  }
  const auto flag = [&](std::string_view name) { return W::boolean(key(object, name)); };
  OverlayCommand::Config config;
  config.allowlist = W::strings(*allowlist);
  config.enabled = *enabled;
  config.hotkey = optionalText(object, W::kHotkey);
  config.actionEnabled = flag(W::kActionEnabled);
  config.actionHotkey = optionalText(object, W::kActionHotkey);
  config.hostManagedCursorShortcut = flag(W::kHostManagedCursorShortcut);
  config.hostManagedActionShortcut = flag(W::kHostManagedActionShortcut);
  config.screenObservationEnabled = flag(W::kScreenObservationEnabled);
  config.screenVisualObservationEnabled = flag(W::kScreenVisualObservationEnabled);
  config.voiceInputEnabled = flag(W::kVoiceInputEnabled);
  config.voiceInputHotkey = optionalText(object, W::kVoiceInputHotkey);
  config.hostManagedVoiceInputShortcut = flag(W::kHostManagedVoiceInputShortcut);
  return make(std::move(config));
}

template <typename Case>
Command decodeHotkeyCapture(const Json& object) {
  const std::string* feature = stringValue(key(object, W::kFeature));
  auto captureId = JSONRPC::boundedString(key(object, W::kCaptureId), kIdentifierMax);
  if (feature == nullptr || !W::isOneOf(*feature, {"tavro_cursor", "tavro_action", "voice_input"}) || !captureId) {
    return std::nullopt;
  }
  return make(Case{*feature, std::move(*captureId)});
}

// An optional listed text: not text means none, but text outside the list rejects the command.
// The outer optional is the verdict, the inner one the value.
std::optional<std::optional<std::string>> optionalListed(const Json& object, std::string_view name,
                                                         std::initializer_list<std::string_view> listed) {
  const std::string* text = stringValue(key(object, name));
  if (text == nullptr) {
    return std::optional<std::string>();
  }
  if (!W::isOneOf(*text, listed)) {
    return std::nullopt;
  }
  return std::optional<std::string>(*text);
}

Command decodeDictationState(const Json& object) {
  auto requestId = JSONRPC::boundedString(key(object, W::kRequestId), kIdentifierMax);
  const std::string* state = stringValue(key(object, W::kState));
  if (!requestId || state == nullptr || !W::isOneOf(*state, {"recording", "finalizing", "terminal", "hidden"})) {
    return std::nullopt;
  }
  auto outcome = optionalListed(object, W::kOutcome, {"inserted", "saved_only", "no_speech", "cancelled", "failed"});
  auto failureReason = optionalListed(
      object, W::kFailureReason,
      {"microphone_unavailable", "microphone_disconnected", "capture_failed", "start_failed", "finalize_failed"});
  if (!outcome || !failureReason) {
    return std::nullopt;
  }
  auto partialText = optionalText(object, W::kPartialText);
  if (partialText && !W::fitsCharacters(*partialText, kPartialTextMax)) {
    return std::nullopt;
  }
  const auto audioLevel = finiteNumber(key(object, W::kAudioLevel));
  if (audioLevel && !(*audioLevel >= 0.0 && *audioLevel <= 1.0)) {
    return std::nullopt;
  }
  // A finished session says how it ended, and a cancel is announced by hiding, not by a result.
  if (canonicallyEqual(*state, W::kTerminalState) && (!*outcome || canonicallyEqual(**outcome, W::kCancelledOutcome))) {
    return std::nullopt;
  }
  if (*outcome && canonicallyEqual(**outcome, W::kFailedOutcome) && !*failureReason) {
    return std::nullopt;
  }
  return make(OverlayCommand::DictationState{std::move(*requestId), *state, std::move(*outcome),
                                             std::move(*failureReason), std::move(partialText), audioLevel});
}

Command decodePerformDictationInsert(const Json& object) {
  auto command = DictationInsertProtocol::decode(object);
  if (!command) {
    return std::nullopt;
  }
  return make(OverlayCommand::PerformDictationInsert{std::move(*command)});
}

// Commands without a payload: no key is read, so extra keys change nothing.
template <typename Case>
Command decodeBare(const Json&) {
  return make(Case{});
}

using Decoder = Command (*)(const Json&);

template <typename Case, std::size_t Index = 0>
constexpr std::size_t caseIndex() {
  if constexpr (std::is_same_v<Case, std::variant_alternative_t<Index, OverlayCommand::Value>>) {
    return Index;
  } else {
    return caseIndex<Case, Index + 1>();
  }
}

// One row per command case: the wire type it arrives as and the decoder of that type. The three
// recapture cases share one type and one decoder, which picks the case from the flags.
struct CommandRow {
  std::size_t caseIndex;
  std::string_view type;
  Decoder decoder;
};

template <typename Case>
constexpr CommandRow caseRow(std::string_view type, Decoder decoder) {
  return {caseIndex<Case>(), type, decoder};
}

template <typename Case>
constexpr CommandRow bareRow(std::string_view type) {
  return caseRow<Case>(type, decodeBare<Case>);
}

using C = OverlayCommand;

constexpr std::array<CommandRow, std::variant_size_v<C::Value>> kCommands{{
    caseRow<C::ShowPanel>(W::kShowPanel, decodeShowPanel),
    caseRow<C::DraftDelta>(W::kDraftDelta, decodeDraftDelta),
    caseRow<C::DraftDone>(W::kDraftDone, decodeDraftDone),
    caseRow<C::DraftReviewCommit>(W::kDraftReviewCommit, decodeDraftReviewCommit),
    caseRow<C::DraftError>(W::kDraftError, decodeDraftError),
    caseRow<C::HidePanel>(W::kHidePanel, decodeHidePanel),
    caseRow<C::ShowScreenTaskDock>(W::kShowScreenTaskDock, decodeShowScreenTaskDock),
    caseRow<C::HideScreenTaskDock>(W::kHideScreenTaskDock, decodeHideScreenTaskDock),
    caseRow<C::RecaptureScreenTask>(W::kRecaptureScreenTask, decodeRecaptureScreenTask),
    caseRow<C::RecaptureScreenTaskLocalOcr>(W::kRecaptureScreenTask, decodeRecaptureScreenTask),
    caseRow<C::RecaptureScreenTaskVisual>(W::kRecaptureScreenTask, decodeRecaptureScreenTask),
    caseRow<C::CaptureScreenTaskLocalOcr>(W::kCaptureScreenTaskLocalOcr, decodeCaptureScreenTaskLocalOcr),
    caseRow<C::ShowFlow>(W::kShowFlow, decodeShowFlow),
    caseRow<C::ShowFinalPastePreview>(W::kShowFinalPastePreview, decodeShowFinalPastePreview),
    caseRow<C::PerformFinalPaste>(W::kPerformFinalPaste, decodePerformFinalPaste),
    caseRow<C::SynthesizeFinalPasteApproval>(W::kSynthesizeFinalPasteApproval, decodeSynthesizeFinalPasteApproval),
    caseRow<C::FlowProgress>(W::kFlowProgress, decodeFlowProgress),
    caseRow<C::FlowError>(W::kFlowError, decodeFlowError),
    caseRow<C::HideFlow>(W::kHideFlow, decodeHideFlow),
    caseRow<C::Config>(W::kConfig, decodeConfig),
    caseRow<C::CaptureHotkey>(W::kCaptureHotkey, decodeHotkeyCapture<C::CaptureHotkey>),
    caseRow<C::CancelHotkeyCapture>(W::kCancelHotkeyCapture, decodeHotkeyCapture<C::CancelHotkeyCapture>),
    caseRow<C::DictationState>(W::kDictationState, decodeDictationState),
    caseRow<C::PerformDictationInsert>(W::kPerformDictationInsert, decodePerformDictationInsert),
    bareRow<C::SynthesizeCursorTrigger>(W::kSynthesizeCursorTrigger),
    bareRow<C::HostTriggerCursor>(W::kHostTriggerCursor),
    bareRow<C::SynthesizeCursorSelection>(W::kSynthesizeCursorSelection),
    bareRow<C::SynthesizeActionTrigger>(W::kSynthesizeActionTrigger),
    bareRow<C::HostTriggerAction>(W::kHostTriggerAction),
    bareRow<C::HostTriggerVoiceInput>(W::kHostTriggerVoiceInput),
    bareRow<C::SynthesizeScreenTaskPrimary>(W::kSynthesizeScreenTaskPrimary),
    bareRow<C::SynthesizeFlowPrimary>(W::kSynthesizeFlowPrimary),
    bareRow<C::SynthesizeProgressOpen>(W::kSynthesizeProgressOpen),
    bareRow<C::Shutdown>(W::kShutdown),
}};

// commandType() reads the row of a command's case by its index.
constexpr bool rowsInCaseOrder() {
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    if (kCommands[i].caseIndex != i) return false;
  }
  return true;
}
static_assert(rowsInCaseOrder(), "kCommands lists the cases in the order of OverlayCommand::Value");

Decoder decoderFor(std::string_view type) {
  // Types are ASCII and so already in NFC: a type in another form is matched through its NFC.
  std::string normalised;
  if (!isAscii(type)) {
    normalised = nfc(type);
    type = normalised;
  }
  for (const CommandRow& row : kCommands) {
    if (row.type == type) {
      return row.decoder;
    }
  }
  return nullptr;
}

JsonReadResult readLine(std::string_view line) {
  // The host's parser takes a leading byte-order mark; the strict reader refuses one anywhere.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
  return readJson(line);
}

}  // namespace

namespace JSONRPC {

std::optional<OverlayCommand> decode(const Json& object) {
  if (!object.is_object()) {
    return std::nullopt;
  }
  const std::string* type = stringValue(findKey(object, W::kType));
  if (type == nullptr) {
    return std::nullopt;
  }
  const Decoder decoder = decoderFor(*type);
  if (decoder == nullptr) {
    return std::nullopt;
  }
  return decoder(object);
}

std::optional<OverlayCommand> decodeLine(std::string_view line) {
  JsonReadResult parsed = readLine(line);
  if (!parsed || !parsed->is_object()) {
    return std::nullopt;
  }
  return decode(*parsed);
}

std::vector<std::string_view> commandTypes() {
  std::vector<std::string_view> types;
  for (const CommandRow& row : kCommands) {
    if (std::find(types.begin(), types.end(), row.type) == types.end()) types.push_back(row.type);
  }
  return types;
}

std::string_view commandType(const OverlayCommand& command) { return kCommands[command.value.index()].type; }

std::optional<std::string> lineType(std::string_view line) {
  JsonReadResult parsed = readLine(line);
  if (!parsed) return std::nullopt;
  const std::string* type = stringValue(findKey(*parsed, W::kType));
  if (type == nullptr) return std::nullopt;
  return *type;
}

}  // namespace JSONRPC
}  // namespace zorvat
