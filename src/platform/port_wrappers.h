/*
 * Stands between the overlay code and a port: a call on a wrapper becomes the same call on the
 * implementation given at construction, and its answer or failure comes back unchanged. The
 * classes share one shape and no state, and none depends on another. Ids for timers, observers,
 * taps, streams and monitors are the target's own, so an id taken through a wrapper also works on
 * the target. Overrides act only on calls made through the wrapper: what the target calls on
 * itself, or what others call on it directly, passes them by. The target must outlive its wrapper.
 */
#pragma once
// Pass-through wrappers: each forwards every call to another implementation of its port, so a test
// overrides the one call it cares about and keeps the rest. (file_system.h has FileSystemWrapper.)

#include "platform/platform_ports.h"

namespace zorvat {

// Holds its target as const because both reads are const, so it can wrap the const Clock& that
// PlatformPorts carries. The two reads are forwarded separately: an override that shifts
// wallMillis leaves uptimeNanos at the target's value.
class ClockWrapper : public Clock {
 public:
  explicit ClockWrapper(const Clock& target) : target_(target) {}
  std::int64_t uptimeNanos() const override { return target_.uptimeNanos(); }
  std::int64_t wallMillis() const override { return target_.wallMillis(); }

 private:
  const Clock& target_;
};

// Tasks are queued on the target and run by it, so run() here also runs tasks that were posted to
// the target directly.
class MainLoopWrapper : public MainLoop {
 public:
  explicit MainLoopWrapper(MainLoop& target) : target_(target) {}
  void post(Task task) override { target_.post(std::move(task)); }
  // The task is taken by value and moved on, which spares a second copy. An override that answers
  // a timer id of its own must override cancel too, since cancel hands whatever id it gets to the
  // target.
  TimerId after(std::int64_t delayMillis, Task task) override { return target_.after(delayMillis, std::move(task)); }
  TimerId every(std::int64_t intervalMillis, Task task) override {
    return target_.every(intervalMillis, std::move(task));
  }
  void cancel(TimerId id) override { target_.cancel(id); }
  int run() override { return target_.run(); }
  void terminate(int status) override { target_.terminate(status); }
  // This is a second way to the time besides PlatformPorts::clock. A test that puts a ClockWrapper
  // in the ports but leaves this alone has code reading loop.clock() on the target's time and code
  // reading the port on the changed one.
  const Clock& clock() const override { return target_.clock(); }

 private:
  MainLoop& target_;
};

// The request is forwarded apart from the trust query, so a test that denies accessibility
// overrides both; otherwise requestAccessibilityWithPrompt still answers the target's trust state.
class PermissionsPortWrapper : public PermissionsPort {
 public:
  explicit PermissionsPortWrapper(PermissionsPort& target) : target_(target) {}
  bool isAccessibilityTrusted() override { return target_.isAccessibilityTrusted(); }
  bool requestAccessibilityWithPrompt() override { return target_.requestAccessibilityWithPrompt(); }
  bool isInputMonitoringGranted() override { return target_.isInputMonitoringGranted(); }
  bool isScreenCapturePreflightGranted() override { return target_.isScreenCapturePreflightGranted(); }

 private:
  PermissionsPort& target_;
};

// The front application, the list and the lookup by pid are three separate calls to the target. An
// override that invents an application in one of them has to match it in the others if the tested
// code reads them together.
class WorkspaceAppsPortWrapper : public WorkspaceAppsPort {
 public:
  explicit WorkspaceAppsPortWrapper(WorkspaceAppsPort& target) : target_(target) {}
  std::optional<RunningApplication> frontmostApplication() override { return target_.frontmostApplication(); }
  std::vector<RunningApplication> runningApplications() override { return target_.runningApplications(); }
  std::optional<RunningApplication> runningApplication(Pid pid) override { return target_.runningApplication(pid); }
  bool activateApplication(Pid pid) override { return target_.activateApplication(pid); }
  // The target calls the observer directly, not through this object. To drop, delay or change what
  // is reported, an override passes on an observer of its own that wraps this one.
  ObserverId addActivationObserver(Observer observer) override {
    return target_.addActivationObserver(std::move(observer));
  }
  ObserverId addDeactivationObserver(Observer observer) override {
    return target_.addDeactivationObserver(std::move(observer));
  }
  void removeObserver(ObserverId observer) override { target_.removeObserver(observer); }

 private:
  WorkspaceAppsPort& target_;
};

// One attribute can be read singly, in a batch or as a range of values, and each way is forwarded
// on its own. Making copyAttributeValue fail for an attribute leaves copyMultipleAttributeValues
// still answering it from the target.
class AccessibilityPortWrapper : public AccessibilityPort {
 public:
  explicit AccessibilityPortWrapper(AccessibilityPort& target) : target_(target) {}
  AXElement applicationElement(Pid pid) override { return target_.applicationElement(pid); }
  AXElement systemWideElement() override { return target_.systemWideElement(); }
  Result<AXValue, AXError> copyAttributeValue(const AXElement& element, std::string_view attribute) override {
    return target_.copyAttributeValue(element, attribute);
  }
  Result<std::vector<AXValue>, AXError> copyMultipleAttributeValues(
      const AXElement& element, const std::vector<std::string>& attributes) override {
    return target_.copyMultipleAttributeValues(element, attributes);
  }
  Result<std::int64_t, AXError> attributeValueCount(const AXElement& element, std::string_view attribute) override {
    return target_.attributeValueCount(element, attribute);
  }
  Result<std::vector<AXValue>, AXError> copyAttributeValues(const AXElement& element, std::string_view attribute,
                                                            std::int64_t index, std::int64_t maxValues) override {
    return target_.copyAttributeValues(element, attribute, index, maxValues);
  }
  Result<std::vector<std::string>, AXError> copyAttributeNames(const AXElement& element) override {
    return target_.copyAttributeNames(element);
  }
  Result<AXValue, AXError> copyParameterizedAttributeValue(const AXElement& element, std::string_view attribute,
                                                           const AXValue& parameter) override {
    return target_.copyParameterizedAttributeValue(element, attribute, parameter);
  }
  Result<bool, AXError> isAttributeSettable(const AXElement& element, std::string_view attribute) override {
    return target_.isAttributeSettable(element, attribute);
  }
  AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) override {
    return target_.setAttributeValue(element, attribute, value);
  }
  AXError setMessagingTimeout(const AXElement& element, float seconds) override {
    return target_.setMessagingTimeout(element, seconds);
  }
  // The id answered here is what the notification, schedule and release calls below pass to the
  // target, so an override that makes up an id has to take over those calls as well.
  Result<ObserverId, AXError> createObserver(Pid pid, ObserverCallback callback) override {
    return target_.createObserver(pid, std::move(callback));
  }
  AXError addNotification(ObserverId observer, const AXElement& element, std::string_view notification) override {
    return target_.addNotification(observer, element, notification);
  }
  AXError removeNotification(ObserverId observer, const AXElement& element, std::string_view notification) override {
    return target_.removeNotification(observer, element, notification);
  }
  void scheduleObserver(ObserverId observer) override { target_.scheduleObserver(observer); }
  void releaseObserver(ObserverId observer) override { target_.releaseObserver(observer); }

 private:
  AccessibilityPort& target_;
};

class EventTapPortWrapper : public EventTapPort {
 public:
  explicit EventTapPortWrapper(EventTapPort& target) : target_(target) {}
  // Events go from the target straight to the callback. A test that wants to see or hold back
  // events wraps the callback here before forwarding it.
  TapId createListenOnlyTap(std::uint64_t eventMask, Callback callback) override {
    return target_.createListenOnlyTap(eventMask, std::move(callback));
  }
  void enableTap(TapId tap, bool enabled) override { target_.enableTap(tap, enabled); }
  bool isTapEnabled(TapId tap) override { return target_.isTapEnabled(tap); }
  void removeTap(TapId tap) override { target_.removeTap(tap); }

 private:
  EventTapPort& target_;
};

class ScreensPortWrapper : public ScreensPort {
 public:
  explicit ScreensPortWrapper(ScreensPort& target) : target_(target) {}
  std::vector<Screen> screens() override { return target_.screens(); }
  std::optional<Screen> mainScreen() override { return target_.mainScreen(); }
  Point pointerLocation() override { return target_.pointerLocation(); }

 private:
  ScreensPort& target_;
};

class SecureInputPortWrapper : public SecureInputPort {
 public:
  explicit SecureInputPortWrapper(SecureInputPort& target) : target_(target) {}
  bool isSecureEventInputEnabled() override { return target_.isSecureEventInputEnabled(); }

 private:
  SecureInputPort& target_;
};

// Both ways of submitting are overridden separately. A test that counts or holds jobs needs both:
// a job given to submit reaches the target without passing submitAs here, even if the target's own
// submit is built on its submitAs.
class WorkerPoolWrapper : public WorkerPool {
 public:
  explicit WorkerPoolWrapper(WorkerPool& target) : target_(target) {}
  void submit(Job job) override { target_.submit(std::move(job)); }
  void submitAs(Kind kind, Job job) override { target_.submitAs(kind, std::move(job)); }

 private:
  WorkerPool& target_;
};

class SleeperPortWrapper : public SleeperPort {
 public:
  explicit SleeperPortWrapper(SleeperPort& target) : target_(target) {}
  void sleepMillis(std::int64_t millis) override { target_.sleepMillis(millis); }

 private:
  SleeperPort& target_;
};

class WindowListPortWrapper : public WindowListPort {
 public:
  explicit WindowListPortWrapper(WindowListPort& target) : target_(target) {}
  std::vector<Json> onScreenWindows() override { return target_.onScreenWindows(); }

 private:
  WindowListPort& target_;
};

// The support query does not gate the capture: with supportsWindowScreenshot overridden to false,
// windowScreenshot still forwards, so a test can tell whether the caller asked first.
class ScreenCapturePortWrapper : public ScreenCapturePort {
 public:
  explicit ScreenCapturePortWrapper(ScreenCapturePort& target) : target_(target) {}
  bool supportsWindowScreenshot() override { return target_.supportsWindowScreenshot(); }
  CaptureResult<std::vector<ShareableWindow>> shareableWindows() override { return target_.shareableWindows(); }
  CaptureResult<PixelImage> windowScreenshot(std::uint32_t windowId,
                                             const CaptureConfiguration& configuration) override {
    return target_.windowScreenshot(windowId, configuration);
  }
  // Samples reach the handler from the target without passing through here. The StreamId inside a
  // successful answer is the one stopWindowStream needs.
  CaptureResult<StreamId> startWindowStream(std::uint32_t windowId, const CaptureConfiguration& configuration,
                                            SampleHandler handler) override {
    return target_.startWindowStream(windowId, configuration, std::move(handler));
  }
  void stopWindowStream(StreamId stream) override { target_.stopWindowStream(stream); }

 private:
  ScreenCapturePort& target_;
};

class DesktopSessionPortWrapper : public DesktopSessionPort {
 public:
  explicit DesktopSessionPortWrapper(DesktopSessionPort& target) : target_(target) {}
  // The text is a view of the caller's characters; an override that records it must copy it into a
  // string, as the view may not outlast the call.
  void noteHostCommand(std::string_view type) override { target_.noteHostCommand(type); }
  void noteDroppedHostLine(std::optional<std::string_view> type) override { target_.noteDroppedHostLine(type); }
  void noteHelperWarning(std::string_view message) override { target_.noteHelperWarning(message); }
  void endSession() override { target_.endSession(); }

 private:
  DesktopSessionPort& target_;
};

// readPlainText and writePlainText (pasteboard.h) take a PasteboardPort&, so they go through these
// overrides too. With only writeItems made to fail, writePlainText still clears the target first:
// a change count of 7 becomes 8, the pasteboard is left empty and the caller gets the failure.
class PasteboardPortWrapper : public PasteboardPort {
 public:
  // To stack wrappers, pass the inner one as a PasteboardPort&. Given an object of the wrapper's
  // own type, the compiler prefers the implicit copy constructor, and the new wrapper then refers
  // to the inner one's target instead of to the inner one.
  explicit PasteboardPortWrapper(PasteboardPort& target) : target_(target) {}
  Result<std::int64_t, PasteboardError> changeCount() override { return target_.changeCount(); }
  Result<std::int64_t, PasteboardError> clearContents() override { return target_.clearContents(); }
  Result<void, PasteboardError> writeItems(const std::vector<PasteboardItem>& items) override {
    return target_.writeItems(items);
  }
  Result<std::vector<PasteboardItem>, PasteboardError> readItems() override { return target_.readItems(); }

 private:
  PasteboardPort& target_;
};

class KeyEventsOutPortWrapper : public KeyEventsOutPort {
 public:
  explicit KeyEventsOutPortWrapper(KeyEventsOutPort& target) : target_(target) {}
  // The whole batch goes on in one call, so an override sees the events grouped as the caller
  // posted them.
  Result<void, KeyPostError> post(const std::vector<KeyEventOut>& events) override { return target_.post(events); }

 private:
  KeyEventsOutPort& target_;
};

class RandomBytesSourceWrapper : public RandomBytesSource {
 public:
  explicit RandomBytesSourceWrapper(RandomBytesSource& target) : target_(target) {}
  // The span refers to the caller's buffer, which the target fills in place. An override supplying
  // fixed bytes writes them into out and answers true without forwarding.
  bool fill(std::span<std::uint8_t> out) override { return target_.fill(out); }

 private:
  RandomBytesSource& target_;
};

class TextRecognizerPortWrapper : public TextRecognizerPort {
 public:
  explicit TextRecognizerPortWrapper(TextRecognizerPort& target) : target_(target) {}
  // Only the view is passed on, no pixels are copied; the image's owner must stay alive for the
  // call.
  Result<std::vector<RecognizedTextLine>, TextRecognitionError> recognizeTextLines(const PixelImageView& image,
                                                                                   int pixelsPerInch) override {
    return target_.recognizeTextLines(image, pixelsPerInch);
  }

 private:
  TextRecognizerPort& target_;
};

class PanelHostPortWrapper : public PanelHostPort {
 public:
  explicit PanelHostPortWrapper(PanelHostPort& target) : target_(target) {}
  // The caller owns the target's panel itself, not a wrapped one, so calls on it never come back
  // here. To change how a panel behaves, an override returns a Panel of its own that forwards to
  // this one.
  std::unique_ptr<Panel> createPanel(const std::string& name, Rect contentRect, PanelStyle style) override {
    return target_.createPanel(name, contentRect, style);
  }
  // Monitors join the target's own chain, so newest first counts those added to the target
  // directly as well. Both kinds of monitor are taken off through the one removeMonitor.
  MonitorId addLocalKeyDownMonitor(KeyDownMonitor monitor) override {
    return target_.addLocalKeyDownMonitor(std::move(monitor));
  }
  MonitorId addGlobalLeftMouseDownMonitor(MouseDownMonitor monitor) override {
    return target_.addGlobalLeftMouseDownMonitor(std::move(monitor));
  }
  void removeMonitor(MonitorId monitor) override { target_.removeMonitor(monitor); }
  PanelAccessibilityNode applicationAccessibility() override { return target_.applicationAccessibility(); }

 private:
  PanelHostPort& target_;
};

class DisplayPreferencesPortWrapper : public DisplayPreferencesPort {
 public:
  explicit DisplayPreferencesPortWrapper(DisplayPreferencesPort& target) : target_(target) {}
  // Changing the answer here notifies nobody: observers are registered with the target, which does
  // not know of the override. A test that simulates a change keeps the observers from addObserver
  // and calls them itself.
  DisplayPreferences current() override { return target_.current(); }
  ObserverId addObserver(Observer observer) override { return target_.addObserver(std::move(observer)); }
  void removeObserver(ObserverId observer) override { target_.removeObserver(observer); }

 private:
  DisplayPreferencesPort& target_;
};

// Nothing is remembered between the calls: play is forwarded even after setUp has failed, and what
// happens then is up to the target.
class SoundPortWrapper : public SoundPort {
 public:
  explicit SoundPortWrapper(SoundPort& target) : target_(target) {}
  Result<void, SetUpFailure> setUp(const std::string& soundFile) override { return target_.setUp(soundFile); }
  void play(double pitchCents, double volume) override { target_.play(pitchCents, volume); }

 private:
  SoundPort& target_;
};

}  // namespace zorvat
