#include "overlay/overlay_panel.h"

#include <algorithm>
#include <utility>

#include "base/unicode.h"
#include "base/uuid.h"
#include "delivery/injector.h"
#include "observation/budgeted_accessibility.h"
#include "observation/paste_destination_snapshot.h"
#include "overlay/draft_review_card.h"
#include "overlay/face_size.h"
#include "overlay/overlay_sounds.h"
#include "overlay/scan_overlay_panel.h"
#include "platform/accessibility_names.h"
#include "platform/key_codes.h"
#include "platform/rect_geometry.h"
#include "ui/accessibility_projection.h"
#include "ui/anchor_placement.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

constexpr std::string_view kEscape = "escape";
constexpr std::string_view kCloseButton = "close_button";
constexpr std::string_view kTimeout = "timeout";
constexpr std::string_view kClickOutside = "click_outside";
constexpr std::string_view kHostDeactivate = "host_deactivate";
constexpr std::string_view kPillClicked = "pill_clicked";
constexpr std::string_view kHostHide = "host_hide";
constexpr std::string_view kFlowEscape = "flow_escape";

constexpr std::string_view kMissingRequestId = "cursor candidate selection ignored: missing request_id";
constexpr std::string_view kPillPasteFailed = "cursor candidate selection paste failed";
constexpr std::string_view kNoCandidateVisible = "synthesize_cursor_selection ignored: no candidate visible";
// With an em dash (U+2014) between single spaces.
constexpr std::string_view kNoScreen = "OverlayPanel: no screen available \xE2\x80\x94 skipping positioning";
constexpr std::string_view kApprovalDestinationChanged = "cursor approval ignored: paste destination changed";
// The card's one line when it keeps a refused approval's edit, by what refused it.
constexpr std::string_view kRefusedChatChanged = "Not sent: the chat changed. Copy your reply to keep it.";
constexpr std::string_view kRefusedChatUnread = "Not sent: the chat did not answer. Copy your reply to keep it.";
constexpr std::string_view kRefusedAppChanged = "Not sent: another app is in front. Copy your reply to keep it.";
constexpr std::string_view kRefusedNothingToPasteInto = "Not sent: nothing to paste into. Copy your reply to keep it.";
constexpr std::string_view kApprovedPasteFailed = "approved cursor reply could not be pasted";
constexpr std::string_view kFocusWriteBackGivenUp = "review edit closed: the field did not take the focus back in time";

constexpr std::string_view kApprove = "approve";
constexpr std::string_view kRegenerate = "regenerate";
constexpr std::string_view kPasted = "pasted";
constexpr std::string_view kFailed = "failed";
constexpr std::string_view kPasteDestinationChanged = "paste_destination_changed";
constexpr std::string_view kPasteFailed = "paste_failed";

constexpr std::size_t kPasteTokenMaxClusters = 512;

// The error texts by the host's code; every code not listed reads as a failed generation.
const char* errorText(const std::string& errorCode) {
  if (errorCode == "voice_profile_not_ready") return "Voice profile is still training";
  if (errorCode == "tier_exceeded") return "Daily Tavro Cursor limit reached";
  return "Could not generate a reply";
}

PanelStyle overlayStyle() {
  PanelStyle style;
  style.level = PanelLevel::kFloating;
  style.hasShadow = false;
  style.canBecomeKey = true;  // for the review editor only: the controller or a click on the editor makes it key
  return style;
}

bool within(std::string_view text, std::size_t maxClusters) {
  return !text.empty() && graphemeCount(text) <= maxClusters;
}

}  // namespace

std::string overlayWireReason(const std::string& reason, bool actionMode) {
  if (reason == kEscape || reason == kCloseButton) return std::string(actionMode ? kFlowEscape : kEscape);
  if (reason == kTimeout) return std::string(actionMode ? kFlowEscape : kTimeout);
  if (reason == kClickOutside) return std::string(actionMode ? kHostDeactivate : kClickOutside);
  if (reason == kPillClicked) return std::string(actionMode ? kHostDeactivate : kPillClicked);
  return std::string(kHostDeactivate);
}

OverlayPanel::OverlayPanel(PanelServices services, Ports platform, Injector& injector, OverlaySounds& sounds,
                           ScanOverlayPanel& scanOverlay, EventSink& events)
    : services_(services),
      platform_(platform),
      readers_(AXContextReader::ReaderPorts::of(platform)),
      injector_(injector),
      sounds_(sounds),
      scanOverlay_(scanOverlay),
      events_(events) {}

OverlayPanel::~OverlayPanel() = default;

ViewPanel* OverlayPanel::viewPanel() { return hosted_ ? &hosted_->view() : nullptr; }

std::optional<Rect> OverlayPanel::frame() const {
  if (!hosted_) return std::nullopt;
  return hosted_->panel().frame();
}

void OverlayPanel::ensurePanel() {
  if (hosted_) return;
  OverlayActions actions;
  // The views live in the panel this controller owns, so they never outlive it.
  // A pill pastes and Approve sends the reply at once: neither is taken from hands that were typing
  // elsewhere as the face appeared.
  actions.onSelect = [this](std::size_t index, const std::string& text) {
    if (!protector_.refuses()) selectCandidate(index, text);
  };
  actions.onReviewSelect = [this](const std::string& candidateId) { selectReviewCandidate(candidateId); };
  actions.onReviewEdit = [this] { beginReviewEdit(); };
  actions.onReviewEditText = [this](std::string text) { state_.setEditedText(std::move(text)); };
  actions.onReviewApprove = [this] {
    if (!protector_.refuses()) approveReview();
  };
  actions.onReviewRegenerate = [this] { regenerateReview(); };
  actions.onClose = [this] { hideAndDismiss(std::string(kCloseButton)); };
  DisplayPreferencesPort& preferences = services_.displayPreferences;
  content_ = std::make_unique<OverlayContent>(state_, std::move(actions), preferences);
  ViewPanelOptions options;
  options.pasteboard = {
      .readPlainText = [this] { return readPlainText(platform_.pasteboard); },
      .writePlainText = [this](const std::string& text) { return writePlainText(platform_.pasteboard, text).ok(); },
  };
  hosted_ = std::make_unique<HostedViewPanel>(
      services_, std::string(kPanelName), Rect{0, 0, kThinkingFaceSize.width, kThinkingFaceSize.height}, overlayStyle(),
      [this](Appearance appearance) { return content_->body(appearance); }, *content_, std::move(options));

  escapeMonitor_.installKeyDown([this](const KeyEvent& event) { return escapeKeyDown(event); });
  clickMonitor_.installMouseDownElsewhere([this](Point location) { mouseDownElsewhere(location); });
  deactivateObserver_.hold(
      platform_.workspaceApps.addDeactivationObserver([this](const RunningApplication&) { applicationDeactivated(); }));
}

// --- Requests -----------------------------------------------------------------------------

void OverlayPanel::showThinking(Point at, const std::string& requestId, bool action) {
  ensurePanel();
  finishOpenReviewEdit();
  protector_.reset();
  machine_.apply(PanelInput{PanelInput::Show{requestId}});
  currentRequestId_ = requestId;
  appToRestore_ = platform_.workspaceApps.frontmostApplication();
  focusedElementToRestore_.reset();
  cursorPasteBinding_.reset();
  ++approvalGeneration_;
  lookAtRequestApplication(action);
  actionMode_ = action;
  state_.resetReviewUI();
  state_.setIsAction(action);
  // An action request is never bound to a conversation, so its review can never be pasted.
  state_.setApprovalUnavailable(action);
  state_.setKind(OverlayState::Kind::thinking());
  resize(kThinkingFaceSize, std::nullopt);
  if (!hosted_->panel().isVisible()) positionPanel(at);
  hosted_->panel().orderFrontRegardless();
  scheduleIdleTimeout(action ? kActionIdleTimeoutMillis : kReplyIdleTimeoutMillis);
}

// The binding is made only for a reply request over an application with a bundle identifier; the
// approval of its review waits for it.
void OverlayPanel::lookAtRequestApplication(bool action) {
  const std::uint64_t look = ++lookGeneration_;
  lookPending_ = false;
  afterLook_ = nullptr;
  if (!appToRestore_) return;
  lookPending_ = true;
  const AXContextReader::ReaderPorts ports = readers_;
  const RunningApplication app = *appToRestore_;
  const std::int64_t deadline = platform_.clock.uptimeNanos() + kCursorBindingReadBudgetMillis * 1'000'000;
  offMainThread<RequestLook>(
      [ports, app, action, deadline] {
        RequestLook result;
        if (app.pid != 0) result.focusedElement = AXContextReader::focusedElementForApp(ports, app.pid, deadline);
        if (!action) result.binding = bindCursorPaste(ports, app, deadline);
        return result;
      },
      [this, look](RequestLook result) { requestLookArrived(look, std::move(result)); });
}

void OverlayPanel::requestLookArrived(std::uint64_t look, RequestLook result) {
  if (look != lookGeneration_) return;
  focusedElementToRestore_ = std::move(result.focusedElement);
  cursorPasteBinding_ = std::move(result.binding);
  lookPending_ = false;
  // A request that found no conversation to paste into says so before its review is approved.
  state_.setApprovalUnavailable(!cursorPasteBinding_);
  if (std::function<void()> next = std::exchange(afterLook_, nullptr)) next();
}

void OverlayPanel::whenRequestLookIn(std::function<void()> next) {
  if (lookPending_) {
    afterLook_ = std::move(next);
  } else {
    next();
  }
}

template <class T>
void OverlayPanel::offMainThread(std::function<T()> read, std::function<void(T)> done) {
  MainLoop& loop = services_.loop;
  platform_.workers.submit([&loop, read = std::move(read), deliver = tasks_.guard(std::move(done))]() mutable {
    T value = read();
    loop.post([deliver = std::move(deliver), value = std::move(value)]() mutable { deliver(std::move(value)); });
  });
}

void OverlayPanel::showCandidates(const std::string& requestId, const std::vector<std::string>& candidates,
                                  const DraftReview* review) {
  ensurePanel();
  if (machine_.apply(PanelInput{PanelInput::Done{requestId, candidates}}) != PanelEffect::apply) return;
  scanOverlay_.orderOutAndEmpty();
  cancelIdleTimeout();
  approvedPaste_.reset();
  ++approvalGeneration_;
  const Size size = review ? kReviewFaceSize : candidatesFaceSize(candidates.size());
  if (keepsOpenEdit(review)) {
    // A refreshed review of the same request: the editor stays open with what the user typed, and
    // the keys they type next still reach it.
    syncLiveReviewEditorText();
    const std::string candidateId = *state_.selectedCandidateId();
    const std::string text = state_.editedText();
    state_.resetReviewUI();
    state_.setKind(OverlayState::Kind::review(*review));
    state_.setSelectedCandidateId(candidateId);
    state_.setEditedText(text);
    state_.setEditBuffer(candidateId, text);
    state_.setIsEditing(true);
    resizeToAnswer(size);
    hosted_->panel().orderFrontRegardless();
    return;
  }
  const bool typing = services_.typing.userIsTyping();
  finishOpenReviewEdit();
  state_.resetReviewUI();
  state_.setKind(review ? OverlayState::Kind::review(*review) : OverlayState::Kind::candidates(candidates));
  resizeToAnswer(size);
  hosted_->panel().orderFrontRegardless();
  protector_.shown(typing);
}

bool OverlayPanel::keepsOpenEdit(const DraftReview* review) const {
  return review != nullptr && state_.isEditing() && state_.review() != nullptr &&
         findCandidate(*review, state_.selectedCandidateId()) != nullptr;
}

bool OverlayPanel::userIsTyping() {
  if (!hosted_ || !hosted_->panel().isVisible()) return false;
  return state_.isEditing() || (hosted_->panel().isKey() && lastKey_.withinInterval());
}

void OverlayPanel::draftErrored(const std::string& requestId, const std::string& errorCode, const std::string&) {
  ensurePanel();
  if (machine_.apply(PanelInput{PanelInput::Error{requestId}}) != PanelEffect::apply) return;
  scanOverlay_.orderOutAndEmpty();
  finishOpenReviewEdit();
  resizeToAnswer(kErrorFaceSize);
  state_.setKind(OverlayState::Kind::error(errorText(errorCode)));
  state_.resetReviewUI();
  hosted_->panel().orderFrontRegardless();
  scheduleIdleTimeout(kErrorIdleTimeoutMillis);
  // The application, the binding and the mode stay until the bubble is dismissed.
  currentRequestId_.reset();
}

void OverlayPanel::synthesizeSelectFirstCandidate() {
  ensurePanel();
  if (const DraftReview* review = state_.review(); review && !review->candidates.empty()) {
    selectReviewCandidate(review->candidates.front().candidateId);
    approveReview();
    return;
  }
  if (const auto* pills = std::get_if<OverlayState::Kind::Candidates>(&state_.kind().value);
      pills && !pills->list.empty()) {
    selectCandidate(0, pills->list.front());
    return;
  }
  events_.emit(OverlayEvent::Log{LogLevel::warn, std::string(kNoCandidateVisible)});
}

void OverlayPanel::dismiss(const std::string& reason) {
  ensurePanel();
  hideAndDismiss(reason);
}

void OverlayPanel::hideIfServing(const std::optional<std::string>& requestId) {
  ensurePanel();
  if (machine_.apply(PanelInput{PanelInput::Hide{requestId}}) == PanelEffect::apply)
    renderDismiss(std::string(kHostHide));
}

void OverlayPanel::hideAndDismiss(const std::string& reason) {
  machine_.apply(PanelInput{PanelInput::Reset{}});
  renderDismiss(reason);
}

void OverlayPanel::renderDismiss(const std::string& reason) {
  const bool wasVisible = hosted_->panel().isVisible();
  cancelIdleTimeout();
  finishOpenReviewEdit();
  protector_.reset();
  scanOverlay_.orderOutAndEmpty();
  hosted_->panel().orderOut();
  currentRequestId_.reset();
  appToRestore_.reset();
  focusedElementToRestore_.reset();
  approvedPaste_.reset();
  cursorPasteBinding_.reset();
  ++lookGeneration_;
  lookPending_ = false;
  afterLook_ = nullptr;
  ++approvalGeneration_;
  const bool wasAction = std::exchange(actionMode_, false);
  state_.setKind(OverlayState::Kind::hidden());
  state_.resetReviewUI();
  if (!wasVisible) return;
  if (reason == kEscape || reason == kClickOutside || reason == kCloseButton || reason == kTimeout) {
    sounds_.play(OverlaySounds::Cue::dismiss);
  }
  events_.emit(OverlayEvent::PanelDismissed{overlayWireReason(reason, wasAction)});
}

// --- Place, size and time-out ----------------------------------------------------------------

void OverlayPanel::positionPanel(Point anchor) {
  const Rect current = hosted_->panel().frame();
  const std::optional<Rect> placed =
      AnchorPlacement::frameOnScreens(services_.screens, anchor, {current.width, current.height});
  if (!placed) {
    placedBy_.reset();
    events_.emit(OverlayEvent::Log{LogLevel::warn, std::string(kNoScreen)});
    return;
  }
  placedBy_ = anchor;
  hosted_->panel().setFrame(*placed);
}

// The origin is the bottom-left corner, so the panel grows upwards and to the right.
void OverlayPanel::resize(Size size, std::optional<PanelAnimation> animation) {
  const Rect current = hosted_->panel().frame();
  hosted_->panel().setFrame({current.x, current.y, size.width, size.height}, animation);
}

// Grown from its origin up and to the right, a face could leave the screen (the review card's
// Approve button with it): where it would, it is placed afresh by the anchor, as the thinking
// bubble was.
void OverlayPanel::resizeToAnswer(Size size) {
  const Rect current = hosted_->panel().frame();
  std::optional<Rect> target;
  if (placedBy_) {
    target = AnchorPlacement::resizedFrameOnScreens(services_.screens, *placedBy_, {current.x, current.y}, size);
  }
  hosted_->panel().setFrame(target.value_or(Rect{current.x, current.y, size.width, size.height}), kFaceResize);
}

void OverlayPanel::scheduleIdleTimeout(std::int64_t millis) {
  idleTimer_.arm(millis, [this] {
    if (hosted_->panel().isVisible()) hideAndDismiss(std::string(kTimeout));
  });
}

void OverlayPanel::cancelIdleTimeout() { idleTimer_.cancel(); }

bool OverlayPanel::isProcessing() const {
  return std::holds_alternative<OverlayState::Kind::Thinking>(state_.kind().value) || state_.busy();
}

// --- The user outside the views ------------------------------------------------------------

PanelHostPort::KeyDisposition OverlayPanel::escapeKeyDown(const KeyEvent& event) {
  // A key for another of the helper's panels is that panel's.
  if (event.window != &hosted_->panel() || !hosted_->panel().isVisible()) return PanelHostPort::KeyDisposition::kPass;
  lastKey_.arrived();
  if (event.keyCode != KeyCode::kEscape) return PanelHostPort::KeyDisposition::kPass;
  // A face that appeared under the user's typing takes no key command from it.
  if (protector_.refuses()) return PanelHostPort::KeyDisposition::kConsume;
  // Once an approval was refused, Escape closes the card the user kept to copy the edit from.
  if (state_.isEditing() && !state_.approvalRefusal()) {
    finishReviewEditing(true);
  } else {
    hideAndDismiss(std::string(kEscape));
  }
  return PanelHostPort::KeyDisposition::kConsume;
}

void OverlayPanel::mouseDownElsewhere(Point location) {
  if (!hosted_->panel().isVisible() || isProcessing() || rectContainsPoint(hosted_->panel().frame(), location)) return;
  tasks_.post([this] { hideAndDismiss(std::string(kClickOutside)); });
}

// Pills and the error bubble close when the user switches applications; the thinking bubble, a
// busy overlay and the review card stay.
void OverlayPanel::applicationDeactivated() {
  tasks_.post([this] {
    if (!hosted_->panel().isVisible() || isProcessing() || state_.review() != nullptr) return;
    hideAndDismiss(std::string(kHostDeactivate));
  });
}

// --- Pills -----------------------------------------------------------------------------------

// No binding is checked: the front application takes the pasted pill.
void OverlayPanel::selectCandidate(std::size_t index, const std::string& text) {
  if (!currentRequestId_) {
    events_.emit(OverlayEvent::Log{LogLevel::warn, std::string(kMissingRequestId)});
    return;
  }
  const std::string requestId = *currentRequestId_;
  if (pillPasteWaitingFor_ == requestId) return;
  pillPasteWaitingFor_ = requestId;
  // An earlier paste's Command-V may not have been read yet: this one waits its turn, and the host
  // hears of the pill once it is pasted.
  injector_.whenPasteboardFree(tasks_.guard([this, requestId, index, text] {
    if (pillPasteWaitingFor_ == requestId) pillPasteWaitingFor_.reset();
    if (!injector_.paste(text, {}, std::nullopt)) {
      events_.emit(OverlayEvent::Log{LogLevel::warn, std::string(kPillPasteFailed)});
      return;
    }
    events_.emit(OverlayEvent::PillSelected{requestId, static_cast<std::int64_t>(index), text});
    // A newer request shown meanwhile keeps its panel.
    if (currentRequestId_ == requestId) hideAndDismiss(std::string(kPillClicked));
  }));
}

void OverlayPanel::giveUpKeyboard() {
  if (hosted_ && hosted_->panel().isKey()) hosted_->panel().resignKey();
}

// --- Review: selection and the editor ----------------------------------------------------------

void OverlayPanel::selectReviewCandidate(const std::string& candidateId) {
  if (state_.review() == nullptr) return;
  if (state_.isEditing()) finishReviewEditing(true);
  // Copied: finishing the edit may not change the kind, but the selection keeps no reference.
  const DraftReview review = *state_.review();
  state_.selectReviewCandidate(candidateId, review);
}

void OverlayPanel::beginReviewEdit() {
  const DraftReview* review = state_.review();
  if (state_.busy() || state_.approvedPastePending() || review == nullptr ||
      findCandidate(*review, state_.selectedCandidateId()) == nullptr) {
    return;
  }
  state_.setIsEditing(true);
  state_.setAcceptsReviewKeyboardFocus(true);
  hosted_->panel().makeKey();
  hosted_->panel().orderFrontRegardless();
  focusTimer_.arm(kEditorFocusDelayMillis, [this] { focusReviewEditor(); });
}

// Closing the edit cancels this step, so it acts only on the edit that armed it.
void OverlayPanel::focusReviewEditor() {
  if (!state_.isEditing()) return;
  hosted_->view().rebuild();  // the editor the edit opened must be in the tree the focus goes to
  hosted_->panel().makeKey();
  hosted_->view().editors().focusFirstEditor();
}

void OverlayPanel::finishOpenReviewEdit() {
  if (state_.isEditing() || state_.acceptsReviewKeyboardFocus()) finishReviewEditing(true);
}

void OverlayPanel::finishReviewEditing(bool restoreHost, bool destinationChecked) {
  syncLiveReviewEditorText();
  // A plain flag and pid rather than an optional: GCC's thread-sanitizer build misreads the optional
  // as used uninitialised.
  Pid host{};
  bool restore = false;
  // The destination check and the focus write-back are one look at the application: a field that
  // is slow to take the focus holds the main loop for what is left of the check's budget at most.
  const std::int64_t deadline = mainThreadReadDeadline(platform_.clock);
  if (restoreHost) {
    if (const std::optional<Pid> captured = frontmostCapturedPid();
        captured && (destinationChecked || destinationIsCurrent(*captured, deadline))) {
      host = *captured;
      restore = true;
    }
  }
  focusTimer_.cancel();
  state_.setIsEditing(false);
  hosted_->panel().resignKey();
  hosted_->view().editors().resignFocus();
  state_.setAcceptsReviewKeyboardFocus(false);
  if (!restore) return;
  platform_.workspaceApps.activateApplication(host);
  if (focusedElementToRestore_) {
    BudgetedAccessibility ax(platform_.accessibility, platform_.clock, host, deadline);
    if (ax.setAttributeValue(*focusedElementToRestore_, AXAttribute::kFocused, AXValue(true)) != AXError::kSuccess &&
        ax.ranOut()) {
      events_.emit(OverlayEvent::Log{LogLevel::warn, std::string(kFocusWriteBackGivenUp)});
    }
  }
}

// The accessibility read-back wins over the view's own text when both exist.
void OverlayPanel::syncLiveReviewEditorText() {
  if (!state_.isEditing()) return;
  std::optional<std::string> text = accessibilityReviewEditorText();
  if (!text) text = firstEditorText();
  if (!text) return;
  state_.setEditedText(*text);
  if (const std::optional<std::string> selected = state_.selectedCandidateId()) state_.setEditBuffer(*selected, *text);
}

// The editor as the platform exposes the helper's own panels, breadth first from the application.
std::optional<std::string> OverlayPanel::accessibilityReviewEditorText() {
  if (!platform_.permissions.isAccessibilityTrusted()) return std::nullopt;
  for (const PanelAccessibilityNode& node : breadthFirst({services_.panelHost.applicationAccessibility()})) {
    if (node.identifier == kReviewEditorIdentifier) return node.value;
  }
  return std::nullopt;
}

std::optional<std::string> OverlayPanel::firstEditorText() const {
  const PlacedView* editor = hosted_->view().editors().firstEnabledEditor();
  if (editor == nullptr) return std::nullopt;
  const std::optional<EditorModel>& model = editor->view->interaction.editor;
  if (!model) return std::nullopt;
  return model->text;
}

// --- Review: approval and the approved paste ----------------------------------------------------

// The destination is read off the main thread, after the request's own look is in; Approve shows
// its busy face meanwhile.
void OverlayPanel::approveReview() {
  if (state_.approvedPastePending() && approvedPaste_) {
    if (const std::optional<Pid> host = frontmostCapturedPid())
      fieldValueAtApproval_ = injector_.focusedFieldValue(*host);
    attemptApprovedPaste();  // a retry of a failed paste
    return;
  }
  syncLiveReviewEditorText();
  const DraftReview* shown = state_.review();
  if (state_.busy() || !currentRequestId_ || shown == nullptr || !state_.approval(*shown)) return;
  state_.setApprovalRefusal(std::nullopt);
  state_.setBusy(true);
  const std::uint64_t approval = ++approvalGeneration_;
  whenRequestLookIn([this, approval] { checkApprovalDestination(approval); });
}

void OverlayPanel::checkApprovalDestination(std::uint64_t approval) {
  if (approval != approvalGeneration_) return;
  const std::optional<Pid> host = frontmostCapturedPid();
  if (!host) {
    approvalChecked(approval,
                    appToRestore_ ? CursorPasteDestination::applicationChanged : CursorPasteDestination::unbound);
    return;
  }
  const AXContextReader::ReaderPorts ports = readers_;
  const std::optional<CursorPasteBinding> binding = cursorPasteBinding_;
  const std::int64_t deadline = platform_.clock.uptimeNanos() + kCursorBindingReadBudgetMillis * 1'000'000;
  offMainThread<CursorPasteDestination>(
      [ports, binding, host = *host, deadline] { return checkCursorPasteDestination(ports, binding, host, deadline); },
      [this, approval](CursorPasteDestination found) { approvalChecked(approval, found); });
}

void OverlayPanel::checkDestination(Pid expectedHostPid, std::function<void(bool current)> done) {
  if (!cursorPasteBinding_) {
    done(false);
    return;
  }
  const AXContextReader::ReaderPorts ports = readers_;
  const std::optional<CursorPasteBinding> binding = cursorPasteBinding_;
  const std::int64_t deadline = platform_.clock.uptimeNanos() + kCursorBindingReadBudgetMillis * 1'000'000;
  offMainThread<bool>([ports, binding, expectedHostPid,
                       deadline] { return cursorPasteDestinationIsCurrent(ports, binding, expectedHostPid, deadline); },
                      std::move(done));
}

// The edit is read again here: what the user typed while the destination was read is what goes.
void OverlayPanel::approvalChecked(std::uint64_t approval, CursorPasteDestination found) {
  if (approval != approvalGeneration_ || !state_.busy()) return;
  state_.setBusy(false);
  const std::optional<Pid> host = frontmostCapturedPid();
  if (found != CursorPasteDestination::current || !host) {
    refuseApproval(host ? found : CursorPasteDestination::applicationChanged);
    return;
  }
  syncLiveReviewEditorText();
  const DraftReview* shown = state_.review();
  if (!currentRequestId_ || shown == nullptr) return;
  const DraftReview review = *shown;
  const std::optional<DraftReviewApproval> approved = state_.approval(review);
  if (!approved) return;
  // What the field holds as the user approves; the paste replaces that and nothing typed later.
  fieldValueAtApproval_ = injector_.focusedFieldValue(*host);
  state_.setEditBuffer(approved->candidateId, approved->finalText);
  finishReviewEditing(true, true);
  state_.setBusy(true);
  events_.emit(OverlayEvent::DraftReviewAction{*currentRequestId_, review.cycleId, review.candidateSetVersion,
                                               std::string(kApprove), approved->candidateId, approved->finalText});
}

void OverlayPanel::refuseApproval(CursorPasteDestination cause) {
  events_.emit(OverlayEvent::Log{LogLevel::warn, std::string(kApprovalDestinationChanged)});
  std::string_view line = kRefusedChatChanged;
  switch (cause) {
    case CursorPasteDestination::unbound:
      line = kRefusedNothingToPasteInto;
      break;
    case CursorPasteDestination::applicationChanged:
      line = kRefusedAppChanged;
      break;
    case CursorPasteDestination::conversationUnread:
      line = kRefusedChatUnread;
      break;
    case CursorPasteDestination::conversationChanged:
    case CursorPasteDestination::current:
      break;
  }
  state_.setApprovalRefusal(std::string(line));
}

// No destination check: nothing is pasted until the host sends new candidates.
void OverlayPanel::regenerateReview() {
  const DraftReview* shown = state_.review();
  if (state_.busy() || state_.approvedPastePending() || !currentRequestId_ || shown == nullptr) return;
  const DraftReview review = *shown;
  finishReviewEditing(true);
  state_.setBusy(true);
  events_.emit(OverlayEvent::DraftReviewAction{*currentRequestId_, review.cycleId, review.candidateSetVersion,
                                               std::string(kRegenerate), std::nullopt, std::nullopt});
}

// Every check that fails drops the confirmation silently; the overlay stays busy.
void OverlayPanel::commitReview(const std::string& requestId, const std::string& cycleId,
                                const std::string& candidateId, const std::string& finalText,
                                const std::string& pasteToken) {
  ensurePanel();
  if (currentRequestId_ != requestId) return;
  const DraftReview* review = state_.review();
  if (review == nullptr || review->cycleId != cycleId) return;
  if (findCandidate(*review, candidateId) == nullptr || state_.selectedCandidateId() != candidateId) return;
  if (!within(finalText, kApprovedReplyMaxClusters) || !within(pasteToken, kPasteTokenMaxClusters)) return;
  approvedPaste_ = ApprovedPaste{requestId, cycleId, candidateId, finalText, pasteToken};
  state_.setApprovedPastePending(true);
  state_.setBusy(false);
  attemptApprovedPaste();
}

void OverlayPanel::attemptApprovedPaste() {
  const DraftReview* review = state_.review();
  if (state_.busy() || !approvedPaste_ || currentRequestId_ != approvedPaste_->requestId || review == nullptr ||
      review->cycleId != approvedPaste_->cycleId || state_.selectedCandidateId() != approvedPaste_->candidateId) {
    return;
  }
  const ApprovedPaste paste = *approvedPaste_;
  const std::string attemptId = uuidV4Lower();
  const std::optional<Pid> host = frontmostCapturedPid();
  if (!host) {
    failApprovedPaste(paste, attemptId, kPasteDestinationChanged);
    return;
  }
  // Busy while the destination is read off the main thread; a dismissal meanwhile cancels the paste.
  state_.setBusy(true);
  checkDestination(*host, [this, paste, attemptId, host](bool current) {
    if (!pasteStillWanted(paste)) return;
    if (!current) {
      failApprovedPaste(paste, attemptId, kPasteDestinationChanged);
      return;
    }
    finishReviewEditing(true, true);  // gives the captured application and field the focus back
    pasteTimer_.arm(kApprovedPasteDelayMillis,
                    [this, paste, attemptId, host] { performApprovedPaste(paste, attemptId, host); });
  });
}

bool OverlayPanel::pasteStillWanted(const ApprovedPaste& paste) const {
  return state_.busy() && approvedPaste_ && approvedPaste_->pasteToken == paste.pasteToken &&
         currentRequestId_ == approvedPaste_->requestId;
}

// A dismissal, a new request or a new approval inside the delay cancels the paste.
void OverlayPanel::performApprovedPaste(const ApprovedPaste& paste, const std::string& attemptId,
                                        std::optional<Pid> expectedHostPid) {
  if (!pasteStillWanted(paste)) return;
  if (!expectedHostPid || !frontmostIs(*expectedHostPid)) {
    failApprovedPaste(paste, attemptId, kPasteDestinationChanged);
    return;
  }
  checkDestination(*expectedHostPid, [this, paste, attemptId, expectedHostPid](bool current) {
    if (!pasteStillWanted(paste)) return;
    if (!current || !frontmostIs(*expectedHostPid)) {
      failApprovedPaste(paste, attemptId, kPasteDestinationChanged);
      return;
    }
    // An earlier paste's Command-V may not have been read yet: the reply waits its turn.
    injector_.whenPasteboardFree(tasks_.guard([this, paste, attemptId, expectedHostPid] {
      if (!pasteStillWanted(paste)) return;
      if (!frontmostIs(*expectedHostPid)) {
        failApprovedPaste(paste, attemptId, kPasteDestinationChanged);
        return;
      }
      pasteApproved(paste, attemptId, *expectedHostPid);
    }));
  });
}

bool OverlayPanel::frontmostIs(Pid pid) {
  const std::optional<RunningApplication> front = platform_.workspaceApps.frontmostApplication();
  return front && front->pid == pid;
}

void OverlayPanel::pasteApproved(const ApprovedPaste& paste, const std::string& attemptId, Pid host) {
  switch (injector_.pasteApprovedReply(paste.finalText, host, fieldValueAtApproval_)) {
    case Injector::ApprovedPasteAnswer::destinationChanged:
      failApprovedPaste(paste, attemptId, kPasteDestinationChanged);
      return;
    case Injector::ApprovedPasteAnswer::failed:
      failApprovedPaste(paste, attemptId, kPasteFailed);
      return;
    case Injector::ApprovedPasteAnswer::pasted:
      break;
  }
  events_.emit(OverlayEvent::DraftReviewPasteResult{paste.requestId, paste.cycleId, paste.pasteToken, attemptId,
                                                    std::string(kPasted), std::nullopt});
  hideAndDismiss(std::string(kPillClicked));
}

// The approval stays pending, so Approve retries with a fresh attempt id.
void OverlayPanel::failApprovedPaste(const ApprovedPaste& paste, const std::string& attemptId,
                                     std::string_view failureCode) {
  state_.setBusy(false);
  events_.emit(OverlayEvent::Log{LogLevel::warn, std::string(kApprovedPasteFailed)});
  events_.emit(OverlayEvent::DraftReviewPasteResult{paste.requestId, paste.cycleId, paste.pasteToken, attemptId,
                                                    std::string(kFailed), std::string(failureCode)});
}

std::optional<Pid> OverlayPanel::frontmostCapturedPid() {
  if (!appToRestore_) return std::nullopt;
  const std::optional<RunningApplication> front = platform_.workspaceApps.frontmostApplication();
  if (!front || front->pid != appToRestore_->pid) return std::nullopt;
  return front->pid;
}

bool OverlayPanel::destinationIsCurrent(Pid expectedHostPid) {
  return destinationIsCurrent(expectedHostPid, mainThreadReadDeadline(platform_.clock));
}

bool OverlayPanel::destinationIsCurrent(Pid expectedHostPid, std::int64_t deadlineNanos) {
  return cursorPasteDestinationIsCurrent(readers_, cursorPasteBinding_, expectedHostPid, deadlineNanos);
}

}  // namespace zorvat
