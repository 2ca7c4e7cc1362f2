/*
 * Models a host command as a closed set of plain structs joined in one variant, so a value holds
 * one case and that case's payload. Cases without fields, such as the triggers and the shutdown,
 * carry their meaning in their type alone. A reader asks is() which case is held, or calls get()
 * to reach its fields. Comparison is memberwise: two commands are equal when they hold the same
 * case with equal fields. A new case needs a struct in OverlayCommandCases, an alias in
 * OverlayCommand and an entry in the Value list.
 */
#pragma once
// One decoded host command. JSONRPC::decode (command_decoder.h) builds it; a value that exists is
// complete and within every limit, and its timestamps are parsed, so the dispatcher and the panels
// never check or parse it again. Texts are kept exactly as the host sent them (never trimmed),
// lists in the host's order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/geometry.h"
#include "wire/active_window_local_ocr_protocol.h"
#include "wire/dictation_insert_protocol.h"
#include "wire/final_paste_protocol.h"
#include "wire/overlay_command_items.h"

namespace zorvat {

// The cases of OverlayCommand, reachable as OverlayCommand::<Case>. They live outside the
// struct so that their member initialisers are complete before the variant needs them.
namespace OverlayCommandCases {

struct ShowPanel {
  std::string requestId;
  Point anchor;  // in the host's screen coordinates
  bool placeholder = false;
  bool operator==(const ShowPanel&) const = default;
};
struct DraftDelta {
  std::string requestId;
  // Signed, unlike the size of a vector: compared with a size directly, a negative index would
  // turn into a huge unsigned number.
  std::int64_t candidateIndex = 0;
  std::string deltaText;
  bool operator==(const DraftDelta&) const = default;
};
// The plain texts and the structured review are separate members, and nothing in this type ties
// their number or order together. A decoded review has exactly three candidates of its own, each
// with its id.
struct DraftDone {
  std::string requestId;
  std::vector<std::string> candidates;
  std::optional<DraftReview> review;
  bool operator==(const DraftDone&) const = default;
};
struct DraftReviewCommit {
  std::string requestId;
  std::string cycleId;
  std::string candidateId;
  // The text travels in the command beside the ids, so it can differ from the text of the
  // candidate that candidateId names.
  std::string finalText;
  std::string pasteToken;
  bool operator==(const DraftReviewCommit&) const = default;
};
struct DraftError {
  std::string requestId;
  std::string errorCode;
  std::string message;
  bool operator==(const DraftError&) const = default;
};
// Unlike HideFlow and HideScreenTaskDock, this command can come without a request id. Test it
// before reading it; none is not the same value as a present empty string.
struct HidePanel {
  std::optional<std::string> requestId;
  bool operator==(const HidePanel&) const = default;
};
// The type does not tie message or candidates to the phase: message needs a test before use in
// every phase, and candidates can be empty.
struct ShowScreenTaskDock {
  std::string requestId;
  std::int64_t screenId = 0;
  std::string phase;  // "understanding", "proposed", "empty", "saving", "saved" or "error"
  std::string scopeLabel;
  std::string appLabel;
  std::optional<std::string> message;
  std::vector<ScreenTaskDockCandidate> candidates;
  bool operator==(const ShowScreenTaskDock&) const = default;
};
struct HideScreenTaskDock {
  std::string requestId;
  bool operator==(const HideScreenTaskDock&) const = default;
};
// The three recapture cases share one wire type and one payload; the flag the host set picks
// the case.
struct RecaptureScreenTask {
  std::string requestId;
  std::string challengeId;
  std::string expectedBundleId;
  std::string expectedWindowRef;
  bool operator==(const RecaptureScreenTask&) const = default;
};
// Repeats the fields of RecaptureScreenTask as a type of its own. An alias would put the same type
// into the variant twice, and is() and get() do not compile for a type that occurs more than once.
struct RecaptureScreenTaskLocalOcr {
  std::string requestId;
  std::string challengeId;
  std::string expectedBundleId;
  std::string expectedWindowRef;
  bool operator==(const RecaptureScreenTaskLocalOcr&) const = default;
};
// The three recapture structs share no base, so a change to the common payload has to be made in
// each of them.
struct RecaptureScreenTaskVisual {
  std::string requestId;
  std::string challengeId;
  std::string expectedBundleId;
  std::string expectedWindowRef;
  bool operator==(const RecaptureScreenTaskVisual&) const = default;
};
// Wraps the command type of the local OCR protocol, so the payload stays defined in that
// protocol's header while the variant gets a case named here. The defaulted comparison relies on
// the wrapped type having one; the final-paste and dictation wrappers work the same way.
struct CaptureScreenTaskLocalOcr {
  ActiveWindowLocalOcrCommand command;
  bool operator==(const CaptureScreenTaskLocalOcr&) const = default;
};
// steps can be empty, and executeEmptyPlan is a flag of its own, not derived from them. draftBody
// and grounding each need a test before use; a grounding made by FlowGrounding::from has a nudge,
// a name or both.
struct ShowFlow {
  std::string requestId;
  Point anchor;  // in the host's screen coordinates
  std::string title;
  std::vector<FlowStep> steps;
  std::string primaryLabel;
  std::optional<std::string> draftBody;
  std::optional<FlowGrounding> grounding;
  bool saveEnabled = false;
  bool executeEmptyPlan = false;
  bool operator==(const ShowFlow&) const = default;
};
struct ShowFinalPastePreview {
  ShowFinalPastePreviewCommand command;
  bool operator==(const ShowFinalPastePreview&) const = default;
};
struct PerformFinalPaste {
  PerformFinalPasteCommand command;
  bool operator==(const PerformFinalPaste&) const = default;
};
struct SynthesizeFinalPasteApproval {
  SynthesizeFinalPasteApprovalCommand command;
  bool operator==(const SynthesizeFinalPasteApproval&) const = default;
};
// decodeFlowProgressItem sees one row at a time, so it cannot tell whether two rows share an id.
struct FlowProgress {
  std::string requestId;
  std::vector<FlowProgressItem> items;
  bool operator==(const FlowProgress&) const = default;
};
// Has the same three texts as DraftError, but being a separate type it tells a plan's failure from
// a draft's. The code is named code here and errorCode there.
struct FlowError {
  std::string requestId;
  std::string code;
  std::string message;
  bool operator==(const FlowError&) const = default;
};
struct HideFlow {
  std::string requestId;
  bool operator==(const HideFlow&) const = default;
};
// Only allowlist and enabled have a value in every Config. The other settings are optional, which
// keeps "no value" apart from false or an empty text; value_or(false) would merge the two.
struct Config {
  std::vector<std::string> allowlist;
  bool enabled = false;
  std::optional<std::string> hotkey;
  // Three states: none, false and true. Testing the optional itself asks only whether a value is
  // present, so one that holds false still tests as true; dereference it to read the setting.
  std::optional<bool> actionEnabled;
  std::optional<std::string> actionHotkey;
  std::optional<bool> hostManagedCursorShortcut;
  std::optional<bool> hostManagedActionShortcut;
  std::optional<bool> screenObservationEnabled;
  std::optional<bool> screenVisualObservationEnabled;
  std::optional<bool> voiceInputEnabled;
  std::optional<std::string> voiceInputHotkey;
  std::optional<bool> hostManagedVoiceInputShortcut;
  bool operator==(const Config&) const = default;
};
struct CaptureHotkey {
  std::string feature;  // "tavro_cursor", "tavro_action" or "voice_input"
  std::string captureId;
  bool operator==(const CaptureHotkey&) const = default;
};
// Carries the same pair as CaptureHotkey, so a cancel can be matched to one capture and told apart
// from another capture of the same feature.
struct CancelHotkeyCapture {
  std::string feature;
  std::string captureId;
  bool operator==(const CancelHotkeyCapture&) const = default;
};
// The state names are static members: they take no room in a value and no part in its comparison,
// and readers can compare state with them instead of repeating the words.
struct DictationState {
  // The states of a voice session.
  static constexpr std::string_view kRecording = "recording";
  static constexpr std::string_view kFinalizing = "finalizing";
  static constexpr std::string_view kTerminal = "terminal";
  static constexpr std::string_view kHidden = "hidden";

  std::string requestId;
  std::string state;  // one of the four above
  // This and the three optionals after it are independent of state as far as the type goes, so
  // each needs its own test even when the state suggests that it is there.
  std::optional<std::string> outcome;
  std::optional<std::string> failureReason;
  std::optional<std::string> partialText;
  std::optional<double> audioLevel;
  bool operator==(const DictationState&) const = default;
};
struct PerformDictationInsert {
  PerformDictationInsertCommand command;
  bool operator==(const PerformDictationInsert&) const = default;
};
// An empty struct has nothing to compare, so two of them are always equal; only the case held by
// the variant carries information.
struct SynthesizeCursorTrigger {
  bool operator==(const SynthesizeCursorTrigger&) const = default;
};
// Kept apart from SynthesizeCursorTrigger although both are empty, so a reader can tell which of
// the two arrived.
struct HostTriggerCursor {
  bool operator==(const HostTriggerCursor&) const = default;
};
struct SynthesizeCursorSelection {
  bool operator==(const SynthesizeCursorSelection&) const = default;
};
struct SynthesizeActionTrigger {
  bool operator==(const SynthesizeActionTrigger&) const = default;
};
struct HostTriggerAction {
  bool operator==(const HostTriggerAction&) const = default;
};
// Voice input has this host trigger alone, with no synthesized counterpart like those of the
// cursor and the action.
struct HostTriggerVoiceInput {
  bool operator==(const HostTriggerVoiceInput&) const = default;
};
struct SynthesizeScreenTaskPrimary {
  bool operator==(const SynthesizeScreenTaskPrimary&) const = default;
};
struct SynthesizeFlowPrimary {
  bool operator==(const SynthesizeFlowPrimary&) const = default;
};
struct SynthesizeProgressOpen {
  bool operator==(const SynthesizeProgressOpen&) const = default;
};
struct Shutdown {
  bool operator==(const Shutdown&) const = default;
};

}  // namespace OverlayCommandCases

struct OverlayCommand {
  using Point = zorvat::Point;
  using ShowPanel = OverlayCommandCases::ShowPanel;
  using DraftDelta = OverlayCommandCases::DraftDelta;
  using DraftDone = OverlayCommandCases::DraftDone;
  using DraftReviewCommit = OverlayCommandCases::DraftReviewCommit;
  using DraftError = OverlayCommandCases::DraftError;
  using HidePanel = OverlayCommandCases::HidePanel;
  using ShowScreenTaskDock = OverlayCommandCases::ShowScreenTaskDock;
  using HideScreenTaskDock = OverlayCommandCases::HideScreenTaskDock;
  using RecaptureScreenTask = OverlayCommandCases::RecaptureScreenTask;
  using RecaptureScreenTaskLocalOcr = OverlayCommandCases::RecaptureScreenTaskLocalOcr;
  using RecaptureScreenTaskVisual = OverlayCommandCases::RecaptureScreenTaskVisual;
  using CaptureScreenTaskLocalOcr = OverlayCommandCases::CaptureScreenTaskLocalOcr;
  using ShowFlow = OverlayCommandCases::ShowFlow;
  using ShowFinalPastePreview = OverlayCommandCases::ShowFinalPastePreview;
  using PerformFinalPaste = OverlayCommandCases::PerformFinalPaste;
  using SynthesizeFinalPasteApproval = OverlayCommandCases::SynthesizeFinalPasteApproval;
  using FlowProgress = OverlayCommandCases::FlowProgress;
  using FlowError = OverlayCommandCases::FlowError;
  using HideFlow = OverlayCommandCases::HideFlow;
  using Config = OverlayCommandCases::Config;
  using CaptureHotkey = OverlayCommandCases::CaptureHotkey;
  using CancelHotkeyCapture = OverlayCommandCases::CancelHotkeyCapture;
  using DictationState = OverlayCommandCases::DictationState;
  using PerformDictationInsert = OverlayCommandCases::PerformDictationInsert;
  using SynthesizeCursorTrigger = OverlayCommandCases::SynthesizeCursorTrigger;
  using HostTriggerCursor = OverlayCommandCases::HostTriggerCursor;
  using SynthesizeCursorSelection = OverlayCommandCases::SynthesizeCursorSelection;
  using SynthesizeActionTrigger = OverlayCommandCases::SynthesizeActionTrigger;
  using HostTriggerAction = OverlayCommandCases::HostTriggerAction;
  using HostTriggerVoiceInput = OverlayCommandCases::HostTriggerVoiceInput;
  using SynthesizeScreenTaskPrimary = OverlayCommandCases::SynthesizeScreenTaskPrimary;
  using SynthesizeFlowPrimary = OverlayCommandCases::SynthesizeFlowPrimary;
  using SynthesizeProgressOpen = OverlayCommandCases::SynthesizeProgressOpen;
  using Shutdown = OverlayCommandCases::Shutdown;

  using Value = std::variant<ShowPanel, DraftDelta, DraftDone, DraftReviewCommit, DraftError, HidePanel,
                             ShowScreenTaskDock, HideScreenTaskDock, RecaptureScreenTask, RecaptureScreenTaskLocalOcr,
                             RecaptureScreenTaskVisual, CaptureScreenTaskLocalOcr, ShowFlow, ShowFinalPastePreview,
                             PerformFinalPaste, SynthesizeFinalPasteApproval, FlowProgress, FlowError, HideFlow, Config,
                             CaptureHotkey, CancelHotkeyCapture, DictationState, PerformDictationInsert,
                             SynthesizeCursorTrigger, HostTriggerCursor, SynthesizeCursorSelection,
                             SynthesizeActionTrigger, HostTriggerAction, HostTriggerVoiceInput,
                             SynthesizeScreenTaskPrimary, SynthesizeFlowPrimary, SynthesizeProgressOpen, Shutdown>;

  // The order of the Value list shows in two places: a default-constructed variant holds the first
  // case, ShowPanel, and index() counts from zero in list order, so HidePanel is 5. Inserting a
  // case in the middle shifts the indexes after it.
  Value value;

  // The held case counts as well as the fields: a RecaptureScreenTask and a
  // RecaptureScreenTaskVisual with the same four texts are not equal.
  bool operator==(const OverlayCommand&) const = default;

  // Asking for a type that is not in the Value list is a compile error rather than false, so
  // removing a case exposes every place that still asks for it.
  template <typename Case>
  bool is() const {
    return std::holds_alternative<Case>(value);
  }
  // Gives null when another case is held, so one call both tests and reads. The pointer leads into
  // this command without a copy and is valid only while the command lives and keeps that case; do
  // not keep one taken from a temporary.
  template <typename Case>
  const Case* get() const {
    return std::get_if<Case>(&value);
  }
};

}  // namespace zorvat
