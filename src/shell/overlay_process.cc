/*
 * Builds the helper's services in dependency order, joins them with callbacks and ends the process
 * once pending pastes have settled. The constructor hands each service the ports it needs and
 * references to services built before it; links that run the other way are set in its body. When a
 * permission arrives, the monitor calls back here, and the tap is started before the status is
 * sent again. Ending goes through the injector, which decides when the terminator may run.
 */
#include "shell/overlay_process.h"

#include "delivery/dictation_insertion_coordinator.h"
#include "delivery/injector.h"
#include "overlay/cursor_burst_panel.h"
#include "overlay/dictation_panel.h"
#include "overlay/overlay_panel.h"
#include "overlay/overlay_sounds.h"
#include "overlay/scan_overlay_panel.h"
#include "shell/event_tap.h"
#include "shell/focus_observer.h"
#include "shell/observation_trigger_captures.h"
#include "shell/permission_monitor.h"
#include "shell/screen_task_capture.h"
#include "shell/tavro_action_trigger.h"
#include "shell/tavro_cursor_trigger.h"
#include "shell/voice_input_trigger.h"
#include "shell/window_local_ocr.h"
#include "ui/font_library.h"
#include "ui/panel_services.h"
#include "ui/pango_text_measurer.h"
#include "windows/flow_window_panel.h"
#include "windows/progress_hud_panel.h"
#include "windows/screen_action_dock_panel.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

// Both with an em dash (U+2014) between single spaces.
constexpr std::string_view kAccessibilityGranted = "Accessibility granted \xE2\x80\x94 arming EventTap + FocusObserver";
// The space after \x94 also ends the escape: a hex escape takes in every hex digit that follows,
// so an "a" directly behind it would become part of the number.
constexpr std::string_view kInputMonitoringGranted = "Input Monitoring granted \xE2\x80\x94 arming EventTap";
constexpr std::string_view kFontsNotLoaded = "Panel fonts not loaded, panels show no text: ";

}  // namespace

// Members are initialised in the order the header declares them, whatever the order of this list,
// so a service that takes another by reference must be declared after it. The host and environment
// parameters are moved from early on, which is why later initialisers read host_ and environment_
// instead. The font callback uses events_ and ports_, both set before fonts_ is built. Several
// callbacks hold this; the class cannot be copied or moved, so that pointer stays right for the
// life of the object.
OverlayProcess::OverlayProcess(PlatformPorts ports, OverlayProcessHost host, Environment environment, EventSink& events)
    : ports_(ports),
      host_(std::move(host)),
      environment_(std::move(environment)),
      events_(events),
      terminator_([loop = &ports.loop] { loop->terminate(0); }),
      fonts_(std::make_unique<FontLibrary>(FontLibrary::configFileIn(host_.executableFolder),
                                           [this](const std::string& problem) { warnFontsNotLoaded(problem); })),
      textMeasurer_(std::make_unique<PangoTextMeasurer>(*fonts_)),
      panelServices_(PanelServices::of(ports, *textMeasurer_, *fonts_, typingPanels_)),
      eventTap_(std::make_unique<EventTapService>(EventTapService::Ports{.eventTap = ports.eventTap,
                                                                         .permissions = ports.permissions,
                                                                         .clock = ports.clock,
                                                                         .screens = ports.screens},
                                                  events)),
      focusObserver_(std::make_unique<FocusObserverService>(
          FocusObserverService::Ports{
              .workspaceApps = ports.workspaceApps,
              .accessibility = ports.accessibility,
              .permissions = ports.permissions,
              .loop = ports.loop,
              .clock = ports.clock,
          },
          allowList_, events)),
      permissions_(std::make_unique<PermissionMonitor>(
          PermissionMonitor::Ports{.permissions = ports.permissions, .loop = ports.loop}, events, *eventTap_)),
      dictationPanel_(std::make_unique<DictationPanel>(panelServices_)),
      cursorBurstPanel_(std::make_unique<CursorBurstPanel>(ports.panelHost)),
      scanOverlayPanel_(std::make_unique<ScanOverlayPanel>(ports.panelHost)),
      sounds_(std::make_unique<OverlaySounds>(ports.sound, events)),
      progressHud_(std::make_unique<ProgressHudPanel>(panelServices_, events)),
      dock_(std::make_unique<ScreenActionDockPanel>(panelServices_,
                                                    ScreenActionDockPanel::Ports{
                                                        .workspaceApps = ports.workspaceApps,
                                                        .pasteboard = ports.pasteboard,
                                                        .clock = ports.clock,
                                                    },
                                                    events)),
      dictationCoordinator_(std::make_unique<DictationInsertionCoordinator>(
          DictationInsertionCoordinator::Ports{.accessibility = ports.accessibility,
                                               .permissions = ports.permissions,
                                               .secureInput = ports.secureInput,
                                               .workspaceApps = ports.workspaceApps,
                                               .clock = ports.clock,
                                               .loop = ports.loop})),
      injector_(std::make_unique<Injector>(
          Injector::Ports{
              .accessibility = ports.accessibility,
              .permissions = ports.permissions,
              .secureInput = ports.secureInput,
              .pasteboard = ports.pasteboard,
              .keyEvents = ports.keyEventsOut,
              .loop = ports.loop,
              .clock = ports.clock,
              .fileSystem = host_.fileSystem,
          },
          events)),
      overlayPanel_(std::make_unique<OverlayPanel>(panelServices_, OverlayPanel::Ports::of(ports), *injector_, *sounds_,
                                                   *scanOverlayPanel_, events)),
      flowWindow_(std::make_unique<FlowWindowPanel>(
          panelServices_, FlowWindowPanel::Ports::of(ports), *injector_, host_.fileSystem,
          FlowWindowPanel::ApprovalGate{environment_, host_.executablePath}, events)),
      triggerCaptures_(std::make_unique<ObservationTriggerCaptures>(ObservationTriggerCaptures::Ports::of(ports))),
      voiceInput_(std::make_unique<VoiceInputTrigger>(VoiceInputTrigger::Ports{.workspaceApps = ports.workspaceApps},
                                                      *eventTap_, *dictationCoordinator_, *dictationPanel_, events)),
      cursorTrigger_(std::make_unique<TavroCursorTrigger>(
          TavroCursorTrigger::Ports{
              .workspaceApps = ports.workspaceApps,
              .screens = ports.screens,
              .clock = ports.clock,
              .loop = ports.loop,
              .workers = ports.workers,
          },
          allowList_, captureSwitches_, *triggerCaptures_, *overlayPanel_, *sounds_, events)),
      actionTrigger_(std::make_unique<TavroActionTrigger>(
          TavroActionTrigger::Ports{
              .workspaceApps = ports.workspaceApps,
              .screens = ports.screens,
              .clock = ports.clock,
              .loop = ports.loop,
          },
          *eventTap_, allowList_, captureSwitches_, *triggerCaptures_, *dock_, *overlayPanel_, events)),
      screenTaskCapture_(std::make_unique<ScreenTaskCapture>(
          ScreenTaskCapture::Ports{
              .workspaceApps = ports.workspaceApps,
              .screens = ports.screens,
              .clock = ports.clock,
          },
          captureSwitches_, *triggerCaptures_, *dock_, events)) {
  // The voice and action triggers take the tap in their constructors, so the tap has to exist
  // first and can only learn of its triggers here. This connects them without starting the tap.
  eventTap_->connectTriggers(*voiceInput_, *actionTrigger_, *cursorTrigger_);
  // Posted keys go to the key window: a panel of the helper holding the keyboard would take the
  // paste meant for the application.
  injector_->setBeforeKeysPosted([this] {
    // Each panel is asked without checking which one holds the keyboard. Another panel that can
    // take keyboard input needs its own call here.
    dock_->giveUpKeyboard();
    flowWindow_->giveUpKeyboard();
    overlayPanel_->giveUpKeyboard();
  });
  screenTaskCapture_->setLocalOcr(windowLocalOcr(MacActiveWindowLocalOcrCapture::Ports::of(ports)));
  // A tap the system switched off and that came back: the host hears the permissions again.
  eventTap_->setOnRearmedAfterTimeout([this] { permissions_->emitCurrent(); });
  // A permission that arrives while the helper runs arms what waited for it, and the host hears
  // the new state with the tap's readiness.
  permissions_->setOnAccessibilityGranted([this] {
    events_.emit(OverlayEvent::Log{LogLevel::info, std::string(kAccessibilityGranted)});
    // The tap starts before emitCurrent because the status counts voice input as ready only if the
    // tap exists. The monitor has already sent one status before this callback, taken before this
    // start: with both permissions now granted but no tap yet, that one says not ready, and the
    // next says ready if the tap came up.
    eventTap_->start();
    permissions_->emitCurrent();
    // Only the accessibility callback starts the focus observer; a grant of input monitoring
    // leaves it alone.
    focusObserver_->start();
  });
  permissions_->setOnInputMonitoringGranted([this] {
    events_.emit(OverlayEvent::Log{LogLevel::info, std::string(kInputMonitoringGranted)});
    // If one sample finds both permissions newly granted, both callbacks run, the accessibility
    // one first, so start() is called a second time here.
    eventTap_->start();
    permissions_->emitCurrent();
  });
}

// Defined here because the header only forward-declares the services, and unique_ptr needs the
// complete types to delete them. Members are destroyed in reverse order of declaration, so the
// triggers go before the panels and the tap they refer to.
OverlayProcess::~OverlayProcess() = default;

void OverlayProcess::terminate() {
  // Set before the wait, so isEnding() is already true while the injector settles; it is not set
  // back.
  ending_ = true;
  // A Command-V just posted is read when the application handles it: the user's items come back
  // when they would have without the end, never over the paste.
  injector_->whenSettled([this] {
    // Read when the wait is over, so a terminator set in the meantime is the one that runs. An
    // empty one is skipped, since calling an empty std::function throws.
    if (terminator_) terminator_();
  });
}

// The font library calls this with its reason, which is added to the fixed text: "no file" gives
// "Panel fonts not loaded, panels show no text: no file". It only reports, and does not end the
// helper.
void OverlayProcess::warnFontsNotLoaded(const std::string& problem) {
  const std::string message = std::string(kFontsNotLoaded) + problem;
  events_.emit(OverlayEvent::Log{LogLevel::warn, message});
  ports_.desktopSession.noteHelperWarning(message);
}

}  // namespace zorvat
