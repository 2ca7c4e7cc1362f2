#pragma once
// The cursor overlay: one controller beside the mouse pointer for one Tavro Cursor or Tavro Action
// request. It shows the thinking bubble, then the host's reply pills or review card, or an error
// bubble, and closes on the user's choice, a dismissal or an idle time-out. A picked pill is pasted
// at once into the front application; an approved review reply is pasted only after the host has
// confirmed it, and only into the conversation the request was opened over. Every dismissal of a
// visible overlay is reported to the host.
//
// The panel, its view and its monitors (Escape, clicks outside, applications that lose the front)
// are made on first use and kept for the life of the controller. Delayed work (the idle time-out,
// the editor's focus step, the approved paste's delay) sits on a one-shot timer that is re-armed or
// cancelled, so a timer armed for one request or edit never acts on a newer one. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "overlay/cursor_paste_binding.h"
#include "overlay/overlay_content.h"
#include "overlay/overlay_state.h"
#include "overlay/panel_state_machine.h"
#include "platform/accessibility.h"
#include "platform/accessibility_value.h"
#include "platform/clock.h"
#include "platform/geometry.h"
#include "platform/one_shot_timer.h"
#include "platform/owned_tasks.h"
#include "platform/panel_host.h"
#include "platform/pasteboard.h"
#include "platform/permissions_port.h"
#include "platform/scoped_monitor.h"
#include "platform/scoped_observer.h"
#include "platform/sleeper.h"
#include "platform/worker_pool.h"
#include "platform/workspace_apps.h"
#include "ui/activation_protector.h"
#include "ui/hosted_view_panel.h"
#include "ui/panel_services.h"
#include "ui/view_panel.h"
#include "wire/event_sink.h"

namespace zorvat {

class Injector;
class OverlaySounds;
class ScanOverlayPanel;

// The host's confirmation of an approved review reply.
struct ApprovedPaste {
  std::string requestId;
  std::string cycleId;
  std::string candidateId;
  std::string finalText;
  std::string pasteToken;
  bool operator==(const ApprovedPaste&) const = default;
};

// The wire reason of a dismissal: an action request reports its own reasons.
std::string overlayWireReason(const std::string& reason, bool actionMode);

class OverlayPanel {
 public:
  static constexpr std::string_view kPanelName = "overlay";
  static constexpr std::int64_t kReplyIdleTimeoutMillis = 20'000;
  static constexpr std::int64_t kActionIdleTimeoutMillis = 8'000;
  static constexpr std::int64_t kErrorIdleTimeoutMillis = 3'000;
  static constexpr std::int64_t kEditorFocusDelayMillis = 50;
  static constexpr std::int64_t kApprovedPasteDelayMillis = 180;
  // How the panel moves to the size of a face the host's answer brings: the pills, the review card
  // or the error bubble. The thinking face takes its size at once, before the panel is placed.
  static constexpr PanelAnimation kFaceResize{0.28, PanelAnimation::Curve::kEaseInEaseOut};

  struct Ports {
    // The ports of this name in a wider record (the platform's, a caller's own).
    template <typename Wider>
    static Ports of(const Wider& ports) {
      return {
          .workers = ports.workers,
          .workspaceApps = ports.workspaceApps,
          .accessibility = ports.accessibility,
          .permissions = ports.permissions,
          .pasteboard = ports.pasteboard,
          .clock = ports.clock,
          .sleeper = ports.sleeper,
      };
    }

    WorkerPool& workers;  // reads of the captured chat, off the main thread
    WorkspaceAppsPort& workspaceApps;
    AccessibilityPort& accessibility;
    PermissionsPort& permissions;
    PasteboardPort& pasteboard;  // the review editor's copy and paste
    const Clock& clock;
    SleeperPort& sleeper;  // the paste binding's look gives some applications a moment to build their tree
  };

  // `platform` is what the overlay reads of the desktop: the front application, its focused field
  // and the paste binding over it; `injector` pastes a picked pill or an approved reply.
  OverlayPanel(PanelServices services, Ports platform, Injector& injector, OverlaySounds& sounds,
               ScanOverlayPanel& scanOverlay, EventSink& events);
  ~OverlayPanel();
  OverlayPanel(const OverlayPanel&) = delete;
  OverlayPanel& operator=(const OverlayPanel&) = delete;

  // Opens the overlay for a new request at the point (screen points, origin at the top-left of the
  // main screen, y growing downwards); action is true for Tavro Action requests.
  void showThinking(Point at, const std::string& requestId, bool action);
  // The host's one to three candidates, with an optional review cycle, for the active request.
  void showCandidates(const std::string& requestId, const std::vector<std::string>& candidates,
                      const DraftReview* review);
  // The host's confirmation of an approved review reply.
  void commitReview(const std::string& requestId, const std::string& cycleId, const std::string& candidateId,
                    const std::string& finalText, const std::string& pasteToken);
  // The host's generation error for the active request; the message is not shown.
  void draftErrored(const std::string& requestId, const std::string& errorCode, const std::string& message);
  // A choice of the first candidate made by the host.
  void synthesizeSelectFirstCandidate();

  // Closes the overlay whatever request it serves; reports the dismissal only if it was visible.
  void dismiss(const std::string& reason);
  // A paste's keys are about to go to the key window: the panel gives the keyboard back to the
  // application in front, keeping what its editor holds.
  void giveUpKeyboard();
  // The host's hide: closes the overlay (reason "host_hide") only while it serves requestId; a hide
  // without an id closes nothing while a request is active.
  void hideIfServing(const std::optional<std::string>& requestId);

  // The user is typing into the review editor: it is open, or a key just reached the panel. A face
  // shown while the user types into any of the helper's panels refuses key commands and clicks on a
  // pill or Approve for a moment (activation_protector.h).
  bool userIsTyping();

  // What tests read.
  const PanelState& state() const { return machine_.state(); }
  const OverlayState& viewState() const { return state_; }
  // Hears every change of the view state, as the faces do.
  [[nodiscard]] Subscription observeViewState(std::function<void()> observer) {
    return state_.observe(std::move(observer));
  }
  const std::optional<std::string>& currentRequestId() const { return currentRequestId_; }
  const std::optional<CursorPasteBinding>& cursorPasteBinding() const { return cursorPasteBinding_; }
  const std::optional<ApprovedPaste>& approvedPaste() const { return approvedPaste_; }
  bool isVisible() const { return hosted_ && hosted_->panel().isVisible(); }
  // The panel's frame (bottom-left origin), once it exists.
  std::optional<Rect> frame() const;
  // The view the panel hosts, once it exists.
  ViewPanel* viewPanel();

 private:
  // Makes the panel, its view and the monitors the first time the controller is used.
  void ensurePanel();
  void renderDismiss(const std::string& reason);
  // Hides the record, then closes the panel.
  void hideAndDismiss(const std::string& reason);
  void positionPanel(Point anchor);
  // Finishes the review edit whenever the editor is open or still takes the keyboard, giving the
  // captured application its focus back: the panel never keeps the keyboard past a new request, a
  // new face or a dismissal.
  void finishOpenReviewEdit();
  void resize(Size size, std::optional<PanelAnimation> animation);
  // Moves the panel, animated, to the size of a face the host's answer brings.
  void resizeToAnswer(Size size);
  // A same-request update of the review keeps the open editor when its candidate is still offered.
  bool keepsOpenEdit(const DraftReview* review) const;
  void scheduleIdleTimeout(std::int64_t millis);
  void cancelIdleTimeout();
  bool isProcessing() const;

  // The monitors' handlers.
  PanelHostPort::KeyDisposition escapeKeyDown(const KeyEvent& event);
  void mouseDownElsewhere(Point location);
  void applicationDeactivated();

  // Pills.
  void selectCandidate(std::size_t index, const std::string& text);

  // The review card: selection, editing, approval and the approved paste.
  void selectReviewCandidate(const std::string& candidateId);
  void beginReviewEdit();
  void focusReviewEditor();
  // destinationChecked: the destination was just found current off the main thread, so it is not
  // read again before the focus goes back.
  void finishReviewEditing(bool restoreHost, bool destinationChecked = false);
  void syncLiveReviewEditorText();
  std::optional<std::string> accessibilityReviewEditorText();
  std::optional<std::string> firstEditorText() const;
  void approveReview();
  void regenerateReview();
  void attemptApprovedPaste();
  void performApprovedPaste(const ApprovedPaste& paste, const std::string& attemptId,
                            std::optional<Pid> expectedHostPid);
  // The paste of the approval the host confirmed, once its destination was found current.
  void pasteApproved(const ApprovedPaste& paste, const std::string& attemptId, Pid host);
  // No dismissal, new request or new approval came since the paste was started.
  bool pasteStillWanted(const ApprovedPaste& paste) const;
  void failApprovedPaste(const ApprovedPaste& paste, const std::string& attemptId, std::string_view failureCode);
  // The look at the request's application when it opens: its focused field and the conversation
  // the request is bound to, read on a worker so the thinking bubble shows at once.
  struct RequestLook {
    std::optional<AXElement> focusedElement;
    std::optional<CursorPasteBinding> binding;
  };
  void lookAtRequestApplication(bool action);
  void requestLookArrived(std::uint64_t look, RequestLook result);
  // Runs `next` once the request's look is in: now when it is, else as it arrives; never once the
  // request has gone.
  void whenRequestLookIn(std::function<void()> next);
  // Runs `read` on a worker; `done` takes its answer on the main loop while this controller lives.
  template <class T>
  void offMainThread(std::function<T()> read, std::function<void(T)> done);
  // Whether the captured application still shows the bound conversation, read off the main thread
  // within kCursorBindingReadBudgetMillis; `done` takes the answer on the main loop.
  void checkDestination(Pid expectedHostPid, std::function<void(bool current)> done);
  void checkApprovalDestination(std::uint64_t approval);
  void approvalChecked(std::uint64_t approval, CursorPasteDestination found);
  // The card stays with the edit and says why nothing was sent.
  void refuseApproval(CursorPasteDestination cause);
  // The process id of the captured application while it is still frontmost; none otherwise.
  std::optional<Pid> frontmostCapturedPid();
  bool destinationIsCurrent(Pid expectedHostPid);
  // Within a deadline (the clock's uptimeNanos) the caller shares with a look of its own.
  bool destinationIsCurrent(Pid expectedHostPid, std::int64_t deadlineNanos);
  bool frontmostIs(Pid pid);

  PanelServices services_;
  Ports platform_;
  // What the looks at the request's application and the destination checks read.
  AXContextReader::ReaderPorts readers_;
  Injector& injector_;
  OverlaySounds& sounds_;
  ScanOverlayPanel& scanOverlay_;
  EventSink& events_;
  OverlayState state_;
  PanelStateMachine machine_;
  std::optional<std::string> currentRequestId_;
  // The request whose picked pill waits for the pasteboard: a second pick of it is not taken.
  std::optional<std::string> pillPasteWaitingFor_;
  std::optional<RunningApplication> appToRestore_;
  std::optional<AXElement> focusedElementToRestore_;
  bool actionMode_ = false;
  // The anchor the panel was last placed by: a face that grows is placed again from it.
  std::optional<Point> placedBy_;
  std::optional<ApprovedPaste> approvedPaste_;
  // The captured field's value when the user last approved (none: not known).
  std::optional<std::string> fieldValueAtApproval_;
  std::optional<CursorPasteBinding> cursorPasteBinding_;
  // The request's look: a newer request or a dismissal makes an older look's answer stale.
  std::uint64_t lookGeneration_ = 0;
  bool lookPending_ = false;
  std::function<void()> afterLook_;
  // The approval whose destination is being checked; a newer face or request makes it stale.
  std::uint64_t approvalGeneration_ = 0;
  ActivationProtector protector_{platform_.clock};
  RecentKey lastKey_{platform_.clock};  // a key for the panel

  std::unique_ptr<OverlayContent> content_;
  std::unique_ptr<HostedViewPanel> hosted_;
  ScopedMonitor escapeMonitor_{services_.panelHost};
  ScopedMonitor clickMonitor_{services_.panelHost};
  WorkspaceAppsObserver deactivateObserver_{platform_.workspaceApps};

  OneShotTimer idleTimer_{services_.loop};
  OneShotTimer focusTimer_{services_.loop};
  OneShotTimer pasteTimer_{services_.loop};
  OwnedTasks tasks_{services_.loop};
  // Last: asked for as long as the panel it asks about lives.
  TypingPanels::Source typingSource_ = services_.typing.add([this] { return userIsTyping(); });
};

}  // namespace zorvat
