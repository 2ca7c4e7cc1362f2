#include "windows/flow_window_panel.h"

#include <array>
#include <functional>
#include <utility>

#include "delivery/live_destination_validator.h"
#include "delivery/validated_target_paster.h"
#include "platform/key_codes.h"
#include "platform/pasteboard.h"
#include "ui/accessibility_display_preferences.h"
#include "ui/anchor_placement.h"
#include "ui/front_application.h"
#include "windows/flow_window_view.h"
#include "windows/inline_edit_filter.h"
#include "wire/overlay_event.h"

namespace zorvat {

namespace {

using KeyDisposition = PanelHostPort::KeyDisposition;

constexpr std::string_view kTypeWhatShouldChange = "Type what should change.";
constexpr std::string_view kCouldNotCopy = "Could not copy the draft.";
constexpr std::string_view kClickApprovePaste = "Click Approve paste to continue.";
constexpr std::string_view kPreviewExpired = "This preview expired. Request a new preview.";

// The reasons the host knows; wireReason() turns any other into "host_deactivate".
constexpr std::array<std::string_view, 12> kWireReasons = {
    "flow_escape", "flow_execute", "flow_edit",     "flow_dismiss",    "flow_copy", "flow_done",
    "flow_save",   "escape",       "click_outside", "host_deactivate", "timeout",   "pill_clicked"};
constexpr std::string_view kHostDeactivate = "host_deactivate";

// The panel's content rectangle before the first card is laid out.
constexpr Rect kInitialContentRect{0, 0, 390, 240};

PanelStyle flowStyle() {
  PanelStyle style;
  style.level = PanelLevel::kFloating;
  style.hasShadow = false;
  style.canBecomeKey = true;
  style.movableByBackground = true;
  return style;
}

std::string dismissalReason(const std::string& action) {
  if (action == "execute") return "flow_execute";
  if (action == "copy") return "flow_copy";
  if (action == "done") return "flow_done";
  if (action == "save") return "flow_save";
  return "flow_dismiss";
}

bool isReturn(std::int64_t keyCode) { return keyCode == KeyCode::kReturn || keyCode == KeyCode::kKeypadEnter; }

}  // namespace

FlowWindowPanel::FlowWindowPanel(PanelServices services, Ports platform, Injector& injector, FileSystem& fileSystem,
                                 ApprovalGate gate, EventSink& events)
    : services_(services),
      platform_(platform),
      readers_(AXContextReader::ReaderPorts::of(platform)),
      injector_(injector),
      fileSystem_(fileSystem),
      gate_(std::move(gate)),
      events_(events) {}

FlowWindowPanel::~FlowWindowPanel() = default;

ViewPanel* FlowWindowPanel::viewPanel() { return hosted_ ? &hosted_->view() : nullptr; }

void FlowWindowPanel::ensurePanel() {
  if (hosted_) return;
  displayPreferences_ = std::make_unique<AccessibilityDisplayPreferences>(services_.displayPreferences);
  FlowWindowActions actions;
  actions.onAction = [this](const std::string& action) { clicked(action); };
  ViewPanelOptions options;
  // A click into the card sends its keys to the controller's key monitor, the helper staying
  // inactive; a press on the drag area drags, and one that comes up without a drag was a click too.
  options.clickMakesKey = true;
  options.makeKeyOnDragAreaRelease = [this] {
    if (hosted_ && hosted_->panel().isVisible()) hosted_->panel().makeKey();
  };
  hosted_ = std::make_unique<HostedViewPanel>(
      services_, std::string(kPanelName), kInitialContentRect, flowStyle(),
      [this, actions](Appearance appearance) {
        return FlowWindowView(state_, actions, appearance, displayPreferences_->shouldReduceTransparency());
      },
      state_, std::move(options));
}

void FlowWindowPanel::present(const OverlayCommand::Point& anchor) {
  ensurePanel();
  layoutToFittingSize();
  positionPanel(anchor);
  hosted_->panel().orderFrontRegardless();
  keyMonitor_.installKeyDown([this](const KeyEvent& event) { return handleKey(event); });
}

void FlowWindowPanel::takeRequest(const std::string& requestId) {
  ++cardGeneration_;
  currentRequestId_ = requestId;
  resolved_ = false;
  appToRestore_ = frontApplicationToRestore(platform_.workspaceApps);
}

void FlowWindowPanel::close() {
  keyMonitor_.remove();
  if (hosted_) hosted_->panel().orderOut();
  restoreFrontApplication(platform_.workspaceApps, std::exchange(appToRestore_, std::nullopt));
  currentRequestId_.reset();
  ++bodyLayoutGeneration_;
  protector_.reset();
  lastKey_.forget();
  retainedFinalPastePreview_.reset();
  fieldValueAtApproval_.reset();
  state_.clearFinalPaste();
  finalPasteStateMachine_.reset();
}

// --- The host's commands -------------------------------------------------------------------------

void FlowWindowPanel::show(const std::string& requestId, const OverlayCommand::Point& anchor, const std::string& title,
                           const std::vector<FlowStep>& steps, const std::string& primaryLabel,
                           const std::optional<std::string>& draftBody, const std::optional<FlowGrounding>& grounding,
                           bool saveEnabled, bool executeEmptyPlan) {
  // An approved claim keeps its preview on screen until the perform; a merely shown one gives way.
  if (std::holds_alternative<FinalPasteStateMachine::Awaiting>(finalPasteStateMachine_.state())) {
    warn("show_flow ignored: final paste claim awaiting perform");
    return;
  }
  // The same request shown again (a host refreshing its card) keeps an open edit and its text; a
  // card for another request that appears while the user types refuses their keys for a moment.
  const bool keepEdit = editOpenFor(requestId);
  const bool typing = services_.typing.userIsTyping();
  finalPasteStateMachine_.reset();
  retainedFinalPastePreview_.reset();
  state_.clearFinalPaste();
  takeRequest(requestId);
  state_.setTitle(title);
  state_.setSteps(steps);
  state_.setDraftBody(draftBody && !draftBody->empty() ? draftBody : std::optional<std::string>());
  state_.setActionError(std::nullopt);
  if (!keepEdit) state_.cancelInlineEdit();
  state_.setGrounding(grounding);
  state_.setSaveEnabled(saveEnabled);
  state_.setExecuteEmptyPlan(executeEmptyPlan);
  state_.setPrimaryLabel(primaryLabel.empty() ? std::string(FlowWindowState::kDefaultPrimaryLabel) : primaryLabel);
  present(anchor);
  protector_.shown(typing && !keepEdit);
}

bool FlowWindowPanel::editOpenFor(const std::string& requestId) {
  return hosted_ && hosted_->panel().isVisible() && !resolved_ && currentRequestId_ == requestId &&
         state_.isEditing() && !state_.isFinalPastePreview();
}

bool FlowWindowPanel::userIsTyping() {
  if (!hosted_ || !hosted_->panel().isVisible() || !hosted_->panel().isKey()) return false;
  return state_.isEditing() || lastKey_.withinInterval();
}

void FlowWindowPanel::hide(const std::string& reason) {
  const bool wasVisible = hosted_ && hosted_->panel().isVisible();
  close();
  if (wasVisible && !resolved_) events_.emit(OverlayEvent::PanelDismissed{wireReason(reason)});
}

std::string FlowWindowPanel::wireReason(const std::string& reason) {
  for (std::string_view known : kWireReasons) {
    if (reason == known) return reason;
  }
  return std::string(kHostDeactivate);
}

void FlowWindowPanel::synthesizePrimaryAction() {
  if (!hosted_ || !hosted_->panel().isVisible() || !currentRequestId_) {
    warn("synthesize_flow_primary ignored: no flow visible");
  } else if (state_.isEditing()) {
    warn("synthesize_flow_primary ignored: inline edit active");
  } else if (state_.isFinalPastePreview()) {
    warn("synthesize_flow_primary ignored: final paste requires real approval");
  } else {
    choose(std::string(FlowWindowState::rawValue(state_.primaryMode())));
  }
}

// --- The card's answers --------------------------------------------------------------------------

// Opening, cancelling or submitting the edit and dismissing answer nothing the host acts on; every
// other button answers the card (the primary action, copy, save) or approves a paste.
void FlowWindowPanel::clicked(const std::string& action) {
  const bool answers = action != FlowWindowAction::kEdit && action != FlowWindowAction::kEditCancel &&
                       action != FlowWindowAction::kEditSubmit && action != FlowWindowAction::kDismiss;
  if (answers && protector_.refuses()) return;
  choose(action);
}

void FlowWindowPanel::choose(const std::string& action) {
  if (!currentRequestId_ || resolved_) return;
  if (state_.isFinalPastePreview()) {
    chooseFinalPaste(action);
    return;
  }
  if (action == FlowWindowAction::kEdit) {
    state_.beginInlineEdit();
    layoutToFittingSize();
  } else if (action == FlowWindowAction::kEditCancel) {
    state_.cancelInlineEdit();
    layoutToFittingSize();
  } else if (action == FlowWindowAction::kEditSubmit) {
    submitInlineEdit();
  } else if (action == "copy") {
    copyDraft(*currentRequestId_);
  } else {
    resolveChoice(action, *currentRequestId_);
  }
}

// A submitted edit goes to the host and the card stays up, unanswered, for the revised plan.
void FlowWindowPanel::submitInlineEdit() {
  const std::optional<std::string> text = state_.inlineEditSubmissionText();
  if (!text) {
    state_.setActionError(std::string(kTypeWhatShouldChange));
  } else {
    state_.setIsEditing(false);
    state_.setActionError(std::nullopt);
    events_.emit(OverlayEvent::FlowAction{*currentRequestId_, std::string(FlowWindowAction::kEditSubmit), *text});
  }
  layoutToFittingSize();
}

// A draft that never reached the pasteboard is not reported as copied: the card stays and says so.
void FlowWindowPanel::copyDraft(const std::string& requestId) {
  if (!writeDraftBodyToClipboard()) {
    state_.setActionError(std::string(kCouldNotCopy));
    layoutToFittingSize();
    return;
  }
  resolveChoice("copy", requestId);
}

bool FlowWindowPanel::writeDraftBodyToClipboard() {
  const std::optional<std::string>& body = state_.draftBody();
  if (!body || body->empty()) return true;
  if (auto written = writePlainText(platform_.pasteboard, *body); !written.ok()) {
    warn("flow copy failed: pasteboard " + written.error().operation + ": " + written.error().message);
    return false;
  }
  return true;
}

void FlowWindowPanel::resolveChoice(const std::string& action, const std::string& requestId) {
  resolved_ = true;
  events_.emit(OverlayEvent::FlowAction{requestId, action, std::nullopt});
  events_.emit(OverlayEvent::PanelDismissed{dismissalReason(action)});
  close();
}

void FlowWindowPanel::escape() {
  if (resolved_) return;
  resolved_ = true;
  events_.emit(OverlayEvent::PanelDismissed{"flow_escape"});
  close();
}

void FlowWindowPanel::appendToInlineEdit(const std::string& addition) {
  const std::string& before = state_.editText();
  std::string after = appendWithinInlineEditLimit(before, flowEditAddition(addition));
  if (after == before) return;
  state_.setEditText(std::move(after));
  layoutToFittingSize();
}

// --- The final paste -----------------------------------------------------------------------------

void FlowWindowPanel::showFinalPastePreview(const ShowFinalPastePreviewCommand& command) {
  if (!finalPasteStateMachine_.receive(command, platform_.clock.wallMillis())) {
    warn("show_final_paste_preview rejected: active claim or expired preview");
    return;
  }
  const bool typing = services_.typing.userIsTyping();
  takeRequest(command.binding.requestId);
  retainedFinalPastePreview_ = command;
  state_.setTitle("");
  state_.setSteps({});
  state_.setDraftBody(std::nullopt);
  state_.setGrounding(std::nullopt);
  state_.setSaveEnabled(false);
  state_.setExecuteEmptyPlan(false);
  state_.cancelInlineEdit();
  state_.showFinalPaste(command.bodyText, command.binding.destination.displayLabel, command.attachments);
  // A long body shows its first piece at once and the rest a piece a turn, so host lines and
  // clicks are answered meanwhile; Approve waits for the whole of it.
  bodyPieceCount_ = finalPasteBodyPieceCount(state_);
  if (bodyPieceCount_ > 1) state_.setFinalPasteBodyPiecesShown(1);
  present(command.anchor);
  protector_.shown(typing);
  layOutNextBodyPiece(++bodyLayoutGeneration_);
}

void FlowWindowPanel::layOutNextBodyPiece(std::uint64_t generation) {
  tasks_.post([this, generation] {
    const std::size_t shown = state_.finalPasteBodyPiecesShown();
    if (generation != bodyLayoutGeneration_ || !state_.isFinalPastePreview() || shown >= bodyPieceCount_) return;
    state_.setFinalPasteBodyPiecesShown(shown + 1);
    layoutToFittingSize();
    layOutNextBodyPiece(generation);
  });
}

void FlowWindowPanel::chooseFinalPaste(const std::string& action) {
  if (action == FlowWindowAction::kFinalPasteApprove) {
    approveFinalPaste();
    layoutToFittingSize();
  } else if (action == FlowWindowAction::kDismiss) {
    resolved_ = true;
    events_.emit(OverlayEvent::PanelDismissed{"flow_dismiss"});
    close();
  }
}

void FlowWindowPanel::approveFinalPaste() {
  // Nothing is approved that the card has not drawn yet.
  if (state_.finalPasteBodyPiecesShown() < bodyPieceCount_) return;
  if (state_.finalPasteAwaitingPerform()) {
    state_.setActionError(std::string(kPreviewExpired));
    return;
  }
  std::optional<FinalPasteApprovalRequestedEvent> approval = finalPasteStateMachine_.approve(
      platform_.clock.wallMillis(), [this] { return FinalPasteNonce::generate(platform_.random); });
  if (!approval) {
    state_.setActionError(std::string(kPreviewExpired));
    return;
  }
  state_.setFinalPasteAwaitingPerform(true);
  state_.setActionError(std::nullopt);
  // What the destination field holds as the user approves; the paste replaces that and nothing
  // the user types into it afterwards.
  fieldValueAtApproval_ = injector_.focusedFieldValue(approval->binding.destination.processId);
  events_.emit(OverlayEvent::FinalPasteApprovalRequested{std::move(*approval)});
}

void FlowWindowPanel::performFinalPaste(const PerformFinalPasteCommand& command) {
  injector_.whenPasteboardFree(tasks_.guard([this, command] { performFinalPasteNow(command); }));
}

void FlowWindowPanel::giveUpKeyboard() {
  if (hosted_ && hosted_->panel().isKey()) hosted_->panel().resignKey();
}

void FlowWindowPanel::performFinalPasteNow(const PerformFinalPasteCommand& command) {
  const std::int64_t taskStart = platform_.clock.uptimeNanos();
  const bool wasPreview = state_.isFinalPastePreview();
  // The keyboard goes back to the destination before anything is written into it.
  if (wasPreview && hosted_ && hosted_->panel().isKey()) hosted_->panel().resignKey();
  LiveDestinationValidator revalidate(readers_);
  ValidatedTargetPaster paste(injector_, std::exchange(fieldValueAtApproval_, std::nullopt), taskStart);
  // After a slow look the paste's next one waits for a main-loop task of its own, so the answer may
  // come after this call; it closes the card it belongs to, never one the host has shown since.
  const std::uint64_t card = cardGeneration_;
  finalPasteStateMachine_.perform(command, platform_.clock, revalidate, paste, fileSystem_,
                                  tasks_.guard([this, wasPreview, card](FinalPasteResultEvent result) {
                                    events_.emit(OverlayEvent::FinalPasteResult{std::move(result)});
                                    if (wasPreview && card == cardGeneration_) {
                                      resolved_ = true;
                                      close();
                                    }
                                  }));
}

void FlowWindowPanel::synthesizeFinalPasteApproval(const SynthesizeFinalPasteApprovalCommand& command) {
  if (Fp10OperationalMode::isEnabled(gate_.environment, gate_.executablePath, gate_.secrets) &&
      retainedFinalPastePreview_ &&
      Fp10OperationalMode::matches(command, *retainedFinalPastePreview_, state_.finalPasteAwaitingPerform(),
                                   platform_.clock.wallMillis(), gate_.environment, gate_.secrets)) {
    chooseFinalPaste(std::string(FlowWindowAction::kFinalPasteApprove));
    return;
  }
  warn("synthesize_final_paste_approval ignored: gate or binding mismatch");
}

// --- Size and place ------------------------------------------------------------------------------

void FlowWindowPanel::layoutToFittingSize() {
  if (!hosted_) return;
  hosted_->view().rebuild();
  const Size size = flowWindowPanelSize(hosted_->view().fittingSize().height, state_.isFinalPastePreview());
  const Rect frame = hosted_->panel().frame();
  // The lower-left corner stays: the card grows and shrinks at its top, unless it would then leave
  // the screen, when it is placed afresh by its anchor.
  std::optional<Rect> target;
  if (placedBy_)
    target = AnchorPlacement::resizedFrameOnScreens(services_.screens, *placedBy_, {frame.x, frame.y}, size);
  hosted_->panel().setFrame(target.value_or(Rect{frame.x, frame.y, size.width, size.height}));
}

// The anchor is in top-left coordinates measured from the main screen's top, on whichever screen
// it lies.
void FlowWindowPanel::positionPanel(const OverlayCommand::Point& anchor) {
  const Rect frame = hosted_->panel().frame();
  const std::optional<Rect> placed =
      AnchorPlacement::frameOnScreens(services_.screens, {anchor.x, anchor.y}, {frame.width, frame.height});
  placedBy_ = placed ? std::optional<Point>(Point{anchor.x, anchor.y}) : std::nullopt;
  if (placed) hosted_->panel().setFrame(*placed);
}

// --- Keys ----------------------------------------------------------------------------------------

PanelHostPort::KeyDisposition FlowWindowPanel::handleKey(const KeyEvent& event) {
  // Keys for another of the helper's panels pass: the user is typing there.
  if (!hosted_ || event.window != &hosted_->panel() || !hosted_->panel().isVisible()) return KeyDisposition::kPass;
  lastKey_.arrived();
  // A card that appeared under the user's typing takes none of it: the keys were aimed elsewhere.
  if (protector_.refuses()) return KeyDisposition::kConsume;
  if (state_.isFinalPastePreview()) {
    // The keyboard never approves a paste.
    if (event.keyCode == KeyCode::kEscape) {
      choose(std::string(FlowWindowAction::kDismiss));
      return KeyDisposition::kConsume;
    }
    if (isReturn(event.keyCode)) {
      state_.setActionError(std::string(kClickApprovePaste));
      layoutToFittingSize();
      return KeyDisposition::kConsume;
    }
    return KeyDisposition::kPass;
  }
  if (state_.isEditing()) return handleInlineEditKey(event);
  switch (event.keyCode) {
    case KeyCode::kS:
      if (!state_.showsSaveButton()) return KeyDisposition::kPass;
      choose(std::string(FlowWindowAction::kSave));
      return KeyDisposition::kConsume;
    case KeyCode::kE:
      if (state_.showsSaveButton()) return KeyDisposition::kPass;
      choose(std::string(FlowWindowAction::kEdit));
      return KeyDisposition::kConsume;
    case KeyCode::kReturn:
    case KeyCode::kKeypadEnter:
      choose(std::string(FlowWindowState::rawValue(state_.primaryMode())));
      return KeyDisposition::kConsume;
    case KeyCode::kEscape:
      escape();
      return KeyDisposition::kConsume;
    default:
      return KeyDisposition::kPass;
  }
}

// Typing goes to the end of the edit text through the edit box's rule (inline_edit_filter.h), so a
// function key's private-use character, a stray control character or text past the limit never
// gets in; a key that types nothing the edit takes is still the edit's.
PanelHostPort::KeyDisposition FlowWindowPanel::handleInlineEditKey(const KeyEvent& event) {
  const bool command = (event.flags & EventFlag::kCommand) != 0;
  const bool control = (event.flags & EventFlag::kControl) != 0;
  if (event.keyCode == KeyCode::kV && command) {
    const std::optional<std::string> pasted = readPlainText(platform_.pasteboard);
    if (pasted && !pasted->empty()) appendToInlineEdit(*pasted);
    return KeyDisposition::kConsume;
  }
  switch (event.keyCode) {
    case KeyCode::kReturn:
    case KeyCode::kKeypadEnter:
      choose(std::string(FlowWindowAction::kEditSubmit));
      return KeyDisposition::kConsume;
    case KeyCode::kDelete:
      state_.deleteLastInlineEditCharacter();
      layoutToFittingSize();
      return KeyDisposition::kConsume;
    case KeyCode::kEscape:
      state_.cancelInlineEdit();
      layoutToFittingSize();
      return KeyDisposition::kConsume;
    default:
      break;
  }
  if (command || control || event.characters.empty()) return KeyDisposition::kPass;
  appendToInlineEdit(event.characters);
  return KeyDisposition::kConsume;
}

void FlowWindowPanel::warn(std::string message) { events_.emit(OverlayEvent::Log{LogLevel::warn, std::move(message)}); }

}  // namespace zorvat
