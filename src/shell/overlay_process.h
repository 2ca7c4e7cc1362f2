#pragma once
// The overlay process as one owned object: every stateful service of the long-running helper
// (permission monitor, key tap, focus observer, triggers, panels, dictation coordinator) lives
// here, built from the platform and the event sink. The entry builds one and binds it into the
// host link's handlers and the termination hook; each test builds its own, so nothing carries over
// between tests. Nothing reaches a service but through the process that owns it. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "base/environment.h"
#include "platform/file_system.h"
#include "platform/platform_ports.h"
#include "shell/allow_list.h"
#include "shell/capture_switches.h"
#include "ui/panel_services.h"
#include "wire/event_sink.h"

namespace zorvat {

class PermissionMonitor;
class EventTapService;
class FocusObserverService;
class OverlayPanel;
class DictationPanel;
class CursorBurstPanel;
class ScanOverlayPanel;
class OverlaySounds;
class ProgressHudPanel;
class ScreenActionDockPanel;
class FlowWindowPanel;
class DictationInsertionCoordinator;
class VoiceInputTrigger;
class TavroCursorTrigger;
class TavroActionTrigger;
class ScreenTaskCapture;
class Injector;
class FontLibrary;
class TextMeasurer;

// What the process knows of its surroundings beyond the desktop: the file system (pastes read the
// attachments they carry), the path the executable was started from (the end-to-end test gate
// checks where the helper runs) and the folder it lies in (the panels' fonts are configured by a
// file beside it).
struct OverlayProcessHost {
  FileSystem& fileSystem;
  std::string executablePath;
  std::string executableFolder;
};
class TriggerCaptures;

class OverlayProcess {
 public:
  OverlayProcess(PlatformPorts ports, OverlayProcessHost host, Environment environment, EventSink& events);
  ~OverlayProcess();
  OverlayProcess(const OverlayProcess&) = delete;
  OverlayProcess& operator=(const OverlayProcess&) = delete;

  PlatformPorts& ports() { return ports_; }
  const Environment& environment() const { return environment_; }
  EventSink& events() { return events_; }

  // What ending the process does: by default the main loop is terminated with status 0 (the entry
  // then flushes the writer and exits 0); a test counts the calls instead.
  void setTerminator(std::function<void()> terminator) { terminator_ = std::move(terminator); }
  // Every way of ending the overlay process (shutdown, end of input, a closed output, a signal):
  // the pastes already made are read by their applications and the user's items come back, each at
  // its own time as without the end, then the terminator runs.
  void terminate();
  // True once the end was asked for: the host's later commands are not run.
  bool isEnding() const { return ending_; }

  // The panels' fonts and the measurer their layouts use; the fonts load on the first text, and a
  // load that fails is told to the host and the desktop once.
  FontLibrary& fonts() { return *fonts_; }
  TextMeasurer& textMeasurer() { return *textMeasurer_; }
  PermissionMonitor& permissions() { return *permissions_; }
  EventTapService& eventTap() { return *eventTap_; }
  FocusObserverService& focusObserver() { return *focusObserver_; }
  OverlayPanel& overlayPanel() { return *overlayPanel_; }
  DictationPanel& dictationPanel() { return *dictationPanel_; }
  CursorBurstPanel& cursorBurstPanel() { return *cursorBurstPanel_; }
  ScanOverlayPanel& scanOverlayPanel() { return *scanOverlayPanel_; }
  OverlaySounds& sounds() { return *sounds_; }
  ProgressHudPanel& progressHud() { return *progressHud_; }
  ScreenActionDockPanel& dock() { return *dock_; }
  FlowWindowPanel& flowWindow() { return *flowWindow_; }
  DictationInsertionCoordinator& dictationCoordinator() { return *dictationCoordinator_; }
  // The one way text and files are pasted into another application.
  Injector& injector() { return *injector_; }
  FileSystem& fileSystem() { return host_.fileSystem; }
  const std::string& executablePath() const { return host_.executablePath; }
  VoiceInputTrigger& voiceInput() { return *voiceInput_; }
  TavroCursorTrigger& cursorTrigger() { return *cursorTrigger_; }
  TavroActionTrigger& actionTrigger() { return *actionTrigger_; }
  ScreenTaskCapture& screenTaskCapture() { return *screenTaskCapture_; }
  // Set by the host's configuration, read by the triggers and the focus observer.
  AllowList& allowList() { return allowList_; }
  CaptureSwitches& captureSwitches() { return captureSwitches_; }
  // Whether the user is typing into one of the panels, as every panel's activation protection asks.
  TypingPanels& typingPanels() { return typingPanels_; }

 private:
  // The panels' fonts could not be loaded (the reason given): the host reads a warning, and so
  // does the desktop's own record.
  void warnFontsNotLoaded(const std::string& problem);

  PlatformPorts ports_;
  OverlayProcessHost host_;
  Environment environment_;
  EventSink& events_;
  std::function<void()> terminator_;
  bool ending_ = false;
  AllowList allowList_;
  CaptureSwitches captureSwitches_;
  // The fonts and the text measurer every panel's views share (loaded when first measured).
  std::unique_ptr<FontLibrary> fonts_;
  std::unique_ptr<TextMeasurer> textMeasurer_;
  TypingPanels typingPanels_;
  // What every panel controller is built with: the platform's loop, host, screens and display
  // settings with the fonts and measurer above.
  PanelServices panelServices_;
  std::unique_ptr<EventTapService> eventTap_;
  std::unique_ptr<FocusObserverService> focusObserver_;
  std::unique_ptr<PermissionMonitor> permissions_;
  std::unique_ptr<DictationPanel> dictationPanel_;
  std::unique_ptr<CursorBurstPanel> cursorBurstPanel_;
  std::unique_ptr<ScanOverlayPanel> scanOverlayPanel_;
  std::unique_ptr<OverlaySounds> sounds_;
  std::unique_ptr<ProgressHudPanel> progressHud_;
  std::unique_ptr<ScreenActionDockPanel> dock_;
  std::unique_ptr<DictationInsertionCoordinator> dictationCoordinator_;
  std::unique_ptr<Injector> injector_;
  // The overlay pastes through the injector and plays the sounds above, so it is built after them.
  std::unique_ptr<OverlayPanel> overlayPanel_;
  // Pastes an approved final paste through the injector, so it is built after it.
  std::unique_ptr<FlowWindowPanel> flowWindow_;
  // What the capture triggers read of other applications.
  std::unique_ptr<TriggerCaptures> triggerCaptures_;
  // The triggers stand on the tap and the panels above, so they are built after them.
  std::unique_ptr<VoiceInputTrigger> voiceInput_;
  std::unique_ptr<TavroCursorTrigger> cursorTrigger_;
  std::unique_ptr<TavroActionTrigger> actionTrigger_;
  std::unique_ptr<ScreenTaskCapture> screenTaskCapture_;
};

}  // namespace zorvat
