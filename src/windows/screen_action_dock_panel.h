#pragma once
// The screen action dock: offers the host's candidate screen tasks at the bottom centre of a
// screen and takes a typed task. It follows one request at a time: showCapturing takes the dock
// over for a request, update takes it only when it follows none or the same one, and only a
// teardown lets it go. The user's answers (a click, E, 1 to 3, Return, Escape, the editor) go to
// the host as "screen_task_action"; the host moves the phase. Its floating panel is created the
// first time the dock is shown and kept until the process ends. One controller for the process,
// main loop only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/geometry.h"
#include "platform/owned_tasks.h"
#include "platform/panel_host.h"
#include "platform/pasteboard.h"
#include "platform/scoped_monitor.h"
#include "platform/workspace_apps.h"
#include "ui/accessibility_display_preferences.h"
#include "ui/activation_protector.h"
#include "ui/hosted_view_panel.h"
#include "ui/panel_services.h"
#include "ui/view_panel.h"
#include "windows/screen_action_dock_state.h"
#include "wire/event_sink.h"
#include "wire/overlay_command_items.h"

namespace zorvat {

class ScreenActionDockPanel {
 public:
  // The name the dock's panel is created with.
  static constexpr std::string_view kPanelName = "dock";

  struct Ports {
    WorkspaceAppsPort& workspaceApps;  // the application the dock takes the front from and gives it back to
    PasteboardPort& pasteboard;        // the editor's paste
    const Clock& clock;
  };

  ScreenActionDockPanel(PanelServices services, Ports platform, EventSink& events);
  ~ScreenActionDockPanel();
  ScreenActionDockPanel(const ScreenActionDockPanel&) = delete;
  ScreenActionDockPanel& operator=(const ScreenActionDockPanel&) = delete;

  // Shows the capturing phase for a request; a call for another request takes the dock over.
  void showCapturing(const std::string& requestId, std::int64_t screenId, const std::string& appLabel);
  // Applies the host's phase, labels, message and first three candidates; ignored while the dock
  // follows another request, and for a phase outside the seven. An open editor stays, with its
  // text, while the update is for the same request and what it edits is still offered (editing a
  // candidate still listed in phase proposed, or a task of the user's own in a phase that takes
  // one); otherwise it closes.
  void update(const std::string& requestId, std::int64_t screenId, const std::string& phase,
              const std::string& scopeLabel, const std::string& appLabel, const std::optional<std::string>& message,
              const std::vector<ScreenTaskDockCandidate>& candidates);
  // Whether update would take these: asked before the dock takes the screen over from other panels.
  bool takesUpdate(const std::string& requestId, const std::string& phase) const;
  // The host's stand-in for the user's primary answer: the review once saved, the first candidate
  // while proposed; a warning otherwise.
  void synthesizePrimary();
  // Closes the dock, gives the front back to the application it was taken from and forgets the
  // request; writes nothing.
  void teardown();
  // The teardown, only while the dock follows requestId.
  void teardownIfServing(const std::string& requestId);
  // A paste's keys are about to go to the key window: the panel gives the keyboard back to the
  // application in front, keeping what its editor holds.
  void giveUpKeyboard();

  // The user is typing into the dock: it is key, with its editor open or a key just typed into it.
  // A dock shown or moved on while the user types into any of the helper's panels refuses its keys
  // and the clicks that choose or review a task for a moment (activation_protector.h).
  bool userIsTyping();

  // The request the dock follows, if any.
  const std::optional<std::string>& currentRequestId() const { return currentRequestId_; }
  const ScreenActionDockState& state() const { return state_; }
  // The view the panel hosts; none before the dock was first shown.
  ViewPanel* viewPanel();

 private:
  void ensurePanel();
  // Remembers the front application when no request is followed, then follows this one.
  void takeRequest(const std::string& requestId, std::int64_t screenId);
  void present();

  // The user's answers.
  void select(const ScreenTaskDockCandidate& candidate);
  void beginCandidateEdit(const ScreenTaskDockCandidate& candidate);
  void beginInstruction();
  void review();
  void commitEdit();
  void cancelEdit();
  void dismiss();
  void closeEditor();
  // Whether the phase and candidates still offer what the open editor edits.
  bool editorStillOffered() const;

  void layoutToFittingSize();
  // Follows the content's height once it was built again (an opened evidence row, a message).
  void fitAfterRebuild();
  void fitRebuilt();
  double fittingHeight();
  void positionBottomCenter(std::int64_t screenId);

  PanelHostPort::KeyDisposition handleKey(const KeyEvent& event);
  PanelHostPort::KeyDisposition handleEditorKey(const KeyEvent& event);

  void emitAction(std::string_view action, std::optional<std::string> candidateId = std::nullopt,
                  std::optional<std::string> objectiveOverride = std::nullopt);
  void warn(std::string message);

  PanelServices services_;
  Ports platform_;
  EventSink& events_;
  ScreenActionDockState state_;
  std::optional<std::string> currentRequestId_;
  std::int64_t currentScreenId_ = 0;
  // The visible frame of the screen the dock was last placed on, which bounds its height.
  std::optional<Rect> visibleFrame_;
  std::optional<Pid> appToRestore_;
  ActivationProtector protector_{platform_.clock};
  RecentKey lastKey_{platform_.clock};  // a key for the dock

  // Created the first time the dock is shown; the panel shows the view.
  std::unique_ptr<AccessibilityDisplayPreferences> displayPreferences_;
  std::unique_ptr<HostedViewPanel> hosted_;
  // Declared after the panel, so no key reaches the controller while its panel is let go of.
  ScopedMonitor keyMonitor_{services_.panelHost};
  Subscription fitOnStateChange_;
  Subscription fitOnDisplayChange_;
  OwnedTasks tasks_{services_.loop};
  OwnedTasks::Once fitOnce_{tasks_, [this] { fitRebuilt(); }};
  // Last: asked for as long as the panel it asks about lives.
  TypingPanels::Source typingSource_ = services_.typing.add([this] { return userIsTyping(); });
};

}  // namespace zorvat
