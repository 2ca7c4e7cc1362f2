#pragma once
// Voice input as the helper sees it: the host records and transcribes; the helper decides when a
// session starts, stops and is cancelled, tells the host in "dictation_trigger" with the category
// of the frontmost application, keeps the session's request id, and has the focused field kept
// when recording stops. Main thread only.

#include <optional>
#include <string>
#include <string_view>

#include "platform/workspace_apps.h"
#include "wire/event_sink.h"

namespace zorvat {

class EventTapService;
class DictationInsertionCoordinator;
class DictationPanel;

class VoiceInputTrigger {
 public:
  struct Ports {
    WorkspaceAppsPort& workspaceApps;  // the frontmost application, whose category the host is told
  };

  VoiceInputTrigger(Ports ports, EventTapService& tap, DictationInsertionCoordinator& coordinator,
                    DictationPanel& panel, EventSink& events)
      : ports_(ports), tap_(tap), coordinator_(coordinator), panel_(panel), events_(events) {}
  VoiceInputTrigger(const VoiceInputTrigger&) = delete;
  VoiceInputTrigger& operator=(const VoiceInputTrigger&) = delete;

  // Entered after the caller opened the session (active and recording).
  void startVoiceInput();
  // Entered after the caller ended recording; the session stays active, finalizing.
  void stopVoiceInput();
  // Escape during a session, recording or finalizing.
  void cancelVoiceInput();
  // The host's own shortcut: honoured only while voice input is on and the host manages it; starts
  // without a session, stops a recording one, ignores a finalizing one.
  void hostTriggerVoiceInput();
  // The host's "dictation_state": the session follows it ("recording" and "finalizing" are active,
  // only "recording" records), its request id becomes the session's until "hidden", and "hidden"
  // discards what the stop kept for it.
  void followHostState(const std::string& requestId, const std::string& state);

  // The request id of the current or last session.
  const std::optional<std::string>& currentRequestId() const { return currentRequestId_; }

  // The category of the application frontmost now.
  std::string frontmostApplicationCategory();

 private:
  // The session's id, or a fresh one so that every event names a request.
  std::string currentOrNewRequestId();
  void emitTrigger(const std::string& requestId, std::string_view action);

  Ports ports_;
  EventTapService& tap_;
  DictationInsertionCoordinator& coordinator_;
  DictationPanel& panel_;
  EventSink& events_;
  std::optional<std::string> currentRequestId_;
};

}  // namespace zorvat
