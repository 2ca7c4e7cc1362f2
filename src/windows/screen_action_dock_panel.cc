/*
 * Runs the dock that proposes tasks, from a request's first appearance to the user's answer. Host
 * calls (showCapturing(), update()) and user input (clicks through the view's actions, keys
 * through handleKey()) both write to state_, from which the hosted view is built, and present()
 * sizes, places and shows the panel. An answer leaves as an event tagged with currentRequestId_,
 * so it has to be emitted before teardown(), which clears that id. The panel and the display
 * preferences are created on first use, and methods that can run earlier test hosted_.
 */
#include "windows/screen_action_dock_panel.h"

#include <algorithm>
#include <utility>

#include "base/unicode.h"
#include "platform/key_codes.h"
#include "platform/pasteboard.h"
#include "ui/front_application.h"
#include "windows/screen_action_dock_editor_keys.h"
#include "windows/screen_action_dock_view.h"
#include "wire/overlay_event.h"

namespace zorvat {

namespace {

using Phase = ScreenActionDockPhase;
using KeyDisposition = PanelHostPort::KeyDisposition;

// Both the panel's height before its first layout and the lower bound in fittingHeight(), which
// only a very short screen undercuts.
constexpr double kMinimumHeight = 132;
// The dock's bottom edge stands this far above the visible frame's.
constexpr double kBottomMargin = 28;

namespace Action {
constexpr std::string_view kSelect = "select";
constexpr std::string_view kInstruct = "instruct";
constexpr std::string_view kReview = "review";
constexpr std::string_view kDismiss = "dismiss";
constexpr std::string_view kCancel = "cancel";
}  // namespace Action

constexpr std::string_view kTypeTheTaskFirst = "Type the task first.";
constexpr std::string_view kTaskTooLong = "Keep the task under 4,000 characters.";

// The phases in which the user may type a task of their own.
bool offersOwnTask(Phase phase) { return phase == Phase::proposed || phase == Phase::empty || phase == Phase::error; }

PanelStyle dockStyle() {
  PanelStyle style;
  style.level = PanelLevel::kFloating;
  style.hasShadow = false;
  style.canBecomeKey = true;
  style.movableByBackground = false;
  return style;
}

}  // namespace

ScreenActionDockPanel::ScreenActionDockPanel(PanelServices services, Ports platform, EventSink& events)
    : services_(services), platform_(platform), events_(events) {}

ScreenActionDockPanel::~ScreenActionDockPanel() = default;

ViewPanel* ScreenActionDockPanel::viewPanel() { return hosted_ ? &hosted_->view() : nullptr; }

void ScreenActionDockPanel::ensurePanel() {
  if (hosted_) return;
  // Has to exist before the view is built, because the builder passed to the panel reads it
  // through the captured this.
  displayPreferences_ = std::make_unique<AccessibilityDisplayPreferences>(services_.displayPreferences);
  ScreenActionDockActions actions;
  // The view's controls live in the panel this controller owns, so they never outlive it.
  // Choosing a task and reviewing the saved one are not taken from hands that were typing elsewhere
  // as the dock appeared or moved on.
  actions.onSelect = [this](const ScreenTaskDockCandidate& candidate) {
    if (!protector_.refuses()) select(candidate);
  };
  actions.onEdit = [this](const ScreenTaskDockCandidate& candidate) { beginCandidateEdit(candidate); };
  actions.onInstruction = [this] { beginInstruction(); };
  actions.onReview = [this] {
    if (!protector_.refuses()) review();
  };
  actions.onCommitEdit = [this] { commitEdit(); };
  actions.onCancelEdit = [this] { cancelEdit(); };
  actions.onDismiss = [this] { dismiss(); };
  actions.onToggleEvidence = [this](std::optional<std::string> candidateId) {
    state_.setExpandedCandidateId(std::move(candidateId));
  };
  ViewPanelOptions options;
  // A click into the dock, whatever it lands on, sends its keys to the dock's key monitor.
  options.clickMakesKey = true;
  hosted_ = std::make_unique<HostedViewPanel>(
      services_, std::string(kPanelName), Rect{0, 0, kScreenActionDockWidth, kMinimumHeight}, dockStyle(),
      [this, actions](Appearance appearance) {
        return ScreenActionDockView(state_, actions, appearance, displayPreferences_->shouldReduceTransparency());
      },
      state_, std::move(options));
  fitOnStateChange_ = state_.observe([this] { fitAfterRebuild(); });
  fitOnDisplayChange_ = displayPreferences_->observe([this] { fitAfterRebuild(); });
}

// --- Requests -------------------------------------------------------------------------------

void ScreenActionDockPanel::takeRequest(const std::string& requestId, std::int64_t screenId) {
  // Only the first request remembers the front application. One that takes over without a
  // teardown() in between keeps the stored one, so closing the dock still returns to where the
  // user was before it appeared.
  if (!currentRequestId_) appToRestore_ = frontApplicationToRestore(platform_.workspaceApps);
  currentRequestId_ = requestId;
  currentScreenId_ = screenId;
}

void ScreenActionDockPanel::present() {
  ensurePanel();
  // Laid out first, then placed: the layout rebuilds the view from the new state, and
  // positionBottomCenter() measures that view again against the chosen screen's room. The panel is
  // brought forward last, at its final size and place.
  layoutToFittingSize();
  positionBottomCenter(currentScreenId_);
  hosted_->panel().orderFrontRegardless();
  keyMonitor_.installKeyDown([this](const KeyEvent& event) { return handleKey(event); });
}

void ScreenActionDockPanel::showCapturing(const std::string& requestId, std::int64_t screenId,
                                          const std::string& appLabel) {
  // Asked before the state changes and the panel is shown, so it tells what the user was doing
  // beforehand; protector_ gets the answer at the end.
  const bool typing = services_.typing.userIsTyping();
  takeRequest(requestId, screenId);
  state_.setPhase(Phase::capturing);
  state_.setScopeLabel("Window");
  state_.setAppLabel(appLabel.empty() ? "Current window" : appLabel);
  state_.setMessage(std::nullopt);
  state_.setCandidates({});
  state_.setExpandedCandidateId(std::nullopt);
  closeEditor();
  present();
  protector_.shown(typing);
}

// With no request being served any id is accepted, so an update can open the dock without
// showCapturing() before it. While one is served, updates for other ids are dropped, as are phase
// names that screenActionDockPhase() does not know.
bool ScreenActionDockPanel::takesUpdate(const std::string& requestId, const std::string& phase) const {
  return (!currentRequestId_ || *currentRequestId_ == requestId) && screenActionDockPhase(phase).has_value();
}

void ScreenActionDockPanel::update(const std::string& requestId, std::int64_t screenId, const std::string& phase,
                                   const std::string& scopeLabel, const std::string& appLabel,
                                   const std::optional<std::string>& message,
                                   const std::vector<ScreenTaskDockCandidate>& candidates) {
  if (!takesUpdate(requestId, phase)) return;
  const Phase known = *screenActionDockPhase(phase);
  // Read before takeRequest() sets the id, after which it would be true for a first update too.
  // Having an id is enough, since takesUpdate() has ruled out a different one.
  const bool sameRequest = currentRequestId_.has_value();
  // Choices that appear under hands typing into another panel, or into the dock's own editor that
  // this update closes, wait a moment; the dock's answers by key that moved it on do not.
  const bool typing =
      services_.typing.userIsTypingElsewhere(typingSource_) || (sameRequest && state_.isEditing() && userIsTyping());
  takeRequest(requestId, screenId);
  state_.setPhase(known);
  state_.setScopeLabel(scopeLabel);
  state_.setAppLabel(appLabel);
  state_.setMessage(message);
  // At most three are kept, as many as the number keys handle: five candidates become the first
  // three, and a shorter list is copied whole.
  state_.setCandidates({candidates.begin(), candidates.begin() + std::min<std::ptrdiff_t>(3, std::ssize(candidates))});
  state_.setExpandedCandidateId(std::nullopt);
  // The host repeats an update as the task makes progress; what the user is typing stays, and the
  // keys go on into it.
  const bool keepsEditor = sameRequest && editorStillOffered();
  // keepsEditor was judged on the phase and candidates just set, so an edit closes when its
  // candidate is gone from the new list or the phase stops offering it.
  if (!keepsEditor) closeEditor();
  present();
  if (keepsEditor) return;
  // A repeat while the user is not typing leaves a running wait as it is.
  if (typing) {
    protector_.shown(true);
  } else if (!sameRequest) {
    protector_.reset();
  }
}

// Goes straight to review() or select() without asking protector_, unlike clicks and keys, and
// logs a warning where there is nothing to act on.
void ScreenActionDockPanel::synthesizePrimary() {
  switch (state_.phase()) {
    case Phase::saved:
      review();
      return;
    case Phase::proposed:
      if (state_.candidates().empty()) {
        warn("synthesize_screen_task_primary ignored: no candidate");
      } else {
        select(state_.candidates().front());
      }
      return;
    default:
      warn("synthesize_screen_task_primary ignored: phase " + std::string(rawValue(state_.phase())));
  }
}

void ScreenActionDockPanel::teardown() {
  keyMonitor_.remove();
  protector_.reset();
  lastKey_.forget();
  if (hosted_) hosted_->panel().orderOut();
  restoreFrontApplication(platform_.workspaceApps, std::exchange(appToRestore_, std::nullopt));
  currentRequestId_.reset();
  closeEditor();
  state_.setCandidates({});
  state_.setMessage(std::nullopt);
  state_.setExpandedCandidateId(std::nullopt);
}

void ScreenActionDockPanel::giveUpKeyboard() {
  if (hosted_ && hosted_->panel().isKey()) hosted_->panel().resignKey();
}

// Being key is not enough, since a mere click also makes the dock key: the editor has to be open
// or a key to have arrived recently.
bool ScreenActionDockPanel::userIsTyping() {
  if (!hosted_ || !hosted_->panel().isVisible() || !hosted_->panel().isKey()) return false;
  return state_.isEditing() || lastKey_.withinInterval();
}

void ScreenActionDockPanel::teardownIfServing(const std::string& requestId) {
  // Comparing ids keeps the end of an older request from closing a dock that serves a newer one.
  // With no request, the empty optional equals no string.
  if (currentRequestId_ == requestId) teardown();
}

// --- The user's answers ------------------------------------------------------------------------

void ScreenActionDockPanel::select(const ScreenTaskDockCandidate& candidate) {
  // The first choice moves the phase on to saving, so a quick second click or key press fails this
  // test and sends nothing.
  if (!currentRequestId_ || state_.phase() != Phase::proposed) return;
  state_.setPhase(Phase::saving);
  state_.setMessage(std::nullopt);
  closeEditor();
  layoutToFittingSize();
  emitAction(Action::kSelect, candidate.candidateId);
}

bool ScreenActionDockPanel::editorStillOffered() const {
  const std::optional<std::string>& target = state_.editorCandidateId();
  if (!target) return false;
  // The user's own task is not tied to a candidate, so the phase alone decides; a candidate's edit
  // also needs its id still in the list.
  if (*target == kScreenInstructionSentinel) return offersOwnTask(state_.phase());
  const std::vector<ScreenTaskDockCandidate>& candidates = state_.candidates();
  return state_.phase() == Phase::proposed &&
         std::any_of(candidates.begin(), candidates.end(),
                     [&](const ScreenTaskDockCandidate& candidate) { return candidate.candidateId == *target; });
}

void ScreenActionDockPanel::beginCandidateEdit(const ScreenTaskDockCandidate& candidate) {
  if (state_.phase() != Phase::proposed) return;
  state_.setEditorCandidateId(candidate.candidateId);
  state_.setEditorText(candidate.objective);
  layoutToFittingSize();
}

void ScreenActionDockPanel::beginInstruction() {
  if (!offersOwnTask(state_.phase())) return;
  state_.setEditorCandidateId(std::string(kScreenInstructionSentinel));
  state_.setEditorText({});
  layoutToFittingSize();
}

void ScreenActionDockPanel::review() {
  if (!currentRequestId_ || state_.phase() != Phase::saved) return;
  emitAction(Action::kReview);
  teardown();
}

void ScreenActionDockPanel::commitEdit() {
  if (!currentRequestId_) return;
  // A separate string, because closeEditor() empties the state's text before the event is sent. A
  // refused text keeps its blanks in the editor; only the submission is trimmed.
  const std::string text(trimBlank(state_.editorText(), BlankSet::host));
  // A refused submission keeps the editor open and says why under it.
  if (text.empty()) {
    state_.setMessage(std::string(kTypeTheTaskFirst));
    return;
  }
  // Typing stops at the limit, but beginCandidateEdit() puts a candidate's wording into the editor
  // uncut, and that may be longer.
  if (graphemeCount(text) > kScreenTaskTextLimit) {
    state_.setMessage(std::string(kTaskTooLong));
    return;
  }
  const std::optional<std::string> target = state_.editorCandidateId();
  // An instruction has no candidate to refer to, so the event carries the text alone, and the
  // phase moves to understanding, which does not offer the editor.
  if (target == kScreenInstructionSentinel) {
    state_.setPhase(Phase::understanding);
    closeEditor();
    layoutToFittingSize();
    emitAction(Action::kInstruct, std::nullopt, text);
    return;
  }
  const std::vector<ScreenTaskDockCandidate>& candidates = state_.candidates();
  const auto edited = std::find_if(candidates.begin(), candidates.end(),
                                   [&](const ScreenTaskDockCandidate& c) { return target == c.candidateId; });
  if (edited == candidates.end()) {
    cancelEdit();
    return;
  }
  const ScreenTaskDockCandidate candidate = *edited;
  state_.setPhase(Phase::saving);
  closeEditor();
  layoutToFittingSize();
  // Wording equal to the candidate's own is sent as no override, so the event carries a text only
  // when it differs.
  emitAction(Action::kSelect, candidate.candidateId,
             canonicallyEqual(text, candidate.objective) ? std::nullopt : std::optional<std::string>(text));
}

void ScreenActionDockPanel::cancelEdit() {
  closeEditor();
  // The message may be a refusal from commitEdit(), which means nothing once the editor is closed.
  state_.setMessage(std::nullopt);
  layoutToFittingSize();
}

void ScreenActionDockPanel::dismiss() {
  if (currentRequestId_) emitAction(Action::kDismiss);
  teardown();
}

void ScreenActionDockPanel::closeEditor() {
  state_.setEditorCandidateId(std::nullopt);
  state_.setEditorText({});
}

// --- Size and place ------------------------------------------------------------------------------

double ScreenActionDockPanel::fittingHeight() {
  const double height = std::clamp(hosted_->view().fittingSize().height, kMinimumHeight, kScreenActionDockMaxHeight);
  if (!visibleFrame_) return height;
  // Never taller than the room the visible frame leaves above the margin (all of the visible frame
  // on a screen too short even for the smallest dock): the top edge stays on the screen, and the
  // card is cut above its footer instead.
  const double room = std::max(visibleFrame_->height - kBottomMargin, std::min(kMinimumHeight, visibleFrame_->height));
  // A visible frame 600 high leaves room for 572. One of 150 gives the minimum of 132, as 122
  // would be too little, and one of 100 gives all 100.
  return std::max(0.0, std::min(height, room));
}

void ScreenActionDockPanel::layoutToFittingSize() {
  if (!hosted_) return;
  hosted_->view().rebuild();
  const Rect frame = hosted_->panel().frame();
  // The lower-left corner stays: the dock grows upwards.
  hosted_->panel().setFrame({frame.x, frame.y, kScreenActionDockWidth, fittingHeight()});
}

void ScreenActionDockPanel::fitAfterRebuild() { fitOnce_.post(); }

// Leaves a hidden panel alone and sets the frame only when the height differs. Unlike
// layoutToFittingSize() it measures the view as it stands, without rebuilding it.
void ScreenActionDockPanel::fitRebuilt() {
  if (!hosted_ || !hosted_->panel().isVisible()) return;
  const Rect frame = hosted_->panel().frame();
  const double height = fittingHeight();
  if (height != frame.height) hosted_->panel().setFrame({frame.x, frame.y, kScreenActionDockWidth, height});
}

void ScreenActionDockPanel::positionBottomCenter(std::int64_t screenId) {
  const std::vector<Screen> screens = services_.screens.screens();
  std::optional<Screen> screen;
  // The id is an index into the list of screens. One out of range, such as -1, or 2 with two
  // screens, falls back to the main screen and then to the first.
  if (screenId >= 0 && static_cast<std::uint64_t>(screenId) < screens.size()) {
    screen = screens[static_cast<std::size_t>(screenId)];
  } else if (std::optional<Screen> main = services_.screens.mainScreen()) {
    screen = main;
  } else if (!screens.empty()) {
    screen = screens.front();
  }
  if (!screen) return;
  visibleFrame_ = screen->visibleFrame;
  const Rect& visible = *visibleFrame_;
  const double height = fittingHeight();
  // The margin gives way only on a screen too short for the dock above it.
  const double y = std::min(visible.y + kBottomMargin, visible.y + visible.height - height);
  // In a visible frame starting at 0 and 600 high, a dock of 132 stands at y 28. In one 150 high
  // it stands at 18, with its top on the frame's edge.
  hosted_->panel().setFrame(
      {visible.x + visible.width / 2 - kScreenActionDockWidth * 0.5, y, kScreenActionDockWidth, height});
}

// --- Keys ----------------------------------------------------------------------------------------

PanelHostPort::KeyDisposition ScreenActionDockPanel::handleKey(const KeyEvent& event) {
  // Keys for another of the helper's panels pass: the user is typing there.
  if (!hosted_ || event.window != &hosted_->panel() || !hosted_->panel().isVisible()) return KeyDisposition::kPass;
  // Noted before the refusal below, so userIsTyping() counts refused keys too.
  lastKey_.arrived();
  // A dock that appeared under the user's typing takes none of it: the keys were aimed elsewhere.
  if (protector_.refuses()) return KeyDisposition::kConsume;
  if (state_.isEditing()) return handleEditorKey(event);
  // A copy, because the answers below change the state while still holding a reference to one of
  // these candidates.
  const std::vector<ScreenTaskDockCandidate> candidates = state_.candidates();
  switch (event.keyCode) {
    case KeyCode::kE:
      if (candidates.empty()) return KeyDisposition::kPass;
      beginCandidateEdit(candidates.front());
      return KeyDisposition::kConsume;
    case KeyCode::k1:
    case KeyCode::k1 + 1:
    case KeyCode::k3: {
      // k1 gives index 0 and k1 + 1 gives 1, so with a single candidate the second key passes on.
      const auto index = static_cast<std::size_t>(event.keyCode - KeyCode::k1);
      if (index >= candidates.size()) return KeyDisposition::kPass;
      select(candidates[index]);
      return KeyDisposition::kConsume;
    }
    case KeyCode::kReturn:
    case KeyCode::kKeypadEnter:
      if (state_.phase() == Phase::saved) {
        review();
      } else if (!candidates.empty()) {
        select(candidates.front());
      } else {
        // Does nothing in a phase that offers no own task, such as capturing, but Return is
        // consumed all the same.
        beginInstruction();
      }
      return KeyDisposition::kConsume;
    case KeyCode::kEscape:
      if (currentRequestId_) emitAction(Action::kCancel);
      teardown();
      return KeyDisposition::kConsume;
    default:
      return KeyDisposition::kPass;
  }
}

PanelHostPort::KeyDisposition ScreenActionDockPanel::handleEditorKey(const KeyEvent& event) {
  const ScreenActionDockEditorKey key =
      screenActionDockEditorKey(event, state_.editorText(), [this] { return readPlainText(platform_.pasteboard); });
  switch (key.effect) {
    case ScreenActionDockEditorKey::Effect::cancel:
      cancelEdit();
      break;
    case ScreenActionDockEditorKey::Effect::commit:
      commitEdit();
      break;
    case ScreenActionDockEditorKey::Effect::edit:
      state_.setEditorText(key.text);
      break;
    case ScreenActionDockEditorKey::Effect::none:
      break;
  }
  // Consumed even when the key had no effect, so nothing typed at the open editor is passed on.
  return KeyDisposition::kConsume;
}

// --- Events --------------------------------------------------------------------------------------

void ScreenActionDockPanel::emitAction(std::string_view action, std::optional<std::string> candidateId,
                                       std::optional<std::string> objectiveOverride) {
  events_.emit(OverlayEvent::ScreenTaskAction{currentRequestId_.value_or(""), std::string(action),
                                              std::move(candidateId), std::move(objectiveOverride)});
}

void ScreenActionDockPanel::warn(std::string message) {
  events_.emit(OverlayEvent::Log{LogLevel::warn, std::move(message)});
}

}  // namespace zorvat
