#pragma once
// The flow window: shows a plan or draft card near a screen point for the host's request and
// sends the user's answer back as "flow_action" and "panel_dismissed"; the same card carries the
// final-paste preview, whose approval only a click can give, and runs the approved paste. It owns
// the process's one final-paste claim. Its floating panel is created the first time a card is
// shown and kept until the process ends; while a card is up, its keys (S, E, Return, Escape, the
// inline edit's typing) reach the controller when the user has clicked into the card. One
// controller for the process, main loop only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "delivery/final_paste_state_machine.h"
#include "delivery/injector.h"
#include "observation/reader_ports.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/owned_tasks.h"
#include "platform/panel_host.h"
#include "platform/pasteboard.h"
#include "platform/permissions_port.h"
#include "platform/random_source.h"
#include "platform/scoped_monitor.h"
#include "platform/sleeper.h"
#include "platform/workspace_apps.h"
#include "ui/accessibility_display_preferences.h"
#include "ui/activation_protector.h"
#include "ui/hosted_view_panel.h"
#include "ui/panel_services.h"
#include "ui/view_panel.h"
#include "windows/flow_window_state.h"
#include "windows/fp10_operational_mode.h"
#include "wire/event_sink.h"
#include "wire/final_paste_protocol.h"
#include "wire/overlay_command.h"
#include "wire/overlay_command_items.h"

namespace zorvat {

class FlowWindowPanel {
 public:
  // The name the flow window's panel is created with.
  static constexpr std::string_view kPanelName = "flow";

  // What a synthesised approval must pass: the environment the process started with, the path it
  // was started from, and the values shared with the test harness (the build's, unless a test
  // gives its own).
  struct ApprovalGate {
    Environment environment;
    std::string executablePath;
    Fp10OperationalMode::SharedSecrets secrets = Fp10OperationalMode::builtInSecrets();
  };

  struct Ports {
    // The ports of this name in a wider record (the platform's, a caller's own).
    template <typename Wider>
    static Ports of(const Wider& ports) {
      return {
          .workspaceApps = ports.workspaceApps,
          .pasteboard = ports.pasteboard,
          .random = ports.random,
          .clock = ports.clock,
          .permissions = ports.permissions,
          .accessibility = ports.accessibility,
          .sleeper = ports.sleeper,
      };
    }

    WorkspaceAppsPort& workspaceApps;
    PasteboardPort& pasteboard;  // the draft's copy and the inline edit's paste
    RandomBytesSource& random;   // the final paste's nonces
    const Clock& clock;
    // The final paste's destination check.
    PermissionsPort& permissions;
    AccessibilityPort& accessibility;
    SleeperPort& sleeper;
  };

  // `platform` is the desktop the card reads and a final paste is checked against again; `injector`
  // writes an approved final paste, whose attachments are checked again in `fileSystem`.
  FlowWindowPanel(PanelServices services, Ports platform, Injector& injector, FileSystem& fileSystem, ApprovalGate gate,
                  EventSink& events);
  ~FlowWindowPanel();
  FlowWindowPanel(const FlowWindowPanel&) = delete;
  FlowWindowPanel& operator=(const FlowWindowPanel&) = delete;

  // Shows the approval card for a request, replacing any card up without an event for it; refused
  // with a warning while an approved paste awaits its perform.
  void show(const std::string& requestId, const OverlayCommand::Point& anchor, const std::string& title,
            const std::vector<FlowStep>& steps, const std::string& primaryLabel,
            const std::optional<std::string>& draftBody, const std::optional<FlowGrounding>& grounding,
            bool saveEnabled, bool executeEmptyPlan);
  // Shows the "Ready to paste" card once the claim took the preview; a warning otherwise.
  void showFinalPastePreview(const ShowFinalPastePreviewCommand& command);
  // Always answers with exactly one "final_paste_result", after its own paste, which waits until an
  // earlier paste's Command-V has been read; closes the card only when it shows a preview.
  void performFinalPaste(const PerformFinalPasteCommand& command);
  // The end-to-end harness's approval click, only inside its environment and for the preview shown.
  void synthesizeFinalPasteApproval(const SynthesizeFinalPasteApprovalCommand& command);
  // Presses the primary button of a visible approval card; a warning otherwise.
  void synthesizePrimaryAction();
  // Closes the card; "panel_dismissed" only when it was visible and unanswered.
  void hide(const std::string& reason);
  // A paste's keys are about to go to the key window: the panel gives the keyboard back to the
  // application in front, keeping what its editor holds.
  void giveUpKeyboard();

  // The card's answers: a button's action string, the primary mode's raw value, or a key's.
  void choose(const std::string& action);

  // The user is typing into the card: it is key, with its edit open or a key just typed into it. A
  // card shown while the user types into any of the helper's panels refuses key commands and clicks
  // on its answers for a moment (activation_protector.h).
  bool userIsTyping();

  // What tests read.
  const FlowWindowState& state() const { return state_; }
  const std::optional<std::string>& currentRequestId() const { return currentRequestId_; }
  bool resolved() const { return resolved_; }
  const FinalPasteStateMachine::State& finalPasteState() const { return finalPasteStateMachine_.state(); }
  // The view the panel hosts; none before a card was first shown.
  ViewPanel* viewPanel();

  // A reason the host understands: the card's own reasons pass, any other becomes "host_deactivate".
  static std::string wireReason(const std::string& reason);

 private:
  void ensurePanel();
  void present(const OverlayCommand::Point& anchor);
  // Remembers the request and the application in front, to give the front back at the close.
  void takeRequest(const std::string& requestId);
  // Hides the card and lets go of the request, its preview and the final-paste claim.
  void close();

  void resolveChoice(const std::string& action, const std::string& requestId);
  void escape();
  void submitInlineEdit();
  void copyDraft(const std::string& requestId);
  // False when the pasteboard refused the draft; nothing to write counts as written.
  bool writeDraftBodyToClipboard();
  void chooseFinalPaste(const std::string& action);
  void approveFinalPaste();
  void appendToInlineEdit(const std::string& addition);

  void layoutToFittingSize();
  void positionPanel(const OverlayCommand::Point& anchor);
  // Lays out one more piece of a long final-paste body on the next turn of the loop, and so on
  // until the whole body is drawn; a newer preview or a close stops it.
  void layOutNextBodyPiece(std::uint64_t generation);

  // A click on one of the card's buttons; an answer refused while the card is protected.
  void clicked(const std::string& action);
  // An open inline edit of this request, kept when its card is shown again.
  bool editOpenFor(const std::string& requestId);

  PanelHostPort::KeyDisposition handleKey(const KeyEvent& event);
  PanelHostPort::KeyDisposition handleInlineEditKey(const KeyEvent& event);

  void warn(std::string message);
  void performFinalPasteNow(const PerformFinalPasteCommand& command);

  PanelServices services_;
  Ports platform_;
  // What a final paste's destination check reads.
  AXContextReader::ReaderPorts readers_;
  Injector& injector_;
  FileSystem& fileSystem_;
  ApprovalGate gate_;
  EventSink& events_;
  FlowWindowState state_;
  FinalPasteStateMachine finalPasteStateMachine_;
  // The destination field's value when the user approved the final paste (none: not known).
  std::optional<std::string> fieldValueAtApproval_;
  std::optional<ShowFinalPastePreviewCommand> retainedFinalPastePreview_;
  std::optional<std::string> currentRequestId_;
  std::optional<Pid> appToRestore_;
  bool resolved_ = false;
  std::uint64_t cardGeneration_ = 0;  // one more for each card the host shows
  // The anchor the card was last placed by: a card that grows past the screen is placed afresh by it.
  std::optional<Point> placedBy_;
  ActivationProtector protector_{platform_.clock};
  // The pieces the final-paste body shown is drawn in, and which showing lays them out.
  std::size_t bodyPieceCount_ = 0;
  std::uint64_t bodyLayoutGeneration_ = 0;
  RecentKey lastKey_{platform_.clock};  // a key for the card

  // Created the first time a card is shown; the panel shows the view.
  std::unique_ptr<AccessibilityDisplayPreferences> displayPreferences_;
  std::unique_ptr<HostedViewPanel> hosted_;
  // Declared after the panel, so no key reaches the controller while its panel is let go of.
  ScopedMonitor keyMonitor_{services_.panelHost};
  // The body's next piece, a perform waiting for the pasteboard and a final paste's answer do
  // nothing once the card is gone.
  OwnedTasks tasks_{services_.loop};
  // Last: asked for as long as the panel it asks about lives.
  TypingPanels::Source typingSource_ = services_.typing.add([this] { return userIsTyping(); });
};

}  // namespace zorvat
